#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build for a bounded time, several
# at once, and prints what each reached.
#
# Usage: tools/fuzz/run-all.sh [build-dir] [seconds-per-target] [target...]
#   build-dir           the fuzz preset's build (default build/fuzz)
#   seconds-per-target  time each target runs (default 20)
#   target...           only these targets (default: every target listed in
#                       <build-dir>/fuzz-targets.tsv)
#
# Each target starts from its checked-in seed corpus (read only) and a work
# corpus under <build-dir>/fuzz-runs/<name>/. After the runs the script prints,
# per target, libFuzzer's final coverage ("cov", "ft"), the corpus size, and
# the source folders whose code it covered (edges covered / edges in the
# covered functions). A crash, leak, time-out or sanitizer report fails the
# run; its input is kept under fuzz-runs/<name>/artifacts/ and printed in
# Base64, to be added to the seed corpus as a regression case once fixed.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/fuzz}"
seconds="${2:-20}"
shift $(( $# > 2 ? 2 : $# ))
only=("$@")

manifest="$build/fuzz-targets.tsv"
if [ ! -f "$manifest" ]; then
  echo "run-all: $manifest not found (configure and build the fuzz preset first)" >&2
  exit 2
fi
build="$(cd "$build" && pwd)"
runs="$build/fuzz-runs"
mkdir -p "$runs"

targets=()
while IFS=$'\t' read -r name binary corpus; do
  [ -n "$name" ] || continue
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  if [ ! -x "$binary" ]; then
    echo "run-all: $name: $binary is not built" >&2
    exit 2
  fi
  targets+=("$name"$'\t'"$binary"$'\t'"$corpus")
done < "$manifest"

run_one() {
  local name binary corpus dir
  IFS=$'\t' read -r name binary corpus <<< "$1"
  dir="$runs/$name"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  local dirs=("$dir/corpus")
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then dirs+=("$corpus"); fi
  # Target output (its logs) goes to stdout, closed here; libFuzzer's own
  # report goes to stderr, kept in the log.
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -print_coverage=1 -close_fd_mask=1 \
      -artifact_prefix="$dir/artifacts/" "${dirs[@]}" > "$dir/log" 2>&1
  echo $? > "$dir/status"
}
export -f run_one
export runs seconds

jobs="${VEK_FUZZ_JOBS:-$(nproc)}"
echo "run-all: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -d '\n' -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

failed=0
tops="$(cd "$root" && find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f ')"
for t in "${targets[@]}"; do
  IFS=$'\t' read -r name binary corpus <<< "$t"
  dir="$runs/$name"
  status="$(cat "$dir/status" 2>/dev/null || echo 1)"
  final="$(grep -E '^#[0-9]+' "$dir/log" | grep -oE 'cov: [0-9]+ ft: [0-9]+' | tail -1)"
  units="$(find "$dir/corpus" -type f | wc -l)"
  seeds=0
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then seeds="$(find "$corpus" -type f | wc -l)"; fi
  if [ "$status" = 0 ]; then verdict="ok"; else verdict="FAILED (exit $status)"; failed=1; fi
  echo "== $name: $verdict; ${final:-no coverage reported}; seeds $seeds, new units $units"
  # Covered edges per source folder, from libFuzzer's coverage listing.
  # Objects a compiler cache took from another checkout name that
  # checkout's files: those paths count from the tree's top-level folder.
  grep '^COVERED_FUNC:' "$dir/log" | awk -v root="$root/" -v tops="$tops" '
    {
      split($5, e, "/"); file = $NF; sub(/:[0-9]+$/, "", file)
      n = split(file, parts, "/"); depth = 0
      # normalise "a/b/../c" so the folder is relative to the source tree
      for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (depth > 0) depth--; continue }
        stack[++depth] = parts[i]
      }
      path = ""
      for (i = 1; i < depth; i++) path = path "/" stack[i]
      if (index(path "/", root) == 1) path = substr(path "/", length(root) + 1)
      else {
        rel = ""
        for (i = 1; i < depth; i++) {
          if (index(" " tops " ", " " stack[i] " ") == 0) continue
          for (j = i; j < depth; j++) rel = rel stack[j] "/"
          break
        }
        if (rel == "") next
        path = rel
      }
      sub(/\/$/, "", path)
      covered[path] += e[1]; total[path] += e[2]
    }
    END {
      for (p in covered) printf "   %6d/%-6d %s\n", covered[p], total[p], p
    }' | sort -k1,1nr | head -8
  if [ "$status" != 0 ]; then
    grep -E 'ERROR: |SUMMARY: |runtime error|==[0-9]+==' "$dir/log" | head -8 | sed 's/^/   | /'
    for a in "$dir"/artifacts/*; do
      [ -f "$a" ] || continue
      echo "   input $a (Base64: $(head -c 4096 "$a" | base64 -w0))"
    done
  fi
done

if [ "$failed" != 0 ]; then
  echo "run-all: at least one fuzz target failed (logs in $runs)"
  exit 1
fi
echo "run-all: every target ran ${seconds}s without a finding"
