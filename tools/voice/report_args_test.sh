#!/usr/bin/env bash
# Every voice report script refuses an option it does not know and a third
# argument before it looks for its tool: exit status 2 and a first line on
# stderr that says which.
set -uo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
fail=0
for script in "$dir"/*_report.sh; do
  name=$(basename "$script")
  for args in "--help|unknown option --help" "-x|unknown option -x" \
    "build out extra|too many arguments"; do
    words=${args%%|*}
    want="$name: ${args#*|}"
    # shellcheck disable=SC2086  # the words are split on purpose
    err=$(bash "$script" $words 2>&1 >/dev/null)
    rc=$?
    first=${err%%$'\n'*}
    if [ $rc -ne 2 ] || [ "$first" != "$want" ]; then
      echo "$name $words: exit $rc, first line '$first' (want 2, '$want')"
      fail=1
    fi
  done
done
exit $fail
