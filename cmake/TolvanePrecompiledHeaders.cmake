# Precompiled headers. Most of a test file's compile time is spent parsing the standard library,
# GoogleTest and Qt again; each target parses them once instead. Only third-party headers go in:
# the project's own headers change too often, and X11's headers are left out because their
# macros (None, Bool, Status, ...) break whatever is parsed after them.
#
# tolvane_precompile_headers(<target> [QT <bool>] [TESTS] [REUSE_FROM <other>])
#   QT          true when the target uses Qt (Core and Gui)
#   TESTS       the target is a GoogleTest executable
#   REUSE_FROM  use the header <other> made instead of making one: the compiler refuses it
#               unless both targets are compiled with the same options and definitions, so
#               only targets of one kind with the same dependencies share. A fuzzing tree
#               instruments only the layers its targets test, so there each makes its own.

set(TOLVANE_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <span> <sstream> <string> <string_view> <thread> <unordered_map> <utility>
  <variant> <vector>)
set(TOLVANE_PCH_QT <QObject> <QString> <QPointer> <QTimer> <QUrl> <QImage> <QGuiApplication>
  <QWindow> <QScreen>)
set(TOLVANE_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

function(tolvane_precompile_headers target)
  cmake_parse_arguments(ARG "TESTS" "QT;REUSE_FROM" "" ${ARGN})
  if(ARG_REUSE_FROM AND NOT TOLVANE_FUZZ)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
    return()
  endif()
  set(headers ${TOLVANE_PCH_STANDARD})
  if(ARG_QT)
    list(APPEND headers ${TOLVANE_PCH_QT})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${TOLVANE_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
