#!/usr/bin/env bash
# Builds the host preset and runs the simulated watch.
#   --root DIR      simulation root for device, sysfs and data paths
#                   (default: build/sim-root)
#   --seconds N     stop after N seconds of simulated time (default: run
#                   until interrupted)
#   --no-build      run what is built
# Standard input is the MCU's debug UART: a line typed here ("help") goes to
# the debug shell, whose JSON answers appear among the log lines.
# Application-processor programs run beside it against the same root, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/ap/vud_tool/vud_tool servers
set -euo pipefail
cd "$(dirname "$0")/.."

root="build/sim-root"
seconds=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

if [ "$build" = 1 ]; then
  bash tools/install-deps.sh
  cmake --preset host >/dev/null
  cmake --build --preset host -j "$(nproc)" --target mcu_firmware pellak_link_driverd vud_tool
fi

mkdir -p "$root"
export VEK_SIM_ROOT="$(cd "$root" && pwd)"
export VEK_SIM_REALTIME=1
if [ -n "$seconds" ]; then export VEK_SIM_RUN_SECONDS="$seconds"; fi
# The firmware serves its link's wire under the root; the application
# processor's link driver joins it and serves the channel nodes. The
# firmware keeps this script's standard input (its debug UART's receive line).
build/host/firmware/mcu_firmware <&0 &
firmware=$!
build/host/platform/pellak_link_driver/pellak_link_driverd </dev/null &
driver=$!
trap 'kill "$driver" 2>/dev/null; kill "$firmware" 2>/dev/null' INT TERM EXIT
status=0
wait "$firmware" || status=$?
kill "$driver" 2>/dev/null || true
wait "$driver" 2>/dev/null || true
trap - INT TERM EXIT
exit "$status"
