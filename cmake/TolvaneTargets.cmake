include(TolvanePrecompiledHeaders)

# tolvane_add_layer(<layer> [QT] SOURCES ... [DEPS ...] [PCH_FROM <target>])
# QT: the layer uses Qt, whose headers are then precompiled with the standard library's.
# PCH_FROM: a layer of the same kind whose precompiled header this one uses.
# Makes the static library tolvane_<layer> with src/ as its include root.
function(tolvane_add_layer layer)
  cmake_parse_arguments(ARG "QT" "PCH_FROM" "SOURCES;DEPS" ${ARGN})
  add_library(tolvane_${layer} STATIC ${ARG_SOURCES})
  target_include_directories(tolvane_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tolvane_${layer} PUBLIC ${ARG_DEPS})
  tolvane_precompile_headers(tolvane_${layer} QT ${ARG_QT} REUSE_FROM ${ARG_PCH_FROM})
endfunction()

# Test code itself does little work: in an optimised tree it is compiled with -O1 and line
# tables, which takes 60 % of the time -O2 with full debug information does. What it tests is
# compiled as the program is.
set(TOLVANE_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")

# tolvane_add_test_support(<name> SOURCES ... [DEPS ...])
# Test support that the tests of several layers use (private servers, clips, a controller),
# compiled once as an object library whose objects join every executable that links it.
function(tolvane_add_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TOLVANE_TEST_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    TOLVANE_MEDIA_FIXTURE_DIR="${CMAKE_BINARY_DIR}/tests/media/fixtures")
endfunction()

# Which test executables a tree builds and runs (TOLVANE_TESTS):
#   all        every one (a developer's tree);
#   no-bounds  all but the <layer>_bound_tests: a sanitizer tree, which adds nothing to a
#              memory or time bound and would take ten times as long over it;
#   bounds     only the <layer>_bound_tests: the optimised tree that checks those bounds.
# An executable a tree does not run is left out of its default build and its tests are not
# registered; the target `bound_tests` builds every bound executable.
set(TOLVANE_TESTS all CACHE STRING "Test executables to build and run: all, no-bounds or bounds")
set_property(CACHE TOLVANE_TESTS PROPERTY STRINGS all no-bounds bounds)
if(NOT TOLVANE_TESTS MATCHES "^(all|no-bounds|bounds)$")
  message(FATAL_ERROR "TOLVANE_TESTS must be all, no-bounds or bounds, not ${TOLVANE_TESTS}")
endif()
add_custom_target(bound_tests)

# Where the software GL driver keeps the shaders it compiled, for every test of the tree: a
# program drawing on a test's X server otherwise compiles them afresh in each test, which under
# the sanitizers takes most of its processor time and can hold its first pictures back for
# tens of seconds on a busy machine. The driver's cache takes writers from several processes.
set(TOLVANE_TEST_SHADER_CACHE "${CMAKE_BINARY_DIR}/Testing/gl-shader-cache")

# What a test that runs a whole program on a screen costs: its X server, the program and the
# software GL driver drawing it keep about a core busy. CTest runs two tests a core (see
# scripts/test.sh), so such a test takes two of its slots, and no more of them run at once
# than the cores carry.
set(TOLVANE_SCREEN_TEST_PROCESSORS 2)

# tolvane_register_tests(<target> <layer> [BOUND] [SERIAL] [LONG] [SCREEN <filter>])
# Registers the GoogleTest executable's tests, named <layer>.<suite>.<case> and labelled
# <layer>, when this tree runs them. BOUND: the tests' point is a memory or time bound.
# SERIAL: they judge timing against the display and run alone. LONG: some take a minute or
# more; they start first, so that a parallel run does not end waiting on them alone.
# SCREEN: the tests the GoogleTest filter names (`*` for all) run a whole program on a screen
# and cost TOLVANE_SCREEN_TEST_PROCESSORS slots each.
function(tolvane_register_tests target layer)
  cmake_parse_arguments(ARG "BOUND;SERIAL;LONG" "SCREEN" "" ${ARGN})
  if(ARG_BOUND)
    add_dependencies(bound_tests ${target})
  endif()
  if((ARG_BOUND AND TOLVANE_TESTS STREQUAL "no-bounds") OR
     (NOT ARG_BOUND AND TOLVANE_TESTS STREQUAL "bounds"))
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  set(properties LABELS ${layer} ENVIRONMENT "MESA_SHADER_CACHE_DIR=${TOLVANE_TEST_SHADER_CACHE}")
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(ARG_LONG)
    list(APPEND properties COST 1000)
  endif()
  # The screen tests start early (after any LONG ones), so that the light tests fill the slots
  # beside them rather than leaving them to run two at a time at the end.
  set(screen_properties ${properties} PROCESSORS ${TOLVANE_SCREEN_TEST_PROCESSORS})
  if(NOT ARG_LONG)
    list(APPEND screen_properties COST 100)
  endif()
  # The tests are listed when ctest starts, by the sanitized executable, on a machine that may
  # be busy with other work: the five seconds CMake allows by default are not always enough.
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${layer}.")
  if(NOT ARG_SCREEN)
    gtest_discover_tests(${target} PROPERTIES ${properties} ${discovery})
  elseif(ARG_SCREEN STREQUAL "*")
    gtest_discover_tests(${target} PROPERTIES ${screen_properties} ${discovery})
  else()
    # The executable's tests in two registrations, each with its own properties.
    gtest_discover_tests(${target} PROPERTIES ${screen_properties} ${discovery}
      TEST_FILTER "${ARG_SCREEN}" TEST_LIST ${target}_SCREEN_TESTS)
    gtest_discover_tests(${target} PROPERTIES ${properties} ${discovery}
      TEST_FILTER "-${ARG_SCREEN}")
  endif()
endfunction()

# tolvane_add_tests(<layer> [QT] [NO_GTEST_MAIN] SOURCES ... [BOUND_SOURCES ...] [DEPS ...]
#                   [PCH_FROM <target>] [SCREEN <filter>])
# Makes the GoogleTest executable <layer>_tests; every test is labelled <layer>. The files
# named in BOUND_SOURCES, tests whose point is a memory or time bound, go into an executable of
# their own, <layer>_bound_tests, with the same names and label (see TOLVANE_TESTS).
# NO_GTEST_MAIN: DEPS bring their own main(). PCH_FROM: a test executable of the same kind
# whose precompiled header <layer>_tests uses (the bound executable makes its own, as a tree
# may build it alone). SCREEN: see tolvane_register_tests.
function(tolvane_add_tests layer)
  cmake_parse_arguments(ARG "QT;NO_GTEST_MAIN" "PCH_FROM;SCREEN" "SOURCES;BOUND_SOURCES;DEPS"
    ${ARGN})
  set(sources ${ARG_SOURCES})
  set(deps ${ARG_DEPS})
  if(NOT ARG_NO_GTEST_MAIN)
    list(APPEND deps GTest::gtest_main)
  endif()
  if(ARG_BOUND_SOURCES)
    list(REMOVE_ITEM sources ${ARG_BOUND_SOURCES})
  endif()
  tolvane_add_test_executable(${layer} ${layer}_tests QT ${ARG_QT} SOURCES ${sources}
    DEPS ${deps} PCH_FROM ${ARG_PCH_FROM} SCREEN ${ARG_SCREEN})
  if(ARG_BOUND_SOURCES)
    tolvane_add_test_executable(${layer} ${layer}_bound_tests QT ${ARG_QT} BOUND
      SOURCES ${ARG_BOUND_SOURCES} DEPS ${deps} SCREEN ${ARG_SCREEN})
  endif()
endfunction()

# tolvane_add_test_executable(<layer> <target> [QT] [BOUND] SOURCES ... [DEPS ...]
#                             [PCH_FROM <target>] [SCREEN <filter>])
# One GoogleTest executable of <layer>'s tests (see tolvane_register_tests); DEPS must bring a
# main().
function(tolvane_add_test_executable layer target)
  cmake_parse_arguments(ARG "BOUND" "QT;PCH_FROM;SCREEN" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${TOLVANE_TEST_COMPILE_OPTIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest)
  set(screen)
  if(ARG_SCREEN)
    set(screen SCREEN ${ARG_SCREEN})
  endif()
  if(ARG_BOUND)
    tolvane_register_tests(${target} ${layer} BOUND ${screen})
  else()
    tolvane_register_tests(${target} ${layer} ${screen})
  endif()
  tolvane_precompile_headers(${target} QT ${ARG_QT} TESTS REUSE_FROM ${ARG_PCH_FROM})
endfunction()
