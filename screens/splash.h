/*
 * Splash screen drawing entry points and the shared page state.
 */
#pragma once

// Menu is the starting page; Options and About are drawn over a shade.
enum SplashPage : int { Menu = 0, Options = 1, About = 2 };

namespace g {
extern SplashPage splash_page;
// False means the next menu frame puts keyboard focus on its first button.
extern bool menu_focus_set;
}  // namespace g

void draw_splash_screen();
void draw_back_button();
