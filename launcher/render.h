#pragma once
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

// The launcher's Direct3D objects; each member holds one reference, and release_device_objects
// is the one place that lets them go.
struct DeviceObjects {
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> device_context;
    Microsoft::WRL::ComPtr<IDXGISwapChain> swap_chain;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> render_target_view;
    Microsoft::WRL::ComPtr<ID3D11Query> frame_done;  // event query ended after each Present
};
extern const float clear_colour[4];
namespace g {
extern DeviceObjects gpu;
extern bool ui_ready;
extern bool swap_chain_occluded;  // the last Present said the window cannot be seen
extern bool device_lost;          // no device since a loss; re-created about once a second
extern bool present_blocked;      // the last Present waited for the vertical blank itself
}  // namespace g

// Creates device and swap chain for child_window (WARP retry on DXGI_ERROR_UNSUPPORTED); logs a
// failure. Shows no box: the entry point does that through report_device_failure.
bool create_device();
void report_device_failure();
void create_render_target();
void resize_swap_chain(unsigned width, unsigned height);
// Gives the back buffers the child's client size when they differ (sizes missed before init_ui);
// nothing while minimised or without a device.
void fit_swap_chain_to_child();
void measure_ui_scale();
void init_ui();
// Ends the backends and the Dear ImGui context, then releases the device objects; tolerates a
// partial or repeated shutdown.
void shutdown_ui();
void begin_ui_frame();
void render_frame();

// After a loss: when the next try to make the device is due (clock_ticks), and that try, which
// sets the one after it a second later.
LONGLONG device_retry_due();
void retry_device();
// False while the last Present said occluded and a test Present still says so.
bool window_visible();
// A monitor's refresh rate in whole Hz as the system reports it (60 when it reports none).
DWORD monitor_refresh_rate(HMONITOR monitor);
struct RefreshRate { DWORD numerator; DWORD denominator; };
// The exact rate behind a reported one: 59 Hz is 60000/1001.
RefreshRate exact_refresh_rate(DWORD hz);
// Performance-counter ticks between two vertical blanks of the frame's monitor.
LONGLONG frame_interval_ticks();
// The refresh rate is measured again on the next frame (the display changed).
void forget_refresh_rate();
// Releases the query, view, swap chain, context and device (the only place that does).
void release_device_objects();
