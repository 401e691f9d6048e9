#pragma once
#include <cstddef>
#include <string>

namespace g {
extern char isopath_buffer[2048];
extern std::string screen_message;
}  // namespace g


void draw_disc_image_screen();
// Removes tabs, line feeds, carriage returns, spaces and double quotes from both ends.
std::wstring trim_text(const std::wstring& text);
// Copies `text` into `buffer` (capacity bytes, zero-terminated), never splitting a UTF-8 character.
void copy_utf8_bounded(char* buffer, size_t capacity, const std::string& text);
