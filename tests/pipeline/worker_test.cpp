/*
 * Feeds small scenario scripts to the build worker and checks how it turns their output and exit
 * code into the job's done, failed, errors, stage, progress and detail fields and into launcher
 * log lines. Most tests call run_build, which hands back the job, and read its fields under
 * job->mutex. Tests that must watch a build while it runs use write_scenario, start_build and
 * g::current_build, and poll for files the script writes. One test swaps seam::read_build_pipe to
 * change how pipe reads behave, and puts it back after each run.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "build_env.h"
#include "launcher/folders.h"
#include "pipeline/build_output.h"
#include "launcher/settings.h"
#include "test_support.h"
#include "pipeline/seams.h"

namespace {

using Lines = std::vector<std::string>;

// A DONE line on stdout or stderr marks the build done whatever the exit code. An ERROR line
// collects its text and marks the build failed. A build that ends without a complete DONE line
// fails with a generic message. The exit code is printed as an unsigned decimal, so 0xC0000005
// appears as 3221225477. A DONE written with rawout and no line feed is not a complete line and
// does not count.
TEST_F(BuildTest, OutcomeFollowsTheProtocolAndTheExitCode) {
    struct Case {
        const char* name;
        const char* scenario;
        bool done, failed;
        Lines errors;
        const char* log_line;
    };
    const Case cases[] = {
        {"done with a non-zero exit", "out DONE\\s\nexit 2\n", true, false, {},
         "build finished: exit 2, done"},
        {"error then done", "out ERROR boom\nout DONE all the same\n", true, true, {"boom"},
         "build finished: exit 0, done"},
        {"error and a non-zero exit", "out ERROR boom\nout \\s\\s at line 3\nexit 1\n", false, true,
         {"boom", " at line 3"}, "build finished: exit 1, failed"},
        {"exit 0 without done", "out STAGE fix\nexit 0\n", false, true,
         {"The build stopped unexpectedly (exit 0)."}, "build finished: exit 0, failed"},
        {"exit code with the high bit set", "exit 0xC0000005\n", false, true,
         {"The build stopped unexpectedly (exit 3221225477).",
          "0xC0000005: a build tool crashed (access violation)."},
         "build finished: exit 3221225477, failed"},
        {"done without a final line feed", "out STAGE fix\nrawout DONE\\s\n", false, true,
         {"The build stopped unexpectedly (exit 0)."}, "build finished: exit 0, failed"},
        {"done on stderr", "err DONE\\s\n", true, false, {}, "build finished: exit 0, done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto job = run_build(c.scenario);
        std::lock_guard<std::mutex> lock(job->mutex);
        EXPECT_EQ(job->done, c.done);
        EXPECT_EQ(job->failed, c.failed);
        EXPECT_EQ(job->errors, c.errors);
        const std::string log = launcher_log_text();
        // The log is shared by all cases, so rfind takes the last "build finished: " entry. The
        // substring runs to the end, which keeps its trailing line feed for the comparison.
        const std::string last = log.substr(log.rfind("build finished: "));
        EXPECT_EQ(last, std::string(c.log_line) + "\n");
    }
}

// A crashed or unloadable build tool is named in plain words below the exit code; any other
// code, and a build that said why it failed, gets no such line.
TEST_F(BuildTest, WellKnownCrashCodesAreExplained) {
    struct Case {
        const char* scenario;
        Lines errors;
    };
    // Each of the five listed codes adds a plain-words line after the generic one, while
    // 0xC0000001 and a plain 3 get the generic line only. An ERROR line from the script replaces
    // both lines, even when the exit code is a crash code. The crash command ends the script with
    // 0xC0000005, so it yields the same two lines as exit 0xC0000005.
    const Case cases[] = {
        {"exit 0xC00000FD\n",
         {"The build stopped unexpectedly (exit 3221225725).",
          "0xC00000FD: a build tool crashed (stack overflow)."}},
        {"exit 0xC0000409\n",
         {"The build stopped unexpectedly (exit 3221226505).",
          "0xC0000409: a build tool stopped itself after detecting corrupted memory."}},
        {"exit 0xC0000135\n",
         {"The build stopped unexpectedly (exit 3221225781).",
          "0xC0000135: a DLL the build tools need is missing."}},
        {"exit 0xC000007B\n",
         {"The build stopped unexpectedly (exit 3221225595).",
          "0xC000007B: a DLL of the wrong kind (32- or 64-bit) was found for the build tools."}},
        {"exit 0xC0000142\n",
         {"The build stopped unexpectedly (exit 3221225794).",
          "0xC0000142: a DLL the build tools need failed to start."}},
        {"exit 0xC0000001\n", {"The build stopped unexpectedly (exit 3221225473)."}},
        {"exit 3\n", {"The build stopped unexpectedly (exit 3)."}},
        {"out ERROR no disc\nexit 0xC0000005\n", {"no disc"}},
        {"out STAGE fix\ncrash\n",
         {"The build stopped unexpectedly (exit 3221225477).",
          "0xC0000005: a build tool crashed (access violation)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto job = run_build(c.scenario);
        std::lock_guard<std::mutex> lock(job->mutex);
        EXPECT_EQ(job->errors, c.errors);
    }
}

// DONE counts only when the work folder holds a ready marker that names the same disc image and
// the same tools version, and the game module exists. Each case first restores a complete ready
// build, then arrange removes or rewrites one piece of it. The image path is compared as text, so
// the same path with slashes is refused. In the last case the script writes the marker and the
// module itself before DONE, so the check looks at the folder after the script has run.
TEST_F(BuildTest, SuccessCountsOnlyWhenTheNextStartWouldFindTheBuildReady) {
    struct Case {
        const char* name;
        void (*arrange)(const BuildTest&);
        const char* scenario;
        const char* message;  // empty: the build is done
    };
    const Case cases[] = {
        {"no ready marker", [](const BuildTest&) { DeleteFileW(g::folders.ready_path.c_str()); },
         "out DONE\\s\n",
         "The build reported success but left no ready marker (ready.txt) in the work folder."},
        {"marker with the disc image in another form",
         [](const BuildTest&) {
             std::string iso = to_utf8(g::settings.iso);
             std::replace(iso.begin(), iso.end(), '\\', '/');
             ts::write_file(g::folders.ready_path, "iso=" + iso + "\nversion=0.9-test\n");
         },
         "out DONE\\s\n", "The build reported success but its ready marker is for another disc image."},
        {"marker for another tools version",
         [](const BuildTest&) {
             ts::write_file(g::folders.ready_path, "iso=" + to_utf8(g::settings.iso) + "\nversion=0.8\n");
         },
         "out DONE\\s\n",
         "The build reported success but its ready marker is for another version of the tools."},
        {"no game module", [](const BuildTest&) { DeleteFileW(g::folders.game_module_path.c_str()); },
         "out DONE\\s\nout DONE again\n",
         "The build reported success but the game module (build\\varnis_game.dll) is missing."},
        {"marker and module written by the script",
         [](const BuildTest&) {
             DeleteFileW(g::folders.ready_path.c_str());
             DeleteFileW(g::folders.game_module_path.c_str());
         },
         "ready\nfile build\\varnis_game.dll module\nout DONE\\s\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leave_ready_build();
        c.arrange(*this);
        // The launcher log grows across cases, so only the text after this offset is examined.
        const size_t log_before = launcher_log_text().size();
        const auto job = run_build(c.scenario);
        const std::string log = launcher_log_text().substr(log_before);
        std::lock_guard<std::mutex> lock(job->mutex);
        const bool ready = c.message[0] == '\0';
        EXPECT_EQ(job->done, ready);
        EXPECT_EQ(job->failed, !ready);
        EXPECT_EQ(job->errors, ready ? Lines{} : Lines{c.message});
        // There is one "build started" entry per run, even when the script prints DONE twice.
        EXPECT_EQ(count_of(log, "build started: "), 1u);
        if (ready) {
            EXPECT_NE(log.find("build finished: exit 0, done\n"), std::string::npos) << log;
        } else {
            // A refusal is logged with a "build: " prefix, ahead of the finished line that says
            // failed.
            EXPECT_TRUE(in_order(log, {std::string("build: ") + c.message, "build finished: exit 0, failed"}))
                << log;
        }
    }
}

// Every other read succeeds with 0 bytes, as reads do on Windows after a writer's empty write.
std::atomic<int> reads{0};
// Even-numbered calls (0, 2, 4, ...) report success with zero bytes and never touch the pipe; the
// other calls go to ReadFile. This puts an empty read before every real one. The counter is never
// reset, so it keeps counting across runs.
BOOL WINAPI read_with_empty_reads(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED o) {
    if (reads++ % 2 == 0) {
        *got = 0;
        return TRUE;
    }
    return ReadFile(pipe, buffer, size, got, o);
}

// Only the pipe closing may end the output; an empty write or a zero-byte read must be passed
// over. DONE is also split into "DO" and "NE " around an empty write, so the pieces must be joined
// into one line. The build log then holds just the three whole lines.
TEST_F(BuildTest, ZeroLengthWriteDoesNotEndTheOutput) {
    const std::string scenario =
        "out STAGE fix Apply fixes\n"
        "emptyout\n"
        "sleep 200\n"
        "out PROGRESS 50 after the empty write\n"
        "emptyout\n"
        "rawout DO\n"
        "emptyout\n"
        "out NE\\s\n";
    struct Case {
        const char* name;
        BOOL(WINAPI* read)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    };
    const Case cases[] = {
        {"the script's empty writes", ReadFile},
        {"zero-byte reads between the others", read_with_empty_reads},
    };
    // The seam is saved once and restored right after each run, so later code reads the pipe with
    // the original function.
    const auto saved = seam::read_build_pipe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t log_before = launcher_log_text().size();
        seam::read_build_pipe = c.read;
        const auto job = run_build(scenario);
        seam::read_build_pipe = saved;
        std::lock_guard<std::mutex> lock(job->mutex);
        EXPECT_TRUE(job->done);
        EXPECT_FALSE(job->failed) << (job->errors.empty() ? "" : job->errors[0]);
        EXPECT_EQ(job->detail, "after the empty write");
        EXPECT_EQ(ts::read_file(job->log_path),
                  "STAGE fix Apply fixes\nPROGRESS 50 after the empty write\nDONE \n");
        EXPECT_TRUE(in_order(launcher_log_text().substr(log_before), {"build finished: exit 0, done"}));
    }
    // The wrapper counts every call it gets, so more than six calls proves it served the second
    // run.
    EXPECT_GT(reads.load(), 6);
}

// Lines end only at a line feed, and at most one carriage return before it is dropped. Traced:
// "STAGE li" and "ft\r\n", written 300 ms apart, join into "STAGE lift". The lines from "\r\n" and
// "\r\r\n" add no stage. "STAGE a\rb\r\r\n" keeps the inner carriage return and one of the
// trailing two. "PROGRESS 25 half\r" waits for its "\n", then gives 0.25 and "half".
TEST_F(BuildTest, LinesAreCutAtLineFeedsWithOneCarriageReturnDropped) {
    const auto job = run_build(
        "rawout STAGE li\n"
        "sleep 300\n"
        "rawout ft\\r\\n\\r\\n\\r\\r\\nSTAGE a\\rb\\r\\r\\nPROGRESS 25 half\\r\n"
        "sleep 300\n"
        "rawout \\n\n"
        "out DONE\\s\n");
    std::lock_guard<std::mutex> lock(job->mutex);
    EXPECT_TRUE(job->done);
    EXPECT_EQ(job->stages_seen, (Lines{"lift", "a\rb\r"}));
    EXPECT_EQ(job->status, "a\rb\r");
    EXPECT_EQ(job->detail, "half");
    EXPECT_FLOAT_EQ(job->progress, 0.25f);
}

// "PROGRESS 12" is written without a line feed, and the script then sleeps a second before adding
// ".5 Patching". During the sleep progress must still be 0, because the partial line is held back.
// Once the line is whole, "PROGRESS 12.5 Patching" gives 0.125.
TEST_F(BuildTest, SplitProgressLineIsParsedOnceWhole) {
    write_scenario(
        "out STAGE fix Apply fixes\n"
        "rawout PROGRESS 12\n"
        "pid half.txt\n"
        "sleep 1000\n"
        "out .5 Patching\n"
        "out DONE\\s\n");
    start_build();
    const auto job = g::current_build;
    ASSERT_TRUE(ts::wait_until([&] { return ts::file_exists(work_file(L"half.txt")); }, 10000));
    Sleep(300);  // the first half has long been read by now
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        EXPECT_EQ(job->stage, "fix");
        EXPECT_FLOAT_EQ(job->progress, 0.0f) << "half a line was parsed";
    }
    ASSERT_TRUE(all_workers_finished());
    std::lock_guard<std::mutex> lock(job->mutex);
    EXPECT_FLOAT_EQ(job->progress, 0.125f);
    EXPECT_EQ(job->detail, "Patching");
    EXPECT_TRUE(job->done);
}

// The parent spawns a grandchild and exits with 3. The grandchild sleeps 1.5 s, then prints DONE
// and writes grandchild-ended.txt. The build ends only once the grandchild is gone, so its DONE
// still counts and the log pairs the parent's exit code 3 with done.
TEST_F(BuildTest, GrandchildHoldingThePipeDelaysTheEnd) {
    ts::write_file(path_join(g::folders.tools_dir, L"project\\tools\\grandchild.txt"),
                   "sleep 1500\n"
                   "out DONE\\s\n"
                   "file grandchild-ended.txt 1\n");
    write_scenario(
        "pid parent.pid\n"
        "spawn grandchild.txt\n"
        "out parent leaves\n"
        "exit 3\n");
    start_build();
    const auto job = g::current_build;
    // The file exists a moment before its digits are in it.
    std::string pid_text;
    ASSERT_TRUE(ts::wait_until([&] {
        pid_text = ts::read_file(work_file(L"parent.pid"));
        return !pid_text.empty();
    }, 10000));
    const DWORD pid = std::stoul(pid_text);
    // If the parent's id can no longer be opened, the wait is skipped.
    if (const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        EXPECT_EQ(WaitForSingleObject(parent, 5000), WAIT_OBJECT_0);
        CloseHandle(parent);
    }
    // Right after the parent ends, the grandchild is still sleeping, so neither its file nor a
    // finished entry may exist yet.
    EXPECT_FALSE(ts::file_exists(work_file(L"grandchild-ended.txt")));
    EXPECT_EQ(count_of(launcher_log_text(), "build finished"), 0u) << "ended with the parent";
    ASSERT_TRUE(all_workers_finished());
    EXPECT_TRUE(ts::wait_until([&] { return ts::file_exists(work_file(L"grandchild-ended.txt")); },
                               5000));
    std::lock_guard<std::mutex> lock(job->mutex);
    EXPECT_TRUE(job->done);
    EXPECT_FALSE(job->failed);
    EXPECT_NE(launcher_log_text().find("build finished: exit 3, done\n"), std::string::npos);
}

}  // namespace
