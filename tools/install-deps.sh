#!/usr/bin/env bash
# Installs the Debian packages this tree builds with. Safe to run again: only
# what is missing is installed. Needs root (or sudo) on Debian 12.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build ccache g++ binutils clang lld pkg-config python3
  # 32-bit build of the DSP modules
  g++-multilib
  # MCU cross build (Cortex-M55)
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev googletest libbenchmark-dev libclang-rt-14-dev
  # double-precision FFT reference of the voice DSP benchmarks
  libfftw3-dev
  # libraries the system links against
  libflatbuffers-dev flatbuffers-compiler
  libprotobuf-dev protobuf-compiler nanopb libnanopb-dev
  zlib1g-dev libssl-dev
  # reference of the markup parser benchmark
  libexpat1-dev
  # graphics: the Skia stand-in draws with cairo (FreeType glyphs, libpng
  # PNG); GPU surfaces and their tests run on Mesa's software EGL/GL ES; the
  # text tests use a DejaVu font
  libcairo2-dev libfreetype-dev libpng-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
