# The settings a test run of the library takes for one of its modes, as the tests name them:
# per-call and zlib (VELMOR_MODE; zlib with the library's own deflate core), and zlib-core (the
# zlib mode with zlib's core, VELMOR_CORE=zlib). tests/fuzz/fuzz_for_a_while.sh reads the same
# names.
#
# velmor_mode_environment(<mode> <out-var>): <out-var> becomes the ENVIRONMENT list for <mode>.
function(velmor_mode_environment mode out)
    if(mode STREQUAL "zlib-core")
        set(${out} "VELMOR_MODE=zlib;VELMOR_CORE=zlib" PARENT_SCOPE)
    else()
        set(${out} "VELMOR_MODE=${mode}" PARENT_SCOPE)
    endif()
endfunction()
