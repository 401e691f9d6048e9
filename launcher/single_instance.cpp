#include "launcher/single_instance.h"

#include <cwchar>

#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/seams.h"

DWORD seam::window_wait_ms = 5000;

namespace {

HANDLE instance_mutex = nullptr;
HANDLE owner_mapping = nullptr;
LONG* owner_view = nullptr;

// One spelling per folder: separators unified, trailing ones dropped, letters upper case with
// the invariant table (the file system ignores case the same way for the paths a player has).
std::wstring folded_folder(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    if (path.empty()) return path;
    const int size = static_cast<int>(path.size());
    std::wstring upper(path.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.c_str(), size,
                                &upper[0], size, nullptr, nullptr, 0);
    return n == size ? upper : path;
}

unsigned long long fnv1a_64(const std::wstring& text) {
    unsigned long long hash = 0xcbf29ce484222325ull;
    for (const wchar_t unit : text) {
        const unsigned value = static_cast<unsigned>(unit);
        for (const unsigned byte : {value & 0xff, value >> 8}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::wstring owner_mapping_name(const std::wstring& data_dir) {
    return instance_mutex_name(data_dir) + L"-owner";
}

// The holder's process id, where a second launch can find it before any window exists.
void record_owner(const std::wstring& data_dir) {
    owner_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(LONG), owner_mapping_name(data_dir).c_str());
    if (!owner_mapping) return;
    owner_view =
        static_cast<LONG*>(MapViewOfFile(owner_mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (owner_view) InterlockedExchange(owner_view, static_cast<LONG>(GetCurrentProcessId()));
}

struct WindowSearch {
    DWORD pid;
    HWND frame;
    HWND other;
};

BOOL CALLBACK look_at_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t name[32];
    if (GetClassNameW(window, name, 32) && wcscmp(name, L"VarnisFrame") == 0) {
        search->frame = window;
        return FALSE;
    }
    if (!search->other && IsWindowEnabled(window)) search->other = window;
    return TRUE;
}

// The holder's frame, or while it has none on the screen its start-up error box.
HWND visible_window_of(DWORD pid) {
    WindowSearch search{pid, nullptr, nullptr};
    EnumWindows(look_at_window, reinterpret_cast<LPARAM>(&search));
    return search.frame ? search.frame : search.other;
}

void bring_forward(HWND window, DWORD pid) {
    AllowSetForegroundWindow(pid);
    // Asynchronous: a holder that does not answer must not hold up this launch.
    if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
    SetForegroundWindow(window);
}

void show_holder(const std::wstring& data_dir) {
    const ULONGLONG end = GetTickCount64() + seam::window_wait_ms;
    DWORD pid = 0;
    HWND window = nullptr;
    for (;;) {
        pid = data_folder_owner(data_dir);
        if (pid) window = visible_window_of(pid);
        if (window || GetTickCount64() >= end) break;
        Sleep(50);
    }
    if (window) bring_forward(window, pid);
    launcher_log("another launcher (process %lu) uses this data folder; %s", pid,
                 window ? "its window is brought to the front" : "no window of it was found");
}

}  // namespace

std::wstring instance_mutex_name(const std::wstring& data_dir) {
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", fnv1a_64(folded_folder(data_dir)));
    return std::wstring(L"Local\\Varnis-") + hex;
}

DWORD data_folder_owner(const std::wstring& data_dir) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, owner_mapping_name(data_dir).c_str());
    if (!mapping) return 0;
    DWORD pid = 0;
    // A read-only view: a plain aligned read, which is whole, not an interlocked one (a write).
    void* const view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(LONG));
    if (view) {
        pid = static_cast<DWORD>(*static_cast<volatile LONG*>(view));
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return pid;
}

bool claim_data_folder() {
    if (instance_mutex) return true;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, instance_mutex_name(g::folders.data_dir).c_str());
    if (!mutex) return true;
    const DWORD got = WaitForSingleObject(mutex, 0);
    // Abandoned: its launcher was killed, and the mutex is now ours.
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
        instance_mutex = mutex;
        record_owner(g::folders.data_dir);
        return true;
    }
    CloseHandle(mutex);
    if (got != WAIT_TIMEOUT) return true;
    show_holder(g::folders.data_dir);
    return false;
}

void release_data_folder() {
    if (owner_view) UnmapViewOfFile(owner_view);
    owner_view = nullptr;
    if (owner_mapping) CloseHandle(owner_mapping);
    owner_mapping = nullptr;
    // Closing alone would leave it owned by this thread until the process ends.
    if (instance_mutex) {
        ReleaseMutex(instance_mutex);
        CloseHandle(instance_mutex);
    }
    instance_mutex = nullptr;
}
