# 64-bit Windows (x86-64) with Debian's g++-mingw-w64-x86-64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELMOR_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
