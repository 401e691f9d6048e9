/*
 * Checks how the launcher picks and sizes its fonts, and how it wraps each screen in its style.
 * The font tests fill a temporary folder with copies of the system's Tahoma, or with broken files,
 * under candidate names. They then start a headless ImGui context over that folder and read back
 * which file each role in g::fonts came from and at what pixel size. The style tests hook a
 * size-constraint callback, which runs inside the screen's own window begin, to snapshot the style
 * and the push stacks mid-frame. They then compare that snapshot with the palette tables and with
 * the harness's styled bracket.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>
#include <vector>

#include "imgui_harness.h"
#include "launcher/folders.h"
#include "launcher/screen_flow.h"
#include "screens/look.h"
#include "test_support.h"

namespace {

// Builds the system fonts path from the Windows directory; 260 is MAX_PATH. Every real font copied
// into a fixture comes from this folder.
std::wstring system_fonts() {
    wchar_t dir[260];
    GetWindowsDirectoryW(dir, 260);
    return std::wstring(dir) + L"\\Fonts";
}

// The file a font was read from, by the name the loader gives it ("file.ttf, 20px").
std::string source_of(ImFont* font) {
    // Cuts the name at its first comma, so "tahoma.ttf, 20px" gives "tahoma.ttf". A name with no
    // comma comes back whole, because find returns npos and substr then keeps everything.
    const std::string name = font->GetDebugName();
    return name.substr(0, name.find(','));
}

// Asking for the RGBA texture data builds the atlas if it is not built yet. A loader that left an
// unbuildable atlas therefore shows up here as a null pixel pointer or an unbuilt flag.
bool atlas_built() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return pixels && ImGui::GetIO().Fonts->IsBuilt();
}

// What a fonts folder holds: a file copied from the system's Tahoma, or made up.
enum class Kind { Tahoma, TahomaBold, Empty, Garbage, Truncated, Folder };

struct FontFixture {
    const wchar_t* name;
    Kind kind;
};

// Creates one fixture entry under dir. ASSERT_TRUE here returns from this helper only, as gtest
// assertions do inside a void function.
void make_font(const std::wstring& dir, const FontFixture& f) {
    const std::wstring path = dir + L"\\" + f.name;
    switch (f.kind) {
        case Kind::Tahoma: ASSERT_TRUE(ts::copy_file(system_fonts() + L"\\tahoma.ttf", path)); break;
        case Kind::TahomaBold: ASSERT_TRUE(ts::copy_file(system_fonts() + L"\\tahomabd.ttf", path)); break;
        case Kind::Empty: ts::write_file(path, ""); break;
        // Writes 4096 identical bytes, so the file is not empty but still is not a font, and the
        // loader must reject it on content rather than on size.
        case Kind::Garbage: ts::write_file(path, std::string(4096, '\x5A')); break;
        case Kind::Truncated: {
            // A real header whose table directory points past the end of the file.
            ts::write_file(path, ts::read_file(system_fonts() + L"\\tahoma.ttf").substr(0, 600));
            break;
        }
        // Makes a directory under a candidate's file name, so the loader has to tell a directory
        // from a readable file.
        case Kind::Folder: ts::make_dirs(path); break;
    }
}

struct FontCase {
    const char* what;
    std::vector<FontFixture> files;
    const char* body;    // expected source of body/small/subtitle/button; nullptr: built-in
    const char* banner;  // expected source of banner
};

// Each parameter gets its own fresh folder, made when the fixture is constructed. TearDown removes
// it even when an assertion ends the test early.
struct FontsTest : testing::TestWithParam<FontCase> {
    std::wstring dir = ts::make_temp_dir(L"fonts");
    void TearDown() override { ts::remove_tree(dir); }
};

TEST_P(FontsTest, PicksTheFirstUsableCandidate) {
    const FontCase& c = GetParam();
    for (const FontFixture& f : c.files) make_font(dir, f);
    // Passes the fixture folder as the fonts folder, so the only candidates are the files this
    // test just made.
    ui::Headless h(960, 720, 1.0f, dir.c_str());
    ASSERT_TRUE(atlas_built());
    ImFont* const roles[4] = {g::fonts.body, g::fonts.small, g::fonts.subtitle, g::fonts.button};
    for (ImFont* font : roles) ASSERT_NE(font, nullptr);
    ASSERT_NE(g::fonts.banner, nullptr);
    // With no usable body file, every role including the banner shares one built-in font at
    // ImGui's default 13 px. That is why the roles are compared with the banner pointer instead of
    // with a file name.
    if (!c.body) {
        for (ImFont* font : roles) EXPECT_EQ(font, g::fonts.banner);
        EXPECT_FLOAT_EQ(g::fonts.body->FontSize, 13.0f);
        return;
    }
    for (ImFont* font : roles) EXPECT_EQ(source_of(font), c.body);
    EXPECT_EQ(source_of(g::fonts.banner), c.banner);
    // Pixel sizes at scale 1 for body, small, subtitle, button and banner, in that order.
    // SystemFolderAt144Dpi expects the same table multiplied by 1.5.
    const float sizes[5] = {20, 15, 40, 26, 104};
    ImFont* const all[5] = {g::fonts.body, g::fonts.small, g::fonts.subtitle, g::fonts.button, g::fonts.banner};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(all[i]->FontSize, sizes[i]);
    // Text actually renders with the chosen font: the atlas holds its glyphs.
    EXPECT_NE(g::fonts.body->FindGlyphNoFallback('A'), nullptr);
}

// The cases fix the search order: segoeuib.ttf before arialbd.ttf before tahoma.ttf for the body
// roles, while the banner looks for timesbd.ttf and otherwise reuses the body's file. A candidate
// that is empty, garbage, truncated or a folder is passed over. timesbd.ttf on its own does not
// rescue the body roles, which then fall back to the built-in font. Each case's `what` becomes the
// test name.
INSTANTIATE_TEST_SUITE_P(
    Candidates, FontsTest,
    testing::Values(
        FontCase{"AllPresent",
                 {{L"segoeuib.ttf", Kind::TahomaBold}, {L"arialbd.ttf", Kind::Tahoma},
                  {L"tahomabd.ttf", Kind::TahomaBold}, {L"timesbd.ttf", Kind::Tahoma}},
                 "segoeuib.ttf", "timesbd.ttf"},
        FontCase{"SecondCandidate",
                 {{L"arialbd.ttf", Kind::Tahoma}, {L"tahoma.ttf", Kind::Tahoma}, {L"timesbd.ttf", Kind::Tahoma}},
                 "arialbd.ttf", "timesbd.ttf"},
        FontCase{"NoBannerFile", {{L"tahoma.ttf", Kind::Tahoma}}, "tahoma.ttf", "tahoma.ttf"},
        FontCase{"FolderNamedLikeCandidate",
                 {{L"segoeuib.ttf", Kind::Folder}, {L"timesbd.ttf", Kind::Folder}, {L"tahomabd.ttf", Kind::TahomaBold}},
                 "tahomabd.ttf", "tahomabd.ttf"},
        FontCase{"EmptyCandidate", {{L"segoeuib.ttf", Kind::Empty}, {L"arialbd.ttf", Kind::Tahoma}}, "arialbd.ttf", "arialbd.ttf"},
        FontCase{"GarbageCandidate", {{L"segoeuib.ttf", Kind::Garbage}, {L"tahoma.ttf", Kind::Tahoma}}, "tahoma.ttf", "tahoma.ttf"},
        FontCase{"TruncatedCandidate", {{L"segoeuib.ttf", Kind::Truncated}, {L"tahoma.ttf", Kind::Tahoma}}, "tahoma.ttf", "tahoma.ttf"},
        FontCase{"CorruptBannerFile", {{L"arialbd.ttf", Kind::Tahoma}, {L"timesbd.ttf", Kind::Garbage}}, "arialbd.ttf", "arialbd.ttf"},
        FontCase{"NothingUsable", {{L"segoeuib.ttf", Kind::Garbage}, {L"timesbd.ttf", Kind::Tahoma}}, nullptr, nullptr},
        FontCase{"EmptyFolder", {}, nullptr, nullptr}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.what); });

// Opening the file with share mode 0 makes every other open of it fail with a sharing violation
// until CloseHandle. The loader therefore meets a candidate that exists but cannot be read.
TEST(Fonts, LockedCandidateIsSkipped) {
    const std::wstring dir = ts::make_temp_dir(L"fonts-locked");
    make_font(dir, {L"segoeuib.ttf", Kind::TahomaBold});
    make_font(dir, {L"tahoma.ttf", Kind::Tahoma});
    const std::wstring locked = dir + L"\\segoeuib.ttf";
    HANDLE file = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        // Scoped so the harness is destroyed before the handle is closed and the folder removed,
        // because a file still open cannot be deleted.
        ui::Headless h(960, 720, 1.0f, dir.c_str());
        EXPECT_TRUE(atlas_built());
        EXPECT_EQ(source_of(g::fonts.body), "tahoma.ttf");
    }
    CloseHandle(file);
    ts::remove_tree(dir);
}

TEST(Fonts, SystemFolderAt144Dpi) {
    // No folder is given, so the launcher reads the system fonts folder; scale 1.5 is 144 DPI
    // against the 96 DPI baseline. tahomabd.ttf winning over tahoma.ttf here shows it comes first
    // in the search.
    ui::Headless h(1440, 1080, 1.5f);
    // The test prefix's Windows fonts folder holds Tahoma Bold and Tahoma, no Segoe UI or Arial.
    EXPECT_EQ(source_of(g::fonts.body), "tahomabd.ttf");
    EXPECT_FLOAT_EQ(g::fonts.body->FontSize, 30.0f);
    EXPECT_FLOAT_EQ(g::fonts.small->FontSize, 22.0f);  // the atlas rounds sizes down to whole pixels
    EXPECT_FLOAT_EQ(g::fonts.banner->FontSize, 156.0f);
    EXPECT_FLOAT_EQ(g::fonts.subtitle->FontSize, 60.0f);
    EXPECT_FLOAT_EQ(g::fonts.button->FontSize, 39.0f);
}

TEST(Fonts, FallbackScalesWithDpi) {
    const std::wstring dir = ts::make_temp_dir(L"fonts-none");
    {
        ui::Headless h(1440, 1080, 1.5f, dir.c_str());
        EXPECT_FLOAT_EQ(g::fonts.banner->FontSize, 19.0f);  // 13 x 1.5, rounded down by the atlas
        // Body and button being the same object shows that every role shares the one fallback
        // font.
        EXPECT_EQ(g::fonts.body, g::fonts.button);
    }
    ts::remove_tree(dir);
}

// The palette the screens hand to the widgets.
TEST(Style, PaletteHasTheDescribedColours) {
    // `product` binds by reference to the launcher's own colour objects, so the check reads their
    // live values.
    const struct {
        const char* name;
        const ImVec4& product;
        ImVec4 expected;
    } cases[] = {
        {"text", col_text, pal::text},       {"muted", col_muted, pal::muted},
        {"accent", col_accent, pal::accent}, {"outline", col_outline, pal::outline},
        {"error", col_error, pal::error},    {"warning", col_warning, pal::warning},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.product.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(c.product.y, c.expected.y) << c.name;
        EXPECT_FLOAT_EQ(c.product.z, c.expected.z) << c.name;
        EXPECT_FLOAT_EQ(c.product.w, c.expected.w) << c.name;
    }
}

// What a screen sees while it draws, taken from inside the main loop's own bracket: the
// library calls a window's size callback from within ImGui::Begin, that is from within the
// screen's begin_screen.
struct StyleSeen {
    bool called = false;
    // A full copy of every style colour, taken mid-frame, so all of them can be compared after the
    // frame ends.
    ImVec4 colours[ImGuiCol_COUNT];
    float border = 0, rounding = 0;
    ImVec2 padding;
    // Depths of the context's colour and style-var push stacks at the moment the screen's window
    // begins.
    int colour_stack = 0, var_stack = 0;
    ImFont* font = nullptr;
};

// Runs as the window's size callback; UserData carries the StyleSeen that was passed to
// SetNextWindowSizeConstraints.
void record_style(ImGuiSizeCallbackData* data) {
    StyleSeen& seen = *static_cast<StyleSeen*>(data->UserData);
    const ImGuiStyle& style = ImGui::GetStyle();
    seen.called = true;
    for (int i = 0; i < ImGuiCol_COUNT; ++i) seen.colours[i] = style.Colors[i];
    seen.border = style.FrameBorderSize;
    seen.rounding = style.FrameRounding;
    seen.padding = style.FramePadding;
    seen.colour_stack = GImGui->ColorStack.Size;
    seen.var_stack = GImGui->StyleVarStack.Size;
    seen.font = ImGui::GetFont();
}

TEST(Style, PushedAroundEveryScreenAndBalanced) {
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        ui::Headless h(960, 720, scale);
        ImGui::GetIO().FontDefault = g::fonts.small;  // so that a missing body font shows
        StyleSeen seen;
        h.frame([&] {
            // The constraints apply to the next window begun, which is the screen's own, so the
            // callback fires with the screen's pushes in effect.
            ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX), record_style, &seen);
            draw_screen_in_style(Restart);
        });
        ASSERT_TRUE(seen.called);
        EXPECT_EQ(seen.font, g::fonts.body);
        // Nine colours and three style vars are pushed while the screen draws.
        EXPECT_EQ(seen.colour_stack, 9);
        EXPECT_EQ(seen.var_stack, 3);
        // The border stays at 1 px at every scale, while rounding and padding scale: 3, 14 and 9
        // at scale 1 become 4.5, 21 and 13.5 at 1.5.
        EXPECT_FLOAT_EQ(seen.border, 1.0f);
        EXPECT_FLOAT_EQ(seen.rounding, 3.0f * scale);
        EXPECT_FLOAT_EQ(seen.padding.x, 14.0f * scale);
        EXPECT_FLOAT_EQ(seen.padding.y, 9.0f * scale);
        // Every entry of pal::frame_style must be in effect. The colours are compared after
        // conversion through ui::u32, not as raw floats.
        for (const pal::StyleColour& e : pal::frame_style)
            EXPECT_EQ(ui::u32(seen.colours[e.id]), ui::u32(e.value)) << ImGui::GetStyleColorName(e.id);
        // Between frames the stacks are empty and the base style is the scaled dark default.
        EXPECT_EQ(GImGui->ColorStack.Size, 0);
        EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
        // A freshly built dark style is the reference: the live colours must equal its colours,
        // and the live sizes must equal its sizes times the scale.
        ImGuiStyle dark;
        ImGui::StyleColorsDark(&dark);
        EXPECT_EQ(ui::u32(ImGui::GetStyle().Colors[ImGuiCol_Button]), ui::u32(dark.Colors[ImGuiCol_Button]));
        EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, dark.ItemSpacing.x * scale);
    }
}

// Widget tests draw outside any screen through the harness's own bracket; it must match the
// main loop's, or those tests would see another style.
TEST(Style, HarnessBracketForWidgetsMatchesTheMainLoops) {
    ui::Headless h(960, 720, 1.0f);
    StyleSeen real, harness;
    h.frame([&] {
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX), record_style, &real);
        draw_screen_in_style(Restart);
    });
    // ui::styled wraps the restart screen in the harness's bracket. Both frames run in one
    // context, so the font pointers can be compared directly.
    h.frame(ui::styled([&] {
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, FLT_MAX), record_style, &harness);
        draw_restart_screen();
    }));
    ASSERT_TRUE(real.called && harness.called);
    EXPECT_EQ(harness.font, real.font);
    EXPECT_EQ(harness.colour_stack, real.colour_stack);
    EXPECT_EQ(harness.var_stack, real.var_stack);
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
        EXPECT_EQ(ui::u32(harness.colours[i]), ui::u32(real.colours[i])) << ImGui::GetStyleColorName(i);
}

}  // namespace
