#include "launcher/main_loop.h"

#include <windows.h>

#include "game/game_module.h"
#include "game/game_thread.h"
#include "launcher/folders.h"
#include "launcher/redraw.h"
#include "launcher/relaunch.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/waits.h"
#include "launcher/windows.h"
#include "pipeline/build_runner.h"

void (*relaunch_fn)() = relaunch_self;
void (*hand_off_fn)() = hand_off_to_game;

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
        relaunch_fn();
        return false;
    }
    if (current_screen != Restart && play_requested) hand_off_fn();
    return true;
}

DWORD (*wait_for_wake_fn)(LONGLONG until, bool watch_job) = wait_until;

// While occluded, how often the loop asks Present whether the window can be seen again: locking
// the screen or a sleeping display ends without a message.
static LONGLONG occlusion_check_ticks() { return clock_frequency() / 4; }

// A screen left by the last frame shows its first frame even where nothing can be seen: the
// finished build's restart screen is what relaunches.
static bool new_screen_owed = false;

// An occluded window draws only what moves the launcher on: the build's progress (at its own
// pace) and a new screen. Input and animations wait until it can be seen.
static void keep_what_occluded_frames_need(RedrawInputs& in) {
    in.input = false;
    in.settle_frames = 0;
    in.imgui_busy = false;
    in.animating = new_screen_owed;
    in.deadline = never;
    in.poll_due = never;
}

bool run_one_iteration() {
    if (game_running) {
        release_timer_resolution();  // the launcher draws no more frames
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) return false;
        // Before any window procedure: the game's module or its DXGI would take Alt+Enter.
        if (take_fullscreen_key(message)) return true;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        return true;
    }
    if (dispatch_queued_messages()) return false;
    // Minimised: nothing is drawn until the frame is restored, and only a message restores it.
    if (IsIconic(frame_window)) {
        wait_for_wake_fn(never, false);
        return true;
    }
    if (!device_ready()) return true;
    // The one place the swap chain follows the child: between frames, after the messages.
    fit_swap_chain_to_child();
    if (device_lost) return true;  // lost by the resize; made again on the next iteration
    const bool visible = window_visible();
    if (device_lost) return true;  // lost by the test Present
    const LONGLONG now = clock_ticks();
    RedrawInputs inputs = gather_redraw_inputs(now);
    if (!visible) keep_what_occluded_frames_need(inputs);
    const RedrawDecision decision = decide_redraw(inputs);
    if (decision.reason == Redraw::Wait) {
        LONGLONG until = decision.wait == never ? never : now + decision.wait;
        if (!visible && (until == never || until - now > occlusion_check_ticks()))
            until = now + occlusion_check_ticks();
        wait_for_wake_fn(until, true);
        return true;
    }
    frame_begins(now, frame_interval_ticks());
    begin_ui_frame();
    const Screen drawn = current_screen;
    draw_screen_in_style(drawn);
    render_frame();
    frame_ends(present_blocked);
    new_screen_owed = current_screen != drawn;
    if (new_screen_owed) request_frame();  // the new screen's first frame
    return act_on_requests(drawn);
}

static void show_build_screen() { current_screen = Build; }

void install_pipeline_hooks() {
    on_job_changed = notify_job_changed;
    on_build_started = show_build_screen;
}

void run_launcher() {
    install_pipeline_hooks();
    reset_redraw_state();  // before the first build: its worker signals the loop's event
    if (current_screen == Build) start_build();
    if (current_screen == Splash && game_run && get_env(L"VARNIS_AUTOPLAY") == L"1")
        play_requested = true;
    while (run_one_iteration()) {
    }
    exit_launcher();
}
