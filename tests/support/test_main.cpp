#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "launcher/main_loop.h"

static void on_abort(int) {
    fputs("test program aborted\n", stderr);
    _exit(3);
}

// Under Wine with its crash dialog off, a crashed program otherwise ends with code 0: a pass.
static LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
    fprintf(stderr, "test program crashed: exception 0x%08lx at %p\n",
            info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    _exit(4);
}

// No test may ever wait on a dialog: crashes and aborts end the process instead.
int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    signal(SIGABRT, on_abort);
    SetUnhandledExceptionFilter(on_crash);
    install_pipeline_hooks();  // as the launcher does at start-up
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
