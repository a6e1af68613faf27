#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every test once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the layers that run threads (base, player,
# media) and the output's show preparation under ThreadSanitizer, and in an optimised build
# the player and the tests whose memory or speed figures a sanitizer build cannot judge (the
# sanitizer trees leave them out); then runs each fuzz target for a short bounded time. Fails
# on the first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# Most tests spend much of their time waiting: on an X server, a sound server, a refresh or a
# time-out. Two tests a core keep a small machine busy (on two cores the sanitizer tests take 85 %
# of the time they take one a core), and the tests are written to hold on a loaded machine.
test_jobs=$((jobs * 2))
stage() { echo "== $* (at $((SECONDS / 60)) min)"; }
# A failed run ends with why each test failed, so that the end of the log alone tells.
failed() {
  scripts/failure-digest.sh "$1"
  exit 1
}

# Every tree is compiled with clang: the tests with the sanitizers in about 60 % of gcc's time,
# the optimised program in about 70 %.

stage tests under AddressSanitizer and UndefinedBehaviorSanitizer
# The tests whose point is a memory or time bound are left to the optimised tree.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCHMARKS=OFF -DTOLVANE_TESTS=no-bounds >/dev/null
cmake --build build-asan -j "$jobs"
results="$PWD/build-asan/Testing/results.xml"
# The sanitizer runtime's watch on thread-local blocks of loaded libraries mistakes some of
# them, by where the allocator happens to place them, for an old glibc layout; the leak check
# at exit then reads a wild range and dies after the test has passed. The GL driver's blocks
# hit it, depending on the machine. Those blocks are ordinary heap blocks that the leak check
# still reaches through each thread's own records.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --output-junit "$results" ||
  failed build-asan

stage threaded tests under ThreadSanitizer
# Only the executables of the threaded layers are built, optimised as ThreadSanitizer advises,
# and of the output layer only the small one whose show is prepared on workers.
# Libraries that are not built with it report races among their own threads that it cannot
# see synchronised; tests/tsan-suppressions.txt lists those, and only those.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON \
  -DTOLVANE_BENCHMARKS=OFF -DTOLVANE_LINE_TABLES_ONLY=ON -DTOLVANE_TESTS=no-bounds >/dev/null
cmake --build build-tsan -j "$jobs" --target base_tests player_tests media_tests output_thread_tests
TSAN_OPTIONS="suppressions=$PWD/tests/tsan-suppressions.txt second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L '^(base|player|media|output-threads)$' --output-on-failure \
  -j "$test_jobs" ||
  failed build-tsan

stage optimised build: the player, and the tests of memory and time bounds
# Only what runs here is built: the player and the executables of the bound tests. A test the
# sanitizer tree skipped belongs there too (a sanitizer cannot judge a bound); one that is not
# would run nowhere, so the run fails on it.
mapfile -t skipped < <(grep -o '<testcase name="[^"]*" [^>]*status="notrun"' "$results" |
  sed 's/^<testcase name="\([^"]*\)".*/\1/' | sort -u)
if [ "${#skipped[@]}" -gt 0 ]; then
  echo "skipped under the sanitizers, yet not a test of a bound (put it with those):"
  printf '  %s\n' "${skipped[@]}"
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_BENCHMARKS=OFF -DTOLVANE_LINE_TABLES_ONLY=ON -DTOLVANE_TESTS=bounds >/dev/null
cmake --build build -j "$jobs" --target tolvane-player bound_tests
ctest --test-dir build --output-on-failure -j "$test_jobs" --no-tests=error || failed build

if [ -x scripts/fuzz.sh ]; then
  stage fuzzing
  scripts/fuzz.sh
fi
stage done
