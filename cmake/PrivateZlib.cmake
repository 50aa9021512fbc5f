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

# The drop-in zlib's gz* and one-shot functions work through its own streams: zlib's gzwrite.o,
# gzread.o and uncompr.o (and inflate.o's checks, below), each renamed as the private copy is except its deflate or inflate calls,
# which keep zlib's names and so bind to the library's exported functions (the engine, the fast
# inflate). Linked as objects ahead of the private archive, they stand in for the archive's renamed
# members, which are then never taken.
#
# Provides the object files VELMOR_DROPIN_OBJECTS and the target velmor_dropin_objects that makes
# them.
set(VELMOR_DROPIN_OBJECTS "")
function(velmor_redirect_member member calls)
    string(REPLACE ".o" "" _name ${member})
    set(_object ${CMAKE_BINARY_DIR}/private-zlib/${_name}-dropin${CMAKE_C_OUTPUT_EXTENSION})
    add_custom_command(
        OUTPUT ${_object}
        COMMAND ${CMAKE_COMMAND}
            -DAR=${CMAKE_AR} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
            -DINPUT=${VELMOR_ZLIB_ARCHIVE} -DMAP=${_renamed}.map -DMEMBER=${member}
            -DCALLS=${calls}
            -DOUTPUT=${_object}
            -DUNDERSCORE=${VELMOR_ZLIB_LEADING_UNDERSCORE}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RedirectCalls.cmake
        DEPENDS ${_renamed} ${VELMOR_ZLIB_ARCHIVE}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RedirectCalls.cmake
        COMMENT "Redirecting the calls of zlib's ${member} to the drop-in library's exports"
        VERBATIM)
    set(VELMOR_DROPIN_OBJECTS ${VELMOR_DROPIN_OBJECTS} ${_object} PARENT_SCOPE)
endfunction()
velmor_redirect_member(gzwrite.o deflateInit2_,deflate,deflateReset,deflateParams,deflateEnd)
velmor_redirect_member(gzread.o inflateInit2_,inflate,inflateReset,inflateEnd)
velmor_redirect_member(uncompr.o inflateInit_,inflate,inflateEnd)
# zlib's inflate, which serves small streams and what ISA-L leaves, checks its output with the
# library's vector Adler-32 and CRC-32: a git object's check cost zlib's scalar loop a tenth of
# its whole inflate.
velmor_redirect_member(inflate.o adler32,crc32)
add_custom_target(velmor_dropin_objects DEPENDS ${VELMOR_DROPIN_OBJECTS})
