/*
 * Runs a copy of the test program as a child process under a time limit, and tells a finished
 * child from a hung one. When the limit passes, winedbg is attached to the child first, and only
 * the backtraces of the child's threads are kept; then the child is killed. watched_test_main is
 * the entry point for both roles: it sends "--child" runs to the caller's child function and all
 * other runs to Google Test. use_fresh_data_folder resets the global folders and settings and
 * opens the launcher log in a new temporary folder.
 */
#include "watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/settings.h"
#include "test_support.h"

std::wstring self_path() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Wine's debugger prints every process's threads; only the child's are kept.
static std::string threads_of(const std::string& all, DWORD pid) {
    char mark[40];
    // The pid is at least four lower-case hex digits with a space after it, so pid 60 gives "in
    // process 003c ". The space keeps 003c from matching thread headers of process 003c4.
    std::snprintf(mark, sizeof mark, "in process %04lx ", pid);
    std::istringstream lines(all);
    std::string line, kept;
    bool keep = false;
    while (std::getline(lines, line)) {
        // Each thread header starts a block that is kept or dropped as a whole, and lines before
        // the first header are dropped.
        if (line.rfind("Backtracing for thread", 0) == 0) keep = line.find(mark) != std::string::npos;
        if (keep) kept += line + "\n";
    }
    return kept;
}

static std::string backtraces_of(DWORD pid) {
    const std::wstring dir = ts::make_temp_dir(L"watchdog");
    const std::wstring commands = dir + L"\\bt.txt";
    char text[80];
    // The script detaches before quitting, so the child still exists for TerminateProcess.
    std::snprintf(text, sizeof text, "attach 0x%lx\nbt all\ndetach\nquit\n", pid);
    ts::write_file(commands, text);
    const std::wstring out = dir + L"\\out.txt";
    const ts::ProcessResult r =
        ts::run_process(L"cmd /c winedbg --file \"" + commands + L"\" > \"" + out + L"\" 2>&1", 90000);
    const std::string trace = r.started ? threads_of(ts::read_file(out), pid) : "";
    ts::remove_tree(dir);
    // The placeholder covers both a winedbg that did not start and output with no thread of this
    // pid.
    return trace.empty() ? "(no backtrace: no winedbg here)\n" : trace;
}

WatchedChild run_watched_child(const std::wstring& arguments, DWORD limit_ms) {
    WatchedChild result;
    // "--child" comes first because watched_test_main looks for it in argv[1].
    std::wstring command = L"\"" + self_path() + L"\" --child " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return result;
    result.started = true;
    CloseHandle(process.hThread);
    // The backtraces are taken before TerminateProcess, while the hung threads still exist.
    if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_TIMEOUT) {
        result.hung = true;
        result.trace = backtraces_of(process.dwProcessId);
        TerminateProcess(process.hProcess, 99);
        // This wait lets GetExitCodeProcess read the code 99 instead of STILL_ACTIVE.
        WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hProcess);
    return result;
}

static void on_abort(int) {
    std::fputs("test program aborted\n", stderr);
    _exit(3);
}

int watched_test_main(int argc, char** argv, int (*child)(int argc, char** argv)) {
    // Inherited by child processes, so a crash ends without waiting on a system message box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    signal(SIGABRT, on_abort);
    // The child gets the whole argv, so its own arguments start at argv[2].
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

std::wstring use_fresh_data_folder(const wchar_t* tag) {
    const std::wstring dir = ts::make_temp_dir(tag);
    g::folders = Folders{};
    g::folders.data_dir = dir;
    derive_folder_paths(g::folders);
    // This is set after derive_folder_paths, so it replaces whatever logs folder that call chose,
    // and the log opened below lands in dir.
    g::folders.logs_dir = dir;
    g::settings = LauncherSettings{};
    open_launcher_log();
    return dir;
}
