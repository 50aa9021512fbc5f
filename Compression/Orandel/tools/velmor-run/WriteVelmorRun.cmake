# Writes velmor-run from its template:
#   cmake -DTEMPLATE=velmor-run.in -DOUTPUT=FILE -DLIBRARY=PATH -DVERSION=X.Y.Z -P WriteVelmorRun.cmake
# LIBRARY is the library's absolute path, or its path relative to OUTPUT's folder; the script gets
# the relative one, so that it finds the library from wherever it is run.
foreach(_var TEMPLATE OUTPUT LIBRARY VERSION)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "WriteVelmorRun.cmake: ${_var} is not set")
    endif()
endforeach()
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
if(IS_ABSOLUTE "${LIBRARY}")
    file(RELATIVE_PATH VELMOR_RUN_LIBRARY "${_dir}" "${LIBRARY}")
else()
    set(VELMOR_RUN_LIBRARY "${LIBRARY}")
endif()
set(PROJECT_VERSION "${VERSION}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
