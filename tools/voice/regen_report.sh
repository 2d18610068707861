#!/usr/bin/env bash
# Harmonic regeneration report: runs voice_regen_report (host build) on a
# synthetic vowel and the kit's read speech (male_high and female_us, the
# voices in the stage's pitch range) with three harmonics between 1 and
# 2.5 kHz taken out, and draws into OUT_DIR the spectrograms before the gaps,
# with them and after the tonal stage (sox).
#
#   tools/voice/regen_report.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/report_common.sh"
report_args "$@"
report_setup voice_regen_report "${1:-}" "${2:-}" voice-regen-report
"$tool" "$out" | tee "$out/summary.txt"
for name in vowel speech_male_high speech_female_us; do
  spectrogram "regen_${name}_full" "$name: full"
  spectrogram "regen_${name}_gaps" "$name: three harmonics between 1 and 2.5 kHz removed"
  spectrogram "regen_${name}_regen" "$name: after the tonal stage"
done
echo "regen_report: pictures in $out"
