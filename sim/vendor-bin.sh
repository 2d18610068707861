#!/usr/bin/env bash
# Lays out the programs of "/vendor/bin/" that the board dump runs, under a
# simulation root: links to the host's mksh (as "sh"), GNU tar and coreutils,
# and a "getprop" that lists the root's property store.
#   sim/vendor-bin.sh <root>
set -euo pipefail
r="$1"
bin="$r/vendor/bin"
mkdir -p "$bin"
link() {
  local host
  host="$(command -v "$2")" || { echo "vendor-bin.sh: no host program $2" >&2; exit 1; }
  ln -sf "$host" "$bin/$1"
}
link sh mksh
for p in tar cp rm mkdir cat chmod uptime; do link "$p" "$p"; done
props="$(cd "$r" && pwd)/dev/__properties__"
cat > "$bin/getprop" <<GETPROP
#!/bin/sh
# The property store of this root: "[name]: [value]" lines, or one value.
dir='$props'
if [ \$# -ge 1 ]; then
  [ -f "\$dir/\$1" ] && cat "\$dir/\$1"
  echo
  exit 0
fi
for f in "\$dir"/*; do
  [ -f "\$f" ] || continue
  case "\$f" in *.tmp*) continue ;; esac
  printf '[%s]: [%s]\n' "\${f##*/}" "\$(cat "\$f")"
done
GETPROP
chmod +x "$bin/getprop"
