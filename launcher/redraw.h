#pragma once
#include <windows.h>
#include <xinput.h>

// When the main loop draws: the one place that decides "draw now, wait how long, or try to make
// the device again", and why. The loop gathers, decides, then waits once or acts.

enum class Redraw {
    Wait, Input, Settle, ImGuiBusy, Animation, NewScreen, JobChanged, Deadline, Blink, RetryDevice
};
const char* redraw_name(Redraw reason);

constexpr LONGLONG never = -1;

// What the decision looks at; times are ticks of one clock (the performance counter in the loop).
struct RedrawInputs {
    bool game_running = false;   // the game owns the window: the launcher only handles messages
    bool minimised = false;      // only a message restores the frame
    bool device_lost = false;    // no device since a loss
    LONGLONG device_retry_due = 0;  // ...and when the next try to make one is due
    bool occluded = false;       // Present said the window cannot be seen
    LONGLONG occlusion_check_due = never;  // when an occluded loop asks Present again
    bool new_screen = false;     // the last frame left its screen: the next one's first frame
    bool input = false;          // input arrived since the last frame
    int settle_frames = 0;       // frames still owed to the last input, so Dear ImGui settles
    bool imgui_busy = false;     // queued Dear ImGui input, a mouse button down or a key held
    bool animating = false;      // a screen asked for the next frame
    bool job_changed = false;    // the build worker changed the job since a frame last read it
    LONGLONG now = 0;
    LONGLONG frame_due = 0;      // the paced schedule's next frame: none before it
    LONGLONG job_frame_due = 0;  // the earliest frame for a job change (at most 10 a second)
    LONGLONG deadline = never;   // the nearest deadline a screen asked for
    LONGLONG blink_due = never;  // the next edge of the text cursor's blink
    LONGLONG poll_due = never;   // a wake-up that draws nothing by itself (the gamepad poll)
};

struct RedrawDecision {
    Redraw reason;    // Wait, RetryDevice, or why a frame is drawn now
    LONGLONG wait;    // when waiting: ticks until the nearest reason, or never
    bool watch_job;   // when waiting: the build worker's event also wakes the loop
};

RedrawDecision decide_redraw(const RedrawInputs& in);

// --- The loop's state behind the decision (main thread, except notify_job_changed).

// Frames drawn after the last input, so hover, popups and navigation settle.
constexpr int settle_frame_count = 3;
// Job changes alone draw at most this often.
constexpr int job_frames_per_second = 10;

// Screens: draw the next frame (an animation), or one after ms milliseconds.
void request_frame();
void request_frame_after(DWORD ms);
// Window procedures: a message that can change the picture (input, focus, size, paint...).
void note_input();
bool is_redraw_message(UINT message);
// The build worker: the job changed. Sets the loop's event at most once until a frame has read
// the job; never waits.
void notify_job_changed();
HANDLE job_changed_event();
// WM_DEVICECHANGE: a gamepad may have come or gone.
void note_device_change();
// Between the platform backend's new frame and Dear ImGui's: the first connected pad of the four
// drives the interface (the backend reads slot 0 alone).
void feed_gamepad_to_ui();

// The loop: what decide_redraw needs now, read from the loop's state, the game, the frame, the
// device and the swap chain (which first follows the child's size; an occluded one is asked
// again with a test Present); a frame about
// to be drawn (it reads the job, takes the next slot of the paced schedule); a frame presented
// (Present blocked on the vertical blank or not); a frame that left its screen for another.
RedrawInputs gather_redraw_inputs(LONGLONG now);
void frame_begins(LONGLONG now, LONGLONG interval);
void frame_ends(bool present_blocked);
void note_new_screen();
// The loop has drained the queue and found a job change signalled by the event.
void job_event_seen();
// Ticks of the clock: the performance counter (through seam::clock).
LONGLONG clock_ticks();
LONGLONG clock_frequency();
// Back to a fresh start (tests).
void reset_redraw_state();
