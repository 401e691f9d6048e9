#pragma once
#include <cstdint>
#include <string>

// What the finished-build test finds missing in the work folder for a build of `iso`.
enum BuildGap : int32_t {
    NothingMissing,
    NoReadyMarker,
    MarkerForOtherImage,
    MarkerForOtherVersion,
    NoGameModule,
};
BuildGap missing_from_build(const std::wstring& iso);
bool is_build_ready();
// The tools' version: VERSION's text with tabs, line ends, spaces and double quotes trimmed.
std::wstring read_tools_version();
