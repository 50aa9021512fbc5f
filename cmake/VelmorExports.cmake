# The library's exported names are kept in one list (Compression/Orandel/interface/exports.txt);
# this module writes the three forms the build needs from it:
#
#   Velmor.map            version script for GNU ld: the listed names global, everything else,
#                         the private copy of zlib included, local. The names carry no version, so
#                         that references bound to any zlib's versioned names (as in a program that
#                         links the system's zlib and runs with the library preloaded) reach them.
#   Velmor.def            module definition for mingw's ld: the DLL's export table, variables
#                         marked DATA. One file serves 32-bit and 64-bit Windows: every export is
#                         cdecl (zlib's ZEXPORT without ZLIB_WINAPI, and the library's own), and
#                         32-bit ld adds the leading underscore of cdecl names itself, so the names
#                         stay undecorated. A stdcall export would need its @<bytes> suffix here.
#   expected_exports.txt  the names, sorted, one a line, for tests/CheckExports.cmake.
#
# velmor_write_export_lists(LIST <exports.txt> LIBRARY <Velmor.dll> DESTINATION <folder>)
#
# Each line of the list is `NAME [DATA]`, with `#` starting a comment. The files are rewritten only
# when their content changes, so an unchanged list relinks nothing; a change to the list configures
# the build again. Sets VELMOR_EXPORTS_MAP, VELMOR_EXPORTS_DEF and VELMOR_EXPORTS_EXPECTED to the
# files' paths in the caller's scope.
function(velmor_write_export_lists)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "LIST;LIBRARY;DESTINATION" "")
    foreach(_required LIST LIBRARY DESTINATION)
        if(NOT arg_${_required})
            message(FATAL_ERROR "velmor_write_export_lists: ${_required} is missing")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_LIST})

    file(STRINGS ${arg_LIST} _lines)
    set(_names "")
    set(_map "/* Written by the build from ${arg_LIST}. */\n{\n  global:\n")
    set(_def "; Written by the build from ${arg_LIST}.\nLIBRARY ${arg_LIBRARY}\nEXPORTS\n")
    foreach(_line IN LISTS _lines)
        string(REGEX REPLACE "#.*" "" _line "${_line}")
        string(STRIP "${_line}" _line)
        if(_line STREQUAL "")
            continue()
        endif()
        if(NOT _line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)( +DATA)?$")
            message(FATAL_ERROR "${arg_LIST}: not a name with an optional DATA: '${_line}'")
        endif()
        set(_name ${CMAKE_MATCH_1})
        if(_name IN_LIST _names)
            message(FATAL_ERROR "${arg_LIST}: ${_name} is listed twice")
        endif()
        list(APPEND _names ${_name})
        string(APPEND _map "    ${_name};\n")
        if(CMAKE_MATCH_2)
            string(APPEND _def "    ${_name} DATA\n")
        else()
            string(APPEND _def "    ${_name}\n")
        endif()
    endforeach()
    if(NOT _names)
        message(FATAL_ERROR "${arg_LIST} lists no name")
    endif()
    string(APPEND _map "  local:\n    *;\n};\n")
    list(SORT _names)
    list(JOIN _names "\n" _expected)

    set(_folder ${arg_DESTINATION})
    file(CONFIGURE OUTPUT ${_folder}/Velmor.map CONTENT "${_map}" @ONLY)
    file(CONFIGURE OUTPUT ${_folder}/Velmor.def CONTENT "${_def}" @ONLY)
    file(CONFIGURE OUTPUT ${_folder}/expected_exports.txt CONTENT "${_expected}\n" @ONLY)
    set(VELMOR_EXPORTS_MAP ${_folder}/Velmor.map PARENT_SCOPE)
    set(VELMOR_EXPORTS_DEF ${_folder}/Velmor.def PARENT_SCOPE)
    set(VELMOR_EXPORTS_EXPECTED ${_folder}/expected_exports.txt PARENT_SCOPE)
endfunction()
