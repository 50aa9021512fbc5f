# Warnings and sanitizers shared by every target of the project.
add_library(velmor_project_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(velmor_project_options INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
        $<$<BOOL:${VELMOR_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
if(VELMOR_SANITIZE)
    set(_flags -fsanitize=${VELMOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_options(${_flags})
    add_link_options(${_flags})
endif()
