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
# The entries of an export list: its lines without comments and surrounding blanks, empty ones
# left out, in `out`. A change to the list configures the build again. `function` names the
# caller; the remaining arguments are the caller's parsed arguments (arg_<NAME>) it requires.
function(_velmor_read_export_list function list out)
    foreach(_required ${ARGN})
        if(NOT arg_${_required})
            message(FATAL_ERROR "${function}: ${_required} is missing")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} _lines)
    set(_entries "")
    foreach(_line IN LISTS _lines)
        string(REGEX REPLACE "#.*" "" _line "${_line}")
        string(STRIP "${_line}" _line)
        if(NOT _line STREQUAL "")
            list(APPEND _entries "${_line}")
        endif()
    endforeach()
    set(${out} "${_entries}" PARENT_SCOPE)
endfunction()

function(velmor_write_export_lists)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "LIST;LIBRARY;DESTINATION" "")
    _velmor_read_export_list(velmor_write_export_lists "${arg_LIST}" _lines LIST LIBRARY
        DESTINATION)
    set(_names "")
    set(_map "/* Written by the build from ${arg_LIST}. */\n{\n  global:\n")
    set(_def "; Written by the build from ${arg_LIST}.\nLIBRARY ${arg_LIBRARY}\nEXPORTS\n")
    foreach(_line IN LISTS _lines)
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

# The drop-in zlib's exports are kept in a list with version nodes
# (Compression/Orandel/interface/zlib-exports.txt; its head says how it is written). From it:
#
#   <NAME>.map                 version script for GNU ld: the unversioned names global with no
#                              version, each node's names in the node, every node inheriting the
#                              one before, and the [local] names (or NAME* patterns) local. There is no `local: *`: it
#                              would take the unversioned names too. Everything else stays out of
#                              the table because the library is built with hidden visibility and
#                              --exclude-libs, which the export test checks.
#   <NAME>.def                 module definition for mingw's ld, every name but the [local] ones.
#   <NAME>_expected_elf.txt    "NAME VERSION" per ELF export (VERSION is Base for none), sorted.
#   <NAME>_expected_dll.txt    the DLL's names, sorted.
#
# velmor_write_versioned_export_lists(LIST <list> NAME <name> LIBRARY <zlib1.dll>
#                                     DESTINATION <folder>)
# Sets <NAME>_MAP, <NAME>_DEF, <NAME>_EXPECTED_ELF and <NAME>_EXPECTED_DLL in the caller's scope.
function(velmor_write_versioned_export_lists)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "LIST;NAME;LIBRARY;DESTINATION" "")
    _velmor_read_export_list(velmor_write_versioned_export_lists "${arg_LIST}" _lines LIST NAME
        LIBRARY DESTINATION)
    set(_node "")          # the current version node; empty for unversioned names
    set(_nodes "")         # every node, in order
    set(_names "")
    set(_unversioned "")
    set(_local "")
    set(_elf "")
    set(_dll "")
    foreach(_line IN LISTS _lines)
        if(_line MATCHES "^\\[([A-Za-z0-9_.]+)\\]$")
            set(_node ${CMAKE_MATCH_1})
            if(_node IN_LIST _nodes)
                message(FATAL_ERROR "${arg_LIST}: node ${_node} is opened twice")
            endif()
            list(APPEND _nodes ${_node})
            set(_in_${_node} "")
            continue()
        endif()
        if(_node STREQUAL "local" AND _line MATCHES "^[A-Za-z_][A-Za-z0-9_]*\\*?$")
            list(APPEND _local ${_line})
            continue()
        endif()
        if(NOT _line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)( +WINDOWS)?$")
            message(FATAL_ERROR "${arg_LIST}: not a name with an optional WINDOWS: '${_line}'")
        endif()
        set(_name ${CMAKE_MATCH_1})
        set(_windows_only "${CMAKE_MATCH_2}")
        if(_name IN_LIST _names)
            message(FATAL_ERROR "${arg_LIST}: ${_name} is listed twice")
        endif()
        list(APPEND _names ${_name})
        list(APPEND _dll ${_name})
        if(_windows_only)
            continue()
        endif()
        if(_node STREQUAL "")
            list(APPEND _unversioned ${_name})
            list(APPEND _elf "${_name} Base")
        else()
            list(APPEND _in_${_node} ${_name})
            list(APPEND _elf "${_name} ${_node}")
        endif()
    endforeach()
    list(REMOVE_ITEM _nodes local)
    if(NOT _nodes OR NOT _unversioned)
        message(FATAL_ERROR "${arg_LIST} needs unversioned names and at least one node")
    endif()

    set(_map "/* Written by the build from ${arg_LIST}. */\n")
    set(_previous "")
    foreach(_node IN LISTS _nodes)
        string(APPEND _map "${_node} {\n  global:\n")
        foreach(_name IN LISTS _in_${_node})
            string(APPEND _map "    ${_name};\n")
        endforeach()
        # The first node also holds the names with no version, which stay global unversioned
        # because they are matched by no node, and the local ones.
        if(_previous STREQUAL "" AND _local)
            string(APPEND _map "  local:\n")
            foreach(_name IN LISTS _local)
                string(APPEND _map "    ${_name};\n")
            endforeach()
        endif()
        string(APPEND _map "}${_previous};\n")
        set(_previous " ${_node}")
    endforeach()

    set(_def "; Written by the build from ${arg_LIST}.\nLIBRARY ${arg_LIBRARY}\nEXPORTS\n")
    foreach(_name IN LISTS _dll)
        string(APPEND _def "    ${_name}\n")
    endforeach()
    list(SORT _elf)
    list(SORT _dll)
    list(JOIN _elf "\n" _elf)
    list(JOIN _dll "\n" _dll)

    set(_base ${arg_DESTINATION}/${arg_NAME})
    file(CONFIGURE OUTPUT ${_base}.map CONTENT "${_map}" @ONLY)
    file(CONFIGURE OUTPUT ${_base}.def CONTENT "${_def}" @ONLY)
    file(CONFIGURE OUTPUT ${_base}_expected_elf.txt CONTENT "${_elf}\n" @ONLY)
    file(CONFIGURE OUTPUT ${_base}_expected_dll.txt CONTENT "${_dll}\n" @ONLY)
    set(${arg_NAME}_MAP ${_base}.map PARENT_SCOPE)
    set(${arg_NAME}_DEF ${_base}.def PARENT_SCOPE)
    set(${arg_NAME}_EXPECTED_ELF ${_base}_expected_elf.txt PARENT_SCOPE)
    set(${arg_NAME}_EXPECTED_DLL ${_base}_expected_dll.txt PARENT_SCOPE)
endfunction()
