/*
 * Tests bind_game_module against fixture modules that GameSandbox installs into a folder. Before
 * each bind, the fixture clears g::game_run and g::game_log_path and sets g::game_message to
 * "stale", so every check sees only what the binder wrote. The tests cover a good module that is
 * prepared once and logged, four kinds of refusal that each give one message and one log line, and
 * how DRAVIK_PFIFO_ASYNC is defaulted before preparation.
 */
#include <string>
#include <vector>

#include "game/game_module.h"
#include "game_sandbox.h"
#include "launcher/seams.h"

namespace {

const char* const mismatch = "The built game does not match this launcher. Rebuild it.";

struct BindGameModule : GameSandbox {
    void bind(const char* fixture, const std::wstring& folder) {
        install_module(fixture, folder);
        g::game_run = nullptr;
        g::game_message = "stale";
        g::game_log_path.clear();
        bind_game_module();
    }
};

// SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds. The
// expected log name below therefore uses year, month, day and time, and not the day of week.
SYSTEMTIME fixed_time = {2026, 3, 6, 7, 4, 5, 9, 0};
void fixed_clock(SYSTEMTIME* t) { *t = fixed_time; }

TEST_F(BindGameModule, GoodModuleIsPreparedWithTheWorkFolderAndANewGameLog) {
    // The clock seam is swapped only around the bind and then restored, so other tests get the
    // real local time.
    seam::log_name_clock = fixed_clock;
    bind("fixture_game_good", L"w\u00e9rk");
    seam::log_name_clock = GetLocalTime;
    ASSERT_NE(g::game_run, nullptr);
    EXPECT_EQ(g::game_message, "");
    EXPECT_EQ(calls("fixture_api_calls"), 1);
    EXPECT_EQ(calls("fixture_prepare_calls"), 1);
    EXPECT_EQ(calls("fixture_run_calls"), 0);

    EXPECT_EQ(g::game_log_path, g::folders.logs_dir + L"\\game-20260307-040509.log");

    const std::string prepared = record(L"fixture-prepare.txt");
    EXPECT_TRUE(has_line(prepared, "work_dir=" + to_utf8(g::folders.work_dir))) << prepared;
    EXPECT_TRUE(has_line(prepared, "log_path=" + to_utf8(g::game_log_path))) << prepared;
    EXPECT_EQ(ts::read_file(g::game_log_path), "fixture prepared\n");
    EXPECT_EQ(log_messages(),
              std::vector<std::string>{"game prepared; log " + to_utf8(g::game_log_path)});
}

TEST_F(BindGameModule, EveryRefusalBecomesTheMessageAndOneLogLine) {
    const struct {
        const char* fixture;
        const char* message;  // nullptr: the preparation message naming the game log
        // Counts compared with the fixture's recorded calls; -1 stands for a module that was never
        // loaded.
        long api_calls;       // -1: the module is not loaded at all
        long prepare_calls;
    } cases[] = {
        {"fixture_game_v2", mismatch, 1, 0},
        {"fixture_game_no_run", mismatch, 0, 0},
        {"fixture_game_prepare_fails", nullptr, 1, 1},
        {"fixture_game_missing_dep", "The game could not be loaded (error 126).", -1, -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::wstring folder = L"case" + std::to_wstring(n++);
        // The log length is taken before each case, so each refusal must add exactly one line.
        const size_t lines_before = log_messages().size();
        bind(c.fixture, folder);
        EXPECT_EQ(g::game_run, nullptr);
        const std::string expected =
            c.message ? c.message : "The game could not start. Details: " + to_utf8(g::game_log_path);
        EXPECT_EQ(g::game_message, expected);
        EXPECT_EQ(calls("fixture_api_calls"), c.api_calls);
        EXPECT_EQ(calls("fixture_prepare_calls"), c.prepare_calls);
        if (!c.message) {
            EXPECT_FALSE(g::game_log_path.empty());
            // For a failed preparation, the message names a game log that the launcher did not
            // create.
            EXPECT_FALSE(ts::file_exists(g::game_log_path)) << "the launcher made the game log";
        }
        const std::vector<std::string> lines = log_messages();
        ASSERT_EQ(lines.size(), lines_before + 1);
        EXPECT_EQ(lines.back(), "prepare failed: " + expected);
    }
}

TEST_F(BindGameModule, PfifoAsyncDefaultsToOneUnlessTheUserSetAUsableValue) {
    // The boundary cases: a value of 4095 characters is kept, and one of 4096 is replaced by "1".
    const std::wstring longest(4095, L'x');
    const std::wstring too_long(4096, L'x');
    const struct {
        const char* name;
        const wchar_t* before;  // nullptr: absent
        std::wstring after;
    } cases[] = {
        {"absent", nullptr, L"1"},
        {"empty", L"", L"1"},
        {"user's 0", L"0", L"0"},
        {"user's other text", L"yes please", L"yes please"},
        {"4095 characters", longest.c_str(), longest},
        {"4096 characters", too_long.c_str(), L"1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ts::ScopedEnv env(L"DRAVIK_PFIFO_ASYNC", c.before);
        bind("fixture_game_good", L"pfifo" + std::to_wstring(n++));
        ASSERT_NE(g::game_run, nullptr) << g::game_message;
        // With a large enough buffer, GetEnvironmentVariableW returns the length without the
        // terminator, which resizes the string to the value.
        std::wstring now(8192, L'\0');
        now.resize(GetEnvironmentVariableW(L"DRAVIK_PFIFO_ASYNC", &now[0], 8192));
        EXPECT_EQ(now, c.after);
        // The module itself saw the value while it was being prepared.
        EXPECT_TRUE(has_line(record(L"fixture-prepare.txt"), "DRAVIK_PFIFO_ASYNC=" + to_utf8(c.after)));
    }
}

}  // namespace
