#!/usr/bin/env bash
# Noise-suppression and level-control report: runs voice_suppress_peers (host
# build), prints the measures of this tree's blocks beside the two peers, and
# draws into OUT_DIR spectrograms (sox) of every scene's input, ours and the
# peers' outputs (ns_<noise>_<who>.png, agc_<who>.png), the suppression
# chain's per-bin gains over time (ns_<noise>_chain_gain.png, gnuplot) and
# the speech level over time of the level control (agc_level.png, gnuplot).
#
#   tools/voice/suppress_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_suppress_peers "${1:-}" "${2:-}" voice-suppress-report
"$tool" "$out" | tee "$out/summary.txt"
for noise in white babble; do
  for who in mix ours chain speex webrtc; do
    spectrogram "ns_${noise}_$who" "$noise noise, 5 dB SNR: $who"
  done
  gnuplot <<GP
set terminal png size 900,420 noenhanced
set output "$out/ns_${noise}_chain_gain.png"
set title "$noise noise, 5 dB SNR: suppression chain gain per bin"
set xlabel "time (s)"
set ylabel "frequency (Hz)"
set cblabel "gain"
set cbrange [0:1]
set yrange [0:8000]
set xrange [0:*]
set palette defined (0 "black", 0.5 "red", 1 "yellow")
plot "$out/ns_${noise}_chain_gain.tsv" matrix using (\$2*0.02):(\$1*31.25):3 with image notitle
GP
done
for who in in ours speex webrtc; do
  spectrogram "agc_$who" "speech at -30 dBFS: $who"
done
gnuplot <<GP
set terminal png size 900,420 noenhanced
set output "$out/agc_level.png"
set title "active speech level per half second (target -20 dBFS)"
set xlabel "time (s)"
set ylabel "level (dBFS)"
set key outside right
set grid
plot for [c=2:5] "$out/agc_level.tsv" using 1:c with linespoints title columnheader(c)
GP
echo "suppress_report: pictures in $out"
