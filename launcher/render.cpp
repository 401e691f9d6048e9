#include "launcher/render.h"

#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include "launcher/log.h"
#include "launcher/redraw.h"
#include "launcher/seams.h"
#include "launcher/waits.h"
#include "launcher/windows.h"
#include "screens/look.h"

DeviceObjects g::gpu;
bool g::ui_ready = false;
const float clear_colour[4] = {0.07f, 0.08f, 0.10f, 1.00f};
bool g::swap_chain_occluded = false;
bool g::device_lost = false;
bool g::present_blocked = false;
CreateDeviceFn seam::create_device = D3D11CreateDeviceAndSwapChain;
RefreshRateFn seam::refresh_rate = monitor_refresh_rate;

static LONGLONG next_device_attempt = 0;   // clock_ticks time of the next re-creation
static HMONITOR paced_monitor = nullptr;   // the monitor frame_interval was measured on
static LONGLONG frame_interval = 0;        // performance counter ticks per refresh

static bool is_device_loss(HRESULT result) {
    return result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET;
}

static HRESULT create_device_of_type(D3D_DRIVER_TYPE type) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = g::child_window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained;
    return seam::create_device(nullptr, type, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &desc,
                            &g::gpu.swap_chain, &g::gpu.device, &obtained, &g::gpu.device_context);
}

// Device, swap chain and render target by the start-up rules; on failure nothing is held.
static HRESULT open_device() {
    HRESULT result = create_device_of_type(D3D_DRIVER_TYPE_HARDWARE);
    if (result == DXGI_ERROR_UNSUPPORTED) result = create_device_of_type(D3D_DRIVER_TYPE_WARP);
    if (FAILED(result)) {
        release_device_objects();
        return result;
    }
    Microsoft::WRL::ComPtr<IDXGIFactory> factory;
    if (SUCCEEDED(g::gpu.swap_chain->GetParent(__uuidof(IDXGIFactory), &factory)))
        factory->MakeWindowAssociation(g::child_window, DXGI_MWA_NO_ALT_ENTER);
    create_render_target();
    return result;
}

bool create_device() {
    if (!g::child_window) return false;
    const HRESULT result = open_device();
    if (FAILED(result)) {
        launcher_log("D3D11 device creation failed: 0x%08lX", static_cast<unsigned long>(result));
        return false;
    }
    return true;
}

void report_device_failure() {
    MessageBoxW(nullptr, L"Varnis could not open its window (Direct3D 11 is required).", L"Varnis",
                MB_ICONERROR);
}

void release_device_objects() {
    g::gpu.frame_done.Reset();
    g::gpu.render_target_view.Reset();
    if (g::gpu.device_context) {
        g::gpu.device_context->ClearState();
        g::gpu.device_context->Flush();
    }
    g::gpu.swap_chain.Reset();
    g::gpu.device_context.Reset();
    g::gpu.device.Reset();
}

// Everything made with the lost device goes; the interface keeps its state and draws on as soon
// as retry_device has made a new one.
static void lose_device(HRESULT why) {
    launcher_log("D3D11 device lost: 0x%08lX", static_cast<unsigned long>(why));
    if (ImGui::GetCurrentContext() && ImGui::GetIO().BackendRendererUserData)
        ImGui_ImplDX11_Shutdown();
    release_device_objects();
    g::device_lost = true;
    g::swap_chain_occluded = false;
    next_device_attempt = clock_ticks();  // the first try at once, on the loop's next pass
}

LONGLONG device_retry_due() { return next_device_attempt; }

void retry_device() {
    next_device_attempt = clock_ticks() + clock_frequency();
    if (FAILED(open_device())) return;
    ImGui_ImplDX11_Init(g::gpu.device.Get(), g::gpu.device_context.Get());
    g::device_lost = false;
    launcher_log("D3D11 device restored");
}

void create_render_target() {
    Microsoft::WRL::ComPtr<ID3D11Texture2D> buffer;
    if (FAILED(g::gpu.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), &buffer))) return;
    g::gpu.device->CreateRenderTargetView(buffer.Get(), nullptr, &g::gpu.render_target_view);
}

void resize_swap_chain(unsigned width, unsigned height) {
    g::gpu.render_target_view.Reset();
    const HRESULT result =
        g::gpu.swap_chain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    if (is_device_loss(result)) {
        lose_device(result);
        return;
    }
    create_render_target();
}

void fit_swap_chain_to_child() {
    if (!g::gpu.swap_chain || IsIconic(g::frame_window)) return;
    ClientSize size = g::child_size;
    if (size.width < 1 || size.height < 1) {  // no WM_SIZE seen yet
        RECT client{};
        if (!GetClientRect(g::child_window, &client)) return;
        size = {client.right, client.bottom};
    }
    if (size.width < 1 || size.height < 1) return;
    DXGI_SWAP_CHAIN_DESC desc{};
    if (FAILED(g::gpu.swap_chain->GetDesc(&desc))) return;
    if (desc.BufferDesc.Width == static_cast<UINT>(size.width) &&
        desc.BufferDesc.Height == static_cast<UINT>(size.height))
        return;
    resize_swap_chain(size.width, size.height);
}

void measure_ui_scale() {
    using GetDpiFn = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto get_dpi = user32 ? reinterpret_cast<GetDpiFn>(reinterpret_cast<void*>(
                                GetProcAddress(user32, "GetDpiForWindow")))
                          : nullptr;
    g::ui_scale = get_dpi ? static_cast<float>(get_dpi(g::frame_window)) / 96.0f : g::system_scale;
}

// The Win32 backend loads an XInput DLL and frees it at shutdown. Wine 8's XInput keeps a reader
// thread that outlives the DLL, so the hand-off to the game (which shuts the backend down) left
// that thread running unmapped code and the process crashed. Pinned, the DLL stays for good.
static void pin_xinput() {
    static const wchar_t* const names[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll",
                                           L"xinput1_2.dll", L"xinput1_1.dll"};
    for (const wchar_t* name : names) {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
}

void init_ui() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    load_fonts(g::ui_scale);
    ImGui::GetStyle().ScaleAllSizes(g::ui_scale);
    ImGui_ImplWin32_Init(g::child_window);
    pin_xinput();
    ImGui_ImplDX11_Init(g::gpu.device.Get(), g::gpu.device_context.Get());
    g::ui_ready = true;
}

void shutdown_ui() {
    // The backends crash when shut down twice.
    if (ImGui::GetCurrentContext()) {
        const ImGuiIO& io = ImGui::GetIO();
        if (io.BackendRendererUserData) ImGui_ImplDX11_Shutdown();
        if (io.BackendPlatformUserData) ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext(ImGui::GetCurrentContext());
    }
    g::ui_ready = false;
    release_device_objects();
}

void begin_ui_frame() {
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    feed_gamepad_to_ui();
    ImGui::NewFrame();
}

bool window_visible() {
    if (!g::swap_chain_occluded) return true;
    const HRESULT result = g::gpu.swap_chain->Present(0, DXGI_PRESENT_TEST);
    if (is_device_loss(result)) {
        lose_device(result);
        return false;
    }
    if (result == DXGI_STATUS_OCCLUDED) return false;  // the loop looks again a few times a second
    g::swap_chain_occluded = false;
    note_input();  // the picture is owed, though no message said the window can be seen again
    return true;
}


DWORD monitor_refresh_rate(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!GetMonitorInfoW(monitor, &info) ||
        !EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode))
        return 60;
    // 0 and 1 both mean "the hardware's default".
    return mode.dmDisplayFrequency > 1 ? mode.dmDisplayFrequency : 60;
}

RefreshRate exact_refresh_rate(DWORD hz) {
    // Windows reports the broadcast rates 23.976, 29.97, 59.94, 119.88 and 143.86 Hz one lower
    // than the whole rate they approach; paced at 59 instead of 59.94, a frame would come late.
    if (hz >= 23 && (hz + 1) % 6 == 0) return {(hz + 1) * 1000, 1001};
    return {hz, 1};
}

LONGLONG frame_interval_ticks() {
    const HMONITOR monitor = MonitorFromWindow(g::frame_window, MONITOR_DEFAULTTONEAREST);
    if (monitor != paced_monitor || frame_interval == 0) {
        paced_monitor = monitor;
        const RefreshRate rate = exact_refresh_rate(seam::refresh_rate(monitor));
        frame_interval = clock_frequency() * rate.denominator / rate.numerator;
    }
    return frame_interval;
}

void forget_refresh_rate() { paced_monitor = nullptr; }

bool seam::frame_work_waited = running_under_wine();

// Waits until the device has done all the work of the frame, Present included. Wine 8 with its
// command-stream thread deadlocks when the main thread handles a window move or resize (X display
// locked, XSync) while that thread still executes a Present (it needs the same lock for an X
// error); with nothing in flight while messages are handled, that cannot happen. Bounded, so a
// device that never reports cannot freeze the loop.
static void wait_for_frame_work() {
    if (!g::gpu.frame_done) {
        D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        if (FAILED(g::gpu.device->CreateQuery(&desc, &g::gpu.frame_done))) return;
    }
    g::gpu.device_context->End(g::gpu.frame_done.Get());
    const LONGLONG start = clock_ticks();
    const LONGLONG spin = clock_frequency() / 500;  // 2 ms: a GPU's frame is done by then
    const LONGLONG limit = clock_frequency();
    BOOL done = FALSE;
    ID3D11DeviceContext* context = g::gpu.device_context.Get();
    while (context->GetData(g::gpu.frame_done.Get(), &done, sizeof done, 0) == S_FALSE) {
        const LONGLONG waited = clock_ticks() - start;
        if (waited > limit) return;
        if (waited < spin)
            SwitchToThread();
        else
            pause_for(clock_frequency() / 1000);
    }
}

void render_frame() {
    ImGui::Render();
    if (g::device_lost) return;  // lost by a resize during this frame
    // No view (a failed resize): present without drawing rather than clear a null target.
    if (g::gpu.render_target_view) {
        ID3D11DeviceContext* context = g::gpu.device_context.Get();
        context->OMSetRenderTargets(1, g::gpu.render_target_view.GetAddressOf(), nullptr);
        context->ClearRenderTargetView(g::gpu.render_target_view.Get(), clear_colour);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    }
    const LONGLONG before = clock_ticks();
    const HRESULT result = g::gpu.swap_chain->Present(1, 0);
    // A quarter interval or more inside Present: it waits for the vertical blank itself (a Present
    // that does not wait returns within a millisecond or two).
    g::present_blocked = clock_ticks() - before >= frame_interval_ticks() / 4;
    if (is_device_loss(result)) {
        lose_device(result);
        return;
    }
    if (seam::frame_work_waited) wait_for_frame_work();
    g::swap_chain_occluded = result == DXGI_STATUS_OCCLUDED;
    // The count of presented frames, where tests and benchmarks in other processes can read it.
    static UINT_PTR presented = 0;
    SetPropW(g::frame_window, seam::frames_presented_property,
             reinterpret_cast<HANDLE>(++presented));
}
