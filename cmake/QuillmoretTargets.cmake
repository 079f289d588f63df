# One library target per source folder: every .cpp in the folder belongs to it.
function(qm_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# One test executable per test source; each test runs in its own process (singletons start fresh).
# LABELS names the folder; tests that start an outside server add "integration", window tests "e2e".
function(qm_tests dir)
  cmake_parse_arguments(ARG "" "" "LABELS;DEPS;DEFINITIONS;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  foreach(src IN LISTS test_sources)
    get_filename_component(base "${src}" NAME_WE)
    string(REPLACE "/" "_" prefix "${dir}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${dir}")
    string(REPLACE "/" "_" prefix "${rel}")
    set(target "${prefix}_${base}")
    add_executable(${target} "${src}" ${ARG_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gmock GTest::gtest_main)
    if(ARG_DEFINITIONS)
      target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    endif()
    gtest_discover_tests(${target} PROPERTIES TIMEOUT 120 DISCOVERY_TIMEOUT 60)
    # A list-valued property does not survive gtest_discover_tests: label the discovered tests from
    # a CTest include file that runs after the discovered list is loaded.
    set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${label_file}" "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
  endforeach()
endfunction()
