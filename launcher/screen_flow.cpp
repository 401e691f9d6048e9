/*
 * Chooses the launcher's first screen from the saved disc image path and the build's state, and
 * draws any screen as an undecorated window that fills the main viewport. draw_screen_in_style
 * wraps draw_screen's switch in the launcher style and body font; screens open their window
 * through begin_screen.
 */
#include "launcher/screen_flow.h"

#include <windows.h>

#include <imgui.h>

#include "game/game_module.h"
#include "launcher/settings.h"
#include "pipeline/build_ready.h"
#include "pipeline/disc_image.h"
#include "screens/build_screen.h"
#include "screens/disc_image_screen.h"
#include "screens/look.h"
#include "screens/splash.h"
#include "screens/widgets.h"

Screen g::current_screen = Iso;
bool g::play_requested = false;
bool g::game_running = false;

// Order matters: no path gives Iso, a path that check_disc_image answers non-empty is dropped
// (Iso), and a ready build binds the game module before Splash; only otherwise Build.
void choose_first_screen() {
    if (g::settings.iso.empty()) {
        g::current_screen = Iso;
        return;
    }
    if (!check_disc_image(g::settings.iso).empty()) {
        g::settings.iso.clear();  // in memory only: the file keeps the old path until the next save
        g::current_screen = Iso;
        return;
    }
    if (is_build_ready()) {
        bind_game_module();
        g::current_screen = Splash;
        return;
    }
    g::current_screen = Build;
}

// Pinned at the viewport's top-left pivot and size each frame; callers must call ImGui::End even
// when this returns false.
bool begin_screen(const char* name) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos, 0, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->Size, 0);
    return ImGui::Begin(name, nullptr,
                        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                            ImGuiWindowFlags_NoBringToFrontOnFocus);
}

void draw_restart_screen() {
    if (begin_screen("##restart")) {
        // The text starts 45% down the window, e.g. at 360 of 800 pixels.
        ImGui::SetCursorPosY(0.45f * ImGui::GetWindowHeight());
        centered_text("Starting Varnis...", col_text, nullptr);
    }
    ImGui::End();
}

static void draw_screen(Screen screen) {
    switch (screen) {
        case Iso: draw_disc_image_screen(); break;
        case Build: draw_build_screen(); break;
        case Splash: draw_splash_screen(); break;
        case Restart: draw_restart_screen(); break;
    }
}

void draw_screen_in_style(Screen screen) {
    push_launcher_style();
    ImGui::PushFont(g::fonts.body);
    draw_screen(screen);
    ImGui::PopFont();
    pop_launcher_style();
}
