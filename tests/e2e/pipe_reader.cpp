// A plain reader of a program's output, for the build-screen benchmark:
//   pipe_reader <seconds> <command line...>
// starts the command line with its output on an anonymous pipe, reads 4 KiB blocks and discards
// them for the given seconds after the first byte, prints "<bytes> <seconds> <processor seconds>"
// (the last is the reading thread's own time) and ends the program.
// Exit 3 with a message when the output does not fill the window within a time limit, 4 when it
// ends before the window is over; the program never outlives the reader.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstdlib>

#include "command_tail.h"

namespace {

// Time the program gets to start and write its first block.
const DWORD start_allowance_ms = 30000;

struct Reading {
    HANDLE pipe = nullptr;
    double window = 0;
    unsigned long long bytes = 0;
    double elapsed = 0;
    double processor = 0;
    volatile LONG started = 0;
};
Reading reading;

double now_seconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

ULONGLONG hundred_ns(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Asked by the thread itself: Wine reports nothing for a thread that has ended.
double own_processor_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    return double(hundred_ns(kernel) + hundred_ns(user)) / 1e7;
}

// The processor time covers the thread's whole life: the window and the first block's wait.
DWORD WINAPI read_output(LPVOID) {
    char buffer[4096];
    double start = 0;
    DWORD got = 0;
    while (ReadFile(reading.pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (start == 0) {
            start = now_seconds();
            InterlockedExchange(&reading.started, 1);
        } else {
            reading.bytes += got;  // the first block only starts the clock
        }
        reading.elapsed = now_seconds() - start;
        if (reading.elapsed >= reading.window) break;
    }
    reading.processor = own_processor_seconds();
    return 0;
}

// Kill-on-close, so that the program ends with the reader however the reader ends.
HANDLE make_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

bool start_program(const wchar_t* command, HANDLE output, HANDLE job, PROCESS_INFORMATION& pi) {
    const size_t length = wcslen(command) + 1;
    wchar_t* line = static_cast<wchar_t*>(calloc(length, sizeof(wchar_t)));
    if (!line) return false;
    wmemcpy(line, command, length);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = output;
    si.hStdError = output;
    const BOOL created = CreateProcessW(nullptr, line, nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    free(line);
    if (!created) return false;
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return true;
}

// Waits for the reading thread: first for the program's first block, then for the window.
bool wait_reading(HANDLE thread) {
    const ULONGLONG begun = GetTickCount64();
    while (!reading.started) {
        if (WaitForSingleObject(thread, 100) == WAIT_OBJECT_0) return true;
        if (GetTickCount64() - begun > start_allowance_ms) return false;
    }
    const DWORD limit_ms = static_cast<DWORD>(reading.window * 1000) + 10000;
    return WaitForSingleObject(thread, limit_ms) == WAIT_OBJECT_0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: pipe_reader <seconds> <command line...>\n");
        return 2;
    }
    reading.window = _wtof(argv[1]);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&reading.pipe, &write_end, &inherit, 0)) return 1;
    SetHandleInformation(reading.pipe, HANDLE_FLAG_INHERIT, 0);
    const HANDLE job = make_job();
    PROCESS_INFORMATION pi{};
    const bool created = start_program(command_tail(2), write_end, job, pi);
    CloseHandle(write_end);
    if (!created) {
        fprintf(stderr, "cannot start: %lu\n", GetLastError());
        return 1;
    }
    HANDLE thread = CreateThread(nullptr, 0, read_output, nullptr, 0, nullptr);
    if (!thread) {
        fprintf(stderr, "cannot start the reading thread: %lu\n", GetLastError());
        return 1;
    }
    if (!wait_reading(thread)) {
        fprintf(stderr, reading.started ? "the window of %g s did not end (%llu bytes read)\n"
                                        : "no output within %g s of the start (%llu bytes)\n",
                reading.started ? reading.window : start_allowance_ms / 1000.0, reading.bytes);
        fflush(stderr);
        ExitProcess(3);  // the reading thread is stuck in ReadFile; the job takes the program along
    }
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    printf("%llu %.3f %.3f\n", reading.bytes, reading.elapsed, reading.processor);
    if (reading.elapsed < reading.window) {
        fprintf(stderr, "the output ended after %.3f s, before the window of %g s\n", reading.elapsed,
                reading.window);
        return 4;
    }
    return 0;
}
