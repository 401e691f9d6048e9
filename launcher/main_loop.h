#pragma once
#include <windows.h>

#include "launcher/screen_flow.h"

// Dispatches every queued message; true when WM_QUIT was among them.
bool dispatch_queued_messages();
// After a drawn frame: the relaunch (after a Restart frame) wins over a pending hand-off
// (seam::relaunch and seam::hand_off).
// False when the loop must end.
bool act_on_requests(Screen drawn);
// Gives the pipeline what it reports to: job changes wake the loop, and a started build shows
// the build screen. Done at start-up, before any build.
void install_pipeline_hooks();
// One iteration of the main loop; false when the loop must end.
bool run_one_iteration();
// Start-up step 9: first build, autoplay switch, then the main loop; never returns.
[[noreturn]] void run_launcher();
