find_package(GTest REQUIRED)
include(GoogleTest)

# Test discovery cannot carry a list as one property value, so the labels are set by a script
# that runs once the executable's tests are known.
function(qx_label_discovered_tests target labels)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Fails a test process whose suite set-up failed (ctest would count its tests as skipped).
set(QX_SUITE_GUARD ${CMAKE_CURRENT_LIST_DIR}/../tests/SuiteSetUpGuard.cpp)

# qx_add_test_dir(<dir> LABEL <labels...> LIBS <libs...>)
# Every <dir>/*_test.cpp goes into one executable; files named *_isolated_test.cpp get an
# executable of their own (for tests that end process-wide state, such as the factory registry).
# Every test gets the labels; "threads" marks the folders whose tests run threads (the
# ThreadSanitizer build runs those).
function(qx_add_test_dir dir)
  cmake_parse_arguments(QX "" "" "LABEL;LIBS" ${ARGN})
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
    target_link_libraries(${target} PRIVATE ${QX_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
    qx_label_discovered_tests(${target} "${QX_LABEL}")
  endforeach()
endfunction()
