#pragma once
#include <windows.h>

void relaunch_self();
// Lets the new launcher come to the front when this one is the foreground process.
void hand_over_foreground(DWORD process_id);
[[noreturn]] void exit_launcher();
