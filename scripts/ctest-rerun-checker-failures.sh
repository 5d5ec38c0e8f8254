#!/usr/bin/env bash
# After a failed ctest run of a sanitizer build: when every failed test failed only because the leak
# checker itself gave up ("LeakSanitizer has encountered a fatal error": it could not stop or walk
# the process's threads, so it gave no verdict on the code), those tests run once more and their
# result is the run's. Any other failure (an assertion, a sanitizer report, a leak found, a timeout)
# is left as it is and this exits non-zero at once, so nothing but the checker's own failure is
# ever retried.
#
#   ctest-rerun-checker-failures.sh BUILD_DIR [ctest options...]
set -uo pipefail
build=${1:?usage: ctest-rerun-checker-failures.sh BUILD_DIR [ctest options...]}
shift
log="$build/Testing/Temporary/LastTest.log"
[ -f "$log" ] && [ -s "$build/Testing/Temporary/LastTestsFailed.log" ] || exit 1
# Prints the names of the failed tests whose output holds the checker's fatal error and nothing else
# that fails; prints "other" for a failed test that failed some other way.
verdicts=$(awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; fatal = 0; other = 0; next }
  name != "" && /LeakSanitizer has encountered a fatal error/ { fatal = 1; next }
  name != "" && (/\[  FAILED  \]/ || /ERROR: (Address|Leak|UndefinedBehavior)Sanitizer/ || /runtime error:/) { other = 1; next }
  /^Test Failed\./ || /^Test time.*Failed/ {
    if (name != "") print ((fatal && !other) ? name : "other")
    name = ""
    next
  }
  /^Test Passed\./ { name = "" }
' "$log")
[ -n "$verdicts" ] || exit 1
if grep -qx other <<<"$verdicts"; then exit 1; fi
echo "ci: the leak checker gave up (no verdict) in these tests, which run once more:"
sed 's/^/    /' <<<"$verdicts"
cd "$build" && ctest --rerun-failed --no-tests=error "$@"
