#!/usr/bin/env bash
# NN library echo report: runs voice_nn_report (dsp32 build), prints ERLE and
# noise attenuation of the spectral path and of the network path with its
# suppression, and draws into OUT_DIR the spectrograms
# echo_<rate>_{mic,far,ours,net}.png (sox) and the ERLE over time of both,
# erle_<rate>.png (gnuplot); for the double-talk scene (15 dB SNR, spectral
# path and echo post-filter) dt_<rate>_{mic,far,ours,truth}.png and
# erle_dt_<rate>.png.
#
#   tools/voice/nn_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_nn_report "${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/dsp32}" \
  "${2:-}" voice-nn-report
"$tool" "$out" | tee "$out/summary.txt"
for wav in "$out"/echo_*_mic.wav; do
  scene=$(basename "$wav" _mic.wav)
  for who in mic far ours net; do
    spectrogram "${scene}_$who" "NN $scene: $who"
  done
done
for wav in "$out"/dt_*_mic.wav; do
  scene=$(basename "$wav" _mic.wav)
  for who in mic far ours truth; do
    spectrogram "${scene}_$who" "NN double talk $scene: $who"
  done
done
for dat in "$out"/erle_dt_*.dat; do
  name=$(basename "$dat" .dat)
  gnuplot <<PLOT
set terminal png size 800,400
set output "$out/$name.png"
set title "NN $name: ERLE over 100 ms windows (far-only part)" noenhanced
set xlabel "s"
set ylabel "dB"
set grid
plot "$dat" using 1:2 with lines title "spectral path"
PLOT
done
for dat in "$out"/erle_[0-9]*.dat; do
  name=$(basename "$dat" .dat)
  gnuplot <<PLOT
set terminal png size 800,400
set output "$out/$name.png"
set title "NN $name: ERLE over 100 ms windows (far-only part)" noenhanced
set xlabel "s"
set ylabel "dB"
set grid
plot "$dat" using 1:2 with lines title "spectral path", \\
     "$dat" using 1:3 with lines title "network path"
PLOT
done
echo "nn_report: pictures in $out"
