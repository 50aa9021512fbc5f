# cmake -DNM=... -DOBJCOPY=... -DINPUT=libz.a -DOUTPUT=renamed.a [-DUNDERSCORE=ON]
#       -P RenameZlibSymbols.cmake
# Renames every global symbol that the archive defines from NAME to z_NAME, references included.
# With UNDERSCORE (targets whose C names carry a leading underscore, such as 32-bit Windows) the
# mapping is _NAME to _z_NAME.
execute_process(COMMAND ${NM} -g --defined-only ${INPUT}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${INPUT}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(map "")
set(count 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        # A name may be defined in several members (as mingw's .refptr.NAME helpers are); objcopy
        # takes each name once.
        if(DEFINED "seen ${name}")
            continue()
        endif()
        set("seen ${name}" ON)
        if(UNDERSCORE AND name MATCHES "^_(.+)$")
            string(APPEND map "${name} _z_${CMAKE_MATCH_1}\n")
        else()
            string(APPEND map "${name} z_${name}\n")
        endif()
        math(EXPR count "${count} + 1")
    endif()
endforeach()
if(count LESS 50)
    message(FATAL_ERROR "only ${count} symbols found in ${INPUT}; is it zlib?")
endif()
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUTPUT}.map "${map}")
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${OUTPUT}.map ${INPUT} ${OUTPUT}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${INPUT}")
endif()
