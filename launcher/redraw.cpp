#include "launcher/redraw.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>

#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/seams.h"
#include "launcher/windows.h"

namespace {

struct Gamepad {
    bool check = true;          // look for a pad (at start and after WM_DEVICECHANGE)
    bool connected = false;
    DWORD packet = 0;           // the last packet number seen
    DWORD slot = 0;             // the first connected pad's: the one that drives the interface
    LONGLONG next_poll = 0;
};

struct State {
    bool input = true;          // the first frame is owed
    int settle = 0;
    bool animating = false;
    bool new_screen = false;
    bool job_changed = false;
    LONGLONG next_frame = 0;    // the paced schedule; 0 before the first frame
    LONGLONG last_blocked = 0;  // when Present last waited for the vertical blank itself
    LONGLONG last_probe = 0;    // when a frame last started at once to see whether Present waits
    LONGLONG last_job_frame = 0;
    LONGLONG deadline = never;
    LONGLONG blink_due = never;
    Gamepad pad;
};
State state;
HANDLE job_event = nullptr;
volatile LONG job_signalled = 0;

// XInput has no events: a connected pad is polled about 30 times a second.
using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

XInputGetStateFn xinput_get_state() {
    static XInputGetStateFn fn = [] {
        for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
            if (HMODULE module = LoadLibraryW(name))
                return reinterpret_cast<XInputGetStateFn>(
                    reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")));
        }
        return XInputGetStateFn(nullptr);
    }();
    return fn;
}

DWORD WINAPI system_pad_state(DWORD slot, XINPUT_STATE* out) {
    const XInputGetStateFn get = xinput_get_state();
    return get ? get(slot, out) : ERROR_DEVICE_NOT_CONNECTED;
}

// True when any pad is connected; its packet numbers summed into `packet`, the first connected
// slot into `first`.
bool read_pads(DWORD& packet, DWORD& first) {
    bool any = false;
    packet = 0;
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i) {
        XINPUT_STATE pad{};
        if (seam::pad_state(i, &pad) != ERROR_SUCCESS) continue;
        if (!any) first = i;
        any = true;
        packet += pad.dwPacketNumber * (i + 1);
    }
    return any;
}

LONGLONG ms_to_ticks(double ms) { return static_cast<LONGLONG>(ms * clock_frequency() / 1000.0); }

void poll_gamepad(LONGLONG now) {
    Gamepad& pad = state.pad;
    if (pad.check) {
        pad.check = false;
        pad.connected = read_pads(pad.packet, pad.slot);
        pad.next_poll = now + ms_to_ticks(33);
        return;
    }
    if (!pad.connected || now < pad.next_poll) return;
    DWORD packet = 0;
    pad.connected = read_pads(packet, pad.slot);
    if (packet != pad.packet) state.input = true;
    pad.packet = packet;
    pad.next_poll = now + ms_to_ticks(33);
}

// Dear ImGui still has work for the next frames: trickled input events, a held button or key.
bool imgui_busy() {
    if (!g::ui_ready || !ImGui::GetCurrentContext()) return false;
    if (GImGui->InputEventsQueue.Size > 0) return true;
    const ImGuiIO& io = ImGui::GetIO();
    for (bool down : io.MouseDown)
        if (down) return true;
    for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END; ++key) {
        // Modifiers held alone repeat nothing.
        if (key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper) continue;
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(key))) return true;
    }
    return false;
}

// The text cursor of an active field blinks (visible 0.8 s of every 1.2 s, and while typing):
// a frame at each edge of the blink, none between. Never when no field is active.
LONGLONG next_blink_edge(LONGLONG now) {
    if (!g::ui_ready || !ImGui::GetCurrentContext()) return never;
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.WantTextInput || !io.ConfigInputTextCursorBlink) return never;
    const float anim = GImGui->InputTextState.CursorAnim;
    float to_edge;
    if (anim < 0.0f) {
        to_edge = 0.80f - anim;
    } else {
        const float phase = ImFmod(anim, 1.20f);
        to_edge = phase <= 0.80f ? 0.80f - phase : 1.20f - phase;
    }
    return now + ms_to_ticks(to_edge * 1000.0 + 1.0);
}

// While occluded, how often the loop asks Present whether the window can be seen again: locking
// the screen or a sleeping display ends without a message.
LONGLONG occlusion_check_ticks() { return clock_frequency() / 4; }

}  // namespace

DWORD(WINAPI* seam::pad_state)(DWORD slot, XINPUT_STATE* state) = system_pad_state;

const char* redraw_name(Redraw reason) {
    switch (reason) {
        case Redraw::Wait: return "wait";
        case Redraw::Input: return "input";
        case Redraw::Settle: return "settle";
        case Redraw::ImGuiBusy: return "imgui busy";
        case Redraw::Animation: return "animation";
        case Redraw::NewScreen: return "new screen";
        case Redraw::JobChanged: return "job changed";
        case Redraw::Deadline: return "deadline";
        case Redraw::Blink: return "blink";
        case Redraw::RetryDevice: return "retry device";
    }
    return "?";
}

// A window that can be seen: the first due reason draws, kept to the paced schedule.
static RedrawDecision decide_frame(const RedrawInputs& in) {
    Redraw reason = Redraw::Wait;
    LONGLONG wanted = never;
    // In order of precedence: the first of equal times names the frame.
    const struct { bool active; Redraw why; LONGLONG at; } reasons[] = {
        {in.input, Redraw::Input, in.now},
        {in.settle_frames > 0, Redraw::Settle, in.now},
        {in.imgui_busy, Redraw::ImGuiBusy, in.now},
        {in.animating, Redraw::Animation, in.now},
        {in.new_screen, Redraw::NewScreen, in.now},
        {in.job_changed, Redraw::JobChanged, in.job_frame_due},
        {in.deadline != never, Redraw::Deadline, in.deadline},
        {in.blink_due != never, Redraw::Blink, in.blink_due},
    };
    for (const auto& r : reasons) {
        if (!r.active || (wanted != never && r.at >= wanted)) continue;
        wanted = r.at;
        reason = r.why;
    }
    LONGLONG wake = in.poll_due;
    if (wanted != never) {
        const LONGLONG at = wanted > in.frame_due ? wanted : in.frame_due;
        if (at <= in.now) return {reason, 0, true};
        if (wake == never || at < wake) wake = at;
    }
    if (wake == never) return {Redraw::Wait, never, true};
    return {Redraw::Wait, wake > in.now ? wake - in.now : 0, true};
}

// An occluded window draws only what moves the launcher on: the build's progress (at its own
// pace) and a new screen (the finished build's restart screen is what relaunches). Input,
// animations and the blink wait until it can be seen, which is asked a few times a second.
static RedrawDecision decide_unseen(const RedrawInputs& in) {
    RedrawInputs moving_on = in;
    moving_on.input = false;
    moving_on.settle_frames = 0;
    moving_on.imgui_busy = false;
    moving_on.animating = false;
    moving_on.deadline = never;
    moving_on.blink_due = never;
    moving_on.poll_due = in.occlusion_check_due;
    return decide_frame(moving_on);
}

RedrawDecision decide_redraw(const RedrawInputs& in) {
    if (in.game_running || in.minimised) return {Redraw::Wait, never, false};
    if (in.device_lost) {
        if (in.device_retry_due <= in.now) return {Redraw::RetryDevice, 0, false};
        return {Redraw::Wait, in.device_retry_due - in.now, false};
    }
    return in.occluded ? decide_unseen(in) : decide_frame(in);
}

static LONGLONG performance_counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

LONGLONG (*seam::clock)() = performance_counter;

LONGLONG clock_ticks() { return seam::clock(); }

LONGLONG clock_frequency() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return frequency;
}

void request_frame() { state.animating = true; }

void request_frame_after(DWORD ms) {
    const LONGLONG at = clock_ticks() + ms_to_ticks(ms);
    if (state.deadline == never || at < state.deadline) state.deadline = at;
}

void note_input() { state.input = true; }

bool is_redraw_message(UINT message) {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return true;
    switch (message) {
        case WM_MOUSELEAVE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ACTIVATE:
        case WM_ACTIVATEAPP: case WM_SIZE: case WM_PAINT: case WM_DISPLAYCHANGE:
        case WM_DPICHANGED: case WM_INPUTLANGCHANGE: case WM_CAPTURECHANGED:
            return true;
    }
    return false;
}

HANDLE job_changed_event() {
    // Made on first use by the main thread (reset_redraw_state), before any worker exists.
    if (!job_event) job_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return job_event;
}

void notify_job_changed() {
    if (InterlockedExchange(&job_signalled, 1) == 0 && job_event) SetEvent(job_event);
}

void job_event_seen() { state.job_changed = true; }

void note_device_change() { state.pad.check = true; }

// Dear ImGui's gamepad keys from one pad's state.
static void feed_pad(ImGuiIO& io, const XINPUT_GAMEPAD& pad) {
    static const struct { ImGuiKey key; WORD button; } buttons[] = {
        {ImGuiKey_GamepadStart, XINPUT_GAMEPAD_START},
        {ImGuiKey_GamepadBack, XINPUT_GAMEPAD_BACK},
        {ImGuiKey_GamepadFaceLeft, XINPUT_GAMEPAD_X},
        {ImGuiKey_GamepadFaceRight, XINPUT_GAMEPAD_B},
        {ImGuiKey_GamepadFaceUp, XINPUT_GAMEPAD_Y},
        {ImGuiKey_GamepadFaceDown, XINPUT_GAMEPAD_A},
        {ImGuiKey_GamepadDpadLeft, XINPUT_GAMEPAD_DPAD_LEFT},
        {ImGuiKey_GamepadDpadRight, XINPUT_GAMEPAD_DPAD_RIGHT},
        {ImGuiKey_GamepadDpadUp, XINPUT_GAMEPAD_DPAD_UP},
        {ImGuiKey_GamepadDpadDown, XINPUT_GAMEPAD_DPAD_DOWN},
        {ImGuiKey_GamepadL1, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {ImGuiKey_GamepadR1, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {ImGuiKey_GamepadL3, XINPUT_GAMEPAD_LEFT_THUMB},
        {ImGuiKey_GamepadR3, XINPUT_GAMEPAD_RIGHT_THUMB},
    };
    for (const auto& b : buttons) io.AddKeyEvent(b.key, (pad.wButtons & b.button) != 0);
    // Past the dead zone, 0 to 1 towards the end of the axis.
    const float lx = pad.sThumbLX, ly = pad.sThumbLY, rx = pad.sThumbRX, ry = pad.sThumbRY;
    const float stick = XINPUT_GAMEPAD_LEFT_THUMB_DEADZONE, trigger = XINPUT_GAMEPAD_TRIGGER_THRESHOLD;
    const struct { ImGuiKey key; float value, from, to; } axes[] = {
        {ImGuiKey_GamepadL2, static_cast<float>(pad.bLeftTrigger), trigger, 255.0f},
        {ImGuiKey_GamepadR2, static_cast<float>(pad.bRightTrigger), trigger, 255.0f},
        {ImGuiKey_GamepadLStickLeft, lx, -stick, -32768.0f},
        {ImGuiKey_GamepadLStickRight, lx, stick, 32767.0f},
        {ImGuiKey_GamepadLStickUp, ly, stick, 32767.0f},
        {ImGuiKey_GamepadLStickDown, ly, -stick, -32768.0f},
        {ImGuiKey_GamepadRStickLeft, rx, -stick, -32768.0f},
        {ImGuiKey_GamepadRStickRight, rx, stick, 32767.0f},
        {ImGuiKey_GamepadRStickUp, ry, stick, 32767.0f},
        {ImGuiKey_GamepadRStickDown, ry, -stick, -32768.0f},
    };
    for (const auto& a : axes) {
        const float v = (a.value - a.from) / (a.to - a.from);
        io.AddKeyAnalogEvent(a.key, v > 0.10f, v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
    }
}

void feed_gamepad_to_ui() {
    if (!state.pad.connected) return;
    XINPUT_STATE pad{};
    if (seam::pad_state(state.pad.slot, &pad) != ERROR_SUCCESS) return;
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    feed_pad(io, pad.Gamepad);
}

// The loop's own reasons to draw.
static void gather_loop_state(RedrawInputs& in) {
    poll_gamepad(in.now);
    in.input = state.input;
    in.settle_frames = state.settle;
    in.imgui_busy = imgui_busy();
    in.animating = state.animating;
    in.new_screen = state.new_screen;
    in.job_changed = state.job_changed;
    in.frame_due = state.next_frame;
    in.job_frame_due = state.last_job_frame + clock_frequency() / job_frames_per_second;
    in.deadline = state.deadline;
    in.blink_due = state.blink_due;
    in.poll_due = state.pad.connected ? state.pad.next_poll : never;
}

RedrawInputs gather_redraw_inputs(LONGLONG now) {
    RedrawInputs in;
    in.now = now;
    in.game_running = g::game_running;
    if (in.game_running) return in;
    in.minimised = g::frame_window && IsIconic(g::frame_window);
    if (in.minimised) return in;
    // The one place the swap chain follows the child: between frames, after the messages. The
    // resize, and the test Present of an occluded swap chain, can lose the device; a loss is
    // tried again from the next pass on, its due time being after this pass's `now`.
    fit_swap_chain_to_child();
    in.occluded = !g::device_lost && !window_visible();
    in.device_lost = g::device_lost;
    in.device_retry_due = device_retry_due();
    if (in.device_lost) return in;
    if (in.occluded) in.occlusion_check_due = now + occlusion_check_ticks();
    gather_loop_state(in);
    return in;
}

void frame_begins(LONGLONG now, LONGLONG interval) {
    state.settle = state.input ? settle_frame_count : (state.settle > 0 ? state.settle - 1 : 0);
    state.input = false;
    // Screens ask again in the frames that need it.
    state.animating = false;
    state.new_screen = false;
    state.deadline = never;
    state.blink_due = never;
    // This frame reads the job: the worker may signal the next change.
    InterlockedExchange(&job_signalled, 0);
    if (state.job_changed) state.last_job_frame = now;
    state.job_changed = false;
    // A fixed schedule: one interval after the previous frame's slot, not after this wait's end,
    // so the timer's wake-up delay does not add up; re-synchronised only when more than one late.
    if (state.next_frame == 0 || now - state.next_frame > interval) state.next_frame = now;
    state.next_frame += interval;
}

void frame_ends(bool present_blocked) {
    // Where Present waits for the vertical blank itself, the loop never waits in addition. A slow
    // frame leaves Present little to wait for, so one such frame must not bring the loop's own
    // schedule back: Present counts as pacing for a second after it last waited.
    const LONGLONG now = clock_ticks();
    if (present_blocked) state.last_blocked = now;
    const bool paced = state.last_blocked != 0 && now - state.last_blocked < clock_frequency();
    // On the loop's own schedule the loop's wait can take up all the time Present would wait (a
    // slot just before the blank stays there), hiding a Present that paces. So once a second the
    // next frame starts at once: a Present that waits for the blank then shows it.
    if (state.last_probe == 0) state.last_probe = now;
    const bool probe = !paced && now - state.last_probe >= clock_frequency();
    if (probe) state.last_probe = now;
    if (paced || probe) state.next_frame = now;
    state.blink_due = next_blink_edge(now);
}

void note_new_screen() { state.new_screen = true; }

void reset_redraw_state() {
    state = State{};
    job_changed_event();
    if (job_event) ResetEvent(job_event);
    InterlockedExchange(&job_signalled, 0);
}
