/*
 * Hands the launcher's window over to the game. hand_off_to_game exports brightness and the saves
 * folder as environment variables, shuts the interface down, marks the game running, and starts
 * game_thread_main. That thread gets a 16 MiB reserved stack and calls g::game_run with the child
 * window.
 */
#include "game/game_thread.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/game_module.h"
#include "launcher/crash_report.h"
#include "launcher/folders.h"
#include "launcher/log.h"
#include "launcher/relaunch.h"
#include "launcher/render.h"
#include "launcher/screen_flow.h"
#include "launcher/settings.h"
#include "launcher/windows.h"
#include "screens/options.h"

static constexpr SIZE_T game_stack_reserve = 0x1000000;

int runtime_brightness(int picture) {
    // Maps picture exponentially: picture 0 gives e = 1 and round((0.57 - 1) * 100) = -43; picture
    // 50 halves e and gives 14.
    const double e = std::exp2(-picture / 50.0);
    const double v = (1.0 / (e * 1.7543859649122806) - 1.0) * 100.0;
    return static_cast<int>(std::lround(v));
}

void export_runtime_options() {
    const int runtime = runtime_brightness(g::settings.picture);
    char value[16];
    snprintf(value, sizeof value, "%d", runtime);
    _putenv_s("DRAVIK_BRIGHTNESS", value);
    // An empty setting removes the variable, so the game picks its own default folder.
    _wputenv_s(L"DRAVIK_SAVE_DIR", g::settings.saves.c_str());
    launcher_log("options: brightness %d (runtime %d), saves %s", g::settings.picture, runtime,
                 to_utf8(effective_saves_folder()).c_str());
}

DWORD WINAPI game_thread_main(LPVOID parameter) {
    mark_thread_role(ThreadRole::game);
    launcher_log("game started");
    g::game_run(parameter);
    return 0;
}

void hand_off_to_game() {
    g::play_requested = false;
    // Only a bound game may take the window; otherwise the interface stays as it is.
    if (!g::game_run) return;
    export_runtime_options();
    shutdown_ui();
    g::game_running = true;
    HANDLE thread = CreateThread(nullptr, game_stack_reserve, game_thread_main, g::child_window,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        launcher_log("could not start the game thread: %lu", GetLastError());
        exit_launcher();
    }
    // The thread runs on by itself; only the handle is released, so nothing here can wait on it or
    // read its result.
    CloseHandle(thread);
}
