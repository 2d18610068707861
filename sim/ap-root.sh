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
  "$r/data/vendor/log/mcu" "$r/data/vendor/ssrdump" "$r/data/vendor/bluetooth" \
  "$r/dev/__properties__"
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
printf '%s\n' "vendor.ovt.data.ntn.IOvmsSatelliteService/default" \
  >> "$r/vendor/etc/vintf/declared_instances"
printf '%s\n' "android.hardware.radio.modem.IRadioModem/slot1" \
  "android.hardware.radio.modem.IRadioModem/slot2" >> "$r/vendor/etc/vintf/declared_instances"
# mcu_supervisord's saved flag packages.
mkdir -p "$r/data/vendor/mcu_kolvar"
printf '1' > "$r/dev/__properties__/sys.boot_completed"
printf '/dev/ttyMCU0' > "$r/dev/__properties__/ro.vendor.mcu.uart.dev.path"
# The display driver's display-select node, which display_offload_service
# writes to hand the panel between the processors; the driver boots with
# the panel on the application processor ("1").
mkdir -p "$r/sys/devices/virtual/display/display_comms"
printf '1\n' > "$r/sys/devices/virtual/display/display_comms/display_select"
# The panel as the display driver brings it up at boot: out of sleep, the
# display on, normal mode at the display table's half brightness (DBV 1300,
# kApBootBrightness of platform/sim_devices/sim_panel.h). Its record (the
# screen page's brightness and mode) tells it from the start; once the MCU's
# image runs, the panel it simulates writes the record (starting the same).
mkdir -p "$r/run"
printf 'awake 1\ndisplay_on 1\nidle 0\nbrightness 1300\nidle_brightness 0\nhbm 0\n' \
  > "$r/run/panel_record.txt"
# The panel's brightness/DBV table, which display_offload_service's display
# configuration reads.
mkdir -p "$r/vendor/etc/display"
cp "$(dirname "$0")/../ap/display_offload_service/config/display_config.json" "$r/vendor/etc/display/"
# The programs the board dump runs from "/vendor/bin/".
"$(dirname "$0")/vendor-bin.sh" "$r"
# --- the haptics chip's files ---
# The vibrator HAL's properties; the chip's firmware ("cs40l26.wmfw",
# "cs40l26-calib.wmfw"), wavetable ("cs40l26.bin") and tuning files in
# "/vendor/firmware/", synthesised: they hold only what the HAL reads of them
# (a firmware's version bytes at offset 113, the wavetable's "Date: ", a tuning
# file's source path at offset 36, ending in a zero); and, as the factory
# leaves it on the persistent partition, the actuator's calibration file
# (kept if there is one). The chip's sysfs tree and module versions are the
# simulator's (sim/cs40l26, on the chip model of platform/sim_devices/cs40l26).
props="$r/dev/__properties__"
printf '50.0' > "$props/persist.vendor.vibrator.hal.pwle.frequency.min_hz"
printf '0.21' > "$props/ro.vendor.vibrator.hal.device.mass"
printf '2.75' > "$props/ro.vendor.vibrator.hal.loc.coeff"
printf '4.5' > "$props/ro.vendor.vibrator.hal.bl.factor"
printf '8.0' > "$props/ro.vendor.vibrator.hal.damping.q.factor"
printf '2.0' > "$props/ro.vendor.vibrator.hal.dvl.q.factor"
printf '1.5' > "$props/ro.vendor.vibrator.hal.dvl.lra.f0.v"
printf '3.0' > "$props/ro.vendor.vibrator.hal.dvl.lra.non.f0.v"
fw="$r/vendor/firmware"
{ printf 'WMFW'; head -c 109 /dev/zero; printf '\007\002\012'; head -c 16 /dev/zero; } > "$fw/cs40l26.wmfw"
{ printf 'WMFW'; head -c 109 /dev/zero; printf '\007\001\000'; head -c 16 /dev/zero; } > "$fw/cs40l26-calib.wmfw"
{ printf 'WMDR'; head -c 28 /dev/zero; printf 'Date: 2026-11-02 09:30:00'; head -c 32 /dev/zero; } > "$fw/cs40l26.bin"
for tuning in svc calib dvl dbc; do
  { printf 'WMDR'; head -c 32 /dev/zero; printf 'C:\\tuning\\palvine\\cs40l26-%s.bin\000' "$tuning"
    head -c 64 /dev/zero; } > "$fw/cs40l26-$tuning.bin"
done
# The haptic waveform table ("cs40l26.hwt"), synthesised for the simulated
# actuator: the fourteen named effects (PWLE envelopes and 8 and 48 kHz PCM
# samples) with the default table's durations.
cp "$(dirname "$0")/../ap/vibrator_hal_service/cs40l26_vibrator/data/cs40l26.hwt" "$fw/cs40l26.hwt"
mkdir -p "$r/mnt/vendor/persist/haptics"
if [ ! -e "$r/mnt/vendor/persist/haptics/cs40l26.cal" ]; then
  printf 'f0_measured: 0x2A8000\nredc_measured: 0x50000\nq_measured: 0xA0000\n' \
    > "$r/mnt/vendor/persist/haptics/cs40l26.cal"
fi
# --- end of the haptics chip's files ---
# The co-processor: fitted, with its image set installed.
"$(dirname "$0")/tolvek/tolvek-root.sh" "$r" "$build"
# The MCU and sensor-framework device tools the board dump runs lie outside
# this system: stand-ins that say so and print their arguments.
for tool in vek vud_stats sensor_test vud_reg_edit; do
  printf '#!/bin/sh\necho "%s (stand-in of the device tool): $*"\n' "$tool" > "$r/vendor/bin/$tool"
  chmod +x "$r/vendor/bin/$tool"
done
# The system's fonts where the platform's font matcher names them (this
# host's, read-only), as a device's system partition holds its fonts: the
# engine draws and subsets a system font it falls back to (colour emoji,
# say) through the paths the matcher gives.
if [ -d /usr/share/fonts ] && [ ! -e "$r/usr/share/fonts" ]; then
  mkdir -p "$r/usr/share"
  ln -s /usr/share/fonts "$r/usr/share/fonts"
fi
