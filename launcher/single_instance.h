#pragma once
// One launcher per data folder: two launchers sharing a work folder would corrupt each other's
// build and settings, so a second launch shows the first one's window and ends.
#include <windows.h>

#include <string>

// "Local\Varnis-<16 hex digits>": a hash of the data folder, letter case and trailing separators
// ignored, in the session's namespace.
std::wstring instance_mutex_name(const std::wstring& data_dir);

// Takes the mutex of folders.data_dir. When another launcher holds it, logs one line, brings that
// launcher's window to the front and returns false: the caller then ends with exit code 0.
// A mutex left by a killed launcher counts as free; a mutex that cannot be made at all does not
// keep the player from playing (true).
bool claim_data_folder();

// Releases the mutex (before a relaunch, so the new copy finds it free); safe to call twice.
void release_data_folder();

// The process id of the launcher that holds `data_dir`, as that launcher recorded it; 0 when
// none is recorded (yet).
DWORD data_folder_owner(const std::wstring& data_dir);

