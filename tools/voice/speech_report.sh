#!/usr/bin/env bash
# Speech and direction report: runs voice_speech_report (host build) on a
# talker at 120 degrees in diffuse noise and draws into OUT_DIR speech.png:
# the per-bin angles over time (top), and the clean labels, the speech-state
# decision, the energy detector, the selected beam and the median angle
# (bottom), with gnuplot.
#
#   tools/voice/speech_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_speech_report "${1:-}" "${2:-}" voice-speech-report
"$tool" "$out" | tee "$out/summary.txt"
gnuplot <<GP
set terminal png size 1200,800 noenhanced
set output "$out/speech.png"
set multiplot layout 2,1
set title "Per-bin arrival angle (degrees), talker at 120 degrees, 2 microphones 2 cm apart"
set xlabel "time (s)"
set ylabel "frequency (Hz)"
set cblabel "angle (degrees)"
set cbrange [0:180]
set palette defined (0 "blue", 90 "white", 180 "red")
plot "$out/speech_angles.tsv" using 1:2:3 with image notitle
unset cbrange
set title "Decision, beam and angle beside the clean labels"
set ylabel "state / beam"
set y2label "median angle 1-4 kHz (degrees)"
set yrange [-0.5:7.5]
set y2range [0:180]
set y2tics
plot "$out/speech_frames.tsv" using 1:(\$2*0.9) with steps lw 2 lc rgb "black" title "clean label", \
     "" using 1:(\$3*0.8+0.05) with steps lc rgb "red" title "speech decision", \
     "" using 1:(\$4*0.7+0.1) with steps lc rgb "gray" title "energy detector", \
     "" using 1:5 with steps lc rgb "blue" title "selected beam", \
     "" using 1:6 axes x1y2 with points pt 7 ps 0.3 lc rgb "dark-green" title "median angle"
unset multiplot
GP
echo "speech_report: pictures in $out"
