find_package(GTest REQUIRED)
include(GoogleTest)

# qx_discovered_tests_environment(TESTS NAME ENV): the tests gtest_discover_tests lists in the
# variable TESTS (known only when CTest runs) get the environment ENV, through the include file
# NAME.cmake of the calling folder's build tree.
function(qx_discovered_tests_environment tests name env)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.cmake")
  file(WRITE "${script}" "if(${tests})\n  set_tests_properties(\${${tests}} PROPERTIES ENVIRONMENT \"${env}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Test discovery cannot carry a list as one property value, so the labels (and the fixture a
# server's tests require) are set by a script that runs once the executable's tests are known.
function(qx_label_discovered_tests target labels fixture)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  set(properties "LABELS \"${labels}\"")
  if(fixture)
    string(APPEND properties " FIXTURES_REQUIRED \"${fixture}\"")
  endif()
  file(WRITE "${script}"
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# qx_add_service(<name>): the tests that start and stop the throw-away server of
# scripts/services/<name>.sh, once per build tree, as the fixture "service_<name>" (setup and
# cleanup; both carry the label <name>, so `ctest -L <name>` alone starts and stops it). The
# server's state (its connection parameters in "env") is kept in <build>/services/<name>, where
# tests/drivers/uQXTestService_fixture.h reads it.
# qx_add_service(<name> REQUIRES <services...>): a service built on other services' servers (the
# ODBC data sources on the PostgreSQL and MariaDB servers) starts after them, and the tests of
# <name> require their fixtures too, so those servers stay up until the last such test ends.
set(QX_SERVICE_STATE_ROOT ${CMAKE_BINARY_DIR}/services)
function(qx_add_service service)
  cmake_parse_arguments(QX "" "" "REQUIRES" ${ARGN})
  get_property(added GLOBAL PROPERTY QX_SERVICE_ADDED_${service})
  if(added)
    return()
  endif()
  set_property(GLOBAL PROPERTY QX_SERVICE_ADDED_${service} TRUE)
  set(required)
  foreach(other ${QX_REQUIRES})
    qx_add_service(${other})
    list(APPEND required service_${other})
  endforeach()
  set_property(GLOBAL PROPERTY QX_SERVICE_FIXTURES_${service} service_${service} ${required})
  set(script ${CMAKE_SOURCE_DIR}/scripts/services/${service}.sh)
  set(state ${QX_SERVICE_STATE_ROOT}/${service})
  add_test(NAME service_${service}_start COMMAND bash ${script} start ${state})
  add_test(NAME service_${service}_stop COMMAND bash ${script} stop ${state})
  set_tests_properties(service_${service}_start PROPERTIES FIXTURES_SETUP service_${service} LABELS ${service})
  set_tests_properties(service_${service}_stop PROPERTIES FIXTURES_CLEANUP service_${service} LABELS ${service})
  if(required)
    set_tests_properties(service_${service}_start PROPERTIES FIXTURES_REQUIRED "${required}")
  endif()
endfunction()

# Fails a test process whose suite set-up failed (ctest would count its tests as skipped).
set(QX_SUITE_GUARD ${CMAKE_CURRENT_LIST_DIR}/../tests/SuiteSetUpGuard.cpp)

# qx_add_test_dir(<dir> LABEL <labels...> LIBS <libs...> [SERVICE <name>] [GUI])
# Every <dir>/*_test.cpp goes into one executable; files named *_isolated_test.cpp get an
# executable of their own (for tests that end process-wide state, such as the factory registry).
# Every test gets the labels; "threads" marks the folders whose tests run threads (the
# ThreadSanitizer build runs those). With SERVICE, every test also carries the service's name as a
# label and requires its server (qx_add_service), whose parameters the tests read through
# tests/drivers/uQXTestService_fixture.h. With GUI, the tests are of windows: their main makes
# the application (QuonixGuiTestSupport, tests/rtl/qt), offscreen unless a platform is named, and
# they carry the label "gui".
function(qx_add_test_dir dir)
  cmake_parse_arguments(QX "GUI" "SERVICE;MAIN" "LABEL;LIBS" ${ARGN})
  set(main GTest::gtest_main)
  if(QX_GUI)
    set(main QuonixGuiTestSupport)
    if(QX_MAIN)
      set(main ${QX_MAIN})
    endif()
    list(APPEND QX_LABEL gui)
    list(REMOVE_DUPLICATES QX_LABEL)
  endif()
  set(fixture)
  if(QX_SERVICE)
    qx_add_service(${QX_SERVICE})
    get_property(fixture GLOBAL PROPERTY QX_SERVICE_FIXTURES_${QX_SERVICE})
    list(APPEND QX_LABEL ${QX_SERVICE})
    list(REMOVE_DUPLICATES QX_LABEL)
  endif()
  string(REPLACE "/" "_" name "${dir}")
  file(GLOB shared_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB isolated_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_isolated_test.cpp)
  file(GLOB helper_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_fixture.cpp)
  if(isolated_sources)
    list(REMOVE_ITEM shared_sources ${isolated_sources})
  endif()
  set(targets)
  if(shared_sources)
    add_executable(${name}_tests ${shared_sources} ${helper_sources} ${QX_SUITE_GUARD})
    list(APPEND targets ${name}_tests)
  endif()
  foreach(src ${isolated_sources})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${name}_${base} ${src} ${helper_sources} ${QX_SUITE_GUARD})
    list(APPEND targets ${name}_${base})
  endforeach()
  foreach(target ${targets})
    target_link_libraries(${target} PRIVATE ${QX_LIBS} GTest::gtest GTest::gmock ${main})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(QX_SERVICE)
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/drivers)
      target_compile_definitions(${target} PRIVATE QX_SERVICE_STATE_ROOT="${QX_SERVICE_STATE_ROOT}"
                                                   QX_SERVICE_SCRIPTS="${PROJECT_SOURCE_DIR}/scripts/services")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
    qx_label_discovered_tests(${target} "${QX_LABEL}" "${fixture}")
  endforeach()
endfunction()

# qx_add_xvfb_smoke(<name> COMMAND <program> [<args...>]): runs the program once in a real X
# server (Xvfb on a display of its own, started and ended by its process id), takes a picture of
# the screen with ImageMagick's import into <build>/screenshots/xvfb_<name>.png once the program
# has put something there, and ends the program. Bounded in time; label "xvfb".
function(qx_add_xvfb_smoke name)
  cmake_parse_arguments(QX "" "" "COMMAND" ${ARGN})
  add_test(NAME xvfb_${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/xvfb-smoke.sh ${CMAKE_BINARY_DIR}/screenshots/xvfb_${name}.png
            ${QX_COMMAND})
  set_tests_properties(xvfb_${name} PROPERTIES LABELS xvfb TIMEOUT 120)
endfunction()
