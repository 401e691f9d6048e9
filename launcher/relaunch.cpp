/*
 * relaunch_self starts a fresh copy of this executable once the data folder is free, and lets it
 * take the foreground; the caller's loop then ends. exit_launcher ends the build, tears down the
 * interface and window, then ends the process with code 0.
 */
#include "launcher/relaunch.h"

#include <string>
#include <vector>

#include "launcher/log.h"
#include "launcher/render.h"
#include "launcher/seams.h"
#include "launcher/single_instance.h"
#include "launcher/windows.h"
#include "pipeline/build_runner.h"

BOOL(WINAPI* seam::allow_foreground)(DWORD process_id) = AllowSetForegroundWindow;

void hand_over_foreground(DWORD process_id) {
    DWORD owner = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &owner);
    // A player who went to another program meanwhile keeps it in front.
    if (owner == GetCurrentProcessId()) seam::allow_foreground(process_id);
}

void relaunch_self() {
    launcher_log("restarting");
    wchar_t module[1040];
    const DWORD n = GetModuleFileNameW(nullptr, module, 1040);
    // The path is quoted so that spaces survive parsing; a full buffer makes n 1040, which is cut
    // to 1039 characters.
    const std::wstring command = L"\"" + std::wstring(module, n < 1040 ? n : 1039) + L"\"";
    // CreateProcessW may write into its command line, so it gets a writable copy ending in a null.
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    release_data_folder();  // the new copy must find the data folder free
    if (CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        hand_over_foreground(process.dwProcessId);
        // Nothing waits on the new process, so both handles are closed at once.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        launcher_log("restart failed: %lu", GetLastError());
    }
}

void exit_launcher() {
    end_current_build();
    if (g::ui_ready) shutdown_ui();
    if (IsWindow(g::frame_window)) DestroyWindow(g::frame_window);
    launcher_log("launcher exiting");
    ExitProcess(0);
}
