# Writes the fuzz targets' seeds afresh: cmake -DWRITER=<make_fuzz_seeds> -DFOLDER=<folder> -P ...
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${WRITER} ${FOLDER} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${WRITER} ${FOLDER}: ${result}")
endif()
