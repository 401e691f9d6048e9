/*
 * Decides whether the work folder holds a finished build for a disc image: a ready marker naming
 * that image and the tools' current version, then a game module file, checked in that order.
 */
#include "pipeline/build_ready.h"

#include <windows.h>

#include "launcher/files.h"
#include "launcher/folders.h"
#include "launcher/settings.h"
#include "pipeline/contract.h"

std::wstring read_tools_version() {
    const std::wstring text =
        read_text_file(path_join(g::folders.tools_dir, contract::version_file));
    const wchar_t* const blanks = L"\t\n\r \"";
    const size_t first = text.find_first_not_of(blanks);
    // Text that is empty or all blanks gives an empty version; "\"1.2\"\r\n" trims to 1.2.
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

BuildGap missing_from_build(const std::wstring& iso) {
    QuietErrorMode quiet;  // the data folder may be on a drive without a medium
    if (GetFileAttributesW(g::folders.ready_path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return NoReadyMarker;
    auto marker = read_key_values(g::folders.ready_path);
    if (marker[contract::ready_key_iso] != iso) return MarkerForOtherImage;
    if (marker[contract::ready_key_version] != read_tools_version()) return MarkerForOtherVersion;
    const DWORD attrs = GetFileAttributesW(g::folders.game_module_path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so a missing module also tests as a directory:
    // both give NoGameModule.
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? NoGameModule : NothingMissing;
}

bool is_build_ready() { return missing_from_build(g::settings.iso) == NothingMissing; }
