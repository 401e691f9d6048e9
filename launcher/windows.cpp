/*
 * Creates and manages the launcher's two windows: a black top-level frame and a child, where Dear
 * ImGui draws, kept at the largest centred 4:3 rectangle inside it. Resize, DPI and display
 * changes of the frame all end in letterbox_child, which moves the child; the child itself only
 * records its size. Full screen swaps the frame's overlapped style for a popup covering the
 * monitor and keeps the windowed placement in g::saved_placement for the way back. F11 and
 * Alt+Enter toggle it, whether taken from the queue or reaching the child directly, and the choice
 * is saved in the settings.
 */
#include "launcher/windows.h"

#include <imgui.h>

#include "launcher/redraw.h"
#include "launcher/render.h"
#include "launcher/seams.h"
#include "launcher/settings.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

HWND g::frame_window = nullptr;
HWND g::child_window = nullptr;
ClientSize g::child_size = {0, 0};
WINDOWPLACEMENT g::saved_placement = {sizeof(WINDOWPLACEMENT), 0, 0, {}, {}, {}};
float g::system_scale = 1.0f;

ClientSize initial_client_size(float scale, int work_area_height) {
    // Starts at 720 pixels scaled by the system DPI, capped at 90% of the work area: scale 1.5
    // gives 1080, a 1040-pixel work area caps it at 936, and the client is 1248 x 936.
    int height = static_cast<int>(720.0f * scale);
    const int limit = work_area_height * 9 / 10;
    if (limit < height) height = limit;
    return {height * 4 / 3, height};
}

ChildRect letterbox_rect(int w, int h) {
    int child_w = w;
    // Fits the width first and falls back to the height: 1920 x 1080 gives 1440 x 1080 at x 240,
    // and 800 x 1000 gives 800 x 600 at y 200.
    int child_h = (3 * w) / 4;
    if (child_h > h) {
        child_h = h;
        child_w = (4 * h) / 3;
    }
    return {(w - child_w) / 2, (h - child_h) / 2, child_w, child_h};
}

bool create_windows(HINSTANCE instance) {
    WNDCLASSEXW frame_class{};
    frame_class.cbSize = sizeof frame_class;
    frame_class.lpfnWndProc = frame_window_proc;
    frame_class.hInstance = instance;
    frame_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    frame_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    frame_class.lpszClassName = L"VarnisFrame";
    RegisterClassExW(&frame_class);

    WNDCLASSEXW child_class{};
    child_class.cbSize = sizeof child_class;
    // CS_CLASSDC gives the class one device context shared by its windows.
    child_class.style = CS_CLASSDC;
    child_class.lpfnWndProc = child_window_proc;
    child_class.hInstance = instance;
    child_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    child_class.lpszClassName = L"VarnisLauncher";
    RegisterClassExW(&child_class);

    HDC screen = GetDC(nullptr);
    // LOGPIXELSX of 96 is scale 1.0; 144 gives 1.5.
    g::system_scale = static_cast<float>(GetDeviceCaps(screen, LOGPIXELSX)) / 96.0f;
    ReleaseDC(nullptr, screen);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const ClientSize size = initial_client_size(g::system_scale, work.bottom - work.top);
    RECT outer = {0, 0, size.width, size.height};
    // The computed size is the client area's; the outer size adds the borders and caption of the
    // overlapped style.
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);

    g::frame_window = CreateWindowExW(0, L"VarnisFrame", L"Varnis",
                                   WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                   CW_USEDEFAULT, outer.right - outer.left,
                                   outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (!g::frame_window) return false;
    // Created at the whole client size, then put in its 4:3 place by letterbox_child.
    g::child_window = CreateWindowExW(0, L"VarnisLauncher", L"Varnis", WS_CHILD | WS_VISIBLE, 0, 0,
                                   size.width, size.height, g::frame_window, nullptr, instance,
                                   nullptr);
    if (!g::child_window) return false;
    letterbox_child();
    return true;
}

void show_frame_window() {
    ShowWindow(g::frame_window, SW_SHOWDEFAULT);
    // Full screen is applied after the frame is shown, so the placement saved for leaving it is
    // the shown window's.
    if (g::settings.fullscreen) set_fullscreen(true);
    // Succeeds when the player started this launcher, or the one it replaces allowed it.
    SetForegroundWindow(g::frame_window);
    UpdateWindow(g::frame_window);
    SetFocus(g::child_window);
}

void letterbox_child() {
    RECT client{};
    GetClientRect(g::frame_window, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    // A minimized frame has an empty client area, and the frame's first WM_SIZE comes before the
    // child exists; both leave the child as it is.
    if (!g::child_window || w < 1 || h < 1) return;
    const ChildRect r = letterbox_rect(w, h);
    SetWindowPos(g::child_window, nullptr, r.x, r.y, r.width, r.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

static void fit_frame_to(HMONITOR on, bool raise) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(on, &monitor);
    // rcMonitor, not rcWork, so the frame covers the taskbar too.
    const RECT& m = monitor.rcMonitor;
    const UINT keep = raise ? 0 : SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(g::frame_window, raise ? HWND_TOP : nullptr, m.left, m.top, m.right - m.left,
                 m.bottom - m.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED | keep);
}

void fit_frame_to_monitor(bool raise) {
    fit_frame_to(MonitorFromWindow(g::frame_window, MONITOR_DEFAULTTONEAREST), raise);
}

bool is_fullscreen() {
    const LONG_PTR style = GetWindowLongPtrW(g::frame_window, GWL_STYLE);
    // Any one of the overlapped style bits means windowed; set_fullscreen removes them all.
    return (style & WS_OVERLAPPEDWINDOW) == 0;
}

void set_fullscreen(bool on) {
    // Returning on no change keeps saved_placement from being overwritten with the full-screen
    // rectangle.
    if (is_fullscreen() == on) return;
    const LONG_PTR style = GetWindowLongPtrW(g::frame_window, GWL_STYLE);
    const LONG_PTR base = style & ~static_cast<LONG_PTR>(WS_POPUP | WS_OVERLAPPEDWINDOW);
    if (on) {
        // Saved before the style changes, while the placement is still the windowed one.
        GetWindowPlacement(g::frame_window, &g::saved_placement);
        SetWindowLongPtrW(g::frame_window, GWL_STYLE, base | WS_POPUP);
        fit_frame_to_monitor(true);
    } else {
        SetWindowLongPtrW(g::frame_window, GWL_STYLE, base | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(g::frame_window, &g::saved_placement);
        // SWP_FRAMECHANGED makes the restored style's borders and caption take effect.
        SetWindowPos(g::frame_window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER |
                         SWP_FRAMECHANGED);
    }
    letterbox_child();
    SetFocus(g::child_window);
}

LRESULT CALLBACK frame_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_redraw_message(message)) note_input();
    switch (message) {
        case WM_DEVICECHANGE:
            // Sent to top-level windows only; Dear ImGui's backend looks for pads on the child.
            if (g::child_window) SendMessageW(g::child_window, message, wparam, lparam);
            break;
        case WM_DESTROY:
            RemovePropW(window, seam::frames_presented_property);
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            letterbox_child();
            return 0;
        case WM_SETFOCUS:
            if (g::child_window) SetFocus(g::child_window);
            return 0;
        case WM_CLOSE:
            // The child hears of the close before the frame, and the child with it, is destroyed.
            if (g::child_window) SendMessageW(g::child_window, WM_CLOSE, 0, 0);
            DestroyWindow(window);
            return 0;
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            // Paints the bars around the 4:3 child black; returning 1 tells Windows the background
            // is erased.
            FillRect(reinterpret_cast<HDC>(wparam), &client,
                     static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            return 1;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command, so they are masked; dropping
            // SC_KEYMENU keeps Alt or F10 from entering the window menu.
            if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_DISPLAYCHANGE:
            forget_refresh_rate();
            // The monitor's rectangle may have changed under a full-screen frame. The player did
            // not ask for the launcher, so it neither comes to the front nor takes the focus.
            if (g::frame_window && is_fullscreen()) {
                fit_frame_to_monitor(false);
                letterbox_child();
            }
            break;
        case WM_DPICHANGED: {
            const RECT* r = reinterpret_cast<const RECT*>(lparam);
            // The suggested rectangle keeps a windowed size; a full-screen frame keeps covering
            // the monitor that rectangle is on.
            if (is_fullscreen()) {
                fit_frame_to(MonitorFromRect(r, MONITOR_DEFAULTTONEAREST), false);
                letterbox_child();
                return 0;
            }
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

static bool is_fullscreen_key(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN && wparam == VK_F11) return true;
    // Bit 29 of lParam is set while Alt is held, so only Alt+Enter passes.
    return message == WM_SYSKEYDOWN && wparam == VK_RETURN && (lparam & (1 << 29));
}

static void on_fullscreen_key(LPARAM lparam) {
    if (lparam & (1 << 30)) return;  // auto-repeat: one toggle per press
    g::settings.fullscreen = !g::settings.fullscreen;
    set_fullscreen(g::settings.fullscreen);
    save_settings();
}

bool take_fullscreen_key(const MSG& message) {
    if (!g::frame_window || !is_fullscreen_key(message.message, message.wParam, message.lParam))
        return false;
    // Thread messages carry no window, and keys for windows outside the frame go on to their own
    // procedures.
    if (message.hwnd != g::frame_window && !IsChild(g::frame_window, message.hwnd)) return false;
    on_fullscreen_key(message.lParam);
    return true;
}

LRESULT CALLBACK child_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_redraw_message(message)) note_input();
    // Keys sent straight to the window; queued ones are taken by the main loop already.
    if (is_fullscreen_key(message, wparam, lparam)) {
        on_fullscreen_key(lparam);
        return 0;
    }
    if (message == WM_SYSCHAR && wparam == 0x0D) return 0;  // no beep for Alt+Enter
    if (message == WM_DEVICECHANGE) note_device_change();
    // A nonzero result means the ImGui backend used the message, so no default handling follows.
    if (g::ui_ready && ImGui_ImplWin32_WndProcHandler(window, message, wparam, lparam)) return 1;
    switch (message) {
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_MOUSEACTIVATE:
            // A click on the child gives it the keyboard focus.
            SetFocus(window);
            break;
        case WM_SIZE:
            // Only recorded: the swap chain follows between frames, never inside the SetWindowPos
            // (of the frame, or of another process) that sent this.
            if (wparam != SIZE_MINIMIZED) g::child_size = {LOWORD(lparam), HIWORD(lparam)};
            return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
