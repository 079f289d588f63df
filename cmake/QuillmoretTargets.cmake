# One library target per source folder: every .cpp in the folder belongs to it. NO_PCH leaves out
# the shared precompiled header (see qm_precompiled_headers).
function(qm_library name dir)
  cmake_parse_arguments(ARG "NO_PCH" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(NOT ARG_NO_PCH)
    qm_precompiled_headers(${name} src)
  endif()
endfunction()

# One test executable per test folder; each test runs in its own process (singletons start fresh).
# LABELS names the folder; tests that start an outside server add "integration", window tests "e2e".
# TIMEOUT (seconds, 300 unless given) bounds each test: it is there to end a hang, and is long enough
# for the heaviest test to pass with the processor it gets in tools/test-under-load.sh --starved. FIRST names files of the folder whose tests
# are listed, and so started, before the others: with no timings from an earlier run CTest starts
# tests in the order they are listed, and a long test started last leaves the other cores idle.
# NO_PCH leaves out the shared precompiled header; NO_UNITY keeps the folder out of unity batches
# (QUILLMORET_UNITY_TESTS), for sources whose system headers define macros that clash with others'.
function(qm_tests dir)
  cmake_parse_arguments(ARG "RUN_SERIAL;NO_PCH;NO_UNITY" "WRAPPER;TIMEOUT" "LABELS;DEPS;DEFINITIONS;EXTRA_SOURCES;FIRST" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  foreach(first IN LISTS ARG_FIRST)
    list(REMOVE_ITEM test_sources "${dir}/${first}")
  endforeach()
  list(TRANSFORM ARG_FIRST PREPEND "${dir}/")
  list(PREPEND test_sources ${ARG_FIRST})
  # One executable per folder: the sanitized libraries are linked once per folder rather than once
  # per file, which is most of the build's time and disk. CTest still runs each test in a process
  # of its own (gtest_discover_tests), so tests stay isolated from each other.
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${dir}")
  string(REPLACE "/" "_" prefix "${rel}")
  set(target "${prefix}_tests")
  add_executable(${target} ${test_sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gmock GTest::gtest_main)
  if(QUILLMORET_SANITIZE)
    # UndefinedBehaviorSanitizer's per-check data holds millions of pointers; in a position-
    # independent executable each is a relocation the loader applies at every start, which is most
    # of a test's time. Linked at fixed addresses they are resolved once, by the linker.
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(NOT ARG_NO_PCH)
    qm_precompiled_headers(${target} tests)
  endif()
  if(QUILLMORET_UNITY_TESTS GREATER 0 AND NOT ARG_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLMORET_UNITY_TESTS})
  endif()
  if(ARG_WRAPPER)
    # A command the tests run through (listing them too), e.g. to give them an isolated network.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_WRAPPER}")
  endif()
  qm_bundle_resources(${target})
  gtest_discover_tests(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
  # A list-valued property does not survive gtest_discover_tests: label the discovered tests from
  # a CTest include file that runs after the discovered list is loaded.
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  set(serial "")
  if(ARG_RUN_SERIAL)
    # Tests that would share fixed ports run one at a time, unless the wrapper can give each a
    # network namespace of its own (`WRAPPER --check`), which CTest finds out when it loads the list.
    set(serial "  execute_process(COMMAND sh \"${ARG_WRAPPER}\" --check RESULT_VARIABLE qm_isolated OUTPUT_QUIET ERROR_QUIET)\n  if(NOT qm_isolated EQUAL 0)\n    set_tests_properties(\${${target}_TESTS} PROPERTIES RUN_SERIAL TRUE)\n  endif()\n")
  endif()
  file(WRITE "${label_file}" "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n${serial}endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()

# The images the screens name, drawn as SVG in resources/ and turned into PNG at build time: the
# program then decodes them with the toolkit's own PNG reader and never loads an SVG renderer, which
# would cost every running program several megabytes of memory for a few small icons.
function(qm_images out_var)
  if(NOT TARGET qm_images)
    find_program(QM_RSVG_CONVERT rsvg-convert REQUIRED)
    file(GLOB svgs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*.svg")
    set(pngs "")
    foreach(svg IN LISTS svgs)
      get_filename_component(name "${svg}" NAME_WE)
      set(png "${PROJECT_BINARY_DIR}/images/${name}.png")
      add_custom_command(OUTPUT "${png}"
                         COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/images"
                         COMMAND "${QM_RSVG_CONVERT}" --format=png --output "${png}" "${svg}"
                         DEPENDS "${svg}" VERBATIM)
      list(APPEND pngs "${png}")
    endforeach()
    add_custom_target(qm_images DEPENDS ${pngs})
    set_property(GLOBAL PROPERTY QM_IMAGE_FILES "${pngs}")
  endif()
  get_property(pngs GLOBAL PROPERTY QM_IMAGE_FILES)
  set(${out_var} "${pngs}" PARENT_SCOPE)
endfunction()

# The bundle's resources (the options file and the images) copied to "resources" beside a target's
# program, where the bundle looks for them.
function(qm_bundle_resources target)
  qm_images(images)
  add_dependencies(${target} qm_images)
  file(GLOB resources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*.plist")
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/resources"
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${resources} ${images}
                             "$<TARGET_FILE_DIR:${target}>/resources")
endfunction()

# Precompiled headers (QUILLMORET_PCH, on by default with clang only). Nearly every source includes
# the same standard headers and nlohmann/json, and every test gtest and the token library as well.
# One header is precompiled per set by a small target of its own, and every target of the set reuses
# it: "src" for the libraries and programs, "tests" for the test programs. clang reads only what a
# file uses from it, and the fuzz build compiles about a third faster. gcc loads the whole header
# (some 150 MB with the sanitizers) into every compile, which cost more than the parsing it saved:
# the sanitized gcc builds took 4% (AddressSanitizer) and 30% (ThreadSanitizer) more processor time.
# A precompiled header is used only where the compile flags and the macros it reads match (clang
# refuses it otherwise), so a set's targets share the folder's flags. The window's code and its
# tests are compiled with the toolkit's flags (-pthread, -msse...) and take none (NO_PCH).
set(QM_PCH_src
    <algorithm> <atomic> <chrono> <condition_variable> <filesystem> <fstream> <functional> <map> <memory>
    <mutex> <optional> <set> <stdexcept> <string> <string_view> <thread> <utility> <vector>
    <nlohmann/json.hpp>)
# The token library the test fixtures sign with is the heaviest header a test reads.
set(QM_PCH_tests ${QM_PCH_src} <gtest/gtest.h> <jwt/jwt.hpp>)
set(QM_PCH_src_LINK nlohmann_json::nlohmann_json Threads::Threads)
set(QM_PCH_tests_LINK ${QM_PCH_src_LINK} GTest::gtest)

function(qm_precompiled_headers target set)
  if(NOT QUILLMORET_PCH)
    return()
  endif()
  set(owner qm_pch_${set})
  if(NOT TARGET ${owner})
    # The owner compiles one empty file with the precompiled header; it carries no definitions of
    # its own, so that the header stays valid for every target that reuses it.
    set(empty "${PROJECT_BINARY_DIR}/pch/${set}.cpp")
    file(CONFIGURE OUTPUT "${empty}" CONTENT "// Compiled only to make the precompiled header.\n")
    add_library(${owner} OBJECT "${empty}")
    target_link_libraries(${owner} PRIVATE ${QM_PCH_${set}_LINK})
    target_precompile_headers(${owner} PRIVATE ${QM_PCH_${set}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
