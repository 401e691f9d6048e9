// The main loop's one decision: draw now (and why) or wait how long. Times in ticks of a fake
// clock: now is 1000, a refresh interval 16, the job's coalescing interval 100.
#include <gtest/gtest.h>

#include <string>

#include "launcher/redraw.h"

namespace {

struct Case {
    const char* what;
    RedrawInputs in;
    Redraw reason;
    LONGLONG wait;
};

RedrawInputs at_rest() {
    RedrawInputs in;
    in.now = 1000;
    in.frame_due = 990;       // the paced slot has come
    in.job_frame_due = 950;   // the last job frame was long enough ago
    return in;
}

template <typename F>
RedrawInputs with(F change, RedrawInputs in = at_rest()) {
    change(in);
    return in;
}

TEST(RedrawDecision, Table) {
    const Case cases[] = {
        {"nothing to draw: no timeout at all", at_rest(), Redraw::Wait, never},
        {"input", with([](RedrawInputs& i) { i.input = true; }), Redraw::Input, 0},
        {"settle frames after input", with([](RedrawInputs& i) { i.settle_frames = 2; }),
         Redraw::Settle, 0},
        {"Dear ImGui busy (key held, events queued)", with([](RedrawInputs& i) { i.imgui_busy = true; }),
         Redraw::ImGuiBusy, 0},
        {"animation", with([](RedrawInputs& i) { i.animating = true; }), Redraw::Animation, 0},
        {"animation before its paced slot waits for the slot",
         with([](RedrawInputs& i) { i.animating = true; i.frame_due = 1012; }), Redraw::Wait, 12},
        {"input also keeps to the paced slot",
         with([](RedrawInputs& i) { i.input = true; i.frame_due = 1005; }), Redraw::Wait, 5},
        {"job changed", with([](RedrawInputs& i) { i.job_changed = true; }), Redraw::JobChanged, 0},
        {"job changed again within 100 ms: coalesced",
         with([](RedrawInputs& i) { i.job_changed = true; i.job_frame_due = 1070; }), Redraw::Wait, 70},
        {"deadline passed", with([](RedrawInputs& i) { i.deadline = 999; }), Redraw::Deadline, 0},
        {"deadline ahead", with([](RedrawInputs& i) { i.deadline = 1400; }), Redraw::Wait, 400},
        {"the nearest of two: deadline before the job's frame",
         with([](RedrawInputs& i) { i.deadline = 1030; i.job_changed = true; i.job_frame_due = 1070; }),
         Redraw::Wait, 30},
        {"a gamepad poll wakes without drawing", with([](RedrawInputs& i) { i.poll_due = 1033; }),
         Redraw::Wait, 33},
        {"a poll before the deadline wakes first",
         with([](RedrawInputs& i) { i.poll_due = 1033; i.deadline = 1400; }), Redraw::Wait, 33},
        {"input wins over a coalesced job change",
         with([](RedrawInputs& i) { i.input = true; i.job_changed = true; i.job_frame_due = 1070; }),
         Redraw::Input, 0},
        {"a new screen's first frame", with([](RedrawInputs& i) { i.new_screen = true; }),
         Redraw::NewScreen, 0},
        {"the text cursor's next blink edge", with([](RedrawInputs& i) { i.blink_due = 1500; }),
         Redraw::Wait, 500},
        {"a blink edge reached", with([](RedrawInputs& i) { i.blink_due = 1000; }), Redraw::Blink, 0},
    };
    for (const Case& c : cases) {
        const RedrawDecision d = decide_redraw(c.in);
        EXPECT_EQ(d.reason, c.reason) << c.what << ": " << redraw_name(d.reason);
        EXPECT_EQ(d.wait, c.wait) << c.what;
        EXPECT_TRUE(d.watch_job) << c.what << ": a window that can be seen hears the build";
    }
}

// What keeps frames from being drawn: the game, a minimised frame, a lost device, an occluded
// window. Each row has every reason to draw at once (input, an animation, a passed deadline, a
// blink edge) and a gamepad poll 33 ticks ahead.
RedrawInputs eager() {
    return with([](RedrawInputs& i) {
        i.input = true;
        i.animating = true;
        i.deadline = 999;
        i.blink_due = 999;
        i.poll_due = 1033;
    });
}
// ...and occluded, with Present to be asked again 250 ticks ahead.
RedrawInputs unseen() {
    return with([](RedrawInputs& i) { i.occluded = true; i.occlusion_check_due = 1250; }, eager());
}

TEST(RedrawDecision, GateTable) {
    struct GateCase {
        const char* what;
        RedrawInputs in;
        Redraw reason;
        LONGLONG wait;
        bool watch_job;
    };
    using I = RedrawInputs;
    const GateCase cases[] = {
        {"the game runs: messages alone, no timeout",
         with([](I& i) { i.game_running = true; i.job_changed = true; }, eager()),
         Redraw::Wait, never, false},
        {"minimised: messages alone, no timeout",
         with([](I& i) { i.minimised = true; i.new_screen = true; }, eager()),
         Redraw::Wait, never, false},
        {"device lost, the next try ahead: wait for it",
         with([](I& i) { i.device_lost = true; i.device_retry_due = 1600; }, eager()),
         Redraw::Wait, 600, false},
        {"device lost, the try due",
         with([](I& i) { i.device_lost = true; i.device_retry_due = 1000; }, eager()),
         Redraw::RetryDevice, 0, false},
        {"minimised with a lost device: a message first, no try while nothing can be seen",
         with([](I& i) { i.minimised = true; i.device_lost = true; }, eager()),
         Redraw::Wait, never, false},
        {"occluded: input, animation, deadline, blink and poll wait; Present is asked again",
         unseen(), Redraw::Wait, 250, true},
        {"occluded: the build's progress is drawn",
         with([](I& i) { i.job_changed = true; }, unseen()), Redraw::JobChanged, 0, true},
        {"occluded: the build's progress keeps its own pace",
         with([](I& i) { i.job_changed = true; i.job_frame_due = 1070; }, unseen()),
         Redraw::Wait, 70, true},
        {"occluded: a new screen's first frame is drawn (the restart screen relaunches)",
         with([](I& i) { i.new_screen = true; }, unseen()), Redraw::NewScreen, 0, true},
    };
    for (const GateCase& c : cases) {
        const RedrawDecision d = decide_redraw(c.in);
        EXPECT_EQ(d.reason, c.reason) << c.what << ": " << redraw_name(d.reason);
        EXPECT_EQ(d.wait, c.wait) << c.what;
        EXPECT_EQ(d.watch_job, c.watch_job) << c.what;
    }
}

// The worker sets the loop's event once per change that the loop has not read yet, and never
// waits for the loop.
TEST(RedrawDecision, JobEventIsSetOnceUntilAFrameReadsTheJob) {
    reset_redraw_state();
    HANDLE event = job_changed_event();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    notify_job_changed();
    notify_job_changed();
    notify_job_changed();
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "set once";
    job_event_seen();
    EXPECT_EQ(gather_redraw_inputs(clock_ticks()).job_changed, true);
    frame_begins(clock_ticks(), clock_frequency() / 60);  // the frame reads the job
    EXPECT_EQ(gather_redraw_inputs(clock_ticks()).job_changed, false);
    notify_job_changed();
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "set again";
}

// Frames the decision asks for, one after another, until it says wait.
int frames_until_wait() {
    const LONGLONG interval = clock_frequency() / 1000;  // 1 ms: pacing out of the way
    int frames = 0;
    for (int i = 0; i < 20; ++i) {
        Sleep(2);
        if (decide_redraw(gather_redraw_inputs(clock_ticks())).reason == Redraw::Wait) break;
        frame_begins(clock_ticks(), interval);
        ++frames;
    }
    return frames;
}

// After input the loop owes three more frames, then nothing.
TEST(RedrawDecision, InputIsFollowedByThreeSettleFrames) {
    reset_redraw_state();
    EXPECT_EQ(frames_until_wait(), 1 + 3) << "the first frame (owed at start) and three to settle";
    note_input();
    EXPECT_EQ(frames_until_wait(), 4);
}

}  // namespace
