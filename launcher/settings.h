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

extern LauncherSettings settings;

std::wstring read_text_file(const std::wstring& path);
std::map<std::wstring, std::wstring> read_key_values(const std::wstring& path);
void load_settings();
// flush_to_disk false skips the flush of the temporary file: for values that change on every frame
// (a held slider), which are saved once more with the flush when they settle.
void save_settings(bool flush_to_disk = true);
// The exact bytes save_settings writes for `s`.
std::string format_settings(const LauncherSettings& s);

// The calls of a save, in their order: write the temporary file, flush it to the disk, move it
// over settings.ini. Tests replace them to watch the order or to refuse a step.
struct SaveCalls {
    BOOL(WINAPI* write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* flush)(HANDLE);
    BOOL(WINAPI* replace)(LPCWSTR, LPCWSTR, DWORD);
};
extern SaveCalls save_calls;
// A replace refused with access denied or a sharing violation is tried this many times in all,
// this far apart, before the save gives up.
extern int replace_attempts;
extern DWORD replace_retry_ms;
