# cmake -DAR=... -DNM=... -DOBJCOPY=... -DINPUT=libz.a -DMAP=renamed.map -DMEMBER=gzwrite.o
#       -DCALLS=deflateInit2_,deflate,... -DOUTPUT=gzwrite.o [-DUNDERSCORE=ON] -P RedirectCalls.cmake
# Takes one member of zlib's archive and renames its symbols with MAP (the map that
# RenameZlibSymbols.cmake wrote for the private copy), except the calls named in CALLS, which keep
# zlib's names: linked into the drop-in library, those calls reach the library's own exported
# functions instead of the private zlib's. Fails unless the member calls every one of them, so
# that a change in zlib's archive cannot silently leave a call on the private copy.
cmake_minimum_required(VERSION 3.20)
foreach(_var AR NM OBJCOPY INPUT MAP MEMBER CALLS OUTPUT)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "RedirectCalls.cmake: ${_var} is not set")
    endif()
endforeach()
string(REPLACE "," ";" CALLS "${CALLS}")
set(_prefix "")
if(UNDERSCORE)
    set(_prefix "_")
endif()

set(_work ${OUTPUT}.d)
file(REMOVE_RECURSE ${_work})
file(MAKE_DIRECTORY ${_work})
execute_process(COMMAND ${AR} x ${INPUT} ${MEMBER} WORKING_DIRECTORY ${_work}
    RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR NOT EXISTS ${_work}/${MEMBER})
    message(FATAL_ERROR "${INPUT} has no member ${MEMBER}")
endif()

execute_process(COMMAND ${NM} -u ${_work}/${MEMBER} OUTPUT_VARIABLE _undefined
    RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MEMBER}")
endif()
string(REGEX REPLACE "[ \t]*U " "" _undefined "${_undefined}")
string(REPLACE "\n" ";" _undefined "${_undefined}")
set(_kept "")
foreach(_call IN LISTS CALLS)
    if(NOT "${_prefix}${_call}" IN_LIST _undefined)
        message(FATAL_ERROR "${MEMBER} of ${INPUT} does not call ${_call}")
    endif()
    list(APPEND _kept "${_prefix}${_call}")
endforeach()

file(STRINGS ${MAP} _entries)
set(_map "")
foreach(_entry IN LISTS _entries)
    string(REGEX MATCH "^[^ ]+" _from "${_entry}")
    if(NOT _from IN_LIST _kept)
        string(APPEND _map "${_entry}\n")
    endif()
endforeach()
file(WRITE ${_work}/redirect.map "${_map}")
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${_work}/redirect.map ${_work}/${MEMBER} ${OUTPUT}
    RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${MEMBER}")
endif()
file(REMOVE_RECURSE ${_work})
