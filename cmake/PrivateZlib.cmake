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

# The drop-in zlib's gz* functions write through its own deflate streams: zlib's gzwrite.o, renamed
# as the private copy is, except its deflate calls, which keep zlib's names and so bind to the
# library's exported (engine) functions. Linked as an object ahead of the private archive, it
# stands in for the archive's renamed gzwrite.o, which is then never taken.
#
# Provides the object file VELMOR_DROPIN_GZWRITE_OBJECT and the target velmor_dropin_gzwrite that
# makes it.
set(VELMOR_DROPIN_GZWRITE_OBJECT ${CMAKE_BINARY_DIR}/private-zlib/gzwrite-dropin${CMAKE_C_OUTPUT_EXTENSION})
add_custom_command(
    OUTPUT ${VELMOR_DROPIN_GZWRITE_OBJECT}
    COMMAND ${CMAKE_COMMAND}
        -DAR=${CMAKE_AR} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
        -DINPUT=${VELMOR_ZLIB_ARCHIVE} -DMAP=${_renamed}.map -DMEMBER=gzwrite.o
        -DCALLS=deflateInit2_,deflate,deflateReset,deflateParams,deflateEnd
        -DOUTPUT=${VELMOR_DROPIN_GZWRITE_OBJECT}
        -DUNDERSCORE=${VELMOR_ZLIB_LEADING_UNDERSCORE}
        -P ${CMAKE_CURRENT_LIST_DIR}/RedirectDeflateCalls.cmake
    DEPENDS ${_renamed} ${VELMOR_ZLIB_ARCHIVE} ${CMAKE_CURRENT_LIST_DIR}/RedirectDeflateCalls.cmake
    COMMENT "Redirecting the deflate calls of zlib's gzwrite.o to the drop-in library's exports"
    VERBATIM)
add_custom_target(velmor_dropin_gzwrite DEPENDS ${VELMOR_DROPIN_GZWRITE_OBJECT})
