# Cross-building the Windows program on Linux with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix,
# binutils-mingw-w64-x86-64):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DSNOWTONE_HOST_ARTGEN=<host build>/tools/artgen/snowtone_artgen
# The POSIX thread model gives the core its std::thread and std::mutex; everything, winpthreads
# included, is linked statically, so that snowtone.exe needs no DLL of its own beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The machine that builds runs none of the programs built here: no tests, tools or benchmarks.
set(SNOWTONE_TESTS OFF CACHE BOOL "Build the unit tests")
set(SNOWTONE_TOOLS OFF CACHE BOOL "Build the tools (art, songs, checkers)")
set(SNOWTONE_BENCH OFF CACHE BOOL "Build the benchmarks")
