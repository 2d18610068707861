#!/bin/sh
# Checks that a shared library exports, defined, every function with a
# prefix (pruli unless given) that a header declares.
#   check_exports.sh <library> <header> [prefix]
library=$1
header=$2
prefix=${3:-pruli}
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort -u)
declared=$(grep -oE "\b${prefix}[A-Z][A-Za-z0-9]*\(" "$header" | tr -d '(' | sort -u)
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
