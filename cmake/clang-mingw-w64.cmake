# Cross-compiles for 64-bit Windows with Debian's Clang, the mingw-w64 headers and libraries and
# lld, so that a second compiler sees the code. Clang does not find the cross GCC's C++ headers
# and libraries by itself (they lie under that GCC's own folder): they are named here.
include(${CMAKE_CURRENT_LIST_DIR}/windows-target.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
execute_process(COMMAND x86_64-w64-mingw32-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${libgcc}")
  message(FATAL_ERROR "the mingw-w64 GCC (x86_64-w64-mingw32-g++-posix) is needed for its C++ library")
endif()
get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${gcc_dir}/include/c++ -isystem ${gcc_dir}/include/c++/x86_64-w64-mingw32 -isystem ${gcc_dir}/include/c++/backward")
# Links see the compile flags as well; the header flags mean nothing there, which Clang's driver
# would report for every program.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -fuse-ld=lld -L${gcc_dir} -Wno-unused-command-line-argument")
endforeach()
# The C++ library before the threads library it calls.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lwinpthread")
