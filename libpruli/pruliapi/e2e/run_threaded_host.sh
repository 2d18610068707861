#!/bin/sh
# Runs the threaded host program in a fresh folder and checks what it and
# the low-power peer print.
#   run_threaded_host.sh <pruliapi_threaded_host> <pruli_offload_peer>
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
out=$("$1" "$folder" "$2" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v '^I/\|^PRULI\|^W/\|^D/\|^E/'
fail=0
for line in "threaded: rounds=800 failures=0 handles start=" "hands: 200.00 200.00 200.00 200.00" \
            "load file: 0 kept=1" "lopower: cached faces/sky.bin 8 bytes"; do
  if ! printf '%s\n' "$out" | grep -qF "$line"; then
    echo "missing: $line"
    fail=1
  fi
done
# The handle count is back at its start.
if ! printf '%s\n' "$out" | grep -qE '^threaded: .* handles start=([0-9]+) end=\1$'; then
  echo "handle count changed"
  fail=1
fi
[ "$status" -eq 0 ] && [ "$fail" -eq 0 ]
