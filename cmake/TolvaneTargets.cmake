# tolvane_add_layer(<layer> SOURCES ... [DEPS ...])
# Makes the static library tolvane_<layer> with src/ as its include root.
function(tolvane_add_layer layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tolvane_${layer} STATIC ${ARG_SOURCES})
  target_include_directories(tolvane_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tolvane_${layer} PUBLIC ${ARG_DEPS})
endfunction()

# tolvane_add_tests(<layer> SOURCES ... [DEPS ...])
# Makes the GoogleTest executable <layer>_tests; every test is labelled <layer>.
function(tolvane_add_tests layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${layer}_tests ${ARG_SOURCES})
  target_include_directories(${layer}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${layer}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${layer}_tests
    PROPERTIES LABELS ${layer}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${layer}.")
endfunction()
