// The cost of save_settings while the brightness slider is dragged: the options panel saves on
// every frame in which the value changes, so each save adds to that frame's time.
// Usage: settings_bench [saves, default 300] [data folder, default a new one in the temp folder]
// Prints the median, 90th percentile and worst save in milliseconds, to set against the 16.7 ms
// of a 60 Hz frame: once with every save flushed to the disk, once as the options panel saves a
// held slider (no flush while it is held, one flushed save when it is let go).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/folders.h"
#include "launcher/settings.h"

namespace {

double ms_between(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

std::wstring new_temp_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[64];
    swprintf(name, 64, L"varnis-settings-bench-%lu", GetCurrentProcessId());
    const std::wstring dir = path_join(temp, name);
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// A drag from one end of the slider to the other and back: one save per changed value.
std::vector<double> drag(int saves, bool flush) {
    std::vector<double> ms;
    for (int i = 0; i < saves; ++i) {
        const int step = i % 200;
        g::settings.picture = step < 100 ? -50 + step : 150 - step;
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        save_settings(flush);
        QueryPerformanceCounter(&b);
        ms.push_back(ms_between(a, b));
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int saves = argc > 1 ? _wtoi(argv[1]) : 300;
    const bool own_folder = argc <= 2;
    g::folders.data_dir = own_folder ? new_temp_folder() : std::wstring(argv[2]);
    g::folders.settings_path = path_join(g::folders.data_dir, L"settings.ini");
    g::settings.iso = L"C:\\Games\\disc.iso";
    drag(20, true);  // warm-up: the file and its folder entry exist
    for (const bool flush : {true, false}) {
        const std::vector<double> ms = drag(saves, flush);
        printf("%-28s %d saves   median %.3f ms   90th percentile %.3f ms   worst %.3f ms\n",
               flush ? "every save flushed" : "slider held, not flushed", saves, ms[ms.size() / 2],
               ms[ms.size() * 9 / 10], ms.back());
    }
    const std::vector<double> release = drag(1, true);
    printf("%-28s the one flushed save when the slider is let go: %.3f ms\n", "", release[0]);
    if (own_folder) {
        DeleteFileW(g::folders.settings_path.c_str());
        RemoveDirectoryW(g::folders.data_dir.c_str());
    }
    return 0;
}
