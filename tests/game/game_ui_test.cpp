// The hand-off on a real interface: windows, Direct3D 11 device and Dear ImGui under the test display.
#include <imgui.h>

#include <string>

#include "game/game_module.h"
#include "game/game_thread.h"
#include "game_sandbox.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/settings.h"
#include "launcher/windows.h"

namespace {

// Brings up the launcher's real windows, Direct3D 11 device and Dear ImGui over the sandbox; SetUp
// asserts each step, so a test only runs with a ready interface and one frame already drawn.
struct LiveInterface : GameSandbox {
    void SetUp() override {
        GameSandbox::SetUp();
        g::settings = LauncherSettings{};
        ASSERT_TRUE(create_windows(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(create_device());
        init_ui();
        ASSERT_TRUE(g::ui_ready);
        // One drawn frame, so the renderer backend has made its own device objects too.
        begin_ui_frame();
        ImGui::Text("%s", "frame");
        render_frame();
    }
    // Tears down in reverse order: the interface only if a test left it up, then the frame window,
    // then pending messages are dispatched, and the sandbox folder goes last.
    void TearDown() override {
        if (g::ui_ready) shutdown_ui();
        if (IsWindow(g::frame_window)) DestroyWindow(g::frame_window);
        g::frame_window = g::child_window = nullptr;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        GameSandbox::TearDown();
    }
};

TEST_F(LiveInterface, ShutdownReleasesEveryInterfaceObject) {
    // An extra reference keeps the device object alive past shutdown, so its remaining count can
    // be read from Release below.
    ID3D11Device* held = g::gpu.device.Get();
    held->AddRef();
    shutdown_ui();
    EXPECT_FALSE(g::ui_ready);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(g::gpu.render_target_view.Get(), nullptr);
    EXPECT_EQ(g::gpu.swap_chain.Get(), nullptr);
    EXPECT_EQ(g::gpu.device_context.Get(), nullptr);
    EXPECT_EQ(g::gpu.device.Get(), nullptr);
    // Nothing of the launcher or of the backends still holds the device: ours was the last.
    EXPECT_EQ(held->Release(), 0u);
    shutdown_ui();  // a second call finds nothing left to release
    EXPECT_FALSE(g::ui_ready);
}

TEST_F(LiveInterface, HandOffRunsTheGameOnItsOwnThreadInTheChildWindow) {
    install_module("fixture_game_good", L"work");
    bind_game_module();
    ASSERT_NE(g::game_run, nullptr) << g::game_message;
    // Picture level 10 maps to runtime brightness -35, the value the fixture is expected to find
    // in its environment.
    g::settings.picture = 10;
    g::settings.saves = root + L"\\saves";
    g::play_requested = true;

    // With a bound game and a pending request, the hand-off clears the request, marks the game
    // running and releases the whole interface, device included.
    hand_off_to_game();
    EXPECT_FALSE(g::play_requested);
    EXPECT_TRUE(g::game_running);
    EXPECT_FALSE(g::ui_ready);
    EXPECT_EQ(g::gpu.device.Get(), nullptr);

    const std::wstring run_record = g::folders.work_dir + L"\\fixture-run.txt";
    // The fixture writes its run record from the game thread, so the test polls for it for up to
    // 10 seconds.
    ASSERT_TRUE(ts::wait_until([&] { return ts::file_exists(run_record); }, 10000));
    const std::string run = ts::read_file(run_record);
    // The child window handle as lower-case hex without a prefix; 32 bytes fit "window=" and 16
    // digits.
    char window[32];
    snprintf(window, sizeof window, "window=%llx",
             static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(g::child_window)));
    EXPECT_TRUE(has_line(run, window)) << run;
    EXPECT_TRUE(has_line(run, "launcher_child=1")) << run;
    EXPECT_TRUE(has_line(run, "other_thread=1")) << run;
    // 16777216 bytes is 16 MiB.
    EXPECT_TRUE(has_line(run, "stack_reserve=16777216")) << run;
    EXPECT_TRUE(has_line(run, "DRAVIK_BRIGHTNESS=-35")) << run;
    EXPECT_TRUE(has_line(run, "DRAVIK_SAVE_DIR=" + to_utf8(g::settings.saves))) << run;

    const std::vector<std::string> lines = log_messages();
    // Exactly three messages; rfind at position 0 below is a prefix test for the first.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("game prepared; log ", 0), 0u);
    EXPECT_EQ(lines[1], "options: brightness 10 (runtime -35), saves " + to_utf8(g::settings.saves));
    EXPECT_EQ(lines[2], "game started");
}

}  // namespace
