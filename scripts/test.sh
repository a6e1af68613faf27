#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test, then builds and runs
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the layers
# that run threads (base, player, media) under ThreadSanitizer, then runs each fuzz target for
# a short bounded time. Fails on the first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON \
  -DTOLVANE_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== threaded tests under ThreadSanitizer"
# Only the executables of the threaded layers are built, optimised as ThreadSanitizer advises.
# Libraries that are not built with it report races among their own threads that it cannot
# see synchronised; tests/tsan-suppressions.txt lists those, and only those.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON \
  -DTOLVANE_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target base_tests player_tests media_tests
TSAN_OPTIONS="suppressions=$PWD/tests/tsan-suppressions.txt second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L '^(base|player|media)$' --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh
fi
