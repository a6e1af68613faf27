include(TolvanePrecompiledHeaders)

# tolvane_add_layer(<layer> [QT] SOURCES ... [DEPS ...])
# QT: the layer uses Qt, whose headers are then precompiled with the standard library's.
# Makes the static library tolvane_<layer> with src/ as its include root.
function(tolvane_add_layer layer)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_library(tolvane_${layer} STATIC ${ARG_SOURCES})
  target_include_directories(tolvane_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tolvane_${layer} PUBLIC ${ARG_DEPS})
  tolvane_precompile_headers(tolvane_${layer} QT ${ARG_QT})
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

# tolvane_add_tests(<layer> [QT] [NO_GTEST_MAIN] SOURCES ... [BOUND_SOURCES ...] [DEPS ...])
# Makes the GoogleTest executable <layer>_tests; every test is labelled <layer>. The files
# named in BOUND_SOURCES, tests whose point is a memory or time bound, go into an executable of
# their own, <layer>_bound_tests, with the same names and label: an optimised tree that only
# checks those bounds then builds them alone. NO_GTEST_MAIN: DEPS bring their own main().
function(tolvane_add_tests layer)
  cmake_parse_arguments(ARG "QT;NO_GTEST_MAIN" "" "SOURCES;BOUND_SOURCES;DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(deps ${ARG_DEPS})
  if(NOT ARG_NO_GTEST_MAIN)
    list(APPEND deps GTest::gtest_main)
  endif()
  if(ARG_BOUND_SOURCES)
    list(REMOVE_ITEM sources ${ARG_BOUND_SOURCES})
  endif()
  tolvane_add_test_executable(${layer} ${layer}_tests QT ${ARG_QT} SOURCES ${sources}
    DEPS ${deps})
  if(ARG_BOUND_SOURCES)
    tolvane_add_test_executable(${layer} ${layer}_bound_tests QT ${ARG_QT}
      SOURCES ${ARG_BOUND_SOURCES} DEPS ${deps})
  endif()
endfunction()

# tolvane_add_test_executable(<layer> <target> [QT] SOURCES ... [DEPS ...])
# One GoogleTest executable of <layer>'s tests, named <layer>.<suite>.<case> and labelled
# <layer>; DEPS must bring a main().
function(tolvane_add_test_executable layer target)
  cmake_parse_arguments(ARG "" "QT" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${TOLVANE_TEST_COMPILE_OPTIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${layer}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${layer}.")
  tolvane_precompile_headers(${target} QT ${ARG_QT} TESTS)
endfunction()
