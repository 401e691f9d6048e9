#include "launcher/settings.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cwchar>

#include "launcher/files.h"
#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/seams.h"

LauncherSettings g::settings;

std::wstring read_text_file(const std::wstring& path) {
    FILE* const file = open_own_file(path, "rb");  // never inherited by a build
    if (!file) return {};
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
    fclose(file);
    return to_wide(bytes);
}

std::map<std::wstring, std::wstring> read_key_values(const std::wstring& path) {
    std::map<std::wstring, std::wstring> values;
    const std::wstring text = read_text_file(path);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lf = text.find(L'\n', pos);
        std::wstring line = text.substr(pos, lf == std::wstring::npos ? std::wstring::npos : lf - pos);
        pos = lf == std::wstring::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

void load_settings() {
    auto values = read_key_values(g::folders.settings_path);
    g::settings.iso = values[L"iso"];
    int picture = _wtoi(values[L"picture"].c_str());
    if (picture < -50) picture = -50;
    if (picture > 50) picture = 50;
    g::settings.picture = picture;
    g::settings.saves = values[L"saves"];
    g::settings.fullscreen = values[L"fullscreen"] == L"1";
}

// The reader drops one carriage return before each line feed, so a value that itself ends in one
// (only a damaged file gives such a value) gets one more to read back unchanged.
static std::string value_line(const char* key, const std::wstring& value) {
    const std::string text = to_utf8(value);
    return key + text + (!text.empty() && text.back() == '\r' ? "\r\n" : "\n");
}

std::string format_settings(const LauncherSettings& s) {
    std::string out;
    out += value_line("iso=", s.iso);
    out += "picture=" + std::to_string(s.picture) + "\n";
    out += value_line("saves=", s.saves);
    out += std::string("fullscreen=") + (s.fullscreen ? "1" : "0") + "\n";
    return out;
}

SaveCalls seam::save_calls = {WriteFile, FlushFileBuffers, MoveFileExW};
int seam::replace_attempts = 5;
// A refused replace is tried again this far apart.
static constexpr DWORD replace_retry_ms = 50;

namespace {

unsigned save_count = 0;

// "settings.ini.<pid>-<n>.tmp": no other process writes the same temporary file at the same time.
std::wstring temp_path_for(const std::wstring& target) {
    wchar_t tail[48];
    swprintf(tail, 48, L".%lu-%u.tmp", GetCurrentProcessId(), ++save_count);
    return target + tail;
}

bool process_is_running(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's, running
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// A temporary file of another launcher that is still running belongs to that launcher's save;
// any other one was left by a launcher that ended in the middle of a save.
bool is_leftover(const std::wstring& middle) {
    wchar_t* end = nullptr;
    const unsigned long pid = wcstoul(middle.c_str(), &end, 10);
    if (end == middle.c_str() || *end != L'-') return true;
    return pid == GetCurrentProcessId() || !process_is_running(pid);
}

// The first characters of `text` are `start`, letter case aside.
bool same_text(const wchar_t* text, const std::wstring& start) {
    const int n = static_cast<int>(start.size());
    return CompareStringOrdinal(text, n, start.c_str(), n, TRUE) == CSTR_EQUAL;
}

void remove_leftover_temps(const std::wstring& target) {
    const size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
    const std::wstring prefix = target.substr(folder.size()) + L".";
    const std::wstring suffix = L".tmp";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((target + L".*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (name.size() < prefix.size() + suffix.size() - 1) continue;
        const size_t tail_at = name.size() - suffix.size();
        if (!same_text(name.c_str(), prefix) || !same_text(name.c_str() + tail_at, suffix)) continue;
        const size_t middle_at = prefix.size() - 1;  // "settings.ini.tmp" has an empty middle
        const std::wstring middle =
            tail_at > middle_at ? name.substr(prefix.size(), tail_at - prefix.size()) : L"";
        if (is_leftover(middle)) DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The bytes go straight to the file's handle (nothing sits in the stream's buffer), so that the
// flush reaches the disk with all of them.
bool write_whole_file(const std::wstring& path, const std::string& bytes, bool flush) {
    FILE* const stream = open_own_file(path, "wb");  // never inherited by a build
    if (!stream) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD written = 0;
    bool ok = seam::save_calls.write(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                               nullptr) &&
              written == bytes.size();
    if (flush) ok = ok && seam::save_calls.flush(file);
    ok = (fclose(stream) == 0) && ok;
    return ok;
}

// A scanner or indexer that has just opened the new file refuses the replace for a moment.
bool replace_file(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 1;; ++attempt) {
        if (seam::save_calls.replace(from.c_str(), to.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (attempt >= seam::replace_attempts) return false;
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        Sleep(replace_retry_ms);
    }
}

}  // namespace

// Writes beside the target, flushes it to the disk and only then moves it over the old file in
// one step: after a crash or a power cut the file is the old one or the new one, whole.
void save_settings(bool flush_to_disk) {
    QuietErrorMode quiet;  // the data folder may be on a drive without a medium
    const std::wstring& target = g::folders.settings_path;
    remove_leftover_temps(target);
    const std::wstring temp = temp_path_for(target);
    const std::string bytes = format_settings(g::settings);
    if (write_whole_file(temp, bytes, flush_to_disk) && replace_file(temp, target)) return;
    DeleteFileW(temp.c_str());
    launcher_log("cannot write settings.ini");
}
