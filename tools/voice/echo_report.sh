#!/usr/bin/env bash
# Echo-canceller report: runs voice_echo_peers (host build), prints ERLE side
# by side, and draws into OUT_DIR erle_<scene>.png (ERLE over time, gnuplot)
# and <scene>_{mic,ours}.png (spectrograms, sox). The suppression and level
# scenes are in suppress_report.sh.
#
#   tools/voice/echo_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_echo_peers "${1:-}" "${2:-}" voice-echo-report
"$tool" "$out" | tee "$out/summary.txt"
for tsv in "$out"/erle_*.tsv; do
  scene=$(basename "$tsv" .tsv)
  scene=${scene#erle_}
  gnuplot <<GP
set terminal png size 900,420 noenhanced
set output "$out/erle_$scene.png"
set title "ERLE over time: $scene"
set xlabel "time (s)"
set ylabel "ERLE (dB)"
set key outside right
set grid
plot for [c=2:5] "$tsv" using 1:c with lines title columnheader(c)
GP
  for who in mic ours; do
    spectrogram "${scene}_$who" "$scene: $who"
  done
done
echo "echo_report: pictures in $out"
