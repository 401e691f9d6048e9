// Built like the launcher, with its crash reporter, and crashing in a known function: a real crash
// report for scripts/symbolize.sh to read.
#include <windows.h>

#include "launcher/crash_report.h"
#include "launcher/folders.h"
#include "launcher/log.h"

volatile int* volatile planted_target = nullptr;

__attribute__((noinline)) void planted_crash_site() {
    *planted_target = 7;  // the planted fault
}

__attribute__((noinline)) void planted_caller() {
    planted_crash_site();
    planted_target = nullptr;  // keeps the call from being the last instruction
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    resolve_folders();
    open_launcher_log();
    install_crash_reporter();
    planted_caller();
    return 0;
}
