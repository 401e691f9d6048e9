#pragma once
// Shared by the end-to-end helper programs, which pass the rest of their own command line on
// unchanged (Wine has already joined their arguments into it).
#include <windows.h>

#include <cstdio>
#include <string>

// The raw tail of our own command line after the first `skip` arguments.
inline const wchar_t* command_tail(int skip) {
    const wchar_t* p = GetCommandLineW();
    for (int i = 0; i < skip; ++i) {
        bool quoted = false;
        while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
            if (*p == L'"') quoted = !quoted;
            ++p;
        }
        while (*p == L' ' || *p == L'\t') ++p;
    }
    return p;
}

// Starts a command line as given and closes its thread handle; the process handle is the
// caller's. Null after printing "start failed <error>".
inline HANDLE start_command(const wchar_t* command, DWORD* pid = nullptr) {
    std::wstring line = command;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        printf("start failed %lu\n", GetLastError());
        return nullptr;
    }
    CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
}
