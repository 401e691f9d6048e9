/*
 * Small ImGui layout helpers shared by the screens: centred text and buttons, an outlined title
 * and vertical gaps. Each one scales its sizes by g::ui_scale when called. They place items by
 * setting the cursor inside the current window, so they belong between a window's begin and end.
 */
#include "screens/widgets.h"

#include <imgui.h>

#include <cmath>

#include "screens/look.h"

// Text wider than the window minus a 24 px margin on each side wraps within the margins. Example:
// an 800 px window at scale 1 leaves 752 px, and a 300 px line starts at x = 250.
void centered_text(const char* text, const ImVec4& colour, ImFont* font) {
    if (font) ImGui::PushFont(font);
    const float width = ImGui::GetWindowWidth();
    const float margin = 24.0f * g::ui_scale;
    const float available = width - 2.0f * margin;
    const float text_width = ImGui::CalcTextSize(text, nullptr, false, -1.0f).x;
    if (available >= text_width) {
        ImGui::SetCursorPosX((width - text_width) * 0.5f);
        ImGui::TextColored(colour, "%s", text);
    } else {
        ImGui::SetCursorPosX(margin);
        ImGui::PushTextWrapPos(margin + available);
        ImGui::TextColored(colour, "%s", text);
        ImGui::PopTextWrapPos();
    }
    if (font) ImGui::PopFont();
}

bool centered_button(const char* label, float width, float height) {
    // Width and height are given unscaled and multiplied here.
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - width * g::ui_scale) * 0.5f);
    return ImGui::Button(label, ImVec2(width * g::ui_scale, height * g::ui_scale));
}

// Draws the text 16 times around a circle at each whole radius from 1 up to thickness times scale,
// then the fill on top. Example: thickness 3 at scale 1 gives 48 outline copies.
void outlined_title(const char* text, const ImVec4& fill, const ImVec4& outline, ImFont* font,
                    float thickness) {
    ImGui::PushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, -1.0f);
    const float x = (ImGui::GetWindowWidth() - size.x) * 0.5f;
    // Clamped at 0, so text wider than the window starts at the left edge.
    ImGui::SetCursorPosX(x > 0.0f ? x : 0.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImU32 outline_colour = ImGui::GetColorU32(outline);
    const float radius = thickness * g::ui_scale;
    const float two_pi = 6.28318530717958647692f;
    for (int r = 1; static_cast<float>(r) <= radius; ++r) {
        for (int i = 0; i < 16; ++i) {
            const float a = static_cast<float>(i) * two_pi / 16.0f;
            const ImVec2 at(origin.x + std::cos(a) * static_cast<float>(r),
                            origin.y + std::sin(a) * static_cast<float>(r));
            draw_list->AddText(at, outline_colour, text);
        }
    }
    draw_list->AddText(origin, ImGui::GetColorU32(fill), text);
    // AddText does not move the cursor, so the Dummy reserves the title's space in the layout.
    ImGui::Dummy(size);
    ImGui::PopFont();
}

void title_banner(const ImVec4& subtitle_colour) {
    outlined_title("VARNIS", col_text, col_outline, g::fonts.banner, 3.0f);
    // Pulls the subtitle 14 px (scaled) up under the banner.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 14.0f * g::ui_scale);
    centered_text("Recompilation", subtitle_colour, g::fonts.subtitle);
}

void vertical_gap(float height) { ImGui::Dummy(ImVec2(0.0f, height * g::ui_scale)); }
