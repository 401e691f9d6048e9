/*
 * Checks parse_build_line, which applies one line of build output to a BuildJob: STAGE, PROGRESS,
 * DONE and ERROR lines change the job, and lines indented by two or more spaces continue the last
 * error. Each test feeds lines into a fresh BuildJob and compares its fields afterwards. The
 * second test polls job_changed_event after each line, clearing it with reset_redraw_state first,
 * so it sees only what that one line signalled. The third test checks the caps on kept error lines
 * and stages, and the errors_left_out count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "launcher/redraw.h"
#include "pipeline/build_output.h"

namespace {

using Lines = std::vector<std::string>;

// One scenario: the lines fed in order, then the state the job must hold once all of them are
// parsed.
struct Case {
    const char* name;
    Lines lines;
    // What the job holds afterwards.
    std::string stage, status, detail;
    // A fraction, not a percentage: "PROGRESS 50" is expected as 0.5.
    float progress;
    Lines errors, stages_seen;
    bool done, failed;
};

// Builds an error line followed by 20 continuation lines, each indented by two spaces, giving 21
// error entries before any cap.
Lines continuation_report() {
    Lines lines = {"ERROR link failed"};
    for (int i = 1; i <= 20; ++i) lines.push_back("  line " + std::to_string(i));
    return lines;
}

Lines last_continuations() {
    Lines kept = {"link failed"};
    for (int i = 8; i <= 20; ++i) kept.push_back("line " + std::to_string(i));
    return kept;
}

// A fresh job starts with stage "", status "Starting", detail "" and progress 0. A stage name ends
// at the first space, and only that one space is removed before the title. The PROGRESS number is
// the text up to the next space, read like atof. For example, "PROGRESS \t12.5kb tail text" reads
// "\t12.5kb" as 12.5, giving 0.125 and detail "tail text". "PROGRESS  7 late" reads an empty
// number, giving 0.
const Case cases[] = {
    {"stage with title", {"STAGE lift Recompile the game code"},
     "lift", "Recompile the game code", "", 0, {}, {"lift"}, false, false},
    {"stage without title", {"STAGE lift"}, "lift", "lift", "", 0, {}, {"lift"}, false, false},
    {"stage keyword alone", {"STAGE "}, "", "", "", 0, {}, {""}, false, false},
    {"stage title keeps its spaces", {"STAGE fix  two  spaces "},
     "fix", " two  spaces ", "", 0, {}, {"fix"}, false, false},
    {"repeated stages are all kept", {"STAGE a", "STAGE b", "STAGE a"},
     "a", "a", "", 0, {}, {"a", "b", "a"}, false, false},
    {"progress with detail", {"STAGE fix Apply fixes", "PROGRESS 50 Patching frame pacing"},
     "fix", "Apply fixes", "Patching frame pacing", 0.5f, {}, {"fix"}, false, false},
    {"next stage resets progress and detail",
     {"STAGE fix Apply fixes", "PROGRESS 50 Patching", "STAGE compile"},
     "compile", "compile", "", 0, {}, {"fix", "compile"}, false, false},
    {"fractional progress", {"PROGRESS 42.5 Lifting"}, "", "Starting", "Lifting", 0.425f, {}, {},
     false, false},
    {"progress is not clamped above", {"PROGRESS 150"}, "", "Starting", "", 1.5f, {}, {}, false, false},
    {"progress is not clamped below", {"PROGRESS -10 back"}, "", "Starting", "back", -0.1f, {}, {},
     false, false},
    {"progress without a number", {"PROGRESS abc"}, "", "Starting", "", 0, {}, {}, false, false},
    {"progress number ends at first space", {"PROGRESS  7 late"}, "", "Starting", "7 late", 0, {}, {},
     false, false},
    {"progress number read like atof", {"PROGRESS \t12.5kb tail text"}, "", "Starting", "tail text",
     0.125f, {}, {}, false, false},
    {"progress keeps a carriage return inside", {"PROGRESS 5 a\rb"}, "", "Starting", "a\rb", 0.05f,
     {}, {}, false, false},
    {"done with its space", {"DONE "}, "", "Starting", "", 0, {}, {}, true, false},
    {"done with text", {"DONE everything built"}, "", "Starting", "", 0, {}, {}, true, false},
    {"done without the space is ordinary", {"DONE"}, "", "Starting", "", 0, {}, {}, false, false},
    {"lower case keywords are ordinary", {"stage lift", "done ", "error x"},
     "", "Starting", "", 0, {}, {}, false, false},
    {"a leading space makes a line ordinary", {" STAGE lift", " DONE ", " ERROR x"},
     "", "Starting", "", 0, {}, {}, false, false},
    {"empty line", {""}, "", "Starting", "", 0, {}, {}, false, false},
    {"error line", {"ERROR The disc could not be read"}, "", "Starting", "", 0,
     {"The disc could not be read"}, {}, false, true},
    {"error keyword alone", {"ERROR "}, "", "Starting", "", 0, {""}, {}, false, true},
    {"continuations only count after an error",
     {"  before", "ERROR boom", "  after", "   deeper", "\tnot indented"},
     "", "Starting", "", 0, {"boom", "after", " deeper"}, {}, false, true},
    {"one space is not a continuation", {"ERROR boom", " single"}, "", "Starting", "", 0, {"boom"},
     {}, false, true},
    {"twenty continuations keep the first and the last 13", continuation_report(), "", "Starting",
     "", 0, last_continuations(), {}, false, true},
    {"error lines are not capped",
     {"ERROR 1", "ERROR 2", "ERROR 3", "ERROR 4", "ERROR 5", "ERROR 6", "ERROR 7", "ERROR 8",
      "ERROR 9", "ERROR 10", "ERROR 11", "ERROR 12", "ERROR 13", "ERROR 14", "ERROR 15", "ERROR 16"},
     "", "Starting", "", 0,
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}, {},
     false, true},
    {"error then done: both flags", {"ERROR boom", "DONE "}, "", "Starting", "", 0, {"boom"}, {},
     true, true},
    {"lines after an error still update the job", {"ERROR boom", "STAGE fix", "PROGRESS 20 x"},
     "fix", "fix", "x", 0.2f, {"boom"}, {"fix"}, false, true},
    {"ordinary output leaves the job alone", {"compiling foo.c", "STAGE", "PROGRESS", "ERROR"},
     "", "Starting", "", 0, {}, {}, false, false},
};

TEST(ParseBuildLine, AppliesTheLineProtocol) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new job for each case, so no state carries over from earlier cases.
        BuildJob job;
        for (const std::string& line : c.lines) parse_build_line(job, line);
        EXPECT_EQ(job.stage, c.stage);
        EXPECT_EQ(job.status, c.status);
        EXPECT_EQ(job.detail, c.detail);
        // A float comparison within a few ULPs, because values such as 42.5 / 100 need not come
        // out exact.
        EXPECT_FLOAT_EQ(job.progress, c.progress);
        EXPECT_EQ(job.errors, c.errors);
        EXPECT_EQ(job.stages_seen, c.stages_seen);
        EXPECT_EQ(job.done, c.done);
        EXPECT_EQ(job.failed, c.failed);
    }
}

// The main loop draws a frame when the worker says the job changed; ordinary output, which often
// starts with a keyword's first letter or with spaces, must not wake it.
TEST(ParseBuildLine, WakesTheMainLoopOnlyForLinesThatChangeTheJob) {
    // The lines in before prime the job. An indented line wakes the loop only when an earlier
    // ERROR makes it a continuation.
    const struct {
        const char* name;
        Lines before;
        std::string line;
        bool wakes;
    } cases[] = {
        {"stage", {}, "STAGE lift Recompile the game code", true},
        {"progress", {}, "PROGRESS 5 x", true},
        {"done", {}, "DONE ", true},
        {"error", {}, "ERROR boom", true},
        {"continuation after an error", {"ERROR boom"}, "  more", true},
        {"indented line before any error", {}, "  Scanning", false},
        {"S", {}, "Scanning dependencies of target game", false},
        {"P", {}, "PROGRESSING", false},
        {"D", {}, "DONE", false},
        {"E", {}, "Emitting code", false},
        {"other", {}, "compiling foo.c", false},
    };
    // The same event serves every case. It is polled, never waited on.
    HANDLE event = job_changed_event();
    ASSERT_NE(event, nullptr);
    for (const auto& c : cases) {
        BuildJob job;
        for (const std::string& line : c.before) parse_build_line(job, line);
        // Clears anything the before lines signalled, so the check below sees only the line under
        // test.
        reset_redraw_state();
        parse_build_line(job, c.line);
        // A zero timeout only polls, so a line that signals nothing fails at once instead of
        // blocking.
        EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, c.wakes) << c.name;
    }
    // Leaves the redraw state clear for the tests that run after this one.
    reset_redraw_state();
}

// The limits: 100 error entries and 64 stages. Lines past a limit are counted in errors_left_out,
// not stored.
TEST(ParseBuildLine, KeepsAFixedNumberOfErrorLinesAndStages) {
    struct Limits {
        const char* name;
        Lines lines;
        size_t errors, left_out, stages;
        std::string last_error, last_stage;
    };
    Lines errors_then_report, many_errors, many_stages;
    for (int i = 1; i <= 150; ++i) many_errors.push_back("ERROR e" + std::to_string(i));
    for (int i = 1; i <= 100; ++i) many_stages.push_back("STAGE s" + std::to_string(i));
    errors_then_report = many_errors;
    for (int i = 1; i <= 5; ++i) errors_then_report.push_back("  detail " + std::to_string(i));
    // For 150 errors, 100 are kept and 150 - 100 = 50 are left out. In the third case the 5
    // continuations raise that count to 55, while the size stays 100 and the last entry becomes
    // "detail 5".
    const Limits cases[] = {
        {"150 error lines: the first 100", many_errors, 100, 50, 0, "e100", ""},
        {"100 stage lines: the first 64", many_stages, 0, 0, 64, "", "s64"},
        // Past the limit a continuation still takes the place of the second entry.
        {"continuations after the limit", errors_then_report, 100, 55, 0, "detail 5", ""},
    };
    for (const Limits& c : cases) {
        SCOPED_TRACE(c.name);
        BuildJob job;
        for (const std::string& line : c.lines) parse_build_line(job, line);
        EXPECT_EQ(job.errors.size(), c.errors);
        EXPECT_EQ(job.errors_left_out, c.left_out);
        EXPECT_EQ(job.stages_seen.size(), c.stages);
        // Front and back are checked only when something was kept; on an empty vector they would
        // be undefined.
        if (c.errors) {
            EXPECT_EQ(job.errors.front(), "e1");
            EXPECT_EQ(job.errors.back(), c.last_error);
        }
        if (c.stages) {
            EXPECT_EQ(job.stages_seen.back(), c.last_stage);
            EXPECT_EQ(job.stage, "s100") << "the current stage still follows the script";
        }
    }
}

}  // namespace
