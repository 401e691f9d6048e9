#pragma once
// The launcher's calls and settings that tests replace, each the product's own by default. Every
// one is seam::<name>, declared here only, so that product headers describe the product. Each
// says what a test cannot do without it.
#include <windows.h>
#include <d3d11.h>
#include <xinput.h>

#include <cstdio>
#include <memory>
#include <string>

using CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                        const D3D_FEATURE_LEVEL*, UINT, UINT,
                                        const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**,
                                        ID3D11Device**, D3D_FEATURE_LEVEL*,
                                        ID3D11DeviceContext**);
using RefreshRateFn = DWORD (*)(HMONITOR);
using LocalTimeFn = void (*)(SYSTEMTIME*);
using OwnFileObserver = void (*)(FILE* file, const std::wstring& path);

// The calls of a settings save, in their order: write the temporary file, flush it to the disk,
// move it over settings.ini.
struct SaveCalls {
    BOOL(WINAPI* write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* flush)(HANDLE);
    BOOL(WINAPI* replace)(LPCWSTR, LPCWSTR, DWORD);
};

// The system calls behind the loop's waits.
struct WaitCalls {
    // Arms `timer` to fire `ticks` of the performance counter from now; false when it cannot.
    bool (*arm_timer)(HANDLE timer, LONGLONG ticks);
    // MsgWaitForMultipleObjectsEx for any input; the timeout in milliseconds.
    DWORD (*wait)(DWORD count, const HANDLE* handles, DWORD timeout_ms);
};

namespace seam {
// XInputGetState: there is no pad under Xvfb, so tests stand in for pads in any of the slots.
extern DWORD(WINAPI* pad_state)(DWORD slot, XINPUT_STATE* state);
// The performance counter behind clock_ticks: pacing models run a display's timing on a fake
// clock, which no real display under Xvfb has.
extern LONGLONG (*clock)();
// The waits' timer and message wait: Windows' 15.6 ms timer tick, which Wine does not have, is
// modelled through them.
extern WaitCalls wait_calls;
// The loop's one wait (wait_until): tests see how long the loop would wait, and run it without
// blocking where they are the only source of messages.
extern DWORD (*wait_for_wake)(LONGLONG until, bool watch_job);
// What the loop calls to relaunch and to hand the window to the game: the order of the two
// requests is seen without ending the test program.
extern void (*relaunch)();
extern void (*hand_off)();
// AllowSetForegroundWindow before a relaunch: whether it is called for the new launcher cannot
// be seen from outside.
extern BOOL(WINAPI* allow_foreground)(DWORD process_id);
// D3D11CreateDeviceAndSwapChain: failing creations, lost devices and a swap chain that reports
// what reached it are made through it; Wine's device does none of that on request.
extern CreateDeviceFn create_device;
// The monitor's refresh rate: Xvfb reports one rate, the tests pace at others.
extern RefreshRateFn refresh_rate;
// After Present, wait until the device has done the frame's work: on where the window system
// and the command-stream thread share a lock (Wine's X display), off on Windows, where the wait
// would keep Present from pacing. Tests model Windows under Wine by turning it off.
extern bool frame_work_waited;
// The settings save's calls: their order and a refused step cannot be seen or caused from outside.
extern SaveCalls save_calls;
// How many times in all a replace refused with access denied or a sharing violation is tried.
extern int replace_attempts;
// GetLocalTime behind the per-run log names: tests fix the time to see the names and their clashes.
extern LocalTimeFn log_name_clock;
// Called with each stream open_own_file opened, before it is returned; null in the product.
// Tests look at the real handle of every file the launcher opens (its sharing and inheritance).
extern OwnFileObserver own_file_observer;
// The frame window's property that counts presented frames; removed with the window. Tests and
// benchmarks in other processes count frames with it: DXGI's frame statistics exist only in full
// screen, and nothing else outside the process sees a child window's presents.
constexpr wchar_t frames_presented_property[] = L"VarnisFramesPresented";
// How long a second launch waits for the holder's window to appear: tests of a holder that never
// shows one would otherwise wait the full 5 s.
extern DWORD window_wait_ms;
}  // namespace seam
