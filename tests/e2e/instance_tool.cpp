// Windows-side helper of the one-launcher-per-data-folder road.
//   instance_tool run <timeout-ms> <command line...>
//     starts the command line and follows that one process only: prints "pid <pid>" at once,
//     then "exit <code> after <ms>" when it ends, or "timeout" (the process is left running).
//   instance_tool minimise <pid>
//     minimises the visible launcher frame of that process.
//   instance_tool close <pid>
//     posts WM_CLOSE to that frame, as its close button does.
//   instance_tool front <pid>
//     prints "front <0|1> iconic <0|1>": whether the foreground window is that process's
//     launcher frame, and whether the frame is minimised; ends with 1 when there is no frame.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>

#include "command_tail.h"

namespace {

int run(DWORD timeout_ms, const wchar_t* command) {
    DWORD pid = 0;
    HANDLE process = start_command(command, &pid);
    if (!process) return 2;
    const ULONGLONG start = GetTickCount64();
    printf("pid %lu\n", pid);
    fflush(stdout);
    if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) {
        printf("timeout\n");
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        printf("exit %lu after %llu\n", code, GetTickCount64() - start);
    }
    CloseHandle(process);
    return 0;
}

struct FrameSearch {
    DWORD pid;
    HWND frame;
};

BOOL CALLBACK look_at_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<FrameSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[32];
    if (pid != search->pid || !IsWindowVisible(window) || !GetClassNameW(window, name, 32) ||
        wcscmp(name, L"VarnisFrame") != 0)
        return TRUE;
    search->frame = window;
    return FALSE;
}

HWND frame_of(DWORD pid) {
    FrameSearch search{pid, nullptr};
    EnumWindows(look_at_window, reinterpret_cast<LPARAM>(&search));
    return search.frame;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // the scripts read plain LF lines
    if (argc >= 4 && wcscmp(argv[1], L"run") == 0)
        return run(static_cast<DWORD>(_wtoi(argv[2])), command_tail(3));
    const DWORD pid = argc == 3 ? static_cast<DWORD>(_wtoi(argv[2])) : 0;
    const HWND frame = pid ? frame_of(pid) : nullptr;
    if (argc == 3 && wcscmp(argv[1], L"minimise") == 0) {
        if (!frame) return 1;
        ShowWindow(frame, SW_MINIMIZE);
        return IsIconic(frame) ? 0 : 1;
    }
    if (argc == 3 && wcscmp(argv[1], L"close") == 0) return frame && PostMessageW(frame, WM_CLOSE, 0, 0) ? 0 : 1;
    if (argc == 3 && wcscmp(argv[1], L"front") == 0) {
        if (!frame) return 1;
        printf("front %d iconic %d\n", GetForegroundWindow() == frame ? 1 : 0, IsIconic(frame) ? 1 : 0);
        return 0;
    }
    fprintf(stderr, "usage: instance_tool run <timeout-ms> <command line...> | minimise|close|front <pid>\n");
    return 2;
}
