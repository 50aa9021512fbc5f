# Shared part of the cross builds for Windows with Debian's mingw-w64 compilers; the including
# toolchain file sets VELMOR_MINGW_TRIPLET. zlib comes from libz-mingw-w64-dev under
# /usr/<triplet>, and programs run under the wine64 loader.

set(CMAKE_SYSTEM_NAME Windows)

# The POSIX thread model: its libstdc++ has std::thread, which the tests use.
set(CMAKE_C_COMPILER ${VELMOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into each binary, so that Velmor.dll and the test programs
# need no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Programs of the build (the tests) run under the wine64 loader, in a Wine prefix of the build's
# own, quietly, without offering to install Mono or Gecko, and on the display of the Wine session
# that ctest starts around the tests (wine-run.sh; tests/wine).
find_program(VELMOR_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELMOR_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VELMOR_WINE64}
        ${CMAKE_BINARY_DIR})
endif()
