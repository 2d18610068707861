# What the voice reports share; sourced by the voice report scripts.
# report_args ARGS...: at most a BUILD_DIR and an OUT_DIR, neither starting
# with "-" (an option such as --help would be taken for a folder); otherwise
# a usage line on stderr and exit status 2. A script with more forms sets
# report_usage (what follows its name in the usage line) first.
report_args() {
  local me usage
  me=$(basename "$0")
  usage="usage: $me ${report_usage:-[BUILD_DIR] [OUT_DIR]}"
  if [ $# -gt 2 ]; then
    printf '%s: too many arguments\n%s\n' "$me" "$usage" >&2
    exit 2
  fi
  local a
  for a in "$@"; do
    case $a in
      -*) printf '%s: unknown option %s\n%s\n' "$me" "$a" "$usage" >&2; exit 2 ;;
    esac
  done
}

# report_setup TOOL [BUILD_DIR] [OUT_DIR] [DEFAULT_OUT]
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
