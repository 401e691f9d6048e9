# Writes SHA256SUMS beside the release archives: one "<sha256>  <name>" line per archive of this
# version, sorted, so a player can check a download and two builds give the same file.
# Run with cmake -P after package.cmake (and after any other archive step). Inputs: DIR VERSION
cmake_minimum_required(VERSION 3.25)

foreach(input DIR VERSION)
  if("${${input}}" STREQUAL "")
    message(FATAL_ERROR "checksums: ${input} not given")
  endif()
endforeach()
file(GLOB archives RELATIVE "${DIR}" "${DIR}/Varnis-${VERSION}-win64*.zip")
if(NOT archives)
  message(FATAL_ERROR "checksums: no Varnis-${VERSION}-win64*.zip in ${DIR}")
endif()
list(SORT archives)
set(text "")
foreach(archive ${archives})
  file(SHA256 "${DIR}/${archive}" sum)
  string(APPEND text "${sum}  ${archive}\n")
endforeach()
# An unchanged file keeps its time, as the archives do.
set(old "")
if(EXISTS "${DIR}/SHA256SUMS")
  file(READ "${DIR}/SHA256SUMS" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${DIR}/SHA256SUMS" "${text}")
endif()
