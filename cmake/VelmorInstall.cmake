# Installation and packaging: where `cmake --install` puts the library, its header, the CMake
# package and the pkg-config file, the command-line program and Setup, and the Debian packages
# that CPack builds from the same rules.
#
# Components, one Debian package each:
#   runtime      libVelmor.so.<major> and its versioned file          -> libvelmor<major>
#   development  header, libVelmor.so link, CMake package, velmor.pc  -> libvelmor-dev
#   dropin       the drop-in zlib: <libdir>/velmor/libvelmor-zlib.so.1,
#                its versioned file and the name libz.so.1 beside it  -> libvelmor-zlib1
#   tools        vmzip, velmor-run and Setup                          -> velmor-tools
#
# Included from the top-level CMakeLists.txt after every target is defined.

include(CMakePackageConfigHelpers)

set(VELMOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmor CACHE STRING
    "Folder, relative to the prefix, of the installed CMake package")
mark_as_advanced(VELMOR_INSTALL_CMAKEDIR)

# ---- The library and its header ----

# The target's PUBLIC_HEADER names its header relative to the library's own folder; installed from
# here it must be absolute.
get_target_property(_velmor_source_dir Velmor SOURCE_DIR)
get_target_property(_velmor_headers Velmor PUBLIC_HEADER)
list(TRANSFORM _velmor_headers PREPEND ${_velmor_source_dir}/ REGEX "^[^/]")
set_target_properties(Velmor PROPERTIES PUBLIC_HEADER "${_velmor_headers}")

install(TARGETS Velmor EXPORT VelmorTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmor COMPONENT development)

# ---- The drop-in zlib ----
# In a folder of its own, beside the system's zlib and never in the loader's or ldconfig's path: a
# program takes it by LD_LIBRARY_PATH=<libdir>/velmor (libz.so.1 there) or through velmor-run. On
# Windows zlib1.dll goes into <bindir>/velmor, to be copied beside a program.
if(WIN32)
    install(TARGETS VelmorZlib
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/velmor COMPONENT dropin
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmor COMPONENT dropin EXCLUDE_FROM_ALL)
else()
    install(TARGETS VelmorZlib
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmor COMPONENT dropin NAMELINK_SKIP)
    # The build made the link libz.so.1 -> libvelmor-zlib.so.1 beside the library; installed as a
    # link.
    get_target_property(_dropin_zlib_name VelmorZlib VELMOR_ZLIB_NAME)
    install(FILES ${_dropin_zlib_name} DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmor COMPONENT dropin)
endif()

# ---- CMake package: find_package(Velmor) gives the imported target Velmor::Velmor ----

install(EXPORT VelmorTargets
    NAMESPACE Velmor::
    FILE VelmorTargets.cmake
    DESTINATION ${VELMOR_INSTALL_CMAKEDIR}
    COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelmorConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/VelmorConfig.cmake
    INSTALL_DESTINATION ${VELMOR_INSTALL_CMAKEDIR})
# The interface is zlib's and stays compatible within a major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelmorConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/VelmorConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/VelmorConfigVersion.cmake
    DESTINATION ${VELMOR_INSTALL_CMAKEDIR}
    COMPONENT development)

# ---- pkg-config: velmor.pc ----
# Written at install time, so that its prefix is the one actually installed into (cmake --install
# --prefix, or /usr when CPack stages a package) and not the one configured.
if(NOT WIN32)
    foreach(_dir LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
            set(VELMOR_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
        else()
            set(VELMOR_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
        endif()
    endforeach()
    # The prefix stays a placeholder here and is filled in by the install step.
    set(VELMOR_PC_PREFIX "@VELMOR_PC_PREFIX@")
    set(_pc_template ${CMAKE_CURRENT_BINARY_DIR}/velmor.pc.in)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/velmor.pc.in ${_pc_template} @ONLY)
    install(CODE "
        set(VELMOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        configure_file(\"${_pc_template}\" \"${CMAKE_CURRENT_BINARY_DIR}/install/velmor.pc\" @ONLY)
        file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/install/velmor.pc\"
             DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")"
        COMPONENT development)
endif()

# ---- Programs ----

if(TARGET vmzip)
    # vmzip finds the library beside it in any prefix, the scratch prefixes of tests included.
    file(RELATIVE_PATH _lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    if(NOT WIN32)
        set_target_properties(vmzip PROPERTIES INSTALL_RPATH "$ORIGIN/${_lib_from_bin}")
    endif()
    install(TARGETS vmzip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET velmor-run)
    # The copy written for the installed layout: it preloads <bindir>/../<libdir>/libVelmor.so.<major>.
    get_target_property(_velmor_run velmor-run VELMOR_RUN_INSTALLED_SCRIPT)
    install(PROGRAMS ${_velmor_run} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET Setup)
    install(TARGETS Setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# ---- Debian packages (cpack -G DEB) ----
# The library installs beside the system's zlib and is chosen per program (linking, loading by name
# or LD_PRELOAD); no package provides, replaces or conflicts with zlib's.

set(VELMOR_PACKAGE_CONTACT "Velmor developers <velmor@example.invalid>" CACHE STRING
    "Maintainer named in the packages")
string(TOLOWER "${PROJECT_NAME}" _lower)

set(CPACK_PACKAGE_NAME ${_lower})
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_CONTACT "${VELMOR_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description carries its own synopsis in its first line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime development dropin tools)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
# velmor-run preloads the drop-in zlib; vmzip and Setup link libVelmor.
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime dropin)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies between the components become exact-version Depends.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file for the package that holds the library, and ldconfig run on its installation and
# removal.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Later releases of the same major version keep the interface.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME lib${_lower}${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# Descriptions: the first line is the synopsis.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION} (shared library)
The zlib programming interface with every deflate call compressed on several
worker threads at once, the pieces joined into one ordinary zlib stream.
Installs beside the system's zlib; programs link it, load it by name, or run
with it preloaded.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME lib${_lower}-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# velmor.h includes <zlib.h>, and velmor.pc requires zlib's pkg-config file.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zlib1g-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${PROJECT_DESCRIPTION} (development files)
The header velmor/velmor.h, the CMake package (find_package(Velmor), target
Velmor::Velmor) and the pkg-config file velmor.pc.")

# The drop-in zlib replaces nothing: its files are in <libdir>/velmor, which the loader searches
# only when told to. It provides no zlib1g, so no package's dependency on zlib is met by it.
set(CPACK_DEBIAN_DROPIN_PACKAGE_NAME lib${_lower}-zlib1)
set(CPACK_DEBIAN_DROPIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DROPIN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DROPIN_DESCRIPTION "${PROJECT_DESCRIPTION} (drop-in zlib)
zlib 1.2.13's whole interface, with its symbol versions, over Velmor's zlib
mode: deflate streams and gz files compressed on several worker threads with
zlib's output. Installed beside the system's zlib as
/usr/lib/<arch>/velmor/libz.so.1; a program takes it with
LD_LIBRARY_PATH=/usr/lib/<arch>/velmor or through velmor-run.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${_lower}-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "${PROJECT_DESCRIPTION} (programs)
vmzip compresses and decompresses files in zlib format on several threads;
velmor-run runs a program with the drop-in zlib preloaded; Setup registers the
library in the list of installed software.")
# dpkg-shlibdeps finds libVelmor.so.<major> in the build tree; the runtime package's exact-version
# dependency stands for it.
get_target_property(_velmor_dir Velmor BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_velmor_dir} ${_velmor_dir}/velmor)

include(CPack)
