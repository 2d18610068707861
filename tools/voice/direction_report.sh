#!/usr/bin/env bash
# Direction report: runs voice_direction_report (host build) and draws into
# OUT_DIR direction_<scene>.png: the azimuth map over time as a heat map
# (0 .. 255) with the talker's true direction over it, and
# direction_gain_two_talkers.png: the direction-window gain per bin over time
# on two talkers at 30 and 150 degrees, the window at 30 (gnuplot).
#
#   tools/voice/direction_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_direction_report "${1:-}" "${2:-}" voice-direction-report
"$tool" "$out" | tee "$out/summary.txt"
for scene in moving 30 120 210 300; do
  gnuplot <<GP
set terminal png size 1100,500 noenhanced
set output "$out/direction_$scene.png"
set title "Azimuth map over time, talker in diffuse noise at 10 dB (3 cm square array, 16 kHz): $scene"
set xlabel "time (s)"
set ylabel "azimuth (degrees)"
set yrange [0:359]
set ytics 45
set cblabel "map byte"
set cbrange [0:255]
set palette defined (0 "black", 1 "blue", 2 "yellow", 3 "white")
plot "$out/direction_${scene}_map.tsv" using 1:2:3 with image notitle, \
     "$out/direction_${scene}_truth.tsv" using 1:2 with points pt 7 ps 0.4 lc rgb "red" title "talker"
GP
done
gnuplot <<GP
set terminal png size 900,420 noenhanced
set output "$out/direction_gain_two_talkers.png"
set title "Direction-window gain per bin, window of 60 degrees at 30; talkers at 30 and 150 degrees"
set xlabel "time (s)"
set ylabel "frequency (Hz)"
set cblabel "gain"
set cbrange [0:1]
set yrange [0:8000]
set xrange [0:*]
set palette defined (0 "black", 0.5 "red", 1 "yellow")
plot "$out/direction_gain_two_talkers.tsv" matrix using (\$2*0.02):(\$1*31.25):3 with image notitle
GP
echo "direction_report: pictures in $out"
