#include "launcher/crash_report.h"

#include <windows.h>
#include <dbghelp.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>

#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/windows.h"

// Nothing here touches the heap before the dump: a crash inside the heap holds its lock.
namespace {

enum class CrashKind { exception, terminate, abort };

using WriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                  PMINIDUMP_EXCEPTION_INFORMATION,
                                  PMINIDUMP_USER_STREAM_INFORMATION,
                                  PMINIDUMP_CALLBACK_INFORMATION);

constexpr int max_frames = 64;
constexpr int path_chars = 1040;
constexpr DWORD runtime_abort_exit = 3;  // what the C runtime's abort() ends a process with
constexpr DWORD gcc_throw_magic = 0x20474343;
constexpr const wchar_t* box_title = L"Varnis stopped";
constexpr DWORD overflow_stack_kept = 64 * 1024;    // of an overflowed stack, in the dump
constexpr ULONG overflow_handler_stack = 16 * 1024;  // kept free for the overflow's handler

struct Crash {
    EXCEPTION_POINTERS* pointers;
    EXCEPTION_RECORD made_up_record;  // terminate and abort raise no exception of their own
    CONTEXT made_up_context;
    EXCEPTION_POINTERS made_up;
    DWORD thread_id;
    ThreadRole role;
    CrashKind kind;
    DWORD exit_code;
};

struct Reporter {
    DWORD tls = TLS_OUT_OF_INDEXES;
    HANDLE wake = nullptr;
    HANDLE thread = nullptr;
    DWORD thread_id = 0;
    HANDLE log = INVALID_HANDLE_VALUE;
    WriteDumpFn write_dump = nullptr;
    wchar_t logs_dir[path_chars] = {};
    wchar_t game_module[path_chars] = {};
    volatile LONG claimed = 0;
    Crash crash = {};
};

Reporter reporter;

const char* role_name(ThreadRole role) {
    switch (role) {
    case ThreadRole::main: return "main";
    case ThreadRole::game: return "game";
    case ThreadRole::build_worker: return "build worker";
    default: return "other";
    }
}

ThreadRole current_role() {
    if (reporter.tls == TLS_OUT_OF_INDEXES) return ThreadRole::other;
    return static_cast<ThreadRole>(reinterpret_cast<INT_PTR>(TlsGetValue(reporter.tls)));
}

// The log line as launcher_log writes it, straight to the file's handle.
void log_line(const char* text) {
    if (reporter.log == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    char line[4096];
    const int n = snprintf(line, sizeof line, "%02d:%02d:%02d %s\n", t.wHour, t.wMinute,
                           t.wSecond, text);
    if (n <= 0) return;
    DWORD size = static_cast<DWORD>(n);
    if (size >= sizeof line) {  // cut short, but still a whole line
        size = sizeof line - 1;
        line[size - 1] = '\n';
    }
    LARGE_INTEGER end{};
    SetFilePointerEx(reporter.log, end, nullptr, FILE_END);  // a relaunch may append meanwhile
    DWORD written = 0;
    WriteFile(reporter.log, line, size, &written, nullptr);
    FlushFileBuffers(reporter.log);
}

void utf8_of(const wchar_t* wide, char* out, int out_size) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, out_size, nullptr, nullptr);
    if (n <= 0) out[0] = '\0';
}

// "MODULE+0xOFFSET" of an address, or the bare address outside every module; the module or null.
HMODULE describe_address(DWORD64 address, char* out, int out_size) {
    HMODULE module = nullptr;
    wchar_t path[path_chars];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module) ||
        !GetModuleFileNameW(module, path, path_chars)) {
        snprintf(out, out_size, "0x%016llX", static_cast<unsigned long long>(address));
        return nullptr;
    }
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    char name_utf8[512];
    utf8_of(name, name_utf8, sizeof name_utf8);
    snprintf(out, out_size, "%s+0x%llX", name_utf8,
             static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
    return module;
}

bool read_address(DWORD64 at, DWORD64& value) {
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(at), &value,
                             sizeof value, &got) &&
           got == sizeof value;
}

// The crashing thread's return addresses, unwound from a copy of its context with the tables
// every x64 module carries (the thread itself is stopped in the filter).
int walk_stack(CONTEXT context, DWORD64* frames) {
    int count = 0;
    while (count < max_frames && context.Rip) {
        frames[count++] = context.Rip;
        const DWORD64 rsp = context.Rsp;
        DWORD64 base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        if (function) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context,
                             &handler_data, &establisher, nullptr);
        } else {  // a leaf function: the return address is on top of the stack
            if (!read_address(context.Rsp, context.Rip)) break;
            context.Rsp += 8;
        }
        if (context.Rsp <= rsp) break;
    }
    return count;
}

// crash-YYYYMMDD-HHMMSS.dmp in the logs folder, with -2, -3... when the name is taken.
HANDLE create_dump_file(wchar_t* path) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const wchar_t* sep = L"";
    const size_t len = wcslen(reporter.logs_dir);
    if (len && reporter.logs_dir[len - 1] != L'\\' && reporter.logs_dir[len - 1] != L'/') sep = L"\\";
    for (int attempt = 1; attempt < 100; ++attempt) {
        wchar_t suffix[8] = L"";
        if (attempt > 1) swprintf(suffix, 8, L"-%d", attempt);
        swprintf(path, path_chars, L"%ls%lscrash-%04d%02d%02d-%02d%02d%02d%ls.dmp",
                 reporter.logs_dir, sep, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                 suffix);
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The reporter's own stack tells a reader nothing, and an overflowed stack can be 16 MiB: the
// first is left out, of the second only the top is kept (where the system offers that).
BOOL CALLBACK shape_dump(PVOID, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    static bool top_given = false;
    const bool overflow = reporter.crash.kind == CrashKind::exception &&
                          reporter.crash.pointers->ExceptionRecord->ExceptionCode ==
                              EXCEPTION_STACK_OVERFLOW;
    switch (input->CallbackType) {
    case IncludeThreadCallback:
        return input->IncludeThread.ThreadId != reporter.thread_id;
    case ThreadCallback:
        if (input->Thread.ThreadId == reporter.thread_id ||
            (overflow && input->Thread.ThreadId == reporter.crash.thread_id))
            output->ThreadWriteFlags &= ~ThreadWriteStack;
        return TRUE;
    case MemoryCallback:
        if (!overflow || top_given) return FALSE;
        top_given = true;
        output->MemoryBase = reporter.crash.pointers->ContextRecord->Rsp;
        output->MemorySize = overflow_stack_kept;
        return TRUE;
    default:
        return TRUE;
    }
}

// Threads, modules, the exception and the stacks: enough to read, small enough to attach.
// 0 when written, otherwise the system error; the path is empty when nothing was kept.
DWORD write_dump(wchar_t* path) {
    path[0] = L'\0';
    if (!reporter.write_dump) return ERROR_MOD_NOT_FOUND;
    if (!reporter.logs_dir[0]) return ERROR_PATH_NOT_FOUND;
    HANDLE file = create_dump_file(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        path[0] = L'\0';
        return error;
    }
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = reporter.crash.thread_id;
    exception.ExceptionPointers = reporter.crash.pointers;
    exception.ClientPointers = FALSE;
    const auto type = static_cast<MINIDUMP_TYPE>(MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
    MINIDUMP_CALLBACK_INFORMATION callback{shape_dump, nullptr};
    const BOOL ok = reporter.write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                                        &exception, nullptr, &callback);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(path);
        path[0] = L'\0';
    }
    return error;
}

void log_first_line(const char* where) {
    const Crash& c = reporter.crash;
    char line[900];
    const char* role = role_name(c.role);
    if (c.kind == CrashKind::exception)
        snprintf(line, sizeof line, "crash: exception 0x%08lX at %s on the %s thread (id %lu)",
                 c.pointers->ExceptionRecord->ExceptionCode, where, role, c.thread_id);
    else
        snprintf(line, sizeof line, "crash: %s on the %s thread (id %lu), at %s (exit code %lu)",
                 c.kind == CrashKind::terminate ? "std::terminate called (uncaught C++ exception)"
                                                : "abort() called",
                 role, c.thread_id, where, c.exit_code);
    log_line(line);
}

bool is_game_module(HMODULE module) {
    return module && reporter.game_module[0] && module == GetModuleHandleW(reporter.game_module);
}

void show_box(bool in_game, const wchar_t* dump_path) {
    wchar_t text[path_chars + 400];
    swprintf(text, sizeof text / sizeof text[0],
             L"Varnis stopped because of an error in the %ls.\n\n"
             L"A crash report was saved to:\n%ls\n\n"
             L"Please attach this file and launcher.log (in the same folder) to your bug report.",
             in_game ? L"game" : L"launcher",
             dump_path[0] ? dump_path : L"(no crash report could be written)");
    // A frozen game window is of no use, and closing it would end the process under the box.
    if (g::frame_window) ShowWindowAsync(g::frame_window, SW_HIDE);
    MessageBoxW(nullptr, text, box_title,
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

// The stack lines; whether the game module is on the stack.
bool log_stack(const CONTEXT& context) {
    DWORD64 frames[max_frames];
    const int count = walk_stack(context, frames);
    bool game_on_stack = false;
    for (int i = 0; i < count; ++i) {
        char frame[600];
        if (is_game_module(describe_address(frames[i], frame, sizeof frame))) game_on_stack = true;
        char line[640];
        snprintf(line, sizeof line, "crash stack %2d: %s", i, frame);
        log_line(line);
    }
    return game_on_stack;
}

void write_report() {
    const Crash& c = reporter.crash;
    const EXCEPTION_RECORD& record = *c.pointers->ExceptionRecord;
    const DWORD64 address = record.ExceptionAddress
                                ? reinterpret_cast<DWORD64>(record.ExceptionAddress)
                                : c.pointers->ContextRecord->Rip;
    char where[600];
    const bool fault_in_game = is_game_module(describe_address(address, where, sizeof where));
    log_first_line(where);
    const bool game_on_stack = log_stack(*c.pointers->ContextRecord);
    // terminate and abort start in the reporter's own handler: the game is anywhere below.
    const bool in_game = c.kind == CrashKind::exception ? fault_in_game : game_on_stack;

    wchar_t dump_path[path_chars];
    char line[path_chars * 3 + 64];
    const DWORD error = write_dump(dump_path);
    if (error == 0) {
        char path_utf8[path_chars * 3];
        utf8_of(dump_path, path_utf8, sizeof path_utf8);
        snprintf(line, sizeof line, "crash dump: %s", path_utf8);
    } else {
        snprintf(line, sizeof line, "crash dump not written: error %lu", error);
    }
    log_line(line);
    show_box(in_game, dump_path);
}

DWORD WINAPI reporter_main(LPVOID) {
    WaitForSingleObject(reporter.wake, INFINITE);
    write_report();
    TerminateProcess(GetCurrentProcess(), reporter.crash.exit_code);
    return 0;
}

// The first crash is reported; any later one waits for that report to end the process, or, on
// the reporter's own thread, ends it at once.
void claim_or_wait() {
    if (InterlockedCompareExchange(&reporter.claimed, 1, 0) == 0) return;
    if (GetCurrentThreadId() == reporter.thread_id)
        TerminateProcess(GetCurrentProcess(), reporter.crash.exit_code);
    for (;;) Sleep(INFINITE);
}

[[noreturn]] void hand_over(EXCEPTION_POINTERS* pointers, CrashKind kind, DWORD exit_code) {
    claim_or_wait();
    reporter.crash.pointers = pointers;
    reporter.crash.thread_id = GetCurrentThreadId();
    reporter.crash.role = current_role();
    reporter.crash.kind = kind;
    reporter.crash.exit_code = exit_code;
    SetEvent(reporter.wake);
    for (;;) Sleep(INFINITE);  // the reporter ends the process
}

LONG WINAPI unhandled_filter(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // GCC's C++ throw travels as this exception; the runtime expects it back to call terminate.
    if ((record->ExceptionCode & 0x20ffffff) == gcc_throw_magic &&
        !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE))
        return EXCEPTION_CONTINUE_EXECUTION;
    hand_over(pointers, CrashKind::exception, record->ExceptionCode);
}

// Some systems (Wine 10) never pass a stack overflow to the filter; no code recovers from one.
LONG WINAPI stack_overflow_watch(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    hand_over(pointers, CrashKind::exception, EXCEPTION_STACK_OVERFLOW);
}

[[noreturn]] void report_here(CrashKind kind) {
    claim_or_wait();
    Crash& c = reporter.crash;
    RtlCaptureContext(&c.made_up_context);
    c.made_up_record = {};
    c.made_up_record.ExceptionCode = STATUS_FATAL_APP_EXIT;
    c.made_up_record.ExceptionAddress = reinterpret_cast<void*>(c.made_up_context.Rip);
    c.made_up = {&c.made_up_record, &c.made_up_context};
    c.pointers = &c.made_up;
    c.thread_id = GetCurrentThreadId();
    c.role = current_role();
    c.kind = kind;
    c.exit_code = runtime_abort_exit;
    SetEvent(reporter.wake);
    for (;;) Sleep(INFINITE);
}

[[noreturn]] void on_terminate() { report_here(CrashKind::terminate); }
void on_abort(int) { report_here(CrashKind::abort); }

void load_dbghelp() {
    wchar_t path[path_chars];
    const UINT n = GetSystemDirectoryW(path, path_chars - 16);
    if (n == 0 || n >= path_chars - 16) return;
    wcscat(path, L"\\dbghelp.dll");
    // Loaded now: at crash time the loader lock may be held by the crashed thread.
    HMODULE dbghelp = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dbghelp) return;
    reporter.write_dump = reinterpret_cast<WriteDumpFn>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
}

void copy_path(const std::wstring& from, wchar_t* to) {
    if (from.size() < path_chars) wcscpy(to, from.c_str());
}

}  // namespace

void mark_thread_role(ThreadRole role) {
    if (reporter.tls == TLS_OUT_OF_INDEXES) return;
    TlsSetValue(reporter.tls, reinterpret_cast<void*>(static_cast<INT_PTR>(role)));
    // Room for the handler that hands a stack overflow over (Windows keeps less by default).
    ULONG guarantee = overflow_handler_stack;
    SetThreadStackGuarantee(&guarantee);
}

void install_crash_reporter() {
    if (reporter.thread) return;
    reporter.tls = TlsAlloc();
    mark_thread_role(ThreadRole::main);
    copy_path(g::folders.logs_dir, reporter.logs_dir);
    copy_path(g::folders.game_module_path, reporter.game_module);
    if (g::launcher_log_file)
        reporter.log = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(g::launcher_log_file)));
    load_dbghelp();
    reporter.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!reporter.wake) return;
    reporter.thread = CreateThread(nullptr, 0, reporter_main, nullptr, 0, &reporter.thread_id);
    if (!reporter.thread) return;
    SetUnhandledExceptionFilter(unhandled_filter);
    AddVectoredExceptionHandler(1, stack_overflow_watch);
    std::set_terminate(on_terminate);
    // abort() would first show the runtime's own box; the report's box replaces it.
    _set_error_mode(_OUT_TO_STDERR);
    signal(SIGABRT, on_abort);
}
