# Installing the runtime: the shared libraries with versioned sonames, their public headers in one
# folder (include/quonix), a CMake package (find_package(Quonix CONFIG COMPONENTS ...), imported
# targets Quonix::<Name>) and one pkg-config file per library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quonix)
set(QX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quonix)
set(QX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../Source)

# qx_install_library(<target> <name> PC <pkg-config name> REQUIRES <pkg-config names...>
#                    HEADERS <folders under Source/...> [CFLAGS <flags the headers need>])
# Installs <target> as Quonix::<name> with the headers of the folders (internal headers, named
# *_Internal.h, stay out) and writes <pkg-config name>.pc requiring the libraries below it.
function(qx_install_library target name)
  cmake_parse_arguments(QX "" "PC" "REQUIRES;HEADERS;CFLAGS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    INSTALL_RPATH "$ORIGIN"
    # The libraries sit side by side in the build tree too. Without this the build-tree runpath is
    # padded with empty entries to leave room for the install one, and the loader reads an empty
    # entry as the working folder: a library loaded by its bare name would be looked for there.
    BUILD_WITH_INSTALL_RPATH ON)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${QX_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT QuonixTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(dir ${QX_HEADERS})
    file(GLOB headers CONFIGURE_DEPENDS ${QX_SOURCE_ROOT}/${dir}/*.h)
    list(FILTER headers EXCLUDE REGEX "_Internal\\.h$")
    install(FILES ${headers} DESTINATION ${QX_INSTALL_INCLUDEDIR})
  endforeach()
  set(QX_PC_NAME ${QX_PC})
  set(QX_PC_LIB ${target})
  list(JOIN QX_REQUIRES " " QX_PC_REQUIRES)
  list(JOIN QX_CFLAGS " " QX_PC_CFLAGS)
  # The prefix is found from the file's own place, so an install moved or made with --prefix works.
  file(RELATIVE_PATH QX_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/quonix.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${QX_PC}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${QX_PC}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# The package files, written once every library has been declared.
function(qx_install_package)
  install(EXPORT QuonixTargets NAMESPACE Quonix:: DESTINATION ${QX_INSTALL_CMAKEDIR})
  configure_package_config_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QuonixConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/QuonixConfig.cmake INSTALL_DESTINATION ${QX_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/QuonixConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/QuonixConfig.cmake ${CMAKE_BINARY_DIR}/cmake/QuonixConfigVersion.cmake
    DESTINATION ${QX_INSTALL_CMAKEDIR})
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endfunction()
