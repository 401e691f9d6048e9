/*
 * Puts the main loop, and short pauses, to sleep until a performance-counter due time, a message
 * or the build job's event. Where the system grants a high-resolution waitable timer, that timer
 * is armed for the remaining ticks and waited on beside the message queue. Otherwise the wait gets
 * a rounded-up millisecond timeout, and the system timer resolution is held at 1 ms through winmm
 * until the loop waits with no due time. resolution_raised is the state those paths share.
 */
#include "launcher/waits.h"

#include "launcher/redraw.h"
#include "launcher/seams.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

bool arm_system_timer(HANDLE timer, LONGLONG ticks) {
    // Relative due times are negative, in 100 ns units.
    LARGE_INTEGER due;
    // Ticks become 100 ns units: at a 10 MHz clock, 10,000 ticks (1 ms) give -10,000.
    due.QuadPart = -(ticks * 10000000 / clock_frequency());
    // A remaining time under 100 ns rounds to zero, which is not a relative due time; -1 keeps it
    // the shortest relative wait.
    if (due.QuadPart == 0) due.QuadPart = -1;
    return SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0) != FALSE;
}

DWORD wait_for_input(DWORD count, const HANDLE* handles, DWORD timeout_ms) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeout_ms, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE);
}

DWORD ticks_to_ms(LONGLONG ticks) {
    // Rounds up so that the wait never ends before the due time: 15,001 ticks at 10 MHz give 2 ms,
    // not 1.
    return static_cast<DWORD>((ticks * 1000 + clock_frequency() - 1) / clock_frequency());
}

// timeBeginPeriod lives in winmm.dll, loaded only where the fallback is needed.
using PeriodFn = UINT(WINAPI*)(UINT);
PeriodFn period_call(const char* name) {
    HMODULE winmm = LoadLibraryW(L"winmm.dll");
    return winmm ? reinterpret_cast<PeriodFn>(reinterpret_cast<void*>(GetProcAddress(winmm, name)))
                 : nullptr;
}

bool resolution_raised = false;

void set_timer_resolution(bool raised) {
    // Begin and end calls stay paired: only a change of state reaches winmm.
    if (raised == resolution_raised) return;
    static const PeriodFn begin = period_call("timeBeginPeriod");
    static const PeriodFn end = period_call("timeEndPeriod");
    if (!begin || !end) return;
    if (raised)
        begin(1);
    else
        end(1);
    resolution_raised = raised;
}

}  // namespace

WaitCalls seam::wait_calls = {arm_system_timer, wait_for_input};

HANDLE precise_timer() {
    // Windows 10 1803 and later; older systems refuse the flag.
    static const HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return timer;
}

bool timer_resolution_raised() { return resolution_raised; }

void release_timer_resolution() { set_timer_resolution(false); }

DWORD wait_until(LONGLONG until, bool watch_job) {
    HANDLE handles[2];
    DWORD count = 0;
    HANDLE job = job_changed_event();
    // The job event goes first, so WAIT_OBJECT_0 means that event whenever job_count is 1.
    if (watch_job && job) handles[count++] = job;
    const DWORD job_count = count;
    DWORD timeout = INFINITE;
    bool coarse = false;  // a millisecond timeout that the timer tick would round up
    if (until != never) {
        const LONGLONG left = until - clock_ticks();
        HANDLE timer = precise_timer();
        if (left <= 0) {
            timeout = 0;
        } else if (timer && seam::wait_calls.arm_timer(timer, left)) {
            handles[count++] = timer;
        } else {
            timeout = ticks_to_ms(left);
            coarse = true;
        }
    }
    // Raised only while frames are due: an idle loop leaves the system's tick alone.
    if (coarse || until == never) set_timer_resolution(coarse);
    const DWORD woke = seam::wait_calls.wait(count, handles, timeout);
    if (job_count && woke == WAIT_OBJECT_0) job_event_seen();
    return woke;
}

void pause_for(LONGLONG ticks) {
    HANDLE timer = precise_timer();
    if (timer && arm_system_timer(timer, ticks)) {
        WaitForSingleObject(timer, INFINITE);
        return;
    }
    Sleep(ticks_to_ms(ticks));
}

bool running_under_wine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}
