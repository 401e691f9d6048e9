#pragma once
#include <cstdint>

enum Screen : int32_t { Iso = 0, Build = 1, Splash = 2, Restart = 3 };

namespace g {
extern Screen current_screen;
extern bool play_requested;  // raised by the splash menu, consumed by the main loop
extern bool game_running;    // set once by the hand-off, never cleared
}  // namespace g

void choose_first_screen();
bool begin_screen(const char* name);
void draw_restart_screen();
// One screen inside the launcher's style and body font, as the main loop draws it.
void draw_screen_in_style(Screen screen);
