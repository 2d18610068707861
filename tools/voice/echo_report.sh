#!/usr/bin/env bash
# Echo-canceller report: runs voice_echo_peers (host build), prints ERLE side
# by side, and draws into OUT_DIR erle_<scene>.png (ERLE over time, gnuplot)
# and <scene>_{mic,ours}.png (spectrograms, sox). Later voice issues add their
# scenes to voice_echo_peers.
#
#   tools/voice/echo_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/host}
out=${2:-$build/voice-echo-report}
tool=$build/tools/voice/voice_echo_peers
if [ ! -x "$tool" ]; then
  echo "echo_report: $tool not built (ninja -C $build voice_echo_peers)" >&2
  exit 1
fi
for t in gnuplot sox; do
  command -v "$t" >/dev/null || { echo "echo_report: $t missing (tools/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"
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
    sox "$out/${scene}_$who.wav" -n spectrogram -t "$scene: $who" -o "$out/${scene}_$who.png"
  done
done
echo "echo_report: pictures in $out"
