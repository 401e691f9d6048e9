/*
 * Tests the folder and path helpers: joining paths, UTF-8 conversion in both directions,
 * environment lookups, full-path resolution with its 1040-character limit, the folder layout
 * derived from the executable and the overrides, and the timestamped log names. The fixtures
 * restore what they change, namely the current directory, the temporary folders and the log clock
 * seam, so one test does not leak into another.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include "launcher/folders.h"
#include "launcher/seams.h"
#include "pipeline/build_runner.h"
#include "test_support.h"

namespace {

TEST(PathJoin, JoinsWithOneSeparator) {
    struct Case { const wchar_t* left; const wchar_t* right; const wchar_t* expected; };
    // A separator is added only when the left side lacks one, and an empty left gives the right
    // piece unchanged.
    const Case cases[] = {
        {L"", L"b", L"b"},
        {L"C:\\a", L"b", L"C:\\a\\b"},
        {L"C:\\a\\", L"b", L"C:\\a\\b"},
        {L"C:/a/", L"b", L"C:/a/b"},
        {L"C:\\a", L"\\b", L"C:\\a\\\\b"},  // the right piece is never inspected
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_join(c.left, c.right), c.expected) << "left " << to_utf8(c.left);
}

TEST(Utf, ConvertsBothWaysAndReplacesInvalidInput) {
    // Holds two 2-byte characters and one 4-byte character (a surrogate pair in UTF-16); the
    // expected bytes come next.
    const std::wstring wide = L"C:\\M\u00edas \u03a9\\\U0001F3AE.iso";
    EXPECT_EQ(to_utf8(wide), "C:\\M\xC3\xAD" "as \xCE\xA9\\\xF0\x9F\x8E\xAE.iso");
    EXPECT_EQ(to_wide(to_utf8(wide)), wide);
    EXPECT_EQ(to_utf8(L""), "");
    EXPECT_EQ(to_wide(""), L"");
    // An invalid byte becomes U+FFFD, and so does a lone surrogate, which encodes as EF BF BD.
    EXPECT_EQ(to_wide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xEF\xBF\xBD" "b");
}

TEST(GetEnv, ValuesThatDoNotFitCountAsUnset) {
    // Each later ScopedEnv in this test overrides the one before it; 4095 characters fit, and 4096
    // count as unset.
    ts::ScopedEnv fits(L"VARNIS_TEST_VALUE", std::wstring(4095, L'x').c_str());
    EXPECT_EQ(get_env(L"VARNIS_TEST_VALUE").size(), 4095u);
    ts::ScopedEnv too_long(L"VARNIS_TEST_VALUE", std::wstring(4096, L'x').c_str());
    EXPECT_EQ(get_env(L"VARNIS_TEST_VALUE"), L"");
    ts::ScopedEnv empty(L"VARNIS_TEST_VALUE", L"");
    EXPECT_EQ(get_env(L"VARNIS_TEST_VALUE"), L"");
    ts::ScopedEnv unset(L"VARNIS_TEST_VALUE", nullptr);
    EXPECT_EQ(get_env(L"VARNIS_TEST_VALUE"), L"");
}

// A path of `length` characters in full form, given with a detour the full form leaves out.
std::wstring detour_to_length(size_t length) {
    // Adds 201-character pieces (separator plus 200) while another one fits. Example for 1039:
    // five pieces bring it to 1007, then a separator and 31 'b' characters bring it to exactly
    // 1039.
    std::wstring full = L"C:";
    while (full.size() + 201 <= length) full += L"\\" + std::wstring(200, L'a');
    full += L"\\" + std::wstring(length - full.size() - 1, L'b');
    // Replacing "C:\" with "C:\x\..\" adds 5 characters that resolve away, so 1039 becomes 1044.
    return L"C:\\x\\..\\" + full.substr(3);
}

TEST(FullPath, ResolvesAgainstCurrentDirectoryUnlessTooLong) {
    // The ".." is resolved, and a trailing separator is kept.
    EXPECT_EQ(full_path(L"D:\\x\\y\\..\\kit"), L"D:\\x\\kit");
    EXPECT_EQ(full_path(L"E:\\data\\"), L"E:\\data\\");
    // The buffer holds 1040 characters with the terminating zero.
    const std::wstring fits = detour_to_length(1039);
    const std::wstring too_long = detour_to_length(1040);
    ASSERT_EQ(fits.size(), 1039u + 5u);
    ASSERT_EQ(too_long.size(), 1040u + 5u);
    // substr(8) drops the detour, which leaves the 1039-character full form.
    EXPECT_EQ(full_path(fits), L"C:\\" + fits.substr(8));
    EXPECT_EQ(full_path(fits).size(), 1039u);
    // A result that would not fit makes full_path return its input unchanged.
    EXPECT_EQ(full_path(too_long), too_long);
    const std::wstring longer = L"C:\\" + std::wstring(1100, L'a');
    EXPECT_EQ(full_path(longer), longer);
}

struct ResolveFolders : testing::Test {
    std::wstring dir;
    wchar_t old_cwd[1040] = {};
    void SetUp() override {
        dir = ts::make_temp_dir(L"folders");
        // Saved here so TearDown can restore it, because one test changes the current directory.
        GetCurrentDirectoryW(1040, old_cwd);
    }
    void TearDown() override {
        SetCurrentDirectoryW(old_cwd);
        ts::remove_tree(dir);
    }
};

TEST_F(ResolveFolders, DefaultsFollowExeAndLocalAppData) {
    // A null value unsets the variable.
    ts::ScopedEnv tools(L"VARNIS_TOOLS", nullptr);
    ts::ScopedEnv data(L"VARNIS_DATA", L"");  // empty counts as unset
    ts::ScopedEnv local(L"LOCALAPPDATA", (dir + L"\\Local").c_str());
    CreateDirectoryW((dir + L"\\Local").c_str(), nullptr);
    resolve_folders();
    // The test program's folder, found apart from the launcher: the process image's full name
    // less this program's known file name.
    wchar_t image[2048];
    // In: the buffer size; out: the characters written.
    DWORD size = 2048;
    ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), 0, image, &size));
    const std::wstring name = L"\\core_tests.exe";
    const std::wstring exe = image;
    ASSERT_GT(exe.size(), name.size());
    ASSERT_EQ(_wcsicmp(exe.substr(exe.size() - name.size()).c_str(), name.c_str()), 0) << to_utf8(exe);
    const std::wstring exe_dir = exe.substr(0, exe.size() - name.size());
    EXPECT_EQ(g::folders.exe_dir, exe_dir);
    EXPECT_EQ(g::folders.tools_dir, exe_dir + L"\\tools");
    const std::wstring data_dir = dir + L"\\Local\\VarnisRecomp";
    EXPECT_EQ(g::folders.data_dir, data_dir);
    EXPECT_EQ(g::folders.work_dir, data_dir + L"\\work");
    EXPECT_EQ(g::folders.logs_dir, data_dir + L"\\logs");
    EXPECT_EQ(g::folders.settings_path, data_dir + L"\\settings.ini");
    EXPECT_EQ(g::folders.ready_path, data_dir + L"\\work\\ready.txt");
    EXPECT_EQ(g::folders.game_module_path, data_dir + L"\\work\\build\\varnis_game.dll");
    EXPECT_EQ(g::folders.python_path, exe_dir + L"\\tools\\python\\python.exe");
    EXPECT_EQ(g::folders.build_script_path, exe_dir + L"\\tools\\project\\tools\\build_from_iso.py");
    // Data and logs folders are created; the work folder is left to the build script.
    EXPECT_NE(GetFileAttributesW(g::folders.logs_dir.c_str()), INVALID_FILE_ATTRIBUTES);
    // Only the data and logs folders are checked as created; the work folder must not exist.
    EXPECT_EQ(GetFileAttributesW(g::folders.work_dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ResolveFolders, OverridesAreMadeAbsoluteAndKeepTrailingSeparator) {
    ts::make_dirs(dir + L"\\x\\y");
    // From x\y the relative ..\kit resolves to x\kit.
    SetCurrentDirectoryW((dir + L"\\x\\y").c_str());
    ts::ScopedEnv tools(L"VARNIS_TOOLS", L"..\\kit");
    ts::ScopedEnv data(L"VARNIS_DATA", (dir + L"\\data\\").c_str());
    resolve_folders();
    EXPECT_EQ(g::folders.tools_dir, dir + L"\\x\\kit");
    // The trailing separator is kept, and the logs folder is joined without doubling it.
    EXPECT_EQ(g::folders.data_dir, dir + L"\\data\\");
    EXPECT_EQ(g::folders.logs_dir, dir + L"\\data\\logs");
    EXPECT_EQ(g::folders.python_path, dir + L"\\x\\kit\\python\\python.exe");
}

TEST_F(ResolveFolders, MissingParentCreatesNothing) {
    ts::ScopedEnv data(L"VARNIS_DATA", (dir + L"\\no\\such\\data").c_str());
    resolve_folders();
    // Not even the first missing level is created.
    EXPECT_EQ(GetFileAttributesW((dir + L"\\no").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A fixed local time for the per-run log names.
SYSTEMTIME fixed_time;
// Stands in for GetLocalTime through the log clock seam.
void fixed_clock(SYSTEMTIME* t) { *t = fixed_time; }

struct LogNames : testing::Test {
    std::wstring dir = ts::make_temp_dir(L"lognames");
    void TearDown() override {
        // Restores the real clock so later tests see the local time.
        seam::log_name_clock = GetLocalTime;
        ts::remove_tree(dir);
    }
};

TEST_F(LogNames, BuildLogIsNamedFromTheLocalTimeWhenTheBuildStarts) {
    const struct {
        SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
        const wchar_t* name;
    } cases[] = {
        {{2026, 3, 6, 7, 4, 5, 9, 999}, L"build-20260307-040509.log"},
        {{1999, 12, 5, 31, 23, 59, 58, 0}, L"build-19991231-235958.log"},
        {{2031, 1, 3, 2, 0, 0, 0, 0}, L"build-20310102-000000.log"},
    };
    g::folders = Folders{};
    g::folders.tools_dir = dir + L"\\no tools";  // the start fails at once, after naming the log
    g::folders.data_dir = dir;
    // Fills in the logs folder and the other paths from the data and tools folders.
    derive_folder_paths(g::folders);
    seam::log_name_clock = fixed_clock;
    for (const auto& c : cases) {
        fixed_time = c.time;
        const auto job = std::make_shared<BuildJob>();
        // Fails at once, but only after naming its log.
        run_build_script(job);
        EXPECT_EQ(job->log_path, dir + L"\\logs\\" + c.name);
    }
}

TEST_F(LogNames, DefaultClockIsTheLocalTime) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        const std::wstring name = timestamped_log_name(L"game");
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) continue;  // the second turned over meanwhile
        wchar_t expected[64];
        swprintf(expected, 64, L"game-%04u%02u%02u-%02u%02u%02u.log", before.wYear, before.wMonth,
                 before.wDay, before.wHour, before.wMinute, before.wSecond);
        EXPECT_EQ(name, expected);
        return;
    }
    // Reached only when all three attempts saw the second change.
    ADD_FAILURE() << "the clock turned over a second in every attempt";
}

}  // namespace
