#!/usr/bin/env bash
# Lays out the co-processor's side of the application processor under a
# simulation root (sim/ap-root.sh runs it): the co-processor is fitted
# ("ro.vendor.ov_aon_presence" 1), the image set the build step wrote
# (ap/copro_fw_update/make_image_set.py: partition table, "flash.bin" with its
# ELF, "partition_1.bin", the version and modem files, the Bluetooth misc-data
# files) is installed under "/vendor", and the dump folder exists.
#   sim/tolvek/tolvek-root.sh <root> <host build folder>
set -euo pipefail
r="$1"
build="$2"
images="$build/ap/copro_fw_update/image_set"
mkdir -p "$r/vendor" "$r/data/vendor/aon" "$r/dev/__properties__"
if [ -d "$images" ]; then
  rm -rf "$r/vendor/firmware_mnt" "$r/vendor/bt_firmware"
  cp -R "$images/firmware_mnt" "$images/bt_firmware" "$r/vendor/"
else
  echo "tolvek-root: no image set in $images (the target tolvek_image_set_files writes it)" >&2
fi
printf '1' > "$r/dev/__properties__/ro.vendor.ov_aon_presence"
