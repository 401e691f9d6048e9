#pragma once
#include <cstdio>

namespace g {
extern FILE* launcher_log_file;
}  // namespace g

// Opens logs_dir\launcher.log for appending; a failure leaves the log closed, silently.
void open_launcher_log();
// One timestamped, flushed line; callable from any thread; a no-op while the log is closed.
// Formats are checked as C99 ones (the log uses mingw-w64's printf): GCC calls that "gnu_printf",
// Clang knows only "printf" and would ignore the other, checking nothing.
void launcher_log(const char* format, ...)
#if defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;
