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
#   format - the lines changed since $VEK_FORMAT_BASE (default HEAD~1) are
#           formatted as .clang-format asks (tools/ci/check_format.sh)
#   layers - every include under firmware/ keeps to the layer table
#           firmware/layers.md (tools/ci/check_layers.py), and every path
#           of the READMEs' "Where to find" lists names a file
#           (tools/ci/check_readme_paths.py), and no message type's hex
#           literal stands outside its table (tools/ci/check_number_tables.py)
# Usage: tools/test.sh [preset...]
#   (default: format layers host fuzz mcu fw32 dsp32 dsp32-asan asan tsan)
# Each preset runs whatever the others' outcome: a failure ends that preset
# only, the summary at the end lists every preset's outcome, and the run
# fails if any preset failed. The fuzz run comes right after host, so a slow or
# failing sanitizer preset neither skips nor delays it.
# With VEK_DROP_BUILDS=1 (the default when CI=true) each preset's build
# folder is removed once its tests pass, so the disk holds one build at a
# time rather than all eight (together over 25 GB).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then presets=(format layers host fuzz mcu fw32 dsp32 dsp32-asan asan tsan); fi

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths below the checkout are hashed relative to it, so a clone in another
# folder (a CI checkout, a worktree) reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Room for every preset's objects (each preset compiles with its own flags):
# a smaller cache evicts one preset's objects while building the next.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"
drop_builds="${VEK_DROP_BUILDS:-}"
if [ "${CI:-}" = "true" ] && [ -z "$drop_builds" ]; then drop_builds=1; fi
export CTEST_OUTPUT_ON_FAILURE=1
# Line tables only: the tests' builds need file and line in reports, not
# full debug information (configure a preset yourself for that).
options=(-DVEK_LINE_DEBUG_INFO=ON)
if [ "${CI:-}" = "true" ]; then options+=(-DVEK_WERROR=ON); fi

# One preset's configure, build and tests, in a subshell of its own under
# `set -e`: its first failing step ends that preset only. Every preset runs
# whatever the others did (a failing host test does not skip the fuzz run),
# and the summary at the end lists each one's outcome.
run_preset() {
  local p="$1"
  if [ "$p" = format ]; then
    echo "=== format: check the changed lines"
    bash tools/ci/check_format.sh
    return
  fi
  if [ "$p" = layers ]; then
    echo "=== layers: check the firmware's includes against firmware/layers.md"
    python3 tools/ci/check_layers.py || return 1
    echo "=== layers: check the READMEs' \"Where to find\" paths"
    python3 tools/ci/check_readme_paths.py || return 1
    echo "=== layers: check that shared numbers are written only in their tables"
    python3 tools/ci/check_number_tables.py
    return
  fi
  echo "=== preset $p: configure"
  cmake --preset "$p" "${options[@]}" >/dev/null
  echo "=== preset $p: build"
  local start=$SECONDS
  cmake --build --preset "$p" -j "$jobs"
  echo "=== preset $p: built in $((SECONDS - start)) s"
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
      bash tools/fuzz/run-all.sh build/fuzz "${VEK_FUZZ_SECONDS:-20}"
      ;;
    host|asan)
      # End-to-end tests run their programs on the wall clock and mostly
      # wait on it (about a third of a core each, three times that under the
      # sanitizers): at most one for every two cores runs at once
      # (VEK_E2E_SLOTS, the "e2e" slots of ctest's resource pool), beside a
      # unit test for every four cores.
      local slots="${VEK_E2E_SLOTS:-$(( jobs > 1 ? jobs / 2 : 1 ))}"
      printf '{"version": {"major": 1, "minor": 0}, "local": [{"e2e": [{"id": "0", "slots": %d}]}]}\n' \
        "$slots" > "$PWD/build/$p/ctest-resources.json"
      echo "=== preset $p: test ($slots end-to-end tests at once)"
      ctest --preset "$p" -j "$(( slots + (jobs > 3 ? jobs / 4 : 1) ))" \
        --resource-spec-file "$PWD/build/$p/ctest-resources.json"
      ;;
    *)
      echo "=== preset $p: test"
      ctest --preset "$p" -j "$jobs"
      ;;
  esac
  if [ "$drop_builds" = "1" ]; then
    echo "=== preset $p: removing build/$p"
    rm -rf "build/$p"
  fi
}

outcomes=()
failed_presets=()
failed=0
for p in "${presets[@]}"; do
  start=$SECONDS
  # `set -e` holds inside the subshell only when its status is not tested
  # in the same command (`|| ...` would switch it off there), hence +e here.
  set +e
  (set -e; run_preset "$p")
  status=$?
  set -e
  if [ "$status" = 0 ]; then
    outcomes+=("$p: ok ($((SECONDS - start)) s)")
  else
    outcomes+=("$p: FAILED (exit $status after $((SECONDS - start)) s)")
    failed_presets+=("$p")
    failed=1
  fi
done

echo "=== summary"
printf '    %s\n' "${outcomes[@]}"
# The names of the tests that failed, last, where a reader of the run's
# tail sees them (ctest printed their output where they ran).
for p in "${failed_presets[@]}"; do
  failed_list="build/$p/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$failed_list" ]; then
    echo "=== failed in $p ($(wc -l < "$failed_list") tests):"
    head -n 40 "$failed_list" | sed 's/^/    /'
  fi
done
if [ "$failed" != 0 ]; then
  echo "=== at least one preset failed"
  exit 1
fi
