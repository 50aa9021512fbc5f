# 32-bit Windows (x86) with Debian's g++-mingw-w64-i686.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(VELMOR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# C names carry a leading underscore in 32-bit Windows objects; the private zlib is renamed to match.
set(VELMOR_ZLIB_LEADING_UNDERSCORE ON CACHE BOOL "C symbols of the target carry a leading underscore")
