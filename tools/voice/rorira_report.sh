#!/usr/bin/env bash
# RORIRA V2 echo report: runs voice_rorira_report (dsp32 build), prints ERLE
# and noise attenuation with the adaptive echo canceller and with the
# spectral echo suppressor, and draws into OUT_DIR the spectrograms
# echo_<rate>_{mic,far,ours,spectral}.png (sox).
#
#   tools/voice/rorira_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_rorira_report "${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/dsp32}" \
  "${2:-}" voice-rorira-report
"$tool" "$out" | tee "$out/summary.txt"
for wav in "$out"/echo_*_mic.wav; do
  scene=$(basename "$wav" _mic.wav)
  for who in mic far ours spectral; do
    spectrogram "${scene}_$who" "RORIRA V2 $scene: $who"
  done
done
echo "rorira_report: pictures in $out"
