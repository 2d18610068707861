#!/usr/bin/env bash
# Installs the Debian packages this tree builds with. Safe to run again: only
# what is missing is installed. Needs root (or sudo) on Debian 12.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build ccache g++ binutils clang lld pkg-config python3 python3-minimal
  # the format check of changed lines (clang-format, git clang-format)
  clang-format git
  # the function lengths of tools/code_shape (universal-ctags)
  universal-ctags
  # 32-bit builds of the DSP modules and of the firmware's tests, and the
  # i386 libraries the firmware's tests link
  g++-multilib zlib1g-dev:i386 libprotobuf-dev:i386 libpng-dev:i386 libfreetype-dev:i386
  # Google Benchmark for the 32-bit voice blocks' benchmark (dsp32), and
  # SpeexDSP and WebRTC as the 32-bit RORIRA V2 benchmark's and quality
  # test's peers
  libbenchmark-dev:i386 libspeexdsp-dev:i386 libwebrtc-audio-processing-dev:i386
  # MCU cross build (Cortex-M55)
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev googletest libbenchmark-dev libclang-rt-14-dev
  # double-precision FFT reference of the voice DSP benchmarks
  libfftw3-dev
  # the voice tests' read speech (espeak-ng), its rate conversion and the
  # converter's reference tones (sox)
  espeak-ng sox
  # peer echo cancellers of the voice echo report (tools/voice), which draws
  # with gnuplot and sox
  libspeexdsp-dev libwebrtc-audio-processing-dev gnuplot-nox
  # the estimation math of the motion algorithms (fixed-size matrices, QR),
  # and the reference of the IMU resampler benchmark
  libeigen3-dev libsamplerate0-dev
  # libraries the system links against
  libflatbuffers-dev flatbuffers-compiler
  libprotobuf-dev protobuf-compiler nanopb libnanopb-dev
  # JSON of the MCU UART lines (mcu_supervisord)
  libjsoncpp-dev
  # the co-processor's partition table (ap/copro_fw_update)
  libtinyxml2-dev
  # the HDR parameter text's independent well-formedness check (xmllint)
  libxml2-utils
  # protoc's descriptors read by the pw_protobuf codec generator (tools/codegen/pwpb)
  python3-protobuf
  # the HDR transfer functions' reference values (half-float bits)
  python3-numpy
  zlib1g-dev libssl-dev
  # the build's nanoapp signing key and its public half (openssl genpkey/pkey)
  openssl
  # the simulated watch's Cortex-M core that runs loaded nanoapps (Thumb-2)
  libunicorn-dev
  # reference of the markup parser benchmark, and the instruction counts it
  # takes of both parsers (callgrind)
  libexpat1-dev valgrind
  # reference of the Lottie frame benchmark
  librlottie-dev
  # graphics: the Skia stand-in draws with cairo (FreeType glyphs, libpng
  # PNG); GPU surfaces and their tests run on Mesa's software EGL/GL ES; the
  # text tests use a DejaVu font
  libcairo2-dev libfreetype-dev libpng-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  fonts-dejavu-core
  # pngfix checks the canvas's PNG snapshots
  libpng-tools
  # writes the embedded renderer tests' variable font (and the text engine's
  # subset test font)
  python3-fonttools
  # text engine: shaping and font subsets (HarfBuzz), the host's font
  # matcher (fontconfig; fc-query checks subsets), the emoji font of the
  # emoji atlas subsets
  libharfbuzz-dev libfontconfig-dev fontconfig fonts-noto-color-emoji
  # the Unicode Character Database the text engine's tables are generated
  # from (tools/text/gen_unicode_tables.py; the build's tests check them)
  unicode-data
  # the asset cache's image loaders (libpng's progressive reader is above),
  # and the JNI types of the host bitmap and string stand-ins (jni.h from the
  # JDK, which brings the runtime with it)
  libjpeg62-turbo-dev openjdk-17-jdk-headless openjdk-17-jre-headless
  # unpacks Debian source packages (nanopb's runtime for the MCU image)
  dpkg-dev
  # the browser of the simulated watch's screen page test (headless)
  chromium
  # the board dump's "/vendor/bin/sh" (its scripts use [[ ]])
  mksh
  # the netlink library's kernel tests: a private user and network namespace
  # per case (unshare) whose links, routes, rules, labels and IPsec policies
  # are built and read back with ip and tc
  iproute2 util-linux
  # the modem proxy module's NAT exemption rules (nat table), run as argv in
  # the test's or the watch's network namespace
  iptables
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
updated=false

# The i386 libraries of the 32-bit firmware tests.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  echo "install-deps: added the i386 architecture"
  $SUDO apt-get update -qq
  updated=true
fi

# `apt-get source` (tools/mcu/fetch-nanopb-source.sh) needs deb-src entries:
# add them for the release's own archives, taken from its deb entries.
deb_src_list=/etc/apt/sources.list.d/vek-deb-src.sources
if ! grep -qs -e '^Types:.*deb-src' -e '^deb-src ' /etc/apt/sources.list \
       /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      | $SUDO tee "$deb_src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
      | $SUDO tee /etc/apt/sources.list.d/vek-deb-src.list >/dev/null
  fi
  echo "install-deps: added deb-src entries"
fi
if [ -z "$(apt-cache showsrc nanopb 2>/dev/null)" ]; then
  $SUDO apt-get update -qq
  updated=true
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
else
  echo "install-deps: installing ${missing[*]}"
  if ! $updated; then $SUDO apt-get update -qq; fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# nanopb's runtime source for the builds that compile it (kept out of git).
bash "$(dirname "$0")/mcu/fetch-nanopb-source.sh" "$(cd "$(dirname "$0")/.." && pwd)/build/_deps/nanopb" >/dev/null
# Mbed TLS's source for the nanoapp signature check of the builds without
# OpenSSL (kept out of git).
bash "$(dirname "$0")/mcu/fetch-mbedtls-source.sh" "$(cd "$(dirname "$0")/.." && pwd)/build/_deps/mbedtls" >/dev/null
# FreeType's library source for the MCU build's fonts (kept out of git).
bash "$(dirname "$0")/mcu/fetch-freetype-source.sh" "$(cd "$(dirname "$0")/.." && pwd)/build/_deps/freetype" >/dev/null
