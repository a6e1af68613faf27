#!/usr/bin/env bash
# Prints, for each test that failed in the last ctest run of a build tree, the few lines of its
# output that say why: the failed expectations, sanitizer reports and crashes. Whoever reads only
# the end of a long CI log sees the cause without the whole output.
# Usage: scripts/failure-digest.sh BUILD_DIR
set -uo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
echo "== why the failed tests failed (from $log)"
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; delete lines; next }
  /Failure$|: error: |Expected|Which is|Value of|Actual:|  Actual|ERROR: [A-Za-z]+Sanitizer|runtime error:|SUMMARY: |no headless GL|Segmentation|Aborted|terminate called|what\(\)|Timeout|Exception:/ {
    if (n < 8) lines[n++] = substr($0, 1, 200)
    next
  }
  /^Test Failed\.|^Test time .*\*\*\*|Test Failed|Exception:/ {
    if (name != "" && !(name in shown)) {
      shown[name] = 1
      print "-- " name
      for (i = 0; i < n; ++i) print "   " lines[i]
      if (++count >= 6) exit
    }
  }
' "$log"
