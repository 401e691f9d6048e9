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

Screen current_screen = Iso;
bool play_requested = false;
bool game_running = false;

void choose_first_screen() {
    if (settings.iso.empty()) {
        current_screen = Iso;
        return;
    }
    if (!check_disc_image(settings.iso).empty()) {
        settings.iso.clear();  // in memory only: the file keeps the old path until the next save
        current_screen = Iso;
        return;
    }
    if (is_build_ready()) {
        bind_game_module();
        current_screen = Splash;
        return;
    }
    current_screen = Build;
}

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
    ImGui::PushFont(fonts.body);
    draw_screen(screen);
    ImGui::PopFont();
    pop_launcher_style();
}
