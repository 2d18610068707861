#!/usr/bin/env bash
# Pitch report: runs voice_pitch_report (host build) on the kit's read speech
# and draws into OUT_DIR pitch_<voice>.png: the spectrogram up to 1 kHz with
# the tracked pitch of the voiced frames over it (gnuplot).
#
#   tools/voice/pitch_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_pitch_report "${1:-}" "${2:-}" voice-pitch-report
"$tool" "$out" | tee "$out/summary.txt"
for voice in male female; do
  gnuplot <<GP
set terminal png size 1100,500 noenhanced
set output "$out/pitch_$voice.png"
set title "Spectrogram and tracked pitch: $voice voice, 16 kHz"
set xlabel "time (s)"
set ylabel "frequency (Hz)"
set yrange [0:1000]
set autoscale xfix
set key below
set cblabel "level (dB)"
set palette defined (0 "black", 1 "blue", 2 "yellow", 3 "white")
plot "$out/pitch_${voice}_spec.tsv" using 1:2:3 with image notitle, \
     "$out/pitch_${voice}_f0.tsv" using 1:2 with points pt 7 ps 0.6 lc rgb "red" title "tracked pitch"
GP
done
echo "pitch_report: pictures in $out"
