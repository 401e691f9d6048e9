#pragma once
// The screens' calls that tests replace, each the product's own by default (see
// launcher/seams.h for the rule): each opens a modal system window, which a test answers instead.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

using OpenFileDialogFn = BOOL(WINAPI*)(LPOPENFILENAMEW);
using BrowseForFolderFn = PIDLIST_ABSOLUTE(WINAPI*)(LPBROWSEINFOW);
using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

namespace seam {
// GetOpenFileNameW, behind "Browse" on the disc image screen.
extern OpenFileDialogFn open_file_dialog;
// SHBrowseForFolderW, behind the saves folder's "Browse".
extern BrowseForFolderFn browse_for_folder;
// ShellExecuteW, behind "Open" of the saves folder.
extern ShellExecuteFn shell_execute;
}  // namespace seam
