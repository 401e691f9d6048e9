/*
 * Each pass of the loop drains the message queue, gathers the redraw inputs, then either waits
 * once, tries to make the device again, or draws one frame of the current screen. run_launcher
 * installs the pipeline hooks and resets the redraw state before any build starts. It then loops
 * until an iteration returns false, which happens on WM_QUIT or after a Restart frame, and then
 * exits the process.
 */
#include "launcher/main_loop.h"

#include <windows.h>

#include "game/game_module.h"
#include "game/game_thread.h"
#include "launcher/folders.h"
#include "launcher/redraw.h"
#include "launcher/relaunch.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/seams.h"
#include "launcher/waits.h"
#include "launcher/windows.h"
#include "pipeline/build_runner.h"

// Function pointers that default to the real actions and can be swapped, so the loop's decisions
// run without relaunching or handing off.
void (*seam::relaunch)() = relaunch_self;
void (*seam::hand_off)() = hand_off_to_game;

bool dispatch_queued_messages() {
    MSG message;
    bool quit = false;
    // Messages queued behind WM_QUIT are still dispatched.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) quit = true;
        if (take_fullscreen_key(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit;
}

bool act_on_requests(Screen drawn) {
    if (drawn == Restart) {
        seam::relaunch();
        return false;
    }
    // This reads the current screen, not the drawn one: a frame that just switched to Restart
    // hands nothing off, and the next pass draws Restart and relaunches.
    if (g::current_screen != Restart && g::play_requested) seam::hand_off();
    return true;
}

DWORD (*seam::wait_for_wake)(LONGLONG until, bool watch_job) = wait_until;

// One frame of the current screen; false when the loop must end.
static bool draw_frame(LONGLONG now) {
    frame_begins(now, frame_interval_ticks());
    begin_ui_frame();
    // Taken before drawing, because drawing may change g::current_screen; the comparison after the
    // frame then owes the new screen its first frame.
    const Screen drawn = g::current_screen;
    draw_screen_in_style(drawn);
    render_frame();
    frame_ends(g::present_blocked);
    if (g::current_screen != drawn) note_new_screen();
    return act_on_requests(drawn);
}

bool run_one_iteration() {
    if (dispatch_queued_messages()) return false;
    const LONGLONG now = clock_ticks();
    const RedrawDecision decision = decide_redraw(gather_redraw_inputs(now));
    switch (decision.reason) {
        case Redraw::Wait: {
            // A relative wait becomes an absolute time: with now 1000 and wait 250, the wake is
            // due at 1250; never stays never.
            const LONGLONG until = decision.wait == never ? never : now + decision.wait;
            seam::wait_for_wake(until, decision.watch_job);
            return true;
        }
        case Redraw::RetryDevice:
            retry_device();
            return true;
        default:
            return draw_frame(now);
    }
}

static void show_build_screen() { g::current_screen = Build; }

void install_pipeline_hooks() {
    g::on_job_changed = notify_job_changed;
    g::on_build_started = show_build_screen;
}

void run_launcher() {
    install_pipeline_hooks();
    reset_redraw_state();  // before the first build: its worker signals the loop's event
    if (g::current_screen == Build) start_build();
    // Autoplay only skips the splash when a game is there to run.
    if (g::current_screen == Splash && g::game_run && get_env(L"VARNIS_AUTOPLAY") == L"1")
        g::play_requested = true;
    while (run_one_iteration()) {
    }
    exit_launcher();
}
