# Cross-compiles the windows-amd64 build with Debian's MinGW-w64 GCC (the posix threads variant,
# which has std::thread and std::jthread), linked statically so that every .exe carries its
# runtime. Programs built here run on this machine through Wine, in a private prefix inside the
# build tree, so tests and gtest_discover_tests work as they do natively.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TALMORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALMORA_MINGW_TRIPLE}-windres)

# Only the MinGW tree is searched for libraries and headers: nothing of the host's /usr/include
# or /usr/lib may end up in a Windows build. Header-only libraries come from a staging folder of
# the build tree instead (see cmake/windows-deps.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${TALMORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the PE header: the same sources give the same executables, so the package and
# the launcher bundle's digest built into bootstrap.exe are reproducible. A build id instead, a
# hash of the linked program, which keys the launcher's frame cache as on Linux.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp -Wl,--build-id")

# wine64 directly: Debian's `wine` wrapper looks for the 32-bit loader first and warns.
find_program(TALMORA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TALMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${TALMORA_WINE})
endif()
