// The main loop with real windows, a real device under the test display and real Dear ImGui. The
// swap chain is wrapped so a test can make Present or ResizeBuffers return the codes of an
// occluded window or a lost device, count what reached the real chain and read the picture back.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/game_thread.h"
#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/main_loop.h"
#include "launcher/relaunch.h"
#include "launcher/redraw.h"
#include "launcher/render.h"
#include "launcher/seams.h"
#include "screens/look.h"
#include "launcher/screen_flow.h"
#include "launcher/settings.h"
#include "launcher/waits.h"
#include "launcher/windows.h"
#include "pipeline/build_runner.h"
#include "test_support.h"
#include "watchdog.h"

namespace {

// What the wrapped swap chains do and saw.
struct ChainScript {
    bool occluded = false;            // Present reports DXGI_STATUS_OCCLUDED and shows nothing
    HRESULT next_present = S_OK;      // returned once by the next Present instead of presenting
    HRESULT next_resize = S_OK;       // returned once by the next ResizeBuffers
    bool read_back = false;           // count lit pixels of each presented picture
    int presents = 0;                 // pictures that reached a real swap chain
    int tests = 0;                    // Present calls with DXGI_PRESENT_TEST
    int lit_pixels = -1;              // of the last picture read back
    int factory_calls = 0;
    int resizes = 0;                  // ResizeBuffers calls that reached the real chain
    bool probe = false;               // end an event query right after each real Present
    int grid_hz = 0;                  // Present blocks until the next tick of this grid
    int ticks_missed = 0;             // grid ticks that passed while a frame was still being made
    LONGLONG grid_phase = 0;          // the grid's ticks are at this phase of each interval
    LONGLONG last_tick = 0;           // the grid tick the last Present returned at
    std::vector<LONGLONG> entries;    // when each Present was called (performance counter)
    int failing_creations = 0;        // the next device creations that fail
    ID3D11Device* last_device = nullptr;
};
ChainScript script;
// The pacing model's display (below): what a presented frame does on its clock.
void model_present();

// Pixels of the back buffer that are clearly brighter than the background (text, buttons).
int count_lit_pixels(IDXGISwapChain* chain) {
    ID3D11Texture2D* buffer = nullptr;
    if (FAILED(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))))
        return -1;
    D3D11_TEXTURE2D_DESC desc;
    buffer->GetDesc(&desc);
    ID3D11Device* dev = nullptr;
    buffer->GetDevice(&dev);
    ID3D11DeviceContext* context = nullptr;
    dev->GetImmediateContext(&context);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    int lit = -1;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(dev->CreateTexture2D(&desc, nullptr, &staging))) {
        context->CopyResource(staging, buffer);
        if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            lit = 0;
            for (UINT y = 0; y < desc.Height; ++y) {
                const auto* row = static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch;
                for (UINT x = 0; x < desc.Width; ++x)
                    lit += row[4 * x] > 128 || row[4 * x + 1] > 128 || row[4 * x + 2] > 128;
            }
            context->Unmap(staging, 0);
        }
        staging->Release();
    }
    context->Release();
    dev->Release();
    buffer->Release();
    return lit;
}

// A Present that waits for the vertical blank, on a grid of 1/hz seconds of the performance
// counter shifted by `phase` ticks. As with a one-frame queue, a frame up to half an interval late
// still takes the tick it missed if no frame has (and returns at once); otherwise Present blocks
// until the next tick. Returns the ticks since `last_tick` (the previous Present's) that got no
// frame: the frame took longer than the interval.
int wait_for_grid(int hz, LONGLONG phase, LONGLONG& last_tick) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const LONGLONG period = frequency.QuadPart / hz;
    LONGLONG next = ((now.QuadPart - period / 2 - phase) / period + 1) * period + phase;
    if (next <= last_tick) next = last_tick + period;
    const int missed = last_tick ? static_cast<int>((next - last_tick) / period) - 1 : 0;
    last_tick = next;
    for (;;) {
        QueryPerformanceCounter(&now);
        const LONGLONG left_ms = (next - now.QuadPart) * 1000 / frequency.QuadPart;
        if (now.QuadPart >= next) return missed;
        if (left_ms > 2) Sleep(static_cast<DWORD>(left_ms - 1)); else SwitchToThread();
    }
}

struct TestSwapChain final : IDXGISwapChain {
    explicit TestSwapChain(IDXGISwapChain* real) : real(real) {}
    IDXGISwapChain* real;
    ULONG refs = 1;
    ID3D11Query* presented = nullptr;  // ended after the last real Present when probing

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) ||
            riid == __uuidof(IDXGIDeviceSubObject) || riid == __uuidof(IDXGISwapChain)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return real->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs;
        if (left == 0) {
            if (presented) presented->Release();
            real->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID g, UINT n, const void* d) override {
        return real->SetPrivateData(g, n, d);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID g, const IUnknown* o) override {
        return real->SetPrivateDataInterface(g, o);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID g, UINT* n, void* d) override {
        return real->GetPrivateData(g, n, d);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** out) override {
        return real->GetParent(riid, out);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** out) override {
        return real->GetDevice(riid, out);
    }
    HRESULT STDMETHODCALLTYPE Present(UINT sync, UINT flags) override {
        if (flags & DXGI_PRESENT_TEST) {
            ++script.tests;
            return script.occluded ? DXGI_STATUS_OCCLUDED : S_OK;
        }
        if (script.next_present != S_OK) {
            const HRESULT result = script.next_present;
            script.next_present = S_OK;
            return result;
        }
        if (script.occluded) return DXGI_STATUS_OCCLUDED;
        model_present();
        LARGE_INTEGER entry;
        QueryPerformanceCounter(&entry);
        script.entries.push_back(entry.QuadPart);
        if (script.grid_hz)
            script.ticks_missed += wait_for_grid(script.grid_hz, script.grid_phase, script.last_tick);
        ++script.presents;
        if (script.read_back) script.lit_pixels = count_lit_pixels(real);
        const HRESULT result = real->Present(sync, flags);
        if (script.probe) end_probe();
        return result;
    }
    void end_probe() {
        ID3D11Device* dev = nullptr;
        if (FAILED(real->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(&dev)))) return;
        ID3D11DeviceContext* context = nullptr;
        dev->GetImmediateContext(&context);
        if (!presented) {
            D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
            dev->CreateQuery(&desc, &presented);
        }
        if (presented) context->End(presented);
        context->Release();
        dev->Release();
    }
    // True when the device has finished everything up to and including the last Present.
    bool present_done() {
        ID3D11Device* dev = nullptr;
        if (!presented || FAILED(real->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(&dev))))
            return false;
        ID3D11DeviceContext* context = nullptr;
        dev->GetImmediateContext(&context);
        BOOL done = FALSE;
        const HRESULT result =
            context->GetData(presented, &done, sizeof done, D3D11_ASYNC_GETDATA_DONOTFLUSH);
        context->Release();
        dev->Release();
        return result == S_OK && done;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT i, REFIID riid, void** out) override {
        return real->GetBuffer(i, riid, out);
    }
    HRESULT STDMETHODCALLTYPE SetFullscreenState(WINBOOL on, IDXGIOutput* o) override {
        return real->SetFullscreenState(on, o);
    }
    HRESULT STDMETHODCALLTYPE GetFullscreenState(WINBOOL* on, IDXGIOutput** o) override {
        return real->GetFullscreenState(on, o);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* d) override { return real->GetDesc(d); }
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT n, UINT w, UINT h, DXGI_FORMAT f, UINT fl) override {
        if (script.next_resize != S_OK) {
            const HRESULT result = script.next_resize;
            script.next_resize = S_OK;
            return result;
        }
        ++script.resizes;
        return real->ResizeBuffers(n, w, h, f, fl);
    }
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* d) override {
        return real->ResizeTarget(d);
    }
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** o) override {
        return real->GetContainingOutput(o);
    }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* s) override {
        return real->GetFrameStatistics(s);
    }
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* n) override {
        return real->GetLastPresentCount(n);
    }
};

HRESULT WINAPI wrapping_create(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE module,
                               UINT flags, const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk,
                               const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain,
                               ID3D11Device** dev, D3D_FEATURE_LEVEL* level,
                               ID3D11DeviceContext** context) {
    ++script.factory_calls;
    if (script.failing_creations > 0) {
        --script.failing_creations;
        return E_FAIL;
    }
    const HRESULT result = D3D11CreateDeviceAndSwapChain(adapter, type, module, flags, levels, count,
                                                         sdk, desc, chain, dev, level, context);
    if (FAILED(result)) return result;
    *chain = new TestSwapChain(*chain);
    script.last_device = *dev;
    return result;
}

// The loop's waits, recorded as ticks from the call to the due time (never: no limit): a wait
// without a limit returns at once (the test is the only source of messages), one with a limit is
// waited out.
std::vector<LONGLONG> waits;
DWORD recorded_wait(LONGLONG until, bool watch_job) {
    waits.push_back(until == never ? never : until - clock_ticks());
    if (until == never) return WAIT_TIMEOUT;
    return wait_until(until, watch_job);
}

double seconds_since(ULONGLONG start) { return (GetTickCount64() - start) / 1000.0; }

// Runs the main loop for a while; returns its iterations.
int run_loop_for(double seconds) {
    const ULONGLONG start = GetTickCount64();
    int iterations = 0;
    while (seconds_since(start) < seconds) {
        EXPECT_TRUE(run_one_iteration());
        ++iterations;
    }
    return iterations;
}

// Iterations until the count of presented pictures grows (at most `limit`), or -1; each asks for
// a frame, as an animated screen does.
int iterations_to_next_picture(int limit) {
    const int before = script.presents;
    for (int i = 1; i <= limit; ++i) {
        request_frame();
        EXPECT_TRUE(run_one_iteration());
        if (script.presents > before) return i;
    }
    return -1;
}

std::string read_log(const std::wstring& dir) {
    fflush(g::launcher_log_file);
    return ts::read_file(dir + L"\\launcher.log");
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Loop : testing::Test {
    static std::wstring dir;
    static void SetUpTestSuite() {
        dir = use_fresh_data_folder(L"loop");
        ASSERT_TRUE(create_windows(GetModuleHandleW(nullptr)));
        seam::create_device = wrapping_create;
        ASSERT_TRUE(create_device());
        ShowWindow(g::frame_window, SW_SHOWNORMAL);
        // A small window, so unpaced frames would come quickly.
        RECT outer = {0, 0, 480, 360};
        AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(g::frame_window, nullptr, 0, 0, outer.right - outer.left,
                     outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
        g::ui_scale = 1.0f;
        init_ui();
    }
    static void TearDownTestSuite() {
        // No shutdown_ui here: Wine 8's XInput thread now and then crashed after the platform
        // backend unloaded XInput at the end of this suite; the process ends right after anyway.
        seam::create_device = D3D11CreateDeviceAndSwapChain;
        DestroyWindow(g::frame_window);
        fclose(g::launcher_log_file);
        g::launcher_log_file = nullptr;
        ts::remove_tree(dir);
    }
    void SetUp() override {
        seam::wait_for_wake = recorded_wait;
        reset_redraw_state();
        waits.clear();
        script = ChainScript{};
        script.last_device = g::gpu.device.Get();
        g::current_screen = Iso;
        g::play_requested = false;
        ShowWindow(g::frame_window, SW_RESTORE);
        ASSERT_NE(iterations_to_next_picture(20), -1) << "the loop draws at the start";
    }
};
std::wstring Loop::dir;

TEST_F(Loop, FirstFrameHasTheChildsSizeAfterASizeChangeBeforeTheInterface) {
    // init_ui has run after the window was resized above: the back buffers must follow anyway.
    RECT client;
    GetClientRect(g::child_window, &client);
    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_TRUE(SUCCEEDED(g::gpu.swap_chain->GetDesc(&desc)));
    EXPECT_EQ(desc.BufferDesc.Width, static_cast<UINT>(client.right));
    EXPECT_EQ(desc.BufferDesc.Height, static_cast<UINT>(client.bottom));
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 360);
}

TEST_F(Loop, NothingIsDrawnWhileMinimised) {
    DXGI_SWAP_CHAIN_DESC before{};
    g::gpu.swap_chain->GetDesc(&before);
    ShowWindow(g::frame_window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(g::frame_window));
    EXPECT_TRUE(gather_redraw_inputs(clock_ticks()).minimised);
    const int presents = script.presents;
    waits.clear();
    request_frame();
    const int iterations = run_loop_for(0.5);
    EXPECT_EQ(script.presents, presents);
    EXPECT_EQ(waits.size(), static_cast<size_t>(iterations));
    EXPECT_EQ(std::count(waits.begin(), waits.end(), never), iterations)
        << "a minimised loop waits for messages alone: no timeout, no wake-ups of its own";
    DXGI_SWAP_CHAIN_DESC during{};
    g::gpu.swap_chain->GetDesc(&during);
    EXPECT_EQ(during.BufferDesc.Width, before.BufferDesc.Width);
    EXPECT_EQ(during.BufferDesc.Height, before.BufferDesc.Height);
    ShowWindow(g::frame_window, SW_RESTORE);
    EXPECT_NE(iterations_to_next_picture(20), -1) << "drawing resumes when restored";
}

// Until a frame's Present has said occluded (the first iteration may wait for its slot).
void become_occluded() {
    script.occluded = true;
    for (int i = 0; i < 20 && !g::swap_chain_occluded; ++i) {
        request_frame();
        run_one_iteration();
    }
    ASSERT_TRUE(g::swap_chain_occluded);
    EXPECT_TRUE(gather_redraw_inputs(clock_ticks()).occluded) << "the test Present still says occluded";
}

// Locking the screen or a sleeping display sends no message, neither when it starts nor when it
// ends: an occluded loop asks Present a few times a second, and a visible one never.
TEST_F(Loop, OccludedWindowSleepsInsteadOfDrawingAndDrawsAgainWhenSeen) {
    become_occluded();
    const int presents = script.presents;
    script.tests = 0;
    waits.clear();
    request_frame();
    const int iterations = run_loop_for(1.0);
    EXPECT_EQ(script.presents, presents);
    EXPECT_EQ(script.tests, iterations) << "one test present per iteration, no drawing";
    EXPECT_GE(iterations, 3) << "asked a few times a second";
    EXPECT_LE(iterations, 6) << "and no more";
    const LONGLONG quarter = clock_frequency() / 4;
    for (LONGLONG ticks : waits) {
        EXPECT_NE(ticks, never);
        EXPECT_LE(ticks, quarter) << "the end of the occlusion is looked for a few times a second";
    }
    script.occluded = false;
    const ULONGLONG start = GetTickCount64();
    while (script.presents == presents && seconds_since(start) < 1.5) ASSERT_TRUE(run_one_iteration());
    EXPECT_GT(script.presents, presents) << "drawn again without any message";
    EXPECT_LT(seconds_since(start), 1.0);
    const int tests = script.tests;
    run_loop_for(0.2);
    EXPECT_EQ(script.tests, tests) << "no more test presents once visible";
}

std::vector<std::string> relaunches;
void record_relaunch_only() { relaunches.push_back("relaunch"); }

// A build that finishes while the display sleeps relaunches at once: the worker's event wakes
// the occluded loop, which draws the build screen and then the restart screen unseen.
TEST_F(Loop, FinishedBuildRelaunchesWhileOccluded) {
    g::current_screen = Build;
    g::current_build = std::make_shared<BuildJob>();
    become_occluded();
    relaunches.clear();
    seam::relaunch = record_relaunch_only;
    run_loop_for(0.3);  // settled: waiting for the job or the next look at the occlusion
    const std::shared_ptr<BuildJob> job = g::current_build;
    HANDLE worker = CreateThread(nullptr, 0, [](void* p) -> DWORD {
        auto* done_job = static_cast<BuildJob*>(p);
        {
            std::lock_guard<std::mutex> lock(done_job->mutex);
            done_job->done = true;
            done_job->stage = "ready";
        }
        notify_job_changed();
        return 0;
    }, job.get(), 0, nullptr);
    ASSERT_NE(worker, nullptr);
    const ULONGLONG start = GetTickCount64();
    bool going = true;
    while (going && seconds_since(start) < 3.0) going = run_one_iteration();
    const double took = seconds_since(start);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    EXPECT_FALSE(going) << "the loop ends for the relaunch";
    EXPECT_EQ(relaunches, std::vector<std::string>{"relaunch"});
    EXPECT_LT(took, 1.0);
    std::printf("relaunched %.3f s after the build finished, occluded\n", took);
    seam::relaunch = relaunch_self;
    g::current_build.reset();
    script.occluded = false;
}

// The device is lost at one of the two calls that report it; the loop must make a new device,
// hand it to the renderer backend and draw the same screen with it.
TEST_F(Loop, LostDeviceIsCreatedAgainAndDrawsTheNextFrame) {
    struct Case { const char* where; HRESULT code; const char* logged; };
    const Case cases[] = {
        {"present", DXGI_ERROR_DEVICE_REMOVED, "D3D11 device lost: 0x887A0005"},
        {"present", DXGI_ERROR_DEVICE_RESET, "D3D11 device lost: 0x887A0007"},
        {"resize", DXGI_ERROR_DEVICE_REMOVED, "D3D11 device lost: 0x887A0005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.logged);
        const std::string log_before = read_log(dir);
        script.read_back = true;
        ID3D11Device* old_device = script.last_device;
        old_device->AddRef();
        const int calls = script.factory_calls;
        if (std::string(c.where) == "present") {
            script.next_present = c.code;
            for (int i = 0; i < 5 && !g::device_lost; ++i) {
                request_frame();
                ASSERT_TRUE(run_one_iteration());
            }
        } else {
            script.next_resize = c.code;
            RECT outer = {0, 0, 400, 300};
            AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
            SetWindowPos(g::frame_window, nullptr, 0, 0, outer.right - outer.left,
                         outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
            EXPECT_FALSE(g::device_lost) << "the swap chain is resized between frames only";
            ASSERT_TRUE(run_one_iteration());
        }
        EXPECT_TRUE(g::device_lost);
        EXPECT_EQ(g::gpu.device.Get(), nullptr);
        EXPECT_EQ(old_device->Release(), 0u) << "every object of the old device is released";

        script.presents = 0;
        script.lit_pixels = -1;
        EXPECT_NE(iterations_to_next_picture(3), -1) << "the next frame is drawn";
        EXPECT_EQ(script.factory_calls, calls + 1);
        EXPECT_FALSE(g::device_lost);
        EXPECT_GT(script.lit_pixels, 100) << "the backend draws the screen with the new device";
        RECT client;
        GetClientRect(g::child_window, &client);
        DXGI_SWAP_CHAIN_DESC desc{};
        g::gpu.swap_chain->GetDesc(&desc);
        EXPECT_EQ(desc.BufferDesc.Width, static_cast<UINT>(client.right));

        const std::string log = read_log(dir).substr(log_before.size());
        EXPECT_EQ(count_of(log, c.logged), 1) << log;
        EXPECT_EQ(count_of(log, "D3D11 device lost"), 1) << log;
        EXPECT_EQ(count_of(log, "D3D11 device restored"), 1) << log;
    }
}

TEST_F(Loop, WithoutADeviceTheLoopRetriesAboutOnceASecond) {
    const std::string log_before = read_log(dir);
    script.next_present = DXGI_ERROR_DEVICE_REMOVED;
    script.failing_creations = 1000;
    const int calls = script.factory_calls;
    for (int i = 0; i < 5 && !g::device_lost; ++i) {
        request_frame();
        run_one_iteration();
    }
    ASSERT_TRUE(g::device_lost);
    const int presents = script.presents;
    const int iterations = run_loop_for(2.5);
    const int tries = script.factory_calls - calls;
    EXPECT_GE(tries, 2);
    EXPECT_LE(tries, 4);
    EXPECT_LE(iterations, 100) << "the loop spins without a device";
    EXPECT_EQ(script.presents, presents);

    script.failing_creations = 0;
    script.read_back = true;
    const ULONGLONG start = GetTickCount64();
    while (g::device_lost && seconds_since(start) < 3.0) run_one_iteration();
    EXPECT_FALSE(g::device_lost);
    EXPECT_NE(iterations_to_next_picture(3), -1);
    EXPECT_GT(script.lit_pixels, 100);
    const std::string log = read_log(dir).substr(log_before.size());
    EXPECT_EQ(count_of(log, "D3D11 device lost: 0x887A0005"), 1) << log;
    EXPECT_EQ(count_of(log, "D3D11 device restored"), 1) << log;
    EXPECT_EQ(count_of(log, "D3D11 device creation failed"), 0) << log;
}

DWORD ten_hertz(HMONITOR) { return 10; }
DWORD fifty_hertz(HMONITOR) { return 50; }

// Frames in `seconds` of a screen that asks for every frame, as the splash menu does.
int frames_animating_for(double seconds) {
    const int before = script.presents;
    const ULONGLONG start = GetTickCount64();
    while (seconds_since(start) < seconds) {
        request_frame();
        EXPECT_TRUE(run_one_iteration());
    }
    return script.presents - before;
}

// Xvfb gives no vertical sync: Present returns at once, so only the loop's own pacing holds an
// animated screen to the refresh rate. A 10 Hz display keeps that apart from a loaded machine's
// own slowness (unpaced, the loop draws 25 to 110 frames a second here).
TEST_F(Loop, AnimationDrawsNoFasterThanTheRefreshRate) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    const DWORD reported = mode.dmDisplayFrequency;
    EXPECT_EQ(monitor_refresh_rate(MonitorFromWindow(g::frame_window, MONITOR_DEFAULTTONEAREST)),
              reported > 1 ? reported : 60u);
    seam::refresh_rate = ten_hertz;
    forget_refresh_rate();
    frames_animating_for(0.3);
    const int frames = frames_animating_for(2.0);
    std::printf("%d frames in 2.0 s at 10 Hz\n", frames);
    EXPECT_LE(frames, 1.3 * 10 * 2.0);
    EXPECT_GE(frames, 10) << "the animation is still drawn";
    seam::refresh_rate = monitor_refresh_rate;
    forget_refresh_rate();
}

// The phase (within one interval of `period` ticks) at which most of the last `n` frames called
// Present: the loop's own schedule plus the frame's cost.
LONGLONG usual_present_phase(LONGLONG period, size_t n) {
    // Offsets from the last call, folded into half an interval either side, so a phase near the
    // interval's edge does not split in two.
    const LONGLONG last = script.entries.back();
    std::vector<LONGLONG> offsets;
    for (size_t i = script.entries.size() - n; i < script.entries.size(); ++i)
        offsets.push_back(((script.entries[i] - last) % period + period + period / 2) % period -
                          period / 2);
    std::sort(offsets.begin(), offsets.end());
    return ((last + offsets[offsets.size() / 2]) % period + period) % period;
}

// Where Present itself waits for the vertical blank, the loop must not wait in addition: each
// wait it added would miss a blank now and then (a visible hitch). The hard case: the loop's own
// schedule already has each frame call Present just before the blank, so Present waits only a
// little, and never long enough to show that it paces.
TEST_F(Loop, PresentThatBlocksOnTheVerticalBlankSetsThePace) {
    seam::refresh_rate = fifty_hertz;
    forget_refresh_rate();
    frames_animating_for(0.5);  // on the loop's own schedule: Present does not block yet
    ASSERT_GE(script.entries.size(), 11u);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG period = frequency.QuadPart / 50;
    // The blank comes 3 ms after the frames' usual call of Present: less than the quarter interval
    // by which a single Present shows that it waited.
    script.grid_phase = (usual_present_phase(period, 11) + frequency.QuadPart * 3 / 1000) % period;
    script.grid_hz = 50;
    frames_animating_for(1.2);
    waits.clear();
    script.ticks_missed = 0;
    const int frames = frames_animating_for(3.0);
    int timed_waits = 0;
    for (LONGLONG ticks : waits) timed_waits += ticks != never && ticks > 0;
    std::printf("%d frames in 3.0 s on a 50 Hz grid; %d ticks passed while a frame was being made, "
                "%d timed waits of the loop\n", frames, script.ticks_missed, timed_waits);
    // Present sets the pace: the loop never waits in addition, so every tick gets a frame except
    // those that pass while this machine is still making one (its own cost, not the pacing's).
    EXPECT_EQ(timed_waits, 0);
    EXPECT_GE(frames + script.ticks_missed, 147);
    EXPECT_LE(frames, 151);
    seam::refresh_rate = monitor_refresh_rate;
    forget_refresh_rate();
}

TEST(FramePacing, ReportedRatesBecomeExactOnes) {
    struct Case { DWORD hz, numerator, denominator; };
    const Case cases[] = {{59, 60000, 1001}, {60, 60, 1}, {29, 30000, 1001}, {23, 24000, 1001},
                          {119, 120000, 1001}, {143, 144000, 1001}, {144, 144, 1}, {75, 75, 1},
                          {50, 50, 1}, {10, 10, 1}};
    for (const Case& c : cases) {
        const RefreshRate r = exact_refresh_rate(c.hz);
        EXPECT_EQ(r.numerator, c.numerator) << c.hz;
        EXPECT_EQ(r.denominator, c.denominator) << c.hz;
    }
}

TestSwapChain* test_chain() { return static_cast<TestSwapChain*>(g::gpu.swap_chain.Get()); }

void set_client_size(int w, int h) {
    RECT outer = {0, 0, w, h};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(g::frame_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
}

// Wine 8 freezes for good when the main thread handles a window change while its command-stream
// thread still executes a Present; so when an iteration ends (and the next one handles messages),
// the device must have finished the frame, Present included.
TEST_F(Loop, NothingOfAFrameIsStillInFlightWhenTheIterationEnds) {
    script.probe = true;
    for (const Screen screen : {Iso, Build}) {
        SCOPED_TRACE(screen);
        g::current_screen = screen;
        int drawn = 0, in_flight = 0;
        for (int i = 0; i < 40; ++i) {
            const int before = script.presents;
            request_frame();
            ASSERT_TRUE(run_one_iteration());
            if (script.presents == before) continue;
            ++drawn;
            in_flight += !test_chain()->present_done();
        }
        EXPECT_GE(drawn, 5);
        EXPECT_EQ(in_flight, 0) << "of " << drawn << " frames";
    }
}

// The swap chain follows the child between frames only: never inside the SetWindowPos of a
// full-screen switch or a resize (where Wine's window code runs), once on the next iteration.
TEST_F(Loop, SwapChainIsResizedOnTheNextIterationOnly) {
    struct Case { const char* what; void (*change)(); };
    const Case cases[] = {
        {"full screen on", [] { set_fullscreen(true); }},
        {"full screen off", [] { set_fullscreen(false); }},
        {"frame resized", [] { set_client_size(640, 400); }},
        {"F11 through the queue", [] {
             PostMessageW(g::child_window, WM_KEYDOWN, VK_F11, 1);
             MSG m;
             while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                 if (!take_fullscreen_key(m)) DispatchMessageW(&m);
             }
         }},
        {"frame resized again", [] { set_client_size(480, 360); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = script.resizes;
        c.change();
        EXPECT_EQ(script.resizes, before) << "no ResizeBuffers inside the window change";
        ASSERT_TRUE(run_one_iteration());
        EXPECT_EQ(script.resizes, before + 1) << "exactly one on the next iteration";
        RECT client;
        GetClientRect(g::child_window, &client);
        DXGI_SWAP_CHAIN_DESC desc{};
        g::gpu.swap_chain->GetDesc(&desc);
        EXPECT_EQ(desc.BufferDesc.Width, static_cast<UINT>(client.right));
        EXPECT_EQ(desc.BufferDesc.Height, static_cast<UINT>(client.bottom));
        ASSERT_NE(iterations_to_next_picture(20), -1);
        EXPECT_EQ(script.resizes, before + 1) << "and none after";
    }
    g::settings.fullscreen = false;
    set_fullscreen(false);
}

// True when `upper` comes before `lower` in the order of top-level windows.
bool is_above(HWND upper, HWND lower) {
    for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == lower) return true;
    return false;
}

TEST_F(Loop, DisplayChangeFitsAFullScreenFrameAgainAndLeavesFocusAndOrder) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(g::frame_window, MONITOR_DEFAULTTONEAREST), &monitor);
    ASSERT_EQ(monitor.rcMonitor.right - monitor.rcMonitor.left, 1280) << "the test display";
    ASSERT_EQ(monitor.rcMonitor.bottom - monitor.rcMonitor.top, 1024);
    set_fullscreen(true);
    EXPECT_NE(iterations_to_next_picture(5), -1);
    // Another of the test's windows, active and above the frame, as the player's browser would be.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(other);
    SetActiveWindow(other);
    EXPECT_NE(iterations_to_next_picture(5), -1);
    ASSERT_EQ(GetForegroundWindow(), other);
    ASSERT_TRUE(is_above(other, g::frame_window));

    // As if the display had been 800 x 600 when the frame went full screen.
    SetWindowPos(g::frame_window, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(g::frame_window, WM_DISPLAYCHANGE, 24, MAKELPARAM(1280, 1024));
    EXPECT_NE(iterations_to_next_picture(5), -1);
    RECT frame;
    GetWindowRect(g::frame_window, &frame);
    EXPECT_TRUE(EqualRect(&frame, &monitor.rcMonitor));
    RECT child;
    GetWindowRect(g::child_window, &child);
    MapWindowPoints(HWND_DESKTOP, g::frame_window, reinterpret_cast<POINT*>(&child), 2);
    const RECT letterboxed = {0, 32, 1280, 992};
    EXPECT_TRUE(EqualRect(&child, &letterboxed));
    EXPECT_EQ(GetForegroundWindow(), other) << "the display change took the focus";
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_TRUE(is_above(other, g::frame_window)) << "the display change raised the frame";
    DestroyWindow(other);

    set_fullscreen(false);
    EXPECT_NE(iterations_to_next_picture(5), -1);
    RECT windowed;
    GetWindowRect(g::frame_window, &windowed);
    SendMessageW(g::frame_window, WM_DISPLAYCHANGE, 24, MAKELPARAM(1280, 1024));
    GetWindowRect(g::frame_window, &frame);
    EXPECT_TRUE(EqualRect(&frame, &windowed)) << "a windowed frame stays where it is";
    EXPECT_NE(iterations_to_next_picture(5), -1);
}

// Moving a full-screen frame to a monitor of another scale (or changing the scale) sends the
// windowed size at the new scale: the frame must still cover the whole monitor.
TEST_F(Loop, DpiChangeKeepsAFullScreenFrameOnTheWholeMonitor) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(g::frame_window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& m = monitor.rcMonitor;
    const RECT half = {m.left, m.top, m.left + (m.right - m.left) / 2, m.top + (m.bottom - m.top) / 2};
    set_fullscreen(true);
    EXPECT_NE(iterations_to_next_picture(5), -1);
    SendMessageW(g::frame_window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&half));
    EXPECT_NE(iterations_to_next_picture(5), -1);
    RECT frame;
    GetWindowRect(g::frame_window, &frame);
    EXPECT_TRUE(EqualRect(&frame, &m)) << frame.left << "," << frame.top << " " << frame.right
                                       << "x" << frame.bottom;
    RECT child;
    GetClientRect(g::child_window, &child);
    const ChildRect boxed = letterbox_rect(m.right - m.left, m.bottom - m.top);
    EXPECT_EQ(child.right, boxed.width);
    EXPECT_EQ(child.bottom, boxed.height);

    set_fullscreen(false);
    EXPECT_NE(iterations_to_next_picture(5), -1);
    SendMessageW(g::frame_window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&half));
    GetWindowRect(g::frame_window, &frame);
    EXPECT_TRUE(EqualRect(&frame, &half)) << "a windowed frame takes the suggested rectangle";
    set_client_size(480, 360);
    EXPECT_NE(iterations_to_next_picture(5), -1);
}

// Stand-in XInput: four slots, each connected or not, with a state.
struct FakePads {
    bool connected[XUSER_MAX_COUNT] = {};
    XINPUT_STATE state[XUSER_MAX_COUNT] = {};
};
FakePads pads;
DWORD WINAPI fake_pad_state(DWORD slot, XINPUT_STATE* out) {
    if (slot >= XUSER_MAX_COUNT || !pads.connected[slot]) return ERROR_DEVICE_NOT_CONNECTED;
    *out = pads.state[slot];
    return ERROR_SUCCESS;
}

void press_on_pad(DWORD slot, WORD buttons) {
    pads.state[slot].Gamepad.wButtons = buttons;
    ++pads.state[slot].dwPacketNumber;
}

// Dear ImGui's navigation target after about `seconds` of the loop.
ImGuiID nav_after(double seconds) {
    run_loop_for(seconds);
    return GImGui->NavId;
}

// A pad plugged in after start, in slot 2 (slot 0 free): Windows tells the top-level window alone.
TEST_F(Loop, PadConnectedLaterInAnotherSlotMovesTheMenu) {
    pads = FakePads{};
    seam::pad_state = fake_pad_state;
    reset_redraw_state();  // looks for pads at once: none
    g::current_screen = Splash;
    const ImGuiID first = nav_after(0.5);
    ASSERT_NE(first, 0u) << "the menu starts on its first button";

    pads.connected[2] = true;
    press_on_pad(2, XINPUT_GAMEPAD_DPAD_DOWN);
    EXPECT_EQ(nav_after(0.3), first) << "no one looked for the new pad yet";
    press_on_pad(2, 0);
    nav_after(0.2);

    SendMessageW(g::frame_window, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
    nav_after(0.2);
    press_on_pad(2, XINPUT_GAMEPAD_DPAD_DOWN);
    const ImGuiID moved = nav_after(0.15);
    press_on_pad(2, 0);
    nav_after(0.2);
    EXPECT_NE(moved, first) << "the pad in slot 2 moves the menu";
    EXPECT_NE(moved, 0u);

    seam::pad_state = fake_pad_state;
    pads = FakePads{};
    reset_redraw_state();
    g::current_screen = Iso;
}

// --- The pacing model: Windows' timer on a clock of the test's own. A timed wait of the system
// ends at the first timer tick at or after its end (ticks 15.625 ms apart, or 1 ms while the loop
// has raised the resolution); a high-resolution timer fires when due. The display refreshes on a
// grid; Present either waits for the next refresh (one frame per refresh) or returns at once,
// the frame then showing at the next refresh. Making a frame takes no time on this clock.
struct TimingModel {
    bool active = false;
    bool rounds = true;            // Windows: waits end on the tick; Wine: when asked
    bool has_timer = true;         // high-resolution timers (Windows 10 1803 and later)
    bool honours_raise = true;     // timeBeginPeriod(1) takes effect
    bool present_blocks = false;
    LONGLONG period = 0;           // of the display's refresh
    LONGLONG now = 0;
    LONGLONG timer_due = 0;
    LONGLONG last_shown = -1;      // the refresh the last blocking Present took
    int coarse_waits = 0;          // timed waits that the 15.625 ms tick made longer
    std::vector<LONGLONG> shown;   // the refresh each presented frame first shows at
};
TimingModel model;

LONGLONG model_clock() { return model.now; }
DWORD sixty_hertz(HMONITOR) { return 60; }
DWORD hz_144(HMONITOR) { return 144; }

bool model_arm(HANDLE, LONGLONG ticks) {
    if (!model.has_timer) return false;
    model.timer_due = model.now + ticks;
    return true;
}

LONGLONG round_up(LONGLONG t, LONGLONG step) { return (t + step - 1) / step * step; }

DWORD model_wait(DWORD count, const HANDLE* handles, DWORD timeout_ms) {
    const LONGLONG f = clock_frequency();
    LONGLONG wake = never;
    DWORD result = WAIT_TIMEOUT;
    if (count && precise_timer() && handles[count - 1] == precise_timer()) {
        wake = model.timer_due;
        result = WAIT_OBJECT_0 + count - 1;
    }
    if (timeout_ms != INFINITE) {
        LONGLONG end = model.now + timeout_ms * f / 1000;
        const bool fine = !model.rounds || (model.honours_raise && timer_resolution_raised());
        if (model.rounds) end = round_up(end, fine ? f / 1000 : f * 15625 / 1000000);
        if (timeout_ms > 0 && !fine) ++model.coarse_waits;
        if (wake == never || end < wake) {
            wake = end;
            result = WAIT_TIMEOUT;
        }
    }
    if (wake != never && wake > model.now) model.now = wake;
    return result;
}

void model_present() {
    if (!model.active) return;
    LONGLONG refresh = (model.now + model.period - 1) / model.period;  // the next one, or this
    if (model.present_blocks) {
        if (refresh <= model.last_shown) refresh = model.last_shown + 1;
        model.last_shown = refresh;
        model.now = refresh * model.period;
    }
    model.shown.push_back(refresh);
}

struct ModelRun { double new_frame_share; int coarse_waits; int frames; };

// The animated menu for a second of the model's clock at `hz`; the share of refreshes of the
// last 0.75 s that got a new frame.
ModelRun run_model(int hz, bool blocks) {
    const LONGLONG f = clock_frequency();
    model.period = f / hz;
    model.present_blocks = blocks;
    model.now = 1000 * model.period + model.period * 2 / 5;
    model.last_shown = -1;
    model.shown.clear();
    model.coarse_waits = 0;
    model.active = true;
    reset_redraw_state();
    seam::refresh_rate = hz == 60 ? sixty_hertz : hz_144;
    forget_refresh_rate();
    const LONGLONG start = model.now, counted = start + f / 4, end = start + f;
    int frames = 0;
    for (int i = 0; i < 20000 && model.now < end; ++i) {
        request_frame();
        EXPECT_TRUE(run_one_iteration());
    }
    model.active = false;
    std::vector<LONGLONG> refreshes;
    for (LONGLONG r : model.shown)
        if (r * model.period >= counted && r * model.period < end) refreshes.push_back(r);
    frames = static_cast<int>(refreshes.size());
    std::sort(refreshes.begin(), refreshes.end());
    refreshes.erase(std::unique(refreshes.begin(), refreshes.end()), refreshes.end());
    const double total = static_cast<double>(end - counted) / model.period;
    return {refreshes.size() / total, model.coarse_waits, frames};
}

struct ModelCase { const char* name; bool rounds, has_timer, honours_raise, work_wait; };

ModelRun run_model_case(const ModelCase& c, int hz, bool blocks) {
    model = TimingModel{};
    model.rounds = c.rounds;
    model.has_timer = c.has_timer;
    model.honours_raise = c.honours_raise;
    seam::frame_work_waited = c.work_wait;
    const ModelRun run = run_model(hz, blocks);
    std::printf("%-44s %3d Hz, Present %-12s %5.1f %% of refreshes new, %3d frames in 0.75 s, "
                "%3d waits rounded to the tick\n", c.name, hz, blocks ? "blocks" : "never blocks",
                100.0 * run.new_frame_share, run.frames, run.coarse_waits);
    return run;
}

// The loop on the model's clock and waits while it lives (in the Loop suite: a suite of its own
// would make the windows and the device anew).
struct ModelledTiming {
    ModelledTiming() {
        seam::clock = model_clock;
        seam::wait_calls = {model_arm, model_wait};
        seam::wait_for_wake = wait_until;
    }
    ~ModelledTiming() {
        seam::clock = saved_clock;
        seam::wait_calls = saved_calls;
        seam::frame_work_waited = running_under_wine();
        seam::refresh_rate = monitor_refresh_rate;
        forget_refresh_rate();
        release_timer_resolution();
        reset_redraw_state();
    }
    LONGLONG (*saved_clock)() = seam::clock;
    WaitCalls saved_calls = seam::wait_calls;
};

TEST_F(Loop, PacingModelAnimatedMenuGetsANewFrameAtEveryRefresh) {
    ModelledTiming modelled;
    ASSERT_NE(precise_timer(), nullptr) << "this system makes high-resolution timers";
    const ModelCase cases[] = {
        {"Windows, high-resolution timer", true, true, true, false},
        {"Windows before 1803: resolution raised", true, false, true, false},
        {"Wine: waits not rounded, frame work waited", false, true, true, true},
    };
    for (const ModelCase& c : cases) {
        for (int hz : {60, 144}) {
            for (bool blocks : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(hz) + (blocks ? " blocks" : ""));
                const ModelRun run = run_model_case(c, hz, blocks);
                EXPECT_GE(run.new_frame_share, 0.97);
                EXPECT_EQ(run.coarse_waits, 0) << "a wait of the loop was rounded up to the tick";
            }
        }
    }
}

// The figures of the loop as it was (millisecond timeouts at the system's tick); printed only.
TEST_F(Loop, PacingModelMillisecondWaitsAtTheSystemTickFigures) {
    ModelledTiming modelled;
    const ModelCase before = {"Windows, millisecond waits at the 15.6 ms tick", true, false, false, false};
    for (int hz : {60, 144}) run_model_case(before, hz, false);
}

TEST_F(Loop, RelaunchLetsTheNewLauncherComeToTheFront) {
    static std::vector<DWORD> allowed;
    static std::wstring allowed_image;
    seam::allow_foreground = [](DWORD id) -> BOOL {
        allowed.push_back(id);
        // The new process is still held open by the relaunch: its image names it.
        if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
            wchar_t image[MAX_PATH];
            DWORD n = MAX_PATH;
            if (QueryFullProcessImageNameW(p, 0, image, &n)) allowed_image.assign(image, n);
            CloseHandle(p);
        }
        return TRUE;
    };
    // The relaunched copy of this test program runs no test.
    SetEnvironmentVariableW(L"GTEST_FILTER", L"NoSuchTest");
    SetForegroundWindow(g::frame_window);
    ASSERT_EQ(GetForegroundWindow(), g::frame_window);
    relaunch_self();
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_NE(allowed[0], GetCurrentProcessId());
    wchar_t own[MAX_PATH];
    DWORD n = MAX_PATH;
    QueryFullProcessImageNameW(GetCurrentProcess(), 0, own, &n);
    EXPECT_EQ(allowed_image, std::wstring(own, n)) << "the process allowed is the new launcher";

    // Another program in front (the desktop's): nothing is allowed.
    SetForegroundWindow(GetDesktopWindow());
    DWORD owner = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &owner);
    ASSERT_NE(owner, GetCurrentProcessId()) << "another process's window is in front";
    hand_over_foreground(1234);
    EXPECT_EQ(allowed.size(), 1u);
    SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
    seam::allow_foreground = AllowSetForegroundWindow;
}

// --- The loop's rules that need no device.

std::vector<UINT> dispatched;
LRESULT CALLBACK counting_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= WM_APP) {
        dispatched.push_back(message);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

TEST(LoopRules, EveryQueuedMessageIsDispatchedBeforeTheLoopEnds) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = counting_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LoopTestCounter";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"LoopTestCounter", L"", 0, 0, 0, 10, 10, HWND_MESSAGE,
                                  nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    MSG stale;
    while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&stale);
    dispatched.clear();
    PostMessageW(window, WM_APP + 1, 0, 0);
    PostMessageW(window, WM_APP + 2, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
    PostMessageW(window, WM_APP + 3, 0, 0);
    EXPECT_FALSE(run_one_iteration()) << "WM_QUIT ends the loop";
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3}));
    DestroyWindow(window);
}

std::vector<std::string> requests;
void record_relaunch() { requests.push_back("relaunch"); }
void record_hand_off() { requests.push_back("hand-off"); }

TEST(LoopRules, RelaunchWinsOverAPendingHandOff) {
    struct Case { Screen drawn; Screen after; bool play; const char* done; bool go_on; };
    const Case cases[] = {
        {Restart, Restart, true, "relaunch", false},
        {Restart, Restart, false, "relaunch", false},
        {Build, Restart, true, "", true},  // Restart is drawn first, then relaunched
        {Splash, Splash, true, "hand-off", true},
        {Splash, Splash, false, "", true},
    };
    seam::relaunch = record_relaunch;
    seam::hand_off = record_hand_off;
    for (const Case& c : cases) {
        requests.clear();
        g::current_screen = c.after;
        g::play_requested = c.play;
        EXPECT_EQ(act_on_requests(c.drawn), c.go_on) << c.drawn << " " << c.after << " " << c.play;
        const std::string done = requests.empty() ? "" : requests[0];
        EXPECT_EQ(done, c.done) << c.drawn << " " << c.after << " " << c.play;
        EXPECT_LE(requests.size(), 1u);
    }
    seam::relaunch = relaunch_self;
    seam::hand_off = hand_off_to_game;
    g::play_requested = false;
}

}  // namespace
