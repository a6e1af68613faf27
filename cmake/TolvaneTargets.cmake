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

# tolvane_add_tests(<layer> [QT] SOURCES ... [DEPS ...])
# Makes the GoogleTest executable <layer>_tests; every test is labelled <layer>.
function(tolvane_add_tests layer)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${layer}_tests ${ARG_SOURCES})
  target_compile_options(${layer}_tests PRIVATE ${TOLVANE_TEST_COMPILE_OPTIONS})
  target_include_directories(${layer}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${layer}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${layer}_tests
    PROPERTIES LABELS ${layer}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${layer}.")
  tolvane_precompile_headers(${layer}_tests QT ${ARG_QT} TESTS)
endfunction()
