# What the voice reports share; sourced by echo_report.sh and
# suppress_report.sh. report_setup TOOL [BUILD_DIR] [OUT_DIR] [DEFAULT_OUT]
# sets root, build, out and tool, checks the tool and the drawing programs,
# and makes the output folder.
report_setup() {
  local name=$1
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build=${2:-$root/build/host}
  out=${3:-$build/$4}
  tool=$build/tools/voice/$name
  if [ ! -x "$tool" ]; then
    echo "$(basename "$0"): $tool not built (ninja -C $build $name)" >&2
    exit 1
  fi
  for t in gnuplot sox; do
    command -v "$t" >/dev/null || { echo "$(basename "$0"): $t missing (tools/install-deps.sh)" >&2; exit 1; }
  done
  mkdir -p "$out"
}

# spectrogram NAME TITLE: $out/NAME.wav drawn into $out/NAME.png.
spectrogram() {
  sox "$out/$1.wav" -n spectrogram -t "$2" -o "$out/$1.png"
}
