#!/usr/bin/env bash
# Prints, for each test that failed in the last ctest run of a build tree, the lines that say why
# (assertion failures with what was expected and found, errors, sanitizer reports, the fixtures'
# own reasons), a few per test, so the end of a long log shows the causes and not only the names.
#
#   ctest-digest.sh BUILD_DIR
set -uo pipefail
log="${1:?usage: ctest-digest.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; delete lines; next }
  name != "" && /(Failure|Expected|Which is|actual|Value of|error|ERROR|Sanitizer|SUMMARY|Exception|exception|threw|firebird\.sh|postgres\.sh|mariadb\.sh|odbc\.sh|Timeout|Trace:|Tracer caught|^\.\.\/.*:[0-9]+)/ {
    if (n < 14) lines[n++] = substr($0, 1, 300)
    next
  }
  /^Test Failed\./ || /^Test time.*Failed/ {
    if (name != "") {
      print "--- " name
      for (i = 0; i < n; i++) print "    " lines[i]
    }
    name = ""
    next
  }
  /^Test Passed\./ { name = "" }
' "$log"
