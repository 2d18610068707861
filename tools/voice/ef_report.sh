#!/usr/bin/env bash
# EF module end to end on WAV files: sox writes an echo scene (EF_MICS
# microphones, 2 unless set, hearing EF_FAR far channels of pink noise, 1
# unless set, through low-passed, delayed paths with white noise 30 dB under
# them, at EF_RATE Hz, 16000 unless set; the far end goes quiet after 5 s,
# and from 10 s to 18 s a near talker speaks, the same at every microphone:
# the build's rendered male speech at the rate, or EF_SPEECH),
# trfw_host runs voice_ef_module on it as a user would and writes its three
# WAV outputs, and sox's level statistics score them: the LEC output's ERLE
# (3-5 s, far end only) and the near noise's drop on each output (7-10 s, far
# end quiet), the NR output's level against the noise's below 8000 Hz
# (the band its noise estimate covers; the whole band at 16000 Hz and
# under) and the primary's level against the microphone's while the near
# talker speaks (10-18 s). Prints the scores into OUT_DIR/summary.txt; draws
# OUT_DIR/erle.png (ERLE over time per output, gnuplot) and spectrograms of
# the microphone and each output (sox).
#
#   tools/voice/ef_report.sh [BUILD_DIR] [OUT_DIR]
#   tools/voice/ef_report.sh --check BUILD_DIR OUT_DIR   (scores only; exit 1
#       when the LEC ERLE is under EF_MIN_ERLE_DB or the primary output's
#       noise drop under EF_MIN_NOISE_DROP_DB, 20 and 10 dB unless set, or
#       when the NR output, which carries the noise estimate, is more than 3
#       dB off the noise below 8000 Hz or the primary's near speech more than
#       3 dB off the microphone's)
# TRFW_HOST and EF_MODULE name the host and the module where they are not in
# BUILD_DIR's usual places.
set -euo pipefail
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
. "$(dirname "$0")/report_common.sh"
report_usage="[--check] [BUILD_DIR] [OUT_DIR]"
report_args "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build/dsp32}
out=${2:-$build/voice-ef-report}
host=${TRFW_HOST:-$build/dsp/voice_modules/host/trfw_host}
module=${EF_MODULE:-$build/dsp/voice_modules/ef/voice_ef_module.so}
rate=${EF_RATE:-16000}
speech=${EF_SPEECH:-$build/dsp/voice_modules/testing/speech/male_$rate.wav}
for f in "$host" "$module" "$speech"; do
  [ -e "$f" ] || { echo "ef_report: $f not built" >&2; exit 1; }
done
tools="sox"
[ $check = 1 ] || tools="sox gnuplot"
for t in $tools; do
  command -v "$t" >/dev/null || { echo "ef_report: $t missing (tools/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"
mics=${EF_MICS:-2}
fars=${EF_FAR:-1}
for v in "$rate" "$mics" "$fars"; do
  case $v in
    '' | *[!0-9]*) echo "ef_report: EF_RATE, EF_MICS and EF_FAR take whole numbers" >&2; exit 1 ;;
  esac
done
fmt=(-b 16 -e signed-integer -r "$rate" -c 1)

# The scene, written without dither; -R keeps sox's noise the same from run
# to run. Each far channel and each microphone's noise is its own stretch of
# one longer noise, so they are unrelated. With -R every synth starts from
# the same random numbers, and the pink noise is made of the white noise's
# first 5 s a far channel: the microphones' noise starts after those
# stretches (the first 5 s of the white noise are half the first far
# channel, which the canceller would take off with the echo). Microphone m
# hears far channel f through a 3.5 kHz low-pass, 4 + 4f dB down, 4 + 2f +
# 0.3m ms late.
sox -q -R -D -n "${fmt[@]}" "$out/pink.wav" synth $((5 * fars)) pinknoise vol 0.25
sox -q -R -D -n "${fmt[@]}" "$out/white.wav" synth $((5 * fars + 18 * mics)) whitenoise vol 0.003
# The near talker about 27 dB under full scale (its pauses counted).
sox -q -R -D "$speech" "${fmt[@]}" "$out/speech.wav" trim 0 8 gain -6 pad 10 0
far_list=()
for f in $(seq 0 $((fars - 1))); do
  sox -q -R -D "$out/pink.wav" "$out/far$f.wav" trim $((5 * f)) 5 pad 0 13
  far_list+=("$out/far$f.wav")
done
if [ "$fars" = 1 ]; then
  cp "$out/far0.wav" "$out/far.wav"
else
  sox -q -R -D -M "${far_list[@]}" "$out/far.wav"
fi
mic_list=()
for m in $(seq 0 $((mics - 1))); do
  parts=()
  for f in $(seq 0 $((fars - 1))); do
    delay=$(awk -v f="$f" -v m="$m" 'BEGIN {printf "%.4f", 0.004 + 0.002 * f + 0.0003 * m}')
    sox -q -R -D "$out/far$f.wav" "$out/echo$m.$f.wav" lowpass 3500 gain $((-4 - 4 * f)) \
      delay "$delay" trim 0 18
    parts+=(-v 1 "$out/echo$m.$f.wav")
  done
  sox -q -R -D "$out/white.wav" "$out/noise$m.wav" trim $((5 * fars + 18 * m)) 18
  sox -q -R -D -m "${parts[@]}" -v 1 "$out/noise$m.wav" -v 1 "$out/speech.wav" "$out/mic$m.wav"
  mic_list+=("$out/mic$m.wav")
done
sox -q -R -D -M "${mic_list[@]}" "$out/mics.wav"

"$host" --module "$module" --entry apmi_sonvyre_ef --near "$out/mics.wav" --far "$out/far.wav" \
  --out "$out/ef" >"$out/host.log"

# level FILE START LENGTH [EFFECT...]: the RMS level in dB of FILE from START
# for LENGTH s, after the sox effects given.
level() {
  local file=$1 start=$2 length=$3
  shift 3
  sox "$file" -n "$@" trim "$start" "$length" stats 2>&1 | awk '/^RMS lev dB/ {print $4}'
}
diff_db() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a - b}'; }

mic_far=$(level "$out/mic0.wav" 3 2)
mic_quiet=$(level "$out/mic0.wav" 7 3)
{
  printf "%-8s %10s %14s\n" output "ERLE (dB)" "noise drop (dB)"
  for port in primary lec nr; do
    printf "%-8s %10s %14s\n" "$port" "$(diff_db "$mic_far" "$(level "$out/ef.$port.wav" 3 2)")" \
      "$(diff_db "$mic_quiet" "$(level "$out/ef.$port.wav" 7 3)")"
  done
  # The noise estimate covers the spectrum up to 8000 Hz; above it the NR
  # output is silent.
  band=()
  [ "$rate" -le 16000 ] || band=(sinc -8000)
  printf "nr below 8000 Hz: %s dB under the noise\n" \
    "$(diff_db "$(level "$out/mic0.wav" 7 3 "${band[@]}")" "$(level "$out/ef.nr.wav" 7 3 "${band[@]}")")"
  printf "primary near speech: %s dB against the microphone\n" \
    "$(diff_db "$(level "$out/ef.primary.wav" 10 8)" "$(level "$out/mic0.wav" 10 8)")"
} | tee "$out/summary.txt"

if [ $check = 1 ]; then
  erle=$(awk '$1 == "lec" {print $2}' "$out/summary.txt")
  drop=$(awk '$1 == "primary" {print $3}' "$out/summary.txt")
  nr=$(awk '$1 == "nr" && $2 == "below" {print $5}' "$out/summary.txt")
  sp=$(awk '$2 == "near" && $3 == "speech:" {print $4}' "$out/summary.txt")
  awk -v e="$erle" -v d="$drop" -v n="$nr" -v s="$sp" -v me="${EF_MIN_ERLE_DB:-20}" \
    -v md="${EF_MIN_NOISE_DROP_DB:-10}" \
    'BEGIN {
       ok = 1
       if (e + 0 < me + 0) { print "ef_report: LEC ERLE " e " dB under " me " dB"; ok = 0 }
       if (d + 0 < md + 0) { print "ef_report: primary noise drop " d " dB under " md " dB"; ok = 0 }
       if (n == "" || n + 0 > 3 || n + 0 < -3) {
         print "ef_report: NR output " n " dB off the noise, more than 3 dB"; ok = 0
       }
       if (s == "" || s + 0 > 3 || s + 0 < -3) {
         print "ef_report: primary near speech " s " dB off the microphone, more than 3 dB"; ok = 0
       }
       exit ok ? 0 : 1
     }'
  exit
fi

# ERLE over time in half-second steps while the far end plays.
{
  echo "time primary lec nr"
  for i in $(seq 0 9); do
    t=$(awk -v i="$i" 'BEGIN {printf "%.1f", i / 2}')
    m=$(level "$out/mic0.wav" "$t" 0.5)
    line="$t"
    for port in primary lec nr; do
      line="$line $(diff_db "$m" "$(level "$out/ef.$port.wav" "$t" 0.5)")"
    done
    echo "$line"
  done
} >"$out/erle.tsv"
gnuplot <<GP
set terminal png size 900,420 noenhanced
set output "$out/erle.png"
set title "EF module on WAV: ERLE over time (far end only)"
set xlabel "time (s)"
set ylabel "ERLE (dB)"
set key outside right
set grid
plot for [c=2:4] "$out/erle.tsv" using 1:c with linespoints title columnheader(c)
GP
sox "$out/mic0.wav" -n spectrogram -t "microphone 0" -o "$out/mic0.png"
for port in primary lec nr; do
  sox "$out/ef.$port.wav" -n spectrogram -t "EF $port output" -o "$out/$port.png"
done
echo "ef_report: pictures in $out"
