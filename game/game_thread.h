/*
 * Entry points for starting the game on its own thread with runtime options.
 */
#pragma once
#include <windows.h>

int runtime_brightness(int picture);
void hand_off_to_game();
void export_runtime_options();
DWORD WINAPI game_thread_main(LPVOID parameter);
