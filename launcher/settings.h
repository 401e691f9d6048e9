#pragma once
#include <windows.h>

#include <map>
#include <string>

struct LauncherSettings {
    std::wstring iso;
    int picture = 0;  // -50..50
    std::wstring saves;
    bool fullscreen = false;
};

namespace g {
extern LauncherSettings settings;
}  // namespace g

std::wstring read_text_file(const std::wstring& path);
std::map<std::wstring, std::wstring> read_key_values(const std::wstring& path);
void load_settings();
// flush_to_disk false skips the flush of the temporary file: for values that change on every frame
// (a held slider), which are saved once more with the flush when they settle.
void save_settings(bool flush_to_disk = true);
// The exact bytes save_settings writes for `s`.
std::string format_settings(const LauncherSettings& s);

