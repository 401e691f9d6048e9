# Cross-compiles for 64-bit Windows with mingw-w64 GCC (posix threads) and runs programs under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/windows-target.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
