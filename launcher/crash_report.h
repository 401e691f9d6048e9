#pragma once
// The process's one crash reporter: any unhandled exception, std::terminate or abort() on any
// thread leaves lines with the stack in launcher.log, a minidump in the logs folder and one
// message box, then ends the process.

enum class ThreadRole : int { other = 0, main = 1, game = 2, build_worker = 3 };

// Once, on the main thread, right after the launcher log is opened (the main thread is marked).
void install_crash_reporter();
// Names the calling thread in a report and keeps room on its stack to report an overflow; a
// no-op before install_crash_reporter.
void mark_thread_role(ThreadRole role);
