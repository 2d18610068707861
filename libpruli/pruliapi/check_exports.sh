#!/bin/sh
# Checks that a shared library exports, defined, every function that a
# header declares whose name begins with a pattern (pruli and a capital
# unless given).
#   check_exports.sh <library> <header> [start pattern]
library=$1
header=$2
start=${3:-'pruli[A-Z]'}
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort -u)
declared=$(grep -oE "\b${start}[A-Za-z0-9_]*\(" "$header" | tr -d '(' | sort -u)
missing=0
for name in $declared; do
  if ! printf '%s\n' "$defined" | grep -qx "$name"; then
    echo "not exported: $name"
    missing=$((missing + 1))
  fi
done
count=$(printf '%s\n' "$declared" | grep -c .)
echo "$count functions declared, $missing not exported"
[ "$count" -gt 0 ] && [ "$missing" -eq 0 ]
