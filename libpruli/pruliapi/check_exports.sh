#!/bin/sh
# Checks that a shared library exports, defined, every pruli* function
# that a header declares.
#   check_exports.sh <library> <header>
library=$1
header=$2
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort -u)
missing=0
for name in $(grep -oE '\bpruli[A-Z][A-Za-z0-9]*\(' "$header" | tr -d '(' | sort -u); do
  if ! printf '%s\n' "$defined" | grep -qx "$name"; then
    echo "not exported: $name"
    missing=$((missing + 1))
  fi
done
count=$(grep -oE '\bpruli[A-Z][A-Za-z0-9]*\(' "$header" | sort -u | wc -l)
echo "$count functions declared, $missing not exported"
[ "$missing" -eq 0 ]
