#!/bin/sh
# Prints each test of the last ctest run in a build folder that was skipped, with the reason the
# test gave:  skip_reasons.sh BUILD_FOLDER [STAGE]
# The reason is the message of GTEST_SKIP() (the lines after "...: Skipped"), or else the last
# line the test wrote. Nothing is printed when no test was skipped.
log="$1/Testing/Temporary/LastTest.log"
stage=${2:-$1}
[ -f "$log" ] || exit 0
awk -v stage="$stage" '
  / Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); reason = ""; last = "";
                 after_skip = 0; in_reason = 0; next }
  /^<end of output>$/ { next }
  /^Test Pass Reason:$/ { in_reason = 1; next }
  in_reason { if ($0 ~ /^Skip/) skipped[++count] = name "|" (reason != "" ? reason : last);
              in_reason = 0; next }
  after_skip { if ($0 !~ /^\[  SKIPPED \]/ && $0 != "") reason = (reason == "" ? $0 : reason " " $0);
               else after_skip = 0; next }
  /: Skipped$/ { after_skip = 1; next }
  /^\[/ || /^-+$/ || /^Test time/ || /^$/ { next }
  { last = $0 }
  END {
    if (count == 0) exit;
    printf "%d test(s) of %s skipped:\n", count, stage;
    for (i = 1; i <= count; ++i) {
      cut = index(skipped[i], "|");
      why = substr(skipped[i], cut + 1);
      printf "  %s: %s\n", substr(skipped[i], 1, cut - 1), (why != "" ? why : "(no reason given)");
    }
  }' "$log"
