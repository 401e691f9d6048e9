/*
 * Draws the screen that asks for the disc image, where the path can be typed or picked in an
 * open-file dialog, and on Continue checks and saves it, then starts a build. The path lives in a
 * fixed UTF-8 buffer that the text field edits in place and the dialog overwrites. The check's
 * message is kept in a shared string and drawn under the field. The dialog and the build start
 * both wait until after ImGui::End, so each frame first draws and then acts.
 */
#include "screens/disc_image_screen.h"

#include <windows.h>
#include <commdlg.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/settings.h"
#include "launcher/windows.h"
#include "pipeline/build_runner.h"
#include "pipeline/disc_image.h"
#include "screens/look.h"
#include "screens/seams.h"
#include "screens/widgets.h"

// Edited in place by the text field; kept zero-terminated by the input widget and by
// copy_utf8_bounded.
char g::isopath_buffer[2048];
// Empty means no error; otherwise it is drawn in the error colour under the field. Browse clears
// it and every Continue replaces it.
std::string g::screen_message;
// Tests replace this pointer to answer the dialog without opening a window.
OpenFileDialogFn seam::open_file_dialog = GetOpenFileNameW;

// find_first_not_of returns npos both for an empty string and for one made only of blanks, and
// both give an empty result. Example: L" \"C:\\a.iso\"\r\n" has first = 2 and last at the 'o', so
// the result is C:\a.iso.
std::wstring trim_text(const std::wstring& text) {
    const wchar_t* const blanks = L"\t\n\r \"";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

void copy_utf8_bounded(char* buffer, size_t capacity, const std::string& text) {
    // With no room even for the terminator nothing is written, not even a zero.
    if (capacity == 0) return;
    // strlen stops at an embedded zero, so nothing after it is copied.
    const size_t length = std::min(text.size(), std::strlen(text.c_str()));
    // One byte is kept for the terminator. Example: capacity 4 and "ab" followed by C3 A9 gives n
    // = 3; text[3] = 0xA9 is a continuation byte, so n falls to 2 and only "ab" is copied.
    size_t n = std::min(length, capacity - 1);
    // Cut before the lead byte of a character that does not fit whole.
    if (n < length)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

static void browse_for_disc_image() {
    // 1040 wide characters, the same count given in nMaxFile below.
    wchar_t file[1040] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = g::frame_window;
    // Pairs of display name and pattern, each ended by a zero; the literal's own terminator
    // supplies the final double zero.
    dialog.lpstrFilter = L"Xbox disc image (*.iso)\0*.iso\0All files\0*.*\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = 1040;
    dialog.lpstrTitle = L"Choose your Varnis disc image";
    // OFN_NOCHANGEDIR keeps the process's current directory, which full_path resolves relative
    // paths against.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // On cancel or failure the field and the message stay as they were.
    if (!seam::open_file_dialog(&dialog)) return;
    // Forces a terminator in the last slot before the text is converted.
    file[1039] = L'\0';
    copy_utf8_bounded(g::isopath_buffer, sizeof g::isopath_buffer, to_utf8(file));
    // Drops an old error so it is not shown under the newly chosen path.
    g::screen_message.clear();
}

// Validates the field; true when the image was accepted and saved, so a build must start.
static bool confirm_disc_image() {
    const char* field = g::isopath_buffer;
    // strnlen bounds the read to the buffer even if no zero is found in it.
    const std::string typed(field, strnlen(field, sizeof g::isopath_buffer));
    const std::wstring path = trim_text(to_wide(typed));
    // check_disc_image gives an empty string when it accepts the path, and otherwise the text to
    // show.
    g::screen_message = check_disc_image(path);
    if (!g::screen_message.empty()) return false;
    // Stored in full form, so a later change of the current directory cannot move it.
    g::settings.iso = full_path(path);
    save_settings();
    launcher_log("disc image chosen: %s", to_utf8(g::settings.iso).c_str());
    return true;
}

void draw_disc_image_screen() {
    bool browse = false;
    bool accepted = false;
    if (begin_screen("##iso")) {
        const float s = g::ui_scale;
        const float width = ImGui::GetWindowWidth();
        ImGui::SetCursorPosY(ImGui::GetWindowHeight() * 0.2f);
        title_banner(col_muted);
        vertical_gap(36);
        centered_text("To begin, choose your Varnis (USA) Xbox disc image (.iso).", col_text, nullptr);
        centered_text("The game is rebuilt from your own disc on this computer. Nothing is downloaded.",
                      col_muted, g::fonts.small);
        vertical_gap(20);
        // Example: scale 1 and a 600 px window give min(640, 520) = 520, centred at x = 40; the
        // field gets 390 px and the button 120.
        const float row = std::min(640.0f * s, width - 80.0f * s);
        ImGui::SetCursorPosX((width - row) * 0.5f);
        ImGui::SetNextItemWidth(row - 130.0f * s);
        ImGui::InputTextWithHint("##isopath", "C:\\path\\to\\Varnis (USA).iso", g::isopath_buffer,
                                 sizeof g::isopath_buffer);
        ImGui::SameLine(0.0f, -1.0f);
        browse = ImGui::Button("Browse...", ImVec2(120.0f * s, 0.0f));
        vertical_gap(14);
        // A rejected path leaves its message, which is drawn just below in this same frame.
        if (centered_button("Continue", 220, 0)) accepted = confirm_disc_image();
        if (!g::screen_message.empty()) {
            vertical_gap(8);
            centered_text(g::screen_message.c_str(), col_error, nullptr);
        }
    }
    ImGui::End();
    // The modal dialog and the screen change wait until this frame's window is closed.
    if (browse) browse_for_disc_image();
    // Runs only after the frame's window has been closed.
    if (accepted) start_build();
}
