#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

enum Screen : int32_t { Iso = 0, Build = 1, Splash = 2, Restart = 3 };

extern Screen current_screen;
extern bool play_requested;  // raised by the splash menu, consumed by the main loop
extern bool game_running;    // set once by the hand-off, never cleared

void choose_first_screen();
bool begin_screen(const char* name);
void draw_restart_screen();
// One screen inside the launcher's style and body font, as the main loop draws it.
void draw_screen_in_style(Screen screen);
void relaunch_self();
// Lets the new launcher come to the front when this one is the foreground process; the allowing
// call is replaceable for tests.
void hand_over_foreground(DWORD process_id);
extern BOOL(WINAPI* allow_foreground_fn)(DWORD process_id);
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
[[noreturn]] void exit_launcher();
// Start-up step 9: first build, autoplay switch, then the main loop; never returns.
[[noreturn]] void run_launcher();
