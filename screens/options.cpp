/*
 * Draws the options panel: a brightness slider, a full-screen checkbox and the saved-games folder
 * controls. All three are laid out in one centred column and write directly into g::settings. Each
 * change is saved as it happens through save_settings. The folder picker and the shell open go
 * through the seam pointers, so tests can answer them without system windows.
 * effective_saves_folder returns the chosen folder, or a default under the local application data
 * folder when none is set.
 */
#include "screens/options.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <imgui.h>

#include "launcher/files.h"
#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/render.h"
#include "launcher/settings.h"
#include "launcher/windows.h"
#include "screens/look.h"
#include "screens/seams.h"
#include "screens/widgets.h"

// The product's own functions by default; tests swap them.
BrowseForFolderFn seam::browse_for_folder = SHBrowseForFolderW;
ShellExecuteFn seam::shell_execute = ShellExecuteW;

namespace {

// The slider's range; 0 sits in the middle and is shown as Original.
constexpr int picture_min = -50;
constexpr int picture_max = 50;

struct Column {
    float left;
    float width;
};

// Example at scale 1: a 1000 px window gives wide 640 and narrow 920, so the column is 640 px wide
// starting at x = 180; a 600 px window gives a 520 px column at x = 40.
Column options_column() {
    const float w = ImGui::GetWindowWidth();
    const float wide = 640.0f * g::ui_scale;
    const float narrow = w - 80.0f * g::ui_scale;
    // A comparison with NaN is false, so a broken scale falls back to the narrow column.
    const float c = wide < narrow ? wide : narrow;
    return {(w - c) * 0.5f, c};
}

void wrapped_text(const Column& column, const ImVec4& colour, const char* text) {
    ImGui::SetCursorPosX(column.left);
    ImGui::PushTextWrapPos(column.left + column.width);
    ImGui::TextColored(colour, "%s", text);
    ImGui::PopTextWrapPos();
}

void draw_brightness(const Column& column) {
    ImGui::SetCursorPosX(column.left);
    ImGui::TextColored(col_text, "%s", "Brightness");
    ImGui::SetCursorPosX(column.left);
    ImGui::SetNextItemWidth(column.width);
    int& picture = g::settings.picture;
    // Other values are shown with their sign, for example +12.
    const char* format = picture == 0 ? "Original" : "%+d";
    if (ImGui::SliderInt("##brightness", &picture, picture_min, picture_max, format, 0)) {
        // Ctrl+click or Enter turns the slider into a text field that accepts any number.
        if (picture < picture_min) picture = picture_min;
        if (picture > picture_max) picture = picture_max;
        // A flush to the disk costs about a frame, and a held slider changes on every frame: only
        // the value it is let go at must survive a power cut.
        save_settings(!ImGui::IsItemActive());
    }
    // Catches the end of an edit. The last value changed while held was saved without the flush,
    // so it is saved once more here.
    if (ImGui::IsItemDeactivatedAfterEdit()) save_settings();
    wrapped_text(column, col_muted,
                 "Original, in the middle, matches the original game. Move left for a darker "
                 "picture, right to brighten the dark parts.");
}

void draw_fullscreen(const Column& column) {
    ImGui::SetCursorPosX(column.left);
    // The checkbox writes the new value before returning true; it is applied to the window first
    // and then saved.
    if (ImGui::Checkbox("Full screen", &g::settings.fullscreen)) {
        set_fullscreen(g::settings.fullscreen);
        save_settings();
    }
    ImGui::SetCursorPosX(column.left);
    ImGui::TextColored(col_muted, "%s", "F11 or Alt+Enter switches at any time, in the game as well.");
}

void choose_saves_folder() {
    // The folder browser needs COM on this thread, and BIF_NEWDIALOGSTYLE calls for the
    // apartment-threaded model.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    BROWSEINFOW info{};
    info.hwndOwner = g::frame_window;
    info.lpszTitle = L"Choose the folder for your Varnis saved games";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE item = seam::browse_for_folder(&info);
    // Cancel returns null and leaves the setting unchanged.
    if (!item) return;
    wchar_t path[MAX_PATH + 1] = {};
    // This fails for items outside the file system; the setting then stays as it was, but the item
    // list is still freed below.
    if (SHGetPathFromIDListW(item, path)) {
        g::settings.saves = full_path(path);
        save_settings();
        launcher_log("save folder chosen: %s", to_utf8(g::settings.saves).c_str());
    }
    // The shell allocates the item list, and the caller frees it with CoTaskMemFree.
    CoTaskMemFree(item);
}

void open_saves_folder() {
    const std::wstring folder = effective_saves_folder();
    {
        QuietErrorMode quiet;  // the player's folder may be on a drive without a medium
        // Creates only the last folder level; if the folder already exists the call fails and the
        // folder is opened anyway.
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    seam::shell_execute(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void draw_saves(const Column& column) {
    ImGui::SetCursorPosX(column.left);
    ImGui::TextColored(col_text, "%s", "Saved games folder");

    // An empty setting means the default folder, shown dimmed with "(default)".
    const bool custom = !g::settings.saves.empty();
    ImGui::SetCursorPosX(column.left);
    ImGui::PushTextWrapPos(column.left + column.width);
    ImGui::TextColored(custom ? col_text : col_muted, "%s%s",
                       to_utf8(effective_saves_folder()).c_str(), custom ? "" : "  (default)");
    ImGui::PopTextWrapPos();
    vertical_gap(6.0f);

    ImGui::SetCursorPosX(column.left);
    if (ImGui::Button("Choose folder...")) choose_saves_folder();
    ImGui::SameLine();
    if (ImGui::Button("Open folder")) open_saves_folder();
    // Shown only while a custom folder is set; clearing it brings back the default.
    if (!g::settings.saves.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Use default")) {
            g::settings.saves.clear();
            save_settings();
        }
    }
    wrapped_text(column, col_muted,
                 "Saves already made are not moved. To keep them, copy the contents of the old "
                 "folder into the new one.");
}

}  // namespace

std::wstring effective_saves_folder() {
    if (!g::settings.saves.empty()) return g::settings.saves;
    // Example: LOCALAPPDATA of C:\Local gives C:\Local\dravik; if it is unset, get_env gives empty
    // and the result is a bare relative dravik.
    return path_join(get_env(L"LOCALAPPDATA"), L"dravik");
}

void draw_options_panel() {
    const Column column = options_column();
    centered_text("Options", col_accent, nullptr);
    vertical_gap(18.0f);
    draw_brightness(column);
    vertical_gap(26.0f);
    draw_fullscreen(column);
    vertical_gap(26.0f);
    draw_saves(column);
}
