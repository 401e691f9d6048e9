// Stands in for xinput1_4.dll beside a copy of the launcher: the pads are read from the file
// named by VARNIS_TEST_PADS, one connected pad a line, "<slot> <buttons, hex> <packet>".
// Exported through xinput_standin.def: xinput.h declares these already, and a second declaration
// may not add dllexport.
#include <windows.h>
#include <xinput.h>

#include <cstdio>
#include <cstdlib>

static bool read_pad(DWORD slot, XINPUT_STATE* out) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"VARNIS_TEST_PADS", path, MAX_PATH)) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[512] = {};
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    text[got] = 0;
    for (const char* line = text; *line;) {
        unsigned s = 0, buttons = 0;
        unsigned long packet = 0;
        if (std::sscanf(line, "%u %x %lu", &s, &buttons, &packet) == 3 && s == slot) {
            *out = XINPUT_STATE{};
            out->dwPacketNumber = packet;
            out->Gamepad.wButtons = static_cast<WORD>(buttons);
            return true;
        }
        while (*line && *line != '\n') ++line;
        if (*line) ++line;
    }
    return false;
}

extern "C" DWORD WINAPI XInputGetState(DWORD slot, XINPUT_STATE* state) {
    return read_pad(slot, state) ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

extern "C" DWORD WINAPI XInputGetCapabilities(DWORD slot, DWORD,
                                                                   XINPUT_CAPABILITIES* caps) {
    XINPUT_STATE state;
    if (!read_pad(slot, &state)) return ERROR_DEVICE_NOT_CONNECTED;
    *caps = XINPUT_CAPABILITIES{};
    caps->Type = XINPUT_DEVTYPE_GAMEPAD;
    caps->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI XInputSetState(DWORD slot, XINPUT_VIBRATION*) {
    XINPUT_STATE state;
    return read_pad(slot, &state) ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

extern "C" void WINAPI XInputEnable(BOOL) {}
