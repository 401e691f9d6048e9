/*
 * Tests for how the launcher picks its first screen and decides whether a finished build can be
 * used. Each test gets a fresh temporary folder, points the global folder paths into it, resets
 * the global settings and game state, and writes a fake disc image. read_tools_version is checked
 * for how it trims, is_build_ready for how the ready marker's image path, its version line and the
 * module file must agree, and choose_first_screen for which screen each combination leads to.
 */
#include <gtest/gtest.h>

#include "game/game_module.h"
#include "launcher/folders.h"
#include "launcher/screen_flow.h"
#include "launcher/settings.h"
#include "pipeline/build_ready.h"
#include "test_support.h"

namespace {

// 0x10000 + 4096 = 69632 zero bytes, with the 20-character marker text written at offset 0x10000
// (65536), so the marker lies inside the file with bytes after it.
std::string disc_image_bytes() {
    std::string bytes(0x10000 + 4096, '\0');
    bytes.replace(0x10000, 20, "MICROSOFT*XBOX*MEDIA");
    return bytes;
}

struct ScreenFlow : testing::Test {
    std::wstring dir;
    std::wstring iso;
    void SetUp() override {
        dir = ts::make_temp_dir(L"flow");
        g::folders = Folders{};
        g::folders.data_dir = dir + L"\\data";
        g::folders.tools_dir = dir + L"\\tools";
        // Called before the make_dirs calls, which use logs_dir and work_dir read back from
        // g::folders.
        derive_folder_paths(g::folders);
        ts::make_dirs(g::folders.logs_dir);
        ts::make_dirs(g::folders.tools_dir);
        ts::make_dirs(g::folders.work_dir + L"\\build");
        iso = dir + L"\\Disc One.iso";
        ts::write_file(iso, disc_image_bytes());
        g::settings = LauncherSettings{};
        g::settings.iso = iso;
        // Cleared so that a message or a bound run left by an earlier test cannot satisfy
        // FirstScreen's checks.
        g::game_message.clear();
        g::game_run = nullptr;
    }
    void TearDown() override { ts::remove_tree(dir); }
    // The marker is an "iso=" line holding the image path in UTF-8, followed by the given version
    // line, which may be empty.
    void write_ready(const std::wstring& marker_iso, const std::string& version_line) {
        ts::write_file(g::folders.ready_path, "iso=" + to_utf8(marker_iso) + "\n" + version_line);
    }
    // The file only has to exist as a file for is_build_ready, so any bytes will do; FirstScreen
    // relies on them failing to load.
    void write_module() { ts::write_file(g::folders.game_module_path, "not really a DLL"); }
};

TEST_F(ScreenFlow, ToolsVersionIsTrimmed) {
    struct Case { const char* file; const wchar_t* version; };
    // Outer whitespace and quotes are stripped, and inner text such as "0.7 beta" is kept, so a
    // file holding only quotes and whitespace gives an empty version.
    const Case cases[] = {
        {"0.7\n", L"0.7"}, {"\"0.7\"", L"0.7"}, {" \t0.7 beta\r\n", L"0.7 beta"},
        {" \"\r\n\t", L""}, {"", L""},
    };
    for (const Case& c : cases) {
        ts::write_file(g::folders.tools_dir + L"\\VERSION", c.file);
        EXPECT_EQ(read_tools_version(), c.version) << c.file;
    }
    DeleteFileW((g::folders.tools_dir + L"\\VERSION").c_str());
    EXPECT_EQ(read_tools_version(), L"");
}

TEST_F(ScreenFlow, BuildIsReadyOnlyWhenMarkerVersionAndModuleAgree) {
    ts::write_file(g::folders.tools_dir + L"\\VERSION", "0.7\n");
    write_module();
    write_ready(iso, "version=0.7\n");
    EXPECT_TRUE(is_build_ready());

    std::wstring upper = iso;
    // Index size-3 is the 'i' of ".iso", so the path becomes "...Disc One.Iso" and differs only in
    // letter case.
    upper[upper.size() - 3] = L'I';
    write_ready(upper, "version=0.7\n");
    EXPECT_FALSE(is_build_ready()) << "letter case differs";
    std::wstring slashes = iso;
    for (auto& ch : slashes) if (ch == L'\\') ch = L'/';
    write_ready(slashes, "version=0.7\n");
    EXPECT_FALSE(is_build_ready()) << "separators differ";
    write_ready(iso, "version=0.8\n");
    EXPECT_FALSE(is_build_ready()) << "tools changed";
    write_ready(iso, "");
    EXPECT_FALSE(is_build_ready()) << "marker without a version";

    DeleteFileW((g::folders.tools_dir + L"\\VERSION").c_str());
    // The marker's version line is empty from the write just above, and the tools now have none,
    // so the two sides agree.
    EXPECT_TRUE(is_build_ready()) << "no version on either side";

    DeleteFileW(g::folders.game_module_path.c_str());
    EXPECT_FALSE(is_build_ready()) << "module missing";
    CreateDirectoryW(g::folders.game_module_path.c_str(), nullptr);
    // A folder with the module's name does not count as the module.
    EXPECT_FALSE(is_build_ready()) << "a folder in the module's place";
}

TEST_F(ScreenFlow, FirstScreen) {
    g::settings.iso.clear();
    choose_first_screen();
    EXPECT_EQ(g::current_screen, Iso);

    g::settings.iso = dir + L"\\missing.iso";
    ts::write_file(g::folders.settings_path, "iso=" + to_utf8(g::settings.iso) + "\n");
    choose_first_screen();
    EXPECT_EQ(g::current_screen, Iso);
    // A path to an image that does not exist is refused: the screen is Iso and the path is cleared
    // in memory only.
    EXPECT_EQ(g::settings.iso, L"") << "a refused image is forgotten in memory";
    EXPECT_NE(ts::read_file(g::folders.settings_path).find("missing.iso"), std::string::npos)
        << "but the file keeps it until the next save";

    g::settings.iso = iso;
    choose_first_screen();
    EXPECT_EQ(g::current_screen, Build) << "no ready marker";

    // No VERSION file is written in this test, so a marker with no version counts as ready.
    write_ready(iso, "");
    write_module();  // not a loadable module: binding fails, the screen is still the menu
    choose_first_screen();
    EXPECT_EQ(g::current_screen, Splash);
    EXPECT_EQ(g::game_run, nullptr);
    EXPECT_FALSE(g::game_message.empty());
}

}  // namespace
