#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test:
#   host  - build and all tests
#   mcu   - cross build of the firmware: links mcu_firmware.elf, checks its
#           undefined symbols and layout, prints its size per memory region
#           and, beside it, the high-water marks the host preset's run of
#           the watch measured (build/mcu_high_water.txt)
#   fw32  - 32-bit (-m32) build of the firmware and its tests only, which
#           run with the MCU's pointer size
#   dsp32 - 32-bit build of the DSP modules and their tests
#   dsp32-asan - the same under the sanitizers
#   asan  - build and all tests under the sanitizers
#   tsan  - the UI engine (libpruli and what it links) under the thread
#           sanitizer: its API tests and the threaded host run (label
#           pruliapi); about two minutes from a cold compiler cache
#   fuzz  - clang build of every fuzz target, libraries instrumented for
#           coverage and the sanitizers; each target then runs for
#           VEK_FUZZ_SECONDS (default 20) from its seed corpus
#   format - every C and C++ file of the tree is formatted as .clang-format
#           asks (tools/ci/check_format.sh)
#   layers - every include of the tree keeps to the order of layers in
#           docs/layers.md (tools/ci/check_layers.py), and every path
#           of the READMEs' "Where to find" lists names a file
#           (tools/ci/check_readme_paths.py), and no message type's hex
#           literal stands outside its table (tools/ci/check_number_tables.py);
#           the build's links keep to the same order in the host preset's
#           tests (ctest layer_link_check, tools/ci/check_layer_links.py)
# Usage: tools/test.sh [preset...]
#   (default: format layers host asan fuzz fw32 dsp32 dsp32-asan tsan mcu)
# Each preset runs whatever the others' outcome: a failure ends that preset
# only, the summary at the end lists every preset's outcome, and the run
# fails if any preset failed.
# The end-to-end tests of host and asan run their programs on the wall clock
# and mostly wait on it: when presets follow, they run in the background
# while the next presets build (those at a lower priority and with a quarter
# of the cores left to them); their output is printed once they end, and the
# mcu step, which prints the high-water marks they measure, waits for host's.
# With VEK_DROP_BUILDS=1 (.ci/run sets it; the default when CI=true) each
# preset's build folder is removed once its tests have run, passed or not
# (the names of the failed tests are kept for the summary), and the compiler
# cache is held to 8 GB, so the disk holds at most two builds at a time
# rather than all of them (together over 25 GB).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(format layers host asan fuzz fw32 dsp32 dsp32-asan tsan mcu)
fi

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths below the checkout are hashed relative to it, so a clone in another
# folder (a CI checkout, a worktree) reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Room for every preset's objects (each preset compiles with its own flags):
# a smaller cache evicts one preset's objects while building the next.
drop_builds="${VEK_DROP_BUILDS:-}"
if [ "${CI:-}" = "true" ] && [ -z "$drop_builds" ]; then drop_builds=1; fi
if [ "$drop_builds" = "1" ]; then
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
else
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"
fi
export CTEST_OUTPUT_ON_FAILURE=1
# Line tables only: the tests' builds need file and line in reports, not
# full debug information (configure a preset yourself for that).
options=(-DVEK_LINE_DEBUG_INFO=ON)
if [ "${CI:-}" = "true" ]; then options+=(-DVEK_WERROR=ON); fi

# While end-to-end tests run in the background, the presets in front build
# and test at a lower priority with three quarters of the cores.
background=()
niced() {
  if [ ${#background[@]} -gt 0 ]; then nice -n 10 "$@"; else "$@"; fi
}
build_jobs() {
  if [ ${#background[@]} -gt 0 ]; then echo $(( jobs > 3 ? jobs * 3 / 4 : 1 )); else echo "$jobs"; fi
}

# End-to-end tests run their programs on the wall clock and mostly wait on
# it (about a third of a core each, three times that under the sanitizers):
# at most one for every two cores runs at once (VEK_E2E_SLOTS, the "e2e"
# slots of ctest's resource pool).
e2e_slots="${VEK_E2E_SLOTS:-$(( jobs > 1 ? jobs / 2 : 1 ))}"

# The end-to-end tests of host or asan (their build folder exists), then the
# build folder dropped when every test of the preset passed ($2: the unit
# tests' status).
run_e2e() {
  local p="$1" unit="$2"
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"e2e": [{"id": "0", "slots": %d}]}]}\n' \
    "$e2e_slots" > "$PWD/build/$p/ctest-resources.json"
  echo "=== preset $p: end-to-end tests ($e2e_slots at once)"
  local status=0
  # ctest leaves the unit tests' list when no end-to-end test fails.
  rm -f "build/$p/Testing/Temporary/LastTestsFailed.log"
  ctest --preset "$p" -L e2e -j "$e2e_slots" \
    --resource-spec-file "$PWD/build/$p/ctest-resources.json" || status=$?
  local failed_list="build/$p/Testing/Temporary/LastTestsFailed.log"
  if [ -s "build/$p/unit-tests-failed.log" ]; then
    cat "build/$p/unit-tests-failed.log" >> "$failed_list"
  fi
  drop_build "$p"
  [ "$status" = 0 ] && [ "$unit" = 0 ]
}

# With VEK_DROP_BUILDS=1, preset $1's build folder is removed, the list of
# its failed tests kept beside it for the summary.
drop_build() {
  local p="$1"
  [ "$drop_builds" = "1" ] && [ -d "build/$p" ] || return 0
  local failed_list="build/$p/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$failed_list" ]; then cp "$failed_list" "build/failed-$p.log"; fi
  echo "=== preset $p: removing build/$p"
  rm -rf "build/$p"
}

# One preset's configure, build and tests (for host and asan, the tests but
# the end-to-end ones), in a subshell of its own under `set -e`: its first
# failing step ends that preset only. Every preset runs whatever the others
# did (a failing host test does not skip the fuzz run), and the summary at
# the end lists each one's outcome.
run_preset() {
  local p="$1"
  if [ "$p" = format ]; then
    echo "=== format: check every C and C++ file"
    bash tools/ci/check_format.sh
    return
  fi
  if [ "$p" = layers ]; then
    echo "=== layers: check the tree's includes against docs/layers.md"
    python3 tools/ci/check_layers.py || return 1
    echo "=== layers: check the READMEs' \"Where to find\" paths"
    python3 tools/ci/check_readme_paths.py || return 1
    echo "=== layers: check that shared numbers are written only in their tables"
    python3 tools/ci/check_number_tables.py
    return
  fi
  echo "=== preset $p: configure"
  rm -f "build/$p/.built" "build/failed-$p.log"
  cmake --preset "$p" "${options[@]}" >/dev/null
  echo "=== preset $p: build"
  local start=$SECONDS
  niced cmake --build --preset "$p" -j "$(build_jobs)"
  echo "=== preset $p: built in $((SECONDS - start)) s"
  touch "build/$p/.built"
  case "$p" in
    mcu)
      # Cross build: nothing runs on the host. The running watch's
      # high-water marks (the host preset's high_water_watch_e2e_test, run
      # before) go beside the size report the build printed.
      if [ -f build/mcu_high_water.txt ]; then
        cp build/mcu_high_water.txt build/mcu/firmware/mcu_firmware.elf.high_water.txt
        echo "=== preset mcu: high-water marks in the running watch"
        cat build/mcu_high_water.txt
      else
        echo "=== preset mcu: no high-water marks (the host preset's high_water_watch_e2e_test did not run)"
      fi
      ;;
    fuzz)
      echo "=== preset $p: run every fuzz target"
      niced bash tools/fuzz/run-all.sh build/fuzz "${VEK_FUZZ_SECONDS:-20}"
      ;;
    host|asan)
      # The unit tests here, the end-to-end tests after (run_e2e).
      echo "=== preset $p: unit tests"
      rm -f "build/$p/unit-tests-failed.log"
      local status=0
      niced ctest --preset "$p" -LE e2e -j "$(build_jobs)" || status=$?
      if [ "$status" != 0 ]; then
        cp "build/$p/Testing/Temporary/LastTestsFailed.log" "build/$p/unit-tests-failed.log" || true
      fi
      return "$status"
      ;;
    *)
      echo "=== preset $p: test"
      niced ctest --preset "$p" -j "$(build_jobs)"
      ;;
  esac
}

outcomes=()
failed_presets=()
failed=0
record() {  # preset, status, seconds
  if [ "$2" = 0 ]; then
    outcomes+=("$1: ok ($3 s)")
  else
    outcomes+=("$1: FAILED (exit $2 after $3 s)")
    failed_presets+=("$1")
    failed=1
  fi
}
declare -A e2e_pid=() e2e_start=()
# Waits for the background end-to-end tests of preset $1 and prints them.
finish_e2e() {
  local p="$1"
  [ -n "${e2e_pid[$p]:-}" ] || return 0
  set +e
  wait "${e2e_pid[$p]}"
  local status=$?
  set -e
  echo "=== preset $p: end-to-end tests, run in the background:"
  cat "build/e2e-$p.log"
  record "$p" "$status" "$((SECONDS - ${e2e_start[$p]}))"
  unset "e2e_pid[$p]"
  background=()
  local other
  for other in "${!e2e_pid[@]}"; do background+=("${e2e_pid[$other]}"); done
}
count=${#presets[@]}
for ((i = 0; i < count; ++i)); do
  p="${presets[$i]}"
  if [ "$p" = mcu ]; then finish_e2e host; fi
  start=$SECONDS
  # `set -e` holds inside the subshell only when its status is not tested
  # in the same command (`|| ...` would switch it off there), hence +e here.
  set +e
  # The preset's output is kept too: when it fails other than in a test
  # (a compile error, a fuzz target's crash), the summary shows its end.
  mkdir -p build
  rm -f "build/e2e-$p.log"
  (set -e; run_preset "$p") 2>&1 | tee "build/output-$p.log"
  status=${PIPESTATUS[0]}
  set -e
  if { [ "$p" = host ] || [ "$p" = asan ]; } && [ -f "build/$p/.built" ]; then
    if [ $((i + 1)) -lt "$count" ]; then
      # The presets that follow build meanwhile.
      e2e_start[$p]=$start
      (set +e; run_e2e "$p" "$status") > "build/e2e-$p.log" 2>&1 &
      e2e_pid[$p]=$!
      background+=("$!")
      echo "=== preset $p: end-to-end tests run in the background (build/e2e-$p.log)"
      continue
    fi
    set +e
    (set -e; run_e2e "$p" "$status") 2>&1 | tee "build/e2e-$p.log"
    status=${PIPESTATUS[0]}
    set -e
  fi
  record "$p" "$status" "$((SECONDS - start))"
  case "$p" in format | layers) ;; *) drop_build "$p" ;; esac
done
for p in host asan; do finish_e2e "$p"; done

echo "=== summary"
printf '    %s\n' "${outcomes[@]}"
# The names of the tests that failed, last, where a reader of the run's
# tail sees them (ctest printed their output where they ran).
for p in "${failed_presets[@]}"; do
  failed_list="build/$p/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed_list" ] || failed_list="build/failed-$p.log"
  if [ -s "$failed_list" ]; then
    echo "=== failed in $p ($(wc -l < "$failed_list") tests):"
    head -n 40 "$failed_list" | sed 's/^/    /'
    # What each failed check said (the tests' whole output is above).
    cat "build/output-$p.log" "build/e2e-$p.log" 2>/dev/null |
      grep -A 6 -E ': Failure$' | cut -c1-300 | head -n 60 | sed 's/^/    /'
  elif [ -s "build/output-$p.log" ]; then
    echo "=== $p failed outside its tests; the end of its output:"
    grep -v '^\[[0-9]*/[0-9]*\] ' "build/output-$p.log" | tail -n 30 | sed 's/^/    /'
  fi
done
if [ "$failed" != 0 ]; then
  echo "=== at least one preset failed"
  exit 1
fi
