#!/bin/sh
# Runs the face host program in a fresh folder and checks the printed view.
#   run_face_host.sh <pruliapi_face_host>
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
out=$("$1" "$folder" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v '^I/pruli\|^PRULI' 
fail=0
for line in "widget value 7 (result 0)" "children of hands: 2" "minute inside hands: 20" "click is 19" \
            "label text-buffer=new" "minute x=42.00" "dial fill=blue" \
            "last hand: minute" "before minute: hour" "label buffer: new (apiwidget)" \
            "dispatched 19 to dial" "hour x=7.00" "dial opacity=0.5"; do
  if ! printf '%s\n' "$out" | grep -qxF "$line"; then
    echo "missing: $line"
    fail=1
  fi
done
[ "$status" -eq 0 ] && [ "$fail" -eq 0 ]
