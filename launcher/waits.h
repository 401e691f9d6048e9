#pragma once
#include <windows.h>

// How the main loop sleeps. Windows ends a timed wait only at its timer tick (about 15.6 ms
// unless a process raises the resolution), so a wait for a due time in performance-counter ticks
// is kept by a high-resolution waitable timer where the system has one; elsewhere the loop raises
// the timer resolution, and only while it waits for a due time.

// The main thread's high-resolution timer; null where the system has none.
HANDLE precise_timer();
// True while the loop holds the system timer resolution at 1 ms (only without a precise timer).
bool timer_resolution_raised();
// Back to the system's resolution (the loop waits for a message alone, or ends).
void release_timer_resolution();
// Blocks until a message arrives, the build worker's job event is set (when watched) or the clock
// reaches `until` (never: no limit).
DWORD wait_until(LONGLONG until, bool watch_job);
// A pause of about `ticks` that no timer tick lengthens.
void pause_for(LONGLONG ticks);
// Wine's own library is loaded: the process runs under Wine, not Windows.
bool running_under_wine();
