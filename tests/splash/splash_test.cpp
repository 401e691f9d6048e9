/*
 * Drives the splash screen in a headless ImGui harness. Each test draws frames through
 * ui::Headless and feeds in clicks, keys and wheel events. It then checks the text runs, vertex
 * colours, item rectangles and child windows that were drawn, along with the globals and files the
 * screen changed. The SplashScreen fixture points every folder at a fresh temporary directory and
 * resets the globals the screen reads, so each test starts on the menu with a game bound. The
 * save, folder-dialog and shell seams are swapped for recorders; the effective saves folder and
 * the restart frame are checked separately.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "imgui_harness.h"
#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/seams.h"
#include "launcher/settings.h"
#include "launcher/windows.h"
#include "screens/look.h"
#include "screens/options.h"
#include "screens/seams.h"
#include "screens/splash.h"
#include "test_support.h"

namespace {

int dummy_game_run(void*) { return 0; }

// One draw function serves every test. The screen reads the globals in each frame, so a test
// steers it by setting g::splash_page and the others before drawing.
const ui::DrawFn draw = ui::screen(Splash);

// A splash screen over a temporary data folder, with the game bound unless a test says otherwise.
struct SplashScreen : testing::Test {
    std::wstring dir;
    // Every global the screen reads is reset here, so no page, focus flag or request carries over
    // from an earlier test. The settings file and the ready marker live in the temporary folder,
    // so save checks read only what this test wrote.
    void SetUp() override {
        dir = ts::make_temp_dir(L"splash");
        g::folders = Folders{};
        g::folders.data_dir = dir;
        g::folders.logs_dir = dir;
        g::folders.settings_path = dir + L"\\settings.ini";
        g::folders.work_dir = dir + L"\\work";
        g::folders.ready_path = g::folders.work_dir + L"\\ready.txt";
        g::settings = LauncherSettings{};
        g::splash_page = Menu;
        g::menu_focus_set = false;
        g::play_requested = false;
        g::current_screen = Splash;
        g::game_run = dummy_game_run;
        g::game_message.clear();
    }
    void TearDown() override {
        // Clearing the game binding and the message leaves no stub bound for tests outside this
        // fixture.
        g::game_run = nullptr;
        g::game_message.clear();
        g::play_requested = false;
        g::splash_page = Menu;
        ts::remove_tree(dir);
    }
};

// Both the text and the colour must match, and the text must match one whole run; the first such
// run is returned, otherwise null.
const ui::TextRun* run_in(const std::vector<ui::TextRun>& runs, const std::string& text,
                          const ImVec4& colour) {
    for (const ui::TextRun& run : runs)
        if (run.text == text && run.colour == ui::u32(colour)) return &run;
    return nullptr;
}

// Only a window that has a parent counts, so a top-level window whose name contains the same
// fragment is passed over.
ImGuiWindow* about_child() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find("##about") != std::string::npos && w->ParentWindow) return w;
    return nullptr;
}

// The bounds of every vertex drawn in one colour; zero size when none was.
ui::Rect colour_bounds(const ImVec4& colour) {
    // The rectangle starts inverted so the first matching vertex sets both corners. Colours
    // compare as packed 32-bit values, so a vertex must carry exactly the palette colour.
    ui::Rect r{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f)};
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == ui::u32(colour)) {
                r.min = ImVec2(std::min(r.min.x, v.pos.x), std::min(r.min.y, v.pos.y));
                r.max = ImVec2(std::max(r.max.x, v.pos.x), std::max(r.max.y, v.pos.y));
            }
    // When nothing matched, max.x stays below min.x and an empty Rect, of width 0, is returned.
    return r.max.x < r.min.x ? ui::Rect{} : r;
}

// Text as blocks: consecutive runs of one colour starting at one x are one wrapped paragraph,
// joined again with the blank that each line break replaced.
struct Block {
    ImU32 colour;
    std::string text;
};
// Runs outside [top, bottom] are skipped without resetting x. A run joins the previous block only
// when both its colour and its left x match. For example, two muted lines starting at the same x
// become one text joined by a space, while a heading at that x in another colour starts a new
// block.
std::vector<Block> blocks(const std::vector<ui::TextRun>& runs, float top, float bottom) {
    std::vector<Block> out;
    float x = -1;
    for (const ui::TextRun& run : runs) {
        if (run.pos.y < top || run.pos.y > bottom) continue;
        if (!out.empty() && out.back().colour == run.colour && run.pos.x == x)
            out.back().text += " " + run.text;
        else
            out.push_back(Block{run.colour, run.text});
        x = run.pos.x;
    }
    return out;
}

// --- Menu ---------------------------------------------------------------------------------------

TEST_F(SplashScreen, BoundGameShowsFourButtonsAndPlaysOnEnter) {
    ui::Headless h(960, 720, 1.0f);
    h.frame(draw);
    const auto runs = ui::text_runs();
    for (const char* label : {"Play Game", "Options", "About", "Exit"})
        EXPECT_NE(ui::find_run(runs, label), nullptr) << label;
    EXPECT_EQ(ui::find_run(runs, "Rebuild the game"), nullptr);
    // The menu sets this flag on its very first frame, which is what lets the Enter below reach
    // Play Game without any mouse input.
    EXPECT_TRUE(g::menu_focus_set);

    h.press_key(ImGuiKey_Enter, draw);
    EXPECT_TRUE(g::play_requested) << "the first button has the focus without any mouse input";
    // Raising the play request alone does not change the screen.
    EXPECT_EQ(g::current_screen, Splash);
}

TEST_F(SplashScreen, UnboundGameExplainsAndOffersARebuildWithFocus) {
    g::game_run = nullptr;
    g::game_message = "The game module could not be loaded (error 126).";
    // A ready marker, a stamp and the built module all exist beforehand, so the test can see which
    // of them the rebuild deletes.
    const std::wstring stamp = g::folders.work_dir + L"\\stamps\\build.json";
    const std::wstring module = g::folders.work_dir + L"\\build\\varnis_game.dll";
    ts::make_dirs(g::folders.work_dir + L"\\stamps");
    ts::make_dirs(g::folders.work_dir + L"\\build");
    ts::write_file(g::folders.ready_path, "iso=x\nversion=1\n");
    ts::write_file(stamp, "{}");
    ts::write_file(module, "MZ");

    ui::Headless h(960, 720, 1.0f);
    h.frame(draw);
    const auto runs = ui::text_runs();
    const ui::TextRun* message = run_in(runs, g::game_message, pal::error);
    const ui::TextRun* rebuild = ui::find_run(runs, "Rebuild the game");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_LT(message->pos.y, rebuild->pos.y);
    EXPECT_EQ(ui::find_run(runs, "Play Game"), nullptr);
    EXPECT_NE(ui::find_run(runs, "Options"), nullptr);

    // Space activates the focused item, and the rebuild button holds focus from the first frame.
    h.press_key(ImGuiKey_Space, draw);
    EXPECT_EQ(g::current_screen, Restart);
    EXPECT_FALSE(g::play_requested);
    EXPECT_FALSE(ts::file_exists(g::folders.ready_path));
    EXPECT_FALSE(ts::file_exists(stamp));
    EXPECT_TRUE(ts::file_exists(module)) << "only the marker and the stamp go";
}

// None of the marker, stamp or module exist here, yet the rebuild still reaches the Restart
// screen.
TEST_F(SplashScreen, RebuildRestartsEvenWhenThereIsNothingToDelete) {
    g::game_run = nullptr;
    g::game_message = "x";
    ui::Headless h(960, 720, 1.0f);
    h.frame(draw);
    h.click(h.item_rect("##splash", "Rebuild the game", draw).centre(), draw);
    EXPECT_EQ(g::current_screen, Restart);
}

TEST_F(SplashScreen, LongGameMessageWrapsBetweenMargins) {
    g::game_run = nullptr;
    g::game_message = "The built game was made for a different version of this launcher; rebuild it "
                   "from your disc image so that the two match again.";
    ui::Headless h(640, 480, 1.0f);
    h.frame(draw);
    int lines = 0;
    for (const ui::TextRun& run : ui::text_runs()) {
        // Each run in the error colour is one wrapped line. Every line must start at the 24 px
        // margin and end within 24 px of the right edge of the 640 px window.
        if (run.colour != ui::u32(pal::error)) continue;
        ++lines;
        EXPECT_NEAR(run.pos.x, 24.0f, 1.0f) << run.text;
        EXPECT_LE(run.pos.x + run.width, 640.0f - 24.0f + 1.0f) << run.text;
    }
    EXPECT_GE(lines, 2);
}

TEST_F(SplashScreen, LayoutFollowsTheWindowHeight) {
    // The portrait case and the scaled case show that vertical placement follows the window
    // height. At 960 × 720 the title sits at 0.14 × 720 = 100.8 and the known-issue line at 720 −
    // 70 = 650.
    struct Case { float w, h, scale; } cases[] = {{960, 720, 1.0f}, {700, 1400, 1.0f}, {1440, 1080, 1.5f}};
    for (const Case& c : cases) {
        ui::Headless h(c.w, c.h, c.scale);
        h.frame(draw);
        const auto runs = ui::text_runs();
        const ui::TextRun* title = run_in(runs, "VARNIS", pal::text);
        ASSERT_NE(title, nullptr);
        EXPECT_NEAR(title->pos.y, 0.14f * c.h, 1.0f) << c.w << "x" << c.h;
        // The described version 0.2.2, not the product's constant, so a changed constant shows.
        const std::string issue =
            "Known issue in 0.2.2: in some rooms the background music plays a short repeating fragment.";
        const std::string version = "v0.2.2  -  rebuilt from your own disc; no game data is included.";
        const ui::TextRun* issue_run = run_in(runs, issue, pal::warning);
        const ui::TextRun* version_run = run_in(runs, version, pal::muted);
        ASSERT_NE(issue_run, nullptr);
        ASSERT_NE(version_run, nullptr);
        // This is measured from the bottom and scaled: at 1440 × 1080 × 1.5 it gives 1080 − 105 =
        // 975.
        EXPECT_NEAR(issue_run->pos.y, c.h - 70.0f * c.scale, 1.0f);
        EXPECT_GT(version_run->pos.y, issue_run->pos.y);
        EXPECT_NEAR(ui::centre(*version_run).x, c.w * 0.5f, 2.0f);
        const ui::Rect play = h.item_rect("##splash", "Play Game", draw);
        // Play Game measures 320 × 58 times the scale and is centred horizontally.
        EXPECT_NEAR(play.width(), 320.0f * c.scale, 0.5f);
        EXPECT_NEAR(play.height(), 58.0f * c.scale, 0.5f);
        EXPECT_NEAR(play.centre().x, c.w * 0.5f, 0.5f);
    }
}

TEST_F(SplashScreen, TitleBandOnTheMenuAndShadeOverTheSubPages) {
    const struct { float w, h, scale; } cases[] = {{960, 720, 1.0f}, {700, 1400, 1.0f}, {1440, 1080, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ui::Headless h(c.w, c.h, c.scale);
        g::splash_page = Menu;
        h.frame(draw);
        // Across the whole width, from 16 above the title's top to 170 below it.
        const float top = std::floor(0.14f * c.h);
        const ui::Rect band = colour_bounds(pal::title_band);
        EXPECT_EQ(band.min.x, 0.0f);
        EXPECT_EQ(band.max.x, c.w);
        EXPECT_NEAR(band.min.y, top - 16.0f * c.scale, 1.0f);
        EXPECT_NEAR(band.max.y, top + 170.0f * c.scale, 1.0f);
        EXPECT_EQ(colour_bounds(pal::page_shade).width(), 0.0f) << "no shade on the menu";

        // Each sub-page replaces the band with a shade over the whole window.
        for (const SplashPage page : {Options, About}) {
            g::splash_page = page;
            h.frame(draw);
            const ui::Rect shade = colour_bounds(pal::page_shade);
            EXPECT_EQ(shade.min.x, 0.0f) << page;
            EXPECT_EQ(shade.min.y, 0.0f) << page;
            EXPECT_EQ(shade.max.x, c.w) << page;
            EXPECT_EQ(shade.max.y, c.h) << page;
            EXPECT_EQ(colour_bounds(pal::title_band).width(), 0.0f) << "no band on page " << page;
        }
    }
}

TEST_F(SplashScreen, PagesAndTheWayBack) {
    ui::Headless h(960, 720, 1.0f);
    // This flag lets the GamepadFaceRight case below reach the screen the way a pad press would.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;  // as with a pad connected
    h.frame(draw);
    h.press_key(ImGuiKey_Escape, draw);
    EXPECT_EQ(g::splash_page, Menu) << "Escape does nothing on the menu";

    // There are three ways back to the menu: Escape from Options, the pad's face button from
    // About, and the Back button (ImGuiKey_None) from Options again.
    struct Case { const char* button; SplashPage page; const char* heading; ImGuiKey back; } cases[] = {
        {"Options", Options, "Options", ImGuiKey_Escape},
        {"About", About, "About Recompilation", ImGuiKey_GamepadFaceRight},
        {"Options", Options, "Options", ImGuiKey_None},  // the "Back" button
    };
    for (const Case& c : cases) {
        h.click(h.item_rect("##splash", c.button, draw).centre(), draw);
        ASSERT_EQ(g::splash_page, c.page) << c.button;
        h.frame(draw);
        const auto runs = ui::text_runs();
        EXPECT_NE(run_in(runs, c.heading, pal::accent), nullptr);
        EXPECT_EQ(ui::find_run(runs, "Play Game"), nullptr);
        EXPECT_NE(ui::find_run(runs, "Back"), nullptr);

        if (c.back == ImGuiKey_None)
            h.click(h.item_rect("##splash", "Back", draw).centre(), draw);
        else
            h.press_key(c.back, draw);
        EXPECT_EQ(g::splash_page, Menu) << c.button;
        // Back on the menu, the first button has the focus again.
        h.frame(draw);
        // The flag is cleared first, so the Enter below proves that focus went back to Play Game
        // in this round.
        g::play_requested = false;
        h.press_key(ImGuiKey_Enter, draw);
        EXPECT_TRUE(g::play_requested) << c.button;
    }
}

TEST_F(SplashScreen, EscapeWhileDraggingTheSliderStaysOnThePage) {
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    h.frame(draw);
    const ui::Rect slider = h.item_rect("##splash", "##brightness", draw);
    ASSERT_GT(slider.width(), 0.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(slider.centre().x, slider.centre().y);
    io.AddMouseButtonEvent(0, true);
    h.frame(draw);
    // An active item here means the slider is still being dragged when Escape arrives.
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    h.press_key(ImGuiKey_Escape, draw);
    // Escape is ignored while the drag holds; after the release, the next Escape returns to the
    // menu.
    EXPECT_EQ(g::splash_page, Options);
    io.AddMouseButtonEvent(0, false);
    h.frame(draw);
    h.press_key(ImGuiKey_Escape, draw);
    EXPECT_EQ(g::splash_page, Menu);
    EXPECT_TRUE(g::menu_focus_set) << "refocused on the frame after the return";
}

// --- Options ------------------------------------------------------------------------------------

TEST_F(SplashScreen, SliderShowsOriginalOrSignedLevel) {
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    // Level 0 is shown by name, other levels carry their sign, and 50 is the top of the range.
    struct Case { int picture; const char* shown; } cases[] = {{0, "Original"}, {12, "+12"}, {-7, "-7"}, {50, "+50"}};
    for (const Case& c : cases) {
        g::settings.picture = c.picture;
        h.frame(draw);
        EXPECT_NE(ui::find_run(ui::text_runs(), c.shown), nullptr) << c.picture;
    }
    // Setting the value directly and drawing does not write the settings file.
    EXPECT_FALSE(ts::file_exists(g::folders.settings_path)) << "drawing alone saves nothing";
}

TEST_F(SplashScreen, OptionsColumnAndAboutPanelWidths) {
    // At scale 1 the column and panel narrow to fit the window, leaving 40 and 30 px per side: a
    // 700 px window gives 620 and 640, and 800 gives 640 and 740. The 1440 case scales the 960
    // widths by 1.5.
    struct Case { float w, scale, column, panel; } cases[] = {
        {960, 1.0f, 640, 760}, {700, 1.0f, 620, 640}, {800, 1.0f, 640, 740}, {1440, 1.5f, 960, 1140},
    };
    for (const Case& c : cases) {
        // The height is w × 0.75, so every case is a 4:3 window.
        ui::Headless h(c.w, c.w * 0.75f, c.scale);
        g::splash_page = Options;
        h.frame(draw);
        const ui::Rect slider = h.item_rect("##splash", "##brightness", draw);
        EXPECT_NEAR(slider.width(), c.column, 0.5f) << c.w;
        // The column is centred, so at 960 its left edge is (960 − 640) / 2 = 160, and the label
        // shares it.
        EXPECT_NEAR(slider.min.x, (c.w - c.column) * 0.5f, 0.5f) << c.w;
        const ui::TextRun* label = run_in(ui::text_runs(), "Brightness", pal::text);
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(label->pos.x, (c.w - c.column) * 0.5f, 1.0f);

        g::splash_page = About;
        h.frame(draw);
        const ImGuiWindow* child = about_child();
        ASSERT_NE(child, nullptr);
        EXPECT_NEAR(child->Size.x, c.panel, 0.5f) << c.w;
        EXPECT_NEAR(child->Pos.x, (c.w - c.panel) * 0.5f, 0.5f) << c.w;
    }
}

TEST_F(SplashScreen, OptionChangesAreSavedAtOnce) {
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    h.frame(draw);
    const ui::Rect slider = h.item_rect("##splash", "##brightness", draw);
    // A click just inside the right end sets the maximum, 50, and the file is rewritten at once
    // with the keys in the order iso, picture, saves, fullscreen.
    h.click(ImVec2(slider.max.x - 2, slider.centre().y), draw);
    EXPECT_EQ(g::settings.picture, 50);
    EXPECT_EQ(ts::read_file(g::folders.settings_path), "iso=\npicture=50\nsaves=\nfullscreen=0\n");

    // Toggling full screen saves again and keeps the slider value.
    h.click(h.item_rect("##splash", "Full screen", draw).centre(), draw);
    EXPECT_TRUE(g::settings.fullscreen);
    EXPECT_EQ(ts::read_file(g::folders.settings_path), "iso=\npicture=50\nsaves=\nfullscreen=1\n");
}

// Each save as it reached the disk: the file's text after the save, and whether it was flushed.
std::vector<std::pair<std::string, bool>> saves_seen;
bool flushed_this_save = false;
// Wraps the real flush and notes that the current save was flushed before being moved into place.
BOOL WINAPI note_flush(HANDLE file) {
    flushed_this_save = true;
    return FlushFileBuffers(file);
}
// Every save ends in a replace. The real move runs first, then the target's text and the flush
// flag are recorded and the flag is reset for the next save.
BOOL WINAPI note_replace(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const BOOL moved = MoveFileExW(from, to, flags);
    saves_seen.push_back({ts::read_file(to), flushed_this_save});
    flushed_this_save = false;
    return moved;
}

TEST_F(SplashScreen, AHeldSliderSavesEveryChangeAndFlushesTheValueItIsLetGoAt) {
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    h.frame(draw);
    const ui::Rect slider = h.item_rect("##splash", "##brightness", draw);
    // The real seams are kept here and restored before any check, so a failing assertion cannot
    // leave the recorders in place.
    const SaveCalls real = seam::save_calls;
    seam::save_calls.flush = note_flush;
    seam::save_calls.replace = note_replace;
    saves_seen.clear();
    ImGuiIO& io = ImGui::GetIO();
    const float y = slider.centre().y;
    // Grabbed in the middle, dragged right over three frames, let go.
    const float xs[] = {slider.centre().x, slider.centre().x + 40, slider.centre().x + 80,
                        slider.max.x - 2};
    io.AddMousePosEvent(xs[0], y);
    io.AddMouseButtonEvent(0, true);
    std::vector<int> held;
    for (const float x : xs) {
        io.AddMousePosEvent(x, y);
        h.frame(draw);
        held.push_back(g::settings.picture);
    }
    io.AddMouseButtonEvent(0, false);
    h.frame(draw);
    h.frame(draw);
    seam::save_calls = real;

    const auto file_for = [](int picture) {
        return "iso=\npicture=" + std::to_string(picture) + "\nsaves=\nfullscreen=0\n";
    };
    EXPECT_EQ(held.back(), 50);
    ASSERT_GE(saves_seen.size(), 3u);
    // While held: the file follows every change, without the flush that would cost a frame.
    for (size_t i = 0; i + 1 < saves_seen.size(); ++i) EXPECT_FALSE(saves_seen[i].second) << i;
    // The expected held saves are built from the values seen, starting from 0. A frame that
    // repeats the previous value adds no save, so the grab at the centre (0) adds none.
    std::vector<std::string> held_files;  // one save for each frame that changed the value
    int before = 0;
    for (const int picture : held) {
        if (picture != before) held_files.push_back(file_for(picture));
        before = picture;
    }
    // Exactly one save follows the held ones: the one made on release.
    ASSERT_EQ(saves_seen.size(), held_files.size() + 1);
    for (size_t i = 0; i < held_files.size(); ++i) EXPECT_EQ(saves_seen[i].first, held_files[i]) << i;
    // Let go: the last value once more, flushed to the disk.
    EXPECT_EQ(saves_seen.back().first, file_for(50));
    EXPECT_TRUE(saves_seen.back().second);
}

TEST_F(SplashScreen, TypedBrightnessIsKeptInRange) {
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    h.frame(draw);
    const ui::Rect slider = h.item_rect("##splash", "##brightness", draw);
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    h.click(slider.centre(), draw);  // Ctrl+click turns the slider into a text field
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    // Typing 999 and confirming with Enter stores the clamped value 50, and the file holds it too.
    h.type("999", draw);
    h.press_key(ImGuiKey_Enter, draw);
    h.frame(draw);
    EXPECT_EQ(g::settings.picture, 50);
    EXPECT_NE(ts::read_file(g::folders.settings_path).find("picture=50\n"), std::string::npos);
}

TEST_F(SplashScreen, SavesFolderLineAndUseDefault) {
    // Short enough to stay on one line (the folder line wraps in the column).
    ts::ScopedEnv local(L"LOCALAPPDATA", L"C:\\Local");
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    h.frame(draw);
    auto runs = ui::text_runs();
    const std::string fallback = "C:\\Local\\dravik  (default)";
    // With no folder chosen, the default path is shown muted with a (default) suffix and there is
    // no Use default button.
    EXPECT_NE(run_in(runs, fallback, pal::muted), nullptr) << fallback;
    EXPECT_EQ(ui::find_run(runs, "Use default"), nullptr);

    g::settings.saves = L"D:\\Saved games\\Varnis";
    h.frame(draw);
    runs = ui::text_runs();
    // A chosen folder is shown in the text colour, with Use default offered.
    EXPECT_NE(run_in(runs, "D:\\Saved games\\Varnis", pal::text), nullptr);
    ASSERT_NE(ui::find_run(runs, "Use default"), nullptr);

    h.click(h.item_rect("##splash", "Use default", draw).centre(), draw);
    // After Use default the choice is cleared and saved, and the button is gone by the next frame.
    h.frame(draw);
    EXPECT_TRUE(g::settings.saves.empty());
    EXPECT_EQ(ts::read_file(g::folders.settings_path), "iso=\npicture=0\nsaves=\nfullscreen=0\n");
    EXPECT_EQ(ui::find_run(ui::text_runs(), "Use default"), nullptr);
}

TEST_F(SplashScreen, OptionsTextsAndLabels) {
    ts::ScopedEnv local(L"LOCALAPPDATA", L"C:\\Local");
    ui::Headless h(960, 720, 1.0f);
    g::splash_page = Options;
    h.frame(draw);
    const auto runs = ui::text_runs();
    EXPECT_NE(run_in(runs, "Options", pal::accent), nullptr);
    for (const char* label :
         {"Brightness", "Full screen", "Saved games folder", "Choose folder...", "Open folder"})
        EXPECT_NE(run_in(runs, label, pal::text), nullptr) << label;
    std::vector<std::string> muted;
    // The muted paragraphs, joined again across wrapped lines, must appear in this order: two
    // hints, the default path, then the note about saves not moving.
    for (const Block& b : blocks(runs, 0, 720))
        if (b.colour == ui::u32(pal::muted)) muted.push_back(b.text);
    const std::vector<std::string> expected = {
        "Original, in the middle, matches the original game. Move left for a darker picture, "
        "right to brighten the dark parts.",
        "F11 or Alt+Enter switches at any time, in the game as well.",
        "C:\\Local\\dravik  (default)",
        "Saves already made are not moved. To keep them, copy the contents of the old folder "
        "into the new one.",
    };
    EXPECT_EQ(muted, expected);
}

// Stand-ins for the folder dialog and the shell: they record what they were given.
struct FolderDialog {
    int calls = 0;
    BROWSEINFOW seen{};
    std::wstring title;
    // The answer decides what fake_browse returns: Cancel gives null, Folder gives an item list
    // built from folder, and Virtual gives the Computer item, which has no file-system path.
    enum { Cancel, Folder, Virtual } answer = Cancel;
    std::wstring folder;
};
FolderDialog folder_dialog;

PIDLIST_ABSOLUTE WINAPI fake_browse(LPBROWSEINFOW info) {
    ++folder_dialog.calls;
    folder_dialog.seen = *info;
    // The title is copied into a string so that it can still be checked after the call returns.
    folder_dialog.title = info->lpszTitle ? info->lpszTitle : L"";
    if (folder_dialog.answer == FolderDialog::Folder) return ILCreateFromPathW(folder_dialog.folder.c_str());
    PIDLIST_ABSOLUTE computer = nullptr;
    if (folder_dialog.answer == FolderDialog::Virtual)
        SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer);  // no file-system path
    return computer;
}

struct ShellCall {
    int calls = 0;
    HWND owner = nullptr;
    std::wstring verb, file;
    bool no_parameters = false, no_directory = false;
    INT show = -1;
};
ShellCall shell;

HINSTANCE WINAPI fake_shell(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                            LPCWSTR directory, INT show) {
    ++shell.calls;
    shell.owner = owner;
    shell.verb = verb ? verb : L"";
    shell.file = file ? file : L"";
    shell.no_parameters = parameters == nullptr;
    shell.no_directory = directory == nullptr;
    shell.show = show;
    // ShellExecuteW reports success with values above 32, so the screen sees a successful open.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

struct OptionsDialogs : SplashScreen {
    // The seams point at the recorders and the launcher log is opened, so the log line a choice
    // writes can be read back.
    void SetUp() override {
        SplashScreen::SetUp();
        folder_dialog = FolderDialog{};
        shell = ShellCall{};
        seam::browse_for_folder = fake_browse;
        seam::shell_execute = fake_shell;
        open_launcher_log();
        g::splash_page = Options;
    }
    void TearDown() override {
        seam::browse_for_folder = SHBrowseForFolderW;
        seam::shell_execute = ShellExecuteW;
        // The log is closed before the base class removes the temporary folder that holds it.
        if (g::launcher_log_file) fclose(g::launcher_log_file);
        g::launcher_log_file = nullptr;
        SplashScreen::TearDown();
    }
    std::string launcher_log_text() {
        // The buffered log is flushed so the file read sees every line written so far.
        fflush(g::launcher_log_file);
        return ts::read_file(dir + L"\\launcher.log");
    }
};

TEST_F(OptionsDialogs, ChosenFolderIsSavedLoggedAndShown) {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    folder_dialog.answer = FolderDialog::Folder;
    // The Windows directory is a real folder that exists on every system.
    folder_dialog.folder = std::wstring(windows, n);  // short, so it stays on one line
    ui::Headless h(960, 720, 1.0f);
    h.frame(draw);
    h.click(h.item_rect("##splash", "Choose folder...", draw).centre(), draw);
    ASSERT_EQ(folder_dialog.calls, 1);
    // The dialog is owned by the launcher's frame window, starts at the default root, asks for no
    // display name and has no callback.
    EXPECT_EQ(folder_dialog.seen.hwndOwner, g::frame_window);
    EXPECT_EQ(folder_dialog.seen.pidlRoot, nullptr);
    EXPECT_EQ(folder_dialog.seen.pszDisplayName, nullptr);
    EXPECT_EQ(folder_dialog.title, L"Choose the folder for your Varnis saved games");
    EXPECT_EQ(folder_dialog.seen.ulFlags, 0x41u);
    EXPECT_EQ(folder_dialog.seen.lpfn, nullptr);

    const std::string chosen = to_utf8(folder_dialog.folder);
    // The chosen path is saved as UTF-8 and also logged on a line of its own.
    EXPECT_EQ(ts::read_file(g::folders.settings_path), "iso=\npicture=0\nsaves=" + chosen + "\nfullscreen=0\n");
    const std::string log = launcher_log_text();
    EXPECT_NE(log.find(" save folder chosen: " + chosen + "\n"), std::string::npos) << log;
    h.frame(draw);
    const auto runs = ui::text_runs();
    EXPECT_NE(run_in(runs, chosen, pal::text), nullptr) << chosen;
    EXPECT_NE(run_in(runs, "Use default", pal::text), nullptr);

    h.click(h.item_rect("##splash", "Open folder", draw).centre(), draw);
    ASSERT_EQ(shell.calls, 1);
    // The shell is asked to open the chosen folder with no owner, parameters or working directory,
    // shown normally.
    EXPECT_EQ(shell.owner, nullptr);
    EXPECT_EQ(shell.verb, L"open");
    EXPECT_EQ(shell.file, folder_dialog.folder);
    EXPECT_TRUE(shell.no_parameters);
    EXPECT_TRUE(shell.no_directory);
    EXPECT_EQ(shell.show, SW_SHOWNORMAL);
}

TEST_F(OptionsDialogs, CancelOrAVirtualFolderChangesNothing) {
    ui::Headless h(960, 720, 1.0f);
    // Neither Cancel nor a folder without a file-system path changes the setting, writes a
    // settings file or logs a choice, although the dialog runs each time.
    for (const auto answer : {FolderDialog::Cancel, FolderDialog::Virtual}) {
        folder_dialog.answer = answer;
        h.frame(draw);
        h.click(h.item_rect("##splash", "Choose folder...", draw).centre(), draw);
        EXPECT_EQ(g::settings.saves, L"") << answer;
        EXPECT_FALSE(ts::file_exists(g::folders.settings_path)) << answer;
    }
    EXPECT_EQ(folder_dialog.calls, 2);
    EXPECT_EQ(launcher_log_text().find("save folder chosen"), std::string::npos);
}

TEST_F(OptionsDialogs, OpenFolderCreatesAndOpensTheDefaultFolder) {
    // LOCALAPPDATA points into the temporary folder, where the default subfolder does not exist
    // yet; Open folder must create it before passing it to the shell.
    ts::make_dirs(dir + L"\\Local");
    ts::ScopedEnv local(L"LOCALAPPDATA", (dir + L"\\Local").c_str());
    ui::Headless h(960, 720, 1.0f);
    h.frame(draw);
    h.click(h.item_rect("##splash", "Open folder", draw).centre(), draw);
    ASSERT_EQ(shell.calls, 1);
    EXPECT_EQ(shell.verb, L"open");
    EXPECT_EQ(shell.file, dir + L"\\Local\\dravik");
    const DWORD attrs = GetFileAttributesW((dir + L"\\Local\\dravik").c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(ts::file_exists(g::folders.settings_path)) << "opening saves nothing";
}

TEST(EffectiveSavesFolder, ChosenFolderOrDravikUnderLocalAppData) {
    const std::wstring long_value(5000, L'x');
    // A chosen folder always wins. Otherwise the default subfolder is appended to LOCALAPPDATA
    // without doubling a trailing backslash. An unset, empty or longer-than-MAX_PATH LOCALAPPDATA
    // leaves only the bare relative name.
    struct Case { const wchar_t* saves; const wchar_t* local; std::wstring expected; } cases[] = {
        {L"E:\\Saves", L"C:\\Users\\p\\AppData\\Local", L"E:\\Saves"},
        {L"", L"C:\\Users\\p\\AppData\\Local", L"C:\\Users\\p\\AppData\\Local\\dravik"},
        {L"", L"C:\\Local\\", L"C:\\Local\\dravik"},
        {L"", nullptr, L"dravik"},
        {L"", L"", L"dravik"},
        {L"", long_value.c_str(), L"dravik"},
    };
    for (const Case& c : cases) {
        ts::ScopedEnv local(L"LOCALAPPDATA", c.local);
        g::settings = LauncherSettings{};
        g::settings.saves = c.saves;
        EXPECT_EQ(effective_saves_folder(), c.expected);
    }
    // The settings are reset again so the last case's choice does not reach later tests.
    g::settings = LauncherSettings{};
}

// --- About --------------------------------------------------------------------------------------

TEST_F(SplashScreen, AboutTextScrollsInsideItsPanel) {
    // At 600 px tall, the About text is longer than its panel.
    ui::Headless h(960, 600, 1.0f);
    g::splash_page = About;
    h.frame(draw);
    // The scroll range reflects content laid out in an earlier frame, so a second frame is drawn
    // before it is read.
    h.frame(draw);
    ImGuiWindow* child = about_child();
    ASSERT_NE(child, nullptr);
    ASSERT_GT(child->ScrollMax.y, 0.0f) << "the text is taller than the panel";
    auto runs = ui::text_runs();
    const ui::TextRun* title = run_in(runs, "About Recompilation", pal::accent);
    ASSERT_NE(title, nullptr);
    const float title_y = title->pos.y;
    const ui::Rect back = h.item_rect("##splash", "Back", draw);
    EXPECT_GE(back.min.y, child->Pos.y + child->Size.y) << "Back stays below the panel";
    EXPECT_LE(back.max.y, 600.0f);

    // Descriptions sit 18 under their name and wrap 24 short of the panel's right edge.
    const float right = child->Pos.x + child->Size.x - 24.0f;
    int wrapped = 0;
    for (const ui::TextRun& run : runs) {
        if (run.colour != ui::u32(pal::muted) || run.pos.y < child->Pos.y) continue;
        if (run.pos.y > child->Pos.y + child->Size.y) continue;
        EXPECT_LE(run.pos.x + run.width, right + 1.0f) << run.text;
        // This counts the description lines that start 18 px right of the panel's padding; more
        // than three shows the descriptions wrapped.
        wrapped += std::fabs(run.pos.x - (child->Pos.x + child->WindowPadding.x + 18.0f)) < 1.0f;
    }
    EXPECT_GT(wrapped, 3);

    ImGuiIO& io = ImGui::GetIO();
    // The mouse rests over the panel for a frame before the wheel turns, so the wheel goes to the
    // hovered panel. A negative wheel value scrolls down.
    io.AddMousePosEvent(child->Pos.x + 50, child->Pos.y + 50);
    h.frame(draw);
    io.AddMouseWheelEvent(0.0f, -2.0f);
    h.frame(draw);
    h.frame(draw);
    EXPECT_GT(child->Scroll.y, 0.0f);
    runs = ui::text_runs();
    title = run_in(runs, "About Recompilation", pal::accent);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->pos.y, title_y) << "the title lines do not scroll";
    EXPECT_NEAR(h.item_rect("##splash", "Back", draw).min.y, back.min.y, 0.5f);
}

TEST_F(SplashScreen, AboutTextFitsATallWindow) {
    // At 2200 px tall the whole text fits, so the panel cannot scroll and every paragraph is
    // drawn.
    ui::Headless h(960, 2200, 1.0f);
    g::splash_page = About;
    h.frame(draw);
    h.frame(draw);
    const ImGuiWindow* child = about_child();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->ScrollMax.y, 0.0f);
    const auto runs = ui::text_runs();
    EXPECT_NE(run_in(runs, "About Recompilation", pal::accent), nullptr);
    EXPECT_NE(run_in(runs, "v0.2.2", pal::muted), nullptr);

    // Everything inside the panel, paragraph by paragraph. nullptr: worded by the launcher,
    // checked for what it must say below.
    const struct {
        const ImVec4& colour;
        const char* text;
    } expected[] = {
        {pal::accent, "Work in progress"},
        {pal::warning, "This is an early recompilation and it has not been played through. Expect problems, "
                       "including ones that can block progress. Save often, and keep more than one save."},
        {pal::accent, "Recompilation"},
        {pal::text, "Dravik"},
        {pal::muted, nullptr},
        {pal::text, nullptr},  // the emulator's name
        {pal::muted, "the open-source Xbox emulator (GPL-2.0-or-later). The runtime's graphics and "
                     "audio hardware code is derived from it, and it is the reference this port is "
                     "checked against."},
        {pal::accent, "Original game"},
        {pal::text, "Varnis"},
        {pal::muted, nullptr},
        {pal::accent, "Libraries and tools"},
        {pal::text, "Dear ImGui"},
        {pal::muted, nullptr},
        {pal::text, "Capstone"},
        {pal::muted, "disassembly framework (BSD) -- reads the game's code during the build"},
        {pal::text, "Python"},
        {pal::muted, "by the Python Software Foundation (PSF License) -- runs the build"},
        {pal::text, "Zig"},
        {pal::muted, "by the Zig Software Foundation (MIT) -- the C compiler for the build"},
        {pal::text, "CMake and Ninja"},
        {pal::muted, "by Kitware (BSD-3-Clause) and the Ninja authors (Apache-2.0)"},
        {pal::muted, "Licenses differ between components. See each project's own license for the terms that "
                     "apply to it."},
    };
    // Only runs inside the panel's vertical bounds count, and they are grouped into paragraphs by
    // blocks.
    const std::vector<Block> drawn = blocks(runs, child->Pos.y, child->Pos.y + child->Size.y);
    ASSERT_EQ(drawn.size(), std::size(expected));
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].colour, ui::u32(expected[i].colour)) << drawn[i].text;
        if (expected[i].text) {
            EXPECT_EQ(drawn[i].text, expected[i].text);
        }
    }
    // says checks the launcher-worded paragraphs for required phrases. The indices are the
    // null-text rows of expected: 4 under the first name of the recompilation section, 9 under the
    // original game's name, and 12 under Dear ImGui.
    const auto says = [&](size_t block, std::initializer_list<const char*> parts) {
        for (const char* part : parts)
            EXPECT_NE(drawn[block].text.find(part), std::string::npos) << drawn[block].text << " / " << part;
    };
    says(4, {"(MIT)", "fork", "not affiliated with or endorsed by"});
    says(9, {"belong to their respective owners", "distributes none", "disc"});
    says(12, {"(MIT)", "interface"});
}

TEST_F(SplashScreen, AboutTextScrollsByKeyboard) {
    ui::Headless h(960, 600, 1.0f);
    g::splash_page = About;
    h.frame(draw);
    h.frame(draw);
    ImGuiWindow* child = about_child();
    ASSERT_NE(child, nullptr);
    ASSERT_GT(child->ScrollMax.y, 0.0f);
    // The first key wakes navigation on "Back", Up reaches the panel above it (an item of the
    // page while it can scroll), Space goes into it, and Down then scrolls it line by line.
    for (const ImGuiKey key :
         {ImGuiKey_DownArrow, ImGuiKey_UpArrow, ImGuiKey_Space, ImGuiKey_DownArrow, ImGuiKey_DownArrow})
        h.press_key(key, draw);
    EXPECT_GT(child->Scroll.y, 0.0f);
    const float down = child->Scroll.y;
    // PageDown must scroll further than the line steps did, and the page must stay open.
    h.press_key(ImGuiKey_PageDown, draw);
    h.frame(draw);
    EXPECT_GT(child->Scroll.y, down);
    EXPECT_EQ(g::splash_page, About);
}

// The one frame between a finished build and the relaunch: only "Starting Varnis...", centred,
// its top at 45 % of the window's height (unscaled), in the text colour.
TEST(RestartFrame, ShowsStartingVarnisCentredAt45Percent) {
    // A scaled case and a portrait case: at 921 px tall the top must sit near 0.45 × 921 ≈ 414.5,
    // whatever the scale.
    const struct { float w, h, scale; } cases[] = {{960, 720, 1.0f}, {1228, 921, 1.5f}, {700, 1400, 1.0f}};
    for (const auto& c : cases) {
        ui::Headless h(c.w, c.h, c.scale);
        h.frame(ui::screen(Restart));
        const auto runs = ui::text_runs();
        // Exactly one run: nothing else is drawn in that frame.
        ASSERT_EQ(runs.size(), 1u) << c.w << "x" << c.h;
        const ui::TextRun* run = run_in(runs, "Starting Varnis...", pal::text);
        ASSERT_NE(run, nullptr) << c.w << "x" << c.h << ": drew '" << runs[0].text << "'";
        EXPECT_NEAR(run->pos.y, 0.45f * c.h, 1.0f) << c.w << "x" << c.h;
        EXPECT_NEAR(ui::centre(*run).x, 0.5f * c.w, 2.0f) << c.w << "x" << c.h;
    }
}

}  // namespace
