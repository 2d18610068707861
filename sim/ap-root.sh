#!/usr/bin/env bash
# Lays out the application processor's side of the simulated watch under a
# simulation root: its device tree (an Apollo-class MCU, MCU type 1, running
# "mcu_firmware.elf"), the MCU image in the vendor firmware folder, the
# services the device declares, the MCU log folder, a completed boot and the
# path of the MCU's debug UART ("/dev/ttyMCU0", which mcu_uart_sim_bridge
# points at its pty).
#   sim/ap-root.sh <root> <host build folder>
set -euo pipefail
r="$1"
build="$2"
mkdir -p "$r/proc/device-tree/mcu" "$r/vendor/firmware" "$r/vendor/etc/vintf" \
  "$r/data/vendor/log/mcu" "$r/data/vendor/ssrdump" "$r/dev/__properties__"
printf '\000\000\000\001' > "$r/proc/device-tree/mcu/mcu_type"
printf 'mcu_firmware.elf' > "$r/proc/device-tree/mcu/main_image"
printf 'palvine' > "$r/proc/device-tree/mcu/board_type"
# The watch's device type (2): the health service offers every feature its
# nanoapps carry, the nighttime SpO2, skin-temperature and other clients of
# its own nanoapps among them.
printf '\000\000\000\002' > "$r/proc/device-tree/vek,device_type"
cp "$build/sim/mcu_firmware.elf" "$r/vendor/firmware/mcu_firmware.elf"
printf '%s\n' "android.frameworks.stats.IStats/default" "android.hardware.health.IHealth/default" \
  > "$r/vendor/etc/vintf/declared_instances"
# mcu_supervisord's saved flag packages.
mkdir -p "$r/data/vendor/mcu_kolvar"
printf '1' > "$r/dev/__properties__/sys.boot_completed"
printf '/dev/ttyMCU0' > "$r/dev/__properties__/ro.vendor.mcu.uart.dev.path"
# The display driver's display-select node, which display_offload_service
# writes to hand the panel between the processors.
mkdir -p "$r/sys/devices/virtual/display/display_comms"
: > "$r/sys/devices/virtual/display/display_comms/display_select"
# The panel's brightness/DBV table, which display_offload_service's display
# configuration reads.
mkdir -p "$r/vendor/etc/display"
cp "$(dirname "$0")/../ap/display_offload_service/config/display_config.json" "$r/vendor/etc/display/"
# The programs the board dump runs from "/vendor/bin/".
"$(dirname "$0")/vendor-bin.sh" "$r"
# The MCU and sensor-framework device tools the board dump runs lie outside
# this system: stand-ins that say so and print their arguments.
for tool in vek vud_stats sensor_test vud_reg_edit; do
  printf '#!/bin/sh\necho "%s (stand-in of the device tool): $*"\n' "$tool" > "$r/vendor/bin/$tool"
  chmod +x "$r/vendor/bin/$tool"
done
