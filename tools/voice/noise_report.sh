#!/usr/bin/env bash
# Noise-estimation report: runs voice_noise_report (host build), prints the
# mean error per band and draws into OUT_DIR noise_<scene>.png: the true and
# estimated noise level of four bands over time (gnuplot).
#
#   tools/voice/noise_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/host}
out=${2:-$build/voice-noise-report}
tool=$build/tools/voice/voice_noise_report
if [ ! -x "$tool" ]; then
  echo "noise_report: $tool not built (ninja -C $build voice_noise_report)" >&2
  exit 1
fi
command -v gnuplot >/dev/null || { echo "noise_report: gnuplot missing (tools/install-deps.sh)" >&2; exit 1; }
mkdir -p "$out"
"$tool" "$out" | tee "$out/summary.txt"
for tsv in "$out"/noise_*.tsv; do
  scene=$(basename "$tsv" .tsv)
  gnuplot <<GP
set terminal png size 1000,480 noenhanced
set output "$out/$scene.png"
set title "True and estimated noise level per band: ${scene#noise_}"
set xlabel "time (s)"
set ylabel "level (dB)"
set key outside right
set grid
plot for [c=2:13] "$tsv" using 1:c with lines title columnheader(c)
GP
done
echo "noise_report: pictures in $out"
