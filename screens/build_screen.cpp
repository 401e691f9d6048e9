/*
 * Draws the build screen from the shared build job and acts on the player's choice after the
 * frame. draw_build_screen takes its own reference to the current job and holds its mutex while
 * reading it, so the worker's updates cannot change fields mid-draw. Seven stage rows come first,
 * then either a progress bar with the current detail or the failure view with the errors, log path
 * and two buttons. The buttons' actions run only after the lock is released and the window ended,
 * so end_current_build's wait for the worker never happens while this thread holds the job's
 * mutex.
 */
#include "screens/build_screen.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "launcher/folders.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/settings.h"
#include "pipeline/build_runner.h"
#include "pipeline/contract.h"
#include "screens/disc_image_screen.h"
#include "screens/look.h"
#include "screens/widgets.h"

// Row keys come from contract::stage_keys in order and are matched against the job's current stage
// and the stages it has reported.
const StageRow stage_table[7] = {
    {contract::stage_keys[0], "Extract the game from your disc"},
    {contract::stage_keys[1], "Prepare the recompiler"},
    {contract::stage_keys[2], "Read the game executable"},
    {contract::stage_keys[3], "Recompile the game code"},
    {contract::stage_keys[4], "Apply fixes"},
    {contract::stage_keys[5], "Compile"},
    {contract::stage_keys[6], "Ready"},
};

// Measured in bytes; a longer detail is cut to this many and followed by "...".
static const size_t detail_limit = 90;

// The active stage, only while the build neither finished nor failed, gets ">" in the accent
// colour; any stage already seen, or every stage once done, gets "+"; the rest keep "-".
static void draw_stage_rows(const BuildJob& job, bool done, bool failed, float left) {
    for (const StageRow& row : stage_table) {
        const bool active = !done && !failed && job.stage == row.key;
        const bool seen = std::find(job.stages_seen.begin(), job.stages_seen.end(), row.key) !=
                          job.stages_seen.end();
        const char* marker = "-";
        ImVec4 colour = col_muted;
        if (active) {
            marker = ">";
            colour = col_accent;
        } else if (done || seen) {
            marker = "+";
            colour = col_text;
        }
        ImGui::SetCursorPosX(left);
        ImGui::TextColored(colour, "%s  %s", marker, row.label);
    }
}

static void draw_running_view(const BuildJob& job, bool done, float left, float column) {
    // A finished build shows a full bar labelled "Done" instead of the job's last progress and
    // status.
    if (done)
        ImGui::ProgressBar(1.0f, ImVec2(column, 0.0f), "Done");
    else
        ImGui::ProgressBar(job.progress, ImVec2(column, 0.0f), job.status.c_str());
    ImGui::SetCursorPosX(left);
    const std::string detail =
        job.detail.size() > detail_limit ? job.detail.substr(0, detail_limit) + "..." : job.detail;
    ImGui::PushFont(g::fonts.small);
    ImGui::TextColored(col_muted, "%s", detail.c_str());
    ImGui::PopFont();
}

static void draw_wrapped_line(const ImVec4& colour, const std::string& text, float left, float column) {
    ImGui::SetCursorPosX(left);
    ImGui::PushTextWrapPos(left + column);
    ImGui::TextColored(colour, "%s", text.c_str());
    ImGui::PopTextWrapPos();
}

// Which failure button the player pressed this frame.
struct FailureChoice {
    bool try_again = false;
    bool other_image = false;
};

// A count of 1 gives "... and 1 more line in the build log".
static std::string left_out_note(size_t count) {
    return "... and " + std::to_string(count) + (count == 1 ? " more line" : " more lines") +
           " in the build log";
}

// Height of a line wrapped at `width` in the current font, with the spacing after it.
static float wrapped_height(const std::string& text, float width) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
}

// The error lines in a region of their own that scrolls when they do not fit above the log line
// and the buttons, so that those always stay inside the window. `below` is what they need.
static void draw_error_region(const BuildJob& job, float left, float column, float below) {
    // The content height sums each wrapped line with its spacing, less the spacing after the last
    // one. The region gets the smaller of that and the room left above `below`, but never less
    // than one text line. With 300 pixels of lines and 200 of room it is 200 high and scrolls, and
    // the text then wraps a scrollbar's width earlier.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float content = 0.0f;
    for (const std::string& line : job.errors) content += wrapped_height(line, column);
    content = std::max(content - spacing, 0.0f);
    const float room = ImGui::GetContentRegionAvail().y - below - spacing;
    const float height = std::max(std::min(content, room), ImGui::GetTextLineHeight());
    const bool scrolls = content > height;
    const float wrap = scrolls ? column - ImGui::GetStyle().ScrollbarSize : column;
    ImGui::SetCursorPosX(left);
    ImGui::BeginChild("##errors", ImVec2(column, height), ImGuiChildFlags_None, ImGuiWindowFlags_None);
    ImGui::PushTextWrapPos(wrap);
    for (const std::string& line : job.errors) ImGui::TextColored(col_error, "%s", line.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

static FailureChoice draw_failure_view(const BuildJob& job, float left, float column) {
    const float s = g::ui_scale;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const std::string log_line = "Full log: " + to_utf8(job.log_path);
    const std::string note = job.errors_left_out ? left_out_note(job.errors_left_out) : "";
    // Room for the buttons: the 14 and 6 scaled gaps, two button rows and four item spacings.
    const float buttons = (14 + 6) * s + 2 * ImGui::GetFrameHeight() + 4 * spacing;
    ImGui::PushFont(g::fonts.small);
    // Measured while the small font is pushed, the same font the note and log line are drawn in,
    // so the reserved height matches what is drawn.
    float below = wrapped_height(log_line, column) + 8 * s + spacing + buttons;
    if (!note.empty()) below += wrapped_height(note, column);
    draw_error_region(job, left, column, below);
    if (!note.empty()) draw_wrapped_line(col_muted, note, left, column);
    vertical_gap(8);
    draw_wrapped_line(col_muted, log_line, left, column);
    ImGui::PopFont();
    vertical_gap(14);
    FailureChoice choice;
    choice.try_again = centered_button("Try again", 340, 0);
    vertical_gap(6);
    choice.other_image = centered_button("Choose a different disc image", 340, 0);
    return choice;
}

void draw_build_screen() {
    // Our own reference: the job whose mutex we lock stays alive until we unlock it.
    const std::shared_ptr<BuildJob> job = g::current_build;
    bool done = false;
    FailureChoice choice;
    if (begin_screen("##build") && job) {
        std::lock_guard<std::mutex> lock(job->mutex);
        done = job->done;
        const bool failed = job->failed;
        const float s = g::ui_scale;
        const float width = ImGui::GetWindowWidth();
        // The column is 620 scaled pixels or the window width less 80 scaled pixels, whichever is
        // smaller, centred in the window.
        const float column = std::min(620.0f * s, width - 80.0f * s);
        const float left = (width - column) * 0.5f;
        ImGui::SetCursorPosY(ImGui::GetWindowHeight() * 0.12f);
        outlined_title("VARNIS", col_text, col_outline, g::fonts.banner, 3);
        if (failed)
            centered_text("The build did not finish", col_error, nullptr);
        else
            centered_text("Building the game from your disc", col_muted, nullptr);
        centered_text("This happens once. Later launches go straight to the menu.", col_muted,
                      g::fonts.small);
        vertical_gap(26);
        draw_stage_rows(*job, done, failed, left);
        vertical_gap(18);
        ImGui::SetCursorPosX(left);
        if (failed)
            choice = draw_failure_view(*job, left, column);
        else
            draw_running_view(*job, done, left, column);
    }
    ImGui::End();
    if (done) {
        end_current_build();  // the relaunch would end it too, but the new launcher would not wait
        g::current_screen = Restart;
    } else if (choice.try_again) {
        // Try again starts a new build straight away and stays on this screen.
        start_build();
    } else if (choice.other_image) {
        // A different image ends the build, clears the saved disc image path and saves it, then
        // opens the disc image screen with no message.
        end_current_build();
        g::settings.iso.clear();
        save_settings();
        g::screen_message.clear();
        g::current_screen = Iso;
    }
}
