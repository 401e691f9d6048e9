/*
 * Tests for settings.ini: a save followed by a load, the load rules, and the save path. The save
 * path goes through seam::save_calls (write, flush, replace), which tests swap out to refuse or
 * record calls. The fixtures point the data and log folders into a temporary folder and reset
 * g::settings. SettingsWrite installs recording calls and restores real_calls in TearDown, so
 * later tests get the real Win32 calls again. After every save the tests check that no temporary
 * "settings.ini.*" file is left behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/seams.h"
#include "launcher/settings.h"
#include "test_support.h"

namespace {

// The fields are in SaveCalls order (write, flush, replace); the tests restore this value after
// each swap.
const SaveCalls real_calls = {WriteFile, FlushFileBuffers, MoveFileExW};

// Fails the way a full disk would, so the save never gets as far as a temporary file that could
// replace settings.ini.
BOOL WINAPI refuse_write(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

struct SettingsTest : testing::Test {
    std::wstring dir;
    void SetUp() override {
        dir = ts::make_temp_dir(L"settings");
        g::folders.data_dir = dir;
        g::folders.logs_dir = dir;
        g::folders.settings_path = dir + L"\\settings.ini";
        g::settings = LauncherSettings{};
    }
    void TearDown() override {
        // The log is closed before the folder is removed, since an open handle would keep
        // launcher.log in place.
        if (g::launcher_log_file) fclose(g::launcher_log_file);
        g::launcher_log_file = nullptr;
        ts::remove_tree(dir);
    }
    LauncherSettings load(const std::string& bytes) {
        ts::write_file(g::folders.settings_path, bytes);
        // Defaults are restored before loading, so a key missing from the file shows up as its
        // default value.
        g::settings = LauncherSettings{};
        load_settings();
        return g::settings;
    }
    std::string log() { return ts::read_file(dir + L"\\launcher.log"); }
    // Names of the files beside settings.ini named "settings.ini.<something>", one per line.
    std::string temps_left() {
        std::string names;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((g::folders.settings_path + L".*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = to_utf8(found.cFileName);
            // The pattern also matches settings.ini itself, so only names with the dot and a
            // suffix are kept.
            if (name.rfind("settings.ini.", 0) == 0) names += name + "\n";
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }
};

TEST_F(SettingsTest, SaveThenLoadRoundTrips) {
    // Non-ASCII letters and an '=' inside the value check that paths survive as UTF-8 and that the
    // value is split only at the first '='.
    g::settings.iso = L"C:\\Spiele\\M\u00edas \u03a9\\disc=1.iso";
    g::settings.picture = -12;
    g::settings.saves = L"D:\\\u0421\u0435\u0439\u0432\u044b";
    g::settings.fullscreen = true;
    save_settings();
    // The keys are written in the fixed order iso, picture, saves, fullscreen, each line ending in
    // LF, with text stored as UTF-8.
    EXPECT_EQ(ts::read_file(g::folders.settings_path),
              "iso=C:\\Spiele\\M\xC3\xAD" "as \xCE\xA9\\disc=1.iso\npicture=-12\n"
              "saves=D:\\\xD0\xA1\xD0\xB5\xD0\xB9\xD0\xB2\xD1\x8B\nfullscreen=1\n");
    const LauncherSettings saved = g::settings;
    g::settings = LauncherSettings{};
    load_settings();
    EXPECT_EQ(g::settings.iso, saved.iso);
    EXPECT_EQ(g::settings.picture, -12);
    EXPECT_EQ(g::settings.saves, saved.saves);
    EXPECT_TRUE(g::settings.fullscreen);
    EXPECT_EQ(temps_left(), "");
}

TEST_F(SettingsTest, LoadRules) {
    struct Case {
        const char* name;
        const char* file;
        const wchar_t* iso;
        int picture;
        bool fullscreen;
    };
    // From these cases: picture is clamped to [-50, 50]; a leading '+' or space is accepted and
    // text after the digits is ignored; fullscreen is on only for the exact value "1"; the key is
    // the exact, case-sensitive text before the first '='.
    const Case cases[] = {
        {"missing keys take defaults", "", L"", 0, false},
        {"CR LF reads like LF", "iso=C:\\a.iso\r\npicture=5\r\nfullscreen=1\r\n", L"C:\\a.iso", 5, true},
        {"picture 999 clamps to 50", "picture=999\n", L"", 50, false},
        {"picture -80 clamps to -50", "picture=-80\n", L"", -50, false},
        {"picture +7", "picture=+7\n", L"", 7, false},
        {"picture with a leading space", "picture= 7\n", L"", 7, false},
        {"picture 7x", "picture=7x\n", L"", 7, false},
        {"picture x", "picture=x\n", L"", 0, false},
        {"fullscreen 01", "fullscreen=01\n", L"", 0, false},
        {"fullscreen 1 and a space", "fullscreen=1 \n", L"", 0, false},
        {"fullscreen true", "fullscreen=true\n", L"", 0, false},
        {"spaces around = make another key", "iso = C:\\a.iso\n", L"", 0, false},
        {"the later duplicate wins", "iso=C:\\a.iso\niso=C:\\b.iso\n", L"C:\\b.iso", 0, false},
        {"a byte-order mark spoils the first key only",
         "\xEF\xBB\xBFiso=C:\\a.iso\npicture=3\n", L"", 3, false},
        {"the value keeps every = after the first", "iso=C:\\x=y\\a.iso", L"C:\\x=y\\a.iso", 0, false},
        {"lines without = are skipped", "junk\n\niso=C:\\a.iso\n", L"C:\\a.iso", 0, false},
        {"keys are case-sensitive", "ISO=C:\\a.iso\n", L"", 0, false},
    };
    for (const Case& c : cases) {
        const LauncherSettings s = load(c.file);
        EXPECT_EQ(s.iso, c.iso) << c.name;
        EXPECT_EQ(s.picture, c.picture) << c.name;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.name;
    }
}

TEST_F(SettingsTest, SaveWritesExactlyFourLinesWithTheClampedValue) {
    // The unknown key "extra" is dropped and picture, clamped to 50 on load, is saved as 50.
    load("picture=999\nextra=kept?\nsaves=E:\\s\n");
    save_settings();
    EXPECT_EQ(ts::read_file(g::folders.settings_path),
              "iso=\npicture=50\nsaves=E:\\s\nfullscreen=0\n");
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFileWholeAndLogs) {
    const std::string old_file = "iso=C:\\games\\disc.iso\npicture=4\nsaves=\nfullscreen=0\n";
    ts::write_file(g::folders.settings_path, old_file);
    open_launcher_log();
    g::settings.iso = L"C:\\other.iso";

    // Another program holds the file open without sharing: it cannot be replaced.
    HANDLE lock = CreateFileW(g::folders.settings_path.c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    save_settings();
    CloseHandle(lock);
    EXPECT_EQ(ts::read_file(g::folders.settings_path), old_file);
    EXPECT_EQ(temps_left(), "");

    // A full disk: the temporary file cannot be written at all.
    seam::save_calls.write = refuse_write;
    // The real calls are restored right after, so a failing assertion cannot leave later saves
    // refusing to write.
    save_settings();
    seam::save_calls = real_calls;
    EXPECT_EQ(ts::read_file(g::folders.settings_path), old_file);
    EXPECT_EQ(temps_left(), "");

    const std::string text = log();
    size_t count = 0;
    // Counts every occurrence of the line: one per failed save, so two, with nothing logged twice.
    for (size_t at = 0; (at = text.find("cannot write settings.ini\n", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 2u) << text;

    // g::settings still holds C:\other.iso, since a failed save leaves the values in memory
    // untouched.
    save_settings();  // once nothing is in the way, the values kept in memory land
    EXPECT_EQ(ts::read_file(g::folders.settings_path),
              "iso=C:\\other.iso\npicture=0\nsaves=\nfullscreen=0\n");
}

TEST_F(SettingsTest, MissingDataFolderLogsAndCreatesNothing) {
    g::folders.settings_path = dir + L"\\gone\\settings.ini";
    open_launcher_log();
    g::settings.picture = 9;
    // The save must not create the missing folder; it only logs.
    save_settings();
    EXPECT_NE(log().find("cannot write settings.ini\n"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW((dir + L"\\gone").c_str()), INVALID_FILE_ATTRIBUTES);
    // Once the folder is there, the next save writes what the failed one could not.
    CreateDirectoryW((dir + L"\\gone").c_str(), nullptr);
    save_settings();
    EXPECT_EQ(ts::read_file(g::folders.settings_path), "iso=\npicture=9\nsaves=\nfullscreen=0\n");
}

// What the replaceable calls of a save saw, in order.
struct SaveCall {
    std::string what;
    HANDLE file;
    std::wstring from, to;
    DWORD flags;
};
// Global because the recording functions must have plain WINAPI signatures and cannot capture
// state.
std::vector<SaveCall> save_log;
std::vector<DWORD> replace_refusals;  // errors for the next replaces, then the real call

BOOL WINAPI record_write(HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED o) {
    save_log.push_back({"write", file, {}, {}, 0});
    // The real call runs after recording, so the save still reaches the disk.
    return WriteFile(file, data, size, done, o);
}
BOOL WINAPI record_flush(HANDLE file) {
    save_log.push_back({"flush", file, {}, {}, 0});
    return FlushFileBuffers(file);
}
BOOL WINAPI record_replace(LPCWSTR from, LPCWSTR to, DWORD flags) {
    // What stands in the temporary file when it is moved: the whole new text.
    save_log.push_back({"replace " + ts::read_file(from), nullptr, from, to, flags});
    if (!replace_refusals.empty()) {
        // The error at the front is used up first, so {shared, shared} fails twice and then lets
        // the real move run.
        SetLastError(replace_refusals.front());
        replace_refusals.erase(replace_refusals.begin());
        return FALSE;
    }
    return MoveFileExW(from, to, flags);
}

struct SettingsWrite : SettingsTest {
    void SetUp() override {
        SettingsTest::SetUp();
        save_log.clear();
        replace_refusals.clear();
        seam::save_calls = {record_write, record_flush, record_replace};
        open_launcher_log();
    }
    void TearDown() override {
        seam::save_calls = real_calls;
        SettingsTest::TearDown();
    }
};

TEST_F(SettingsWrite, WritesFlushesToTheDiskThenReplacesInOneStep) {
    g::settings.picture = 7;
    save_settings();
    const std::string text = "iso=\npicture=7\nsaves=\nfullscreen=0\n";
    // Exactly three calls means the whole text went out in a single write.
    ASSERT_EQ(save_log.size(), 3u);
    EXPECT_EQ(save_log[0].what, "write");
    EXPECT_EQ(save_log[1].what, "flush");
    EXPECT_EQ(save_log[1].file, save_log[0].file);  // the file just written, not another one
    EXPECT_EQ(save_log[2].what, "replace " + text);
    EXPECT_EQ(save_log[2].to, g::folders.settings_path);
    EXPECT_EQ(save_log[2].flags, static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ts::read_file(g::folders.settings_path), text);
    EXPECT_EQ(temps_left(), "");

    // The temporary file lies beside settings.ini and carries this process's id; the next save
    // uses another name.
    const std::wstring first = save_log[2].from;
    // The prefix is settings.ini, a dot, this process's id and a dash; the part after the dash
    // changes from one save to the next.
    const std::wstring own = g::folders.settings_path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
    EXPECT_EQ(first.substr(0, own.size()), own) << to_utf8(first);
    save_log.clear();
    save_settings();
    ASSERT_EQ(save_log.size(), 3u);
    EXPECT_NE(save_log[2].from, first);
    EXPECT_EQ(save_log[2].from.substr(0, own.size()), own);
}

TEST_F(SettingsWrite, RefusedReplacesAreTriedAgainForAShortWhile) {
    struct Case {
        const char* name;
        std::vector<DWORD> refusals;
        bool saved;
        size_t replaces;
    };
    // Only sharing violations and access denied are retried, up to seam::replace_attempts times;
    // 20 refusals outlast every attempt, and ERROR_DISK_FULL stops after the first.
    const DWORD denied = ERROR_ACCESS_DENIED, shared = ERROR_SHARING_VIOLATION;
    const Case cases[] = {
        {"a sharing violation twice, then allowed", {shared, shared}, true, 3},
        {"access denied twice, then allowed", {denied, denied}, true, 3},
        {"denied, then a sharing violation, then allowed", {denied, shared}, true, 3},
        {"refused every time", std::vector<DWORD>(20, shared), false, size_t(seam::replace_attempts)},
        {"another error is not tried again", {ERROR_DISK_FULL}, false, 1},
    };
    int picture = 0;
    for (const Case& c : cases) {
        const std::string old_file = ts::read_file(g::folders.settings_path);
        // Each case saves a new picture value, so a file left unchanged by a failed save can be
        // told apart from a successful one.
        g::settings.picture = ++picture;
        save_log.clear();
        replace_refusals = c.refusals;
        // Only log text added by this case is searched.
        const size_t log_before = log().size();
        save_settings();
        size_t replaces = 0;
        for (const SaveCall& call : save_log) replaces += call.what.rfind("replace ", 0) == 0;
        EXPECT_EQ(replaces, c.replaces) << c.name;
        const std::string expected =
            c.saved ? "iso=\npicture=" + std::to_string(picture) + "\nsaves=\nfullscreen=0\n" : old_file;
        EXPECT_EQ(ts::read_file(g::folders.settings_path), expected) << c.name;
        EXPECT_EQ(log().substr(log_before).find("cannot write settings.ini\n") != std::string::npos,
                  !c.saved)
            << c.name;
        EXPECT_EQ(temps_left(), "") << c.name;
    }
}

TEST_F(SettingsWrite, LeftoversOfAKilledLauncherAreRemovedAndDoNotSpoilTheSave) {
    // A launcher killed in the middle of a save: a real process, ended, whose id the name carries.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION killed{}, running{};
    // Both copies are created suspended and never run; they exist only to provide one ended
    // process id and one live one.
    std::wstring command = L"\"" + ts::exe_dir() + L"\\core_tests.exe\" --gtest_list_tests";
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &killed));
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &running));
    TerminateProcess(killed.hProcess, 1);
    WaitForSingleObject(killed.hProcess, 10000);

    const std::wstring base = g::folders.settings_path + L".";
    const std::wstring dead = base + std::to_wstring(killed.dwProcessId) + L"-3.tmp";
    const std::wstring older = g::folders.settings_path + L".tmp";  // the fixed name of earlier versions
    const std::wstring mine = base + std::to_wstring(GetCurrentProcessId()) + L"-1.tmp";  // a reused id
    const std::wstring busy = base + std::to_wstring(running.dwProcessId) + L"-1.tmp";
    const std::wstring other = g::folders.settings_path + L".bak";
    // The same half-written text goes into every candidate; the test expects the save to delete
    // the files of the ended process, the old fixed name and this process's id, and to keep the
    // live process's file and the .bak file.
    for (const std::wstring& path : {dead, older, mine, busy, other}) ts::write_file(path, "iso=C:\\half");
    ts::write_file(g::folders.settings_path, "iso=C:\\old.iso\npicture=1\nsaves=\nfullscreen=0\n");

    g::settings.iso = L"C:\\new.iso";
    save_settings();
    EXPECT_EQ(ts::read_file(g::folders.settings_path), "iso=C:\\new.iso\npicture=0\nsaves=\nfullscreen=0\n");
    EXPECT_FALSE(ts::file_exists(dead));
    EXPECT_FALSE(ts::file_exists(older));
    EXPECT_FALSE(ts::file_exists(mine));
    EXPECT_TRUE(ts::file_exists(busy)) << "a running launcher's save in progress was removed";
    EXPECT_TRUE(ts::file_exists(other)) << "a file that is no temporary of a save was removed";
    EXPECT_EQ(log().find("cannot write"), std::string::npos) << log();

    // The suspended copy is ended, and all four handles are closed, so no process or handle
    // outlives the test.
    TerminateProcess(running.hProcess, 1);
    WaitForSingleObject(running.hProcess, 10000);
    for (HANDLE h : {killed.hThread, killed.hProcess, running.hThread, running.hProcess}) CloseHandle(h);
}

TEST(KeyValues, ReadTextFileConvertsUtf8AndKeepsTheMark) {
    const std::wstring dir = ts::make_temp_dir(L"kv");
    // The byte-order mark is kept as U+FEFF and the invalid byte 0xFF becomes U+FFFD; a missing
    // file gives empty text and no keys.
    ts::write_file(dir + L"\\a.txt", "\xEF\xBB\xBFk=v\xFF");
    EXPECT_EQ(read_text_file(dir + L"\\a.txt"), L"\uFEFFk=v\uFFFD");
    EXPECT_EQ(read_text_file(dir + L"\\missing.txt"), L"");
    EXPECT_TRUE(read_key_values(dir + L"\\missing.txt").empty());
    std::string big(10000, 'x');
    ts::write_file(dir + L"\\big.txt", "k=" + big);
    // A 10000-character value comes back whole.
    EXPECT_EQ(read_key_values(dir + L"\\big.txt")[L"k"].size(), big.size());
    ts::remove_tree(dir);
}

}  // namespace
