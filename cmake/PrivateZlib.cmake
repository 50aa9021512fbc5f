# Builds a private copy of zlib for the library: Debian's static libz.a with every symbol it defines
# renamed to the z_ prefix that zconf.h's Z_PREFIX mode expects. The library exports zlib's own
# names, so its calls into zlib must reach names that no host or other loaded zlib can provide.
#
# Provides the target velmor::private_zlib; code that calls zlib links it and is compiled with
# Z_PREFIX, which it carries as a usage requirement.

find_library(VELMOR_ZLIB_ARCHIVE NAMES libz.a REQUIRED
    DOC "static zlib archive that is renamed and linked privately")
find_path(VELMOR_ZLIB_INCLUDE_DIR NAMES zlib.h REQUIRED)

set(VELMOR_ZLIB_LEADING_UNDERSCORE OFF CACHE BOOL "C symbols of the target carry a leading underscore")
set(_renamed ${CMAKE_BINARY_DIR}/private-zlib/libvelmor_zlib.a)
add_custom_command(
    OUTPUT ${_renamed}
    COMMAND ${CMAKE_COMMAND}
        -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
        -DINPUT=${VELMOR_ZLIB_ARCHIVE} -DOUTPUT=${_renamed}
        -DUNDERSCORE=${VELMOR_ZLIB_LEADING_UNDERSCORE}
        -P ${CMAKE_CURRENT_LIST_DIR}/RenameZlibSymbols.cmake
    DEPENDS ${VELMOR_ZLIB_ARCHIVE} ${CMAKE_CURRENT_LIST_DIR}/RenameZlibSymbols.cmake
    COMMENT "Renaming zlib's symbols for the private copy"
    VERBATIM)
add_custom_target(velmor_private_zlib_archive DEPENDS ${_renamed})

add_library(velmor_private_zlib STATIC IMPORTED GLOBAL)
set_target_properties(velmor_private_zlib PROPERTIES IMPORTED_LOCATION ${_renamed})
target_include_directories(velmor_private_zlib INTERFACE ${VELMOR_ZLIB_INCLUDE_DIR})
target_compile_definitions(velmor_private_zlib INTERFACE Z_PREFIX)
add_dependencies(velmor_private_zlib velmor_private_zlib_archive)
add_library(velmor::private_zlib ALIAS velmor_private_zlib)
