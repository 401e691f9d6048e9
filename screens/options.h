/*
 * Declares the options panel and the saved-games folder lookup.
 */
#pragma once
#include <windows.h>

#include <string>

void draw_options_panel();
std::wstring effective_saves_folder();

