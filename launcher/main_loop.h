#pragma once
#include <windows.h>

#include "launcher/screen_flow.h"

// What the main loop calls to relaunch and to hand the window to the game (replaceable in tests).
extern void (*relaunch_fn)();
extern void (*hand_off_fn)();
// Dispatches every queued message; true when WM_QUIT was among them.
bool dispatch_queued_messages();
// After a drawn frame: the relaunch (after a Restart frame) wins over a pending hand-off.
// False when the loop must end.
bool act_on_requests(Screen drawn);
// The loop's one wait: until a message, the build worker's job event (when watched) or the clock
// reaches `until` (performance-counter ticks; never: no limit). wait_until, replaceable so tests
// can see how long the loop would wait.
extern DWORD (*wait_for_wake_fn)(LONGLONG until, bool watch_job);
// Gives the pipeline what it reports to: job changes wake the loop, and a started build shows
// the build screen. Done at start-up, before any build.
void install_pipeline_hooks();
// One iteration of the main loop; false when the loop must end.
bool run_one_iteration();
// Start-up step 9: first build, autoplay switch, then the main loop; never returns.
[[noreturn]] void run_launcher();
