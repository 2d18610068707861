#!/usr/bin/env bash
# Builds the host preset and runs the simulated watch.
#   --root DIR      simulation root for device, sysfs and data paths
#                   (default: build/sim-root)
#   --seconds N     stop after N seconds of simulated time (default: run
#                   until interrupted)
#   --no-build      run what is built
#   --build-dir DIR the host build whose programs run (default build/host)
#   --variant BOARD-REVISION
#                   run that build of the firmware: hollin-nff1 (the base
#                   build, the default), hollin-p1, hollin-evt1, corvath-nff1,
#                   corvath-p1 or corvath-evt1; its host image, its boot-chain
#                   image (sim/mcu_firmware_<suffix>.elf), the device
#                   tree's board type and the board's screen (480 x 480 on
#                   hollin, 426 x 426 on corvath), which the watch-face host
#                   (--face) asks its render session for
#   --quiet         the console shows warnings, errors, one line for each
#                   MCU crash, the debug shell's answers and run-watch's own
#                   lines only
#   --verbose       the console shows every line: the default leaves out the
#                   info lines other than the boot's and the time sync's, the
#                   trace and dump lines, and a crash report's lines other
#                   than its "Abort message:" (the whole report is in
#                   <root>/data/vendor/log/mcu/crash)
#   --userdebug     a userdebug build ("ro.build.type" userdebug,
#                   "ro.debuggable" 1), for display offload's diagnostics
#                   extension (display_offload_tool diag) and the vendor
#                   Bluetooth snoop log (once "persist.bluetooth.vendor.btsnoop"
#                   is true); without it neither property is set and display
#                   offload takes the build for a user one
#   --scene FILE    play a scene (sim/scenes/README.md) on the watch's chips
#                   from its start: checked first (a fault is printed with
#                   its line and nothing starts), its truth written to
#                   <root>/run/scene_truth.txt; VEK_SIM_SPEED (simulated
#                   seconds per wall-clock second) plays a night in minutes
#   --face FILE     a watch face (markup) for the watch-face host: FILE and
#                   the files beside it (its pictures, its Resources/ folder)
#                   are copied to <root>/data/vendor/faces, and the face host
#                   on a Java VM (WatchFaceHost, libostel through its JNI
#                   bridge) asks display_offload_service for an Ostel render
#                   session and offloads the face to the MCU; "sleep" or
#                   "wake" written to <root>/run/ap_power puts the
#                   application processor to sleep (the panel goes to the
#                   MCU, which goes on drawing the face) or wakes it; a
#                   touch or a turn of the side button wakes it too. While
#                   the AP is awake the face host draws the face as the AP's
#                   screen shows it (<root>/run/ap_frame.rgb)
#   --sleep-after N the application processor goes to sleep by itself after
#                   N seconds without a touch or a turn of the side button
#                   (with --face; default: only when asked)
#   --suspend-after N
#                   the application processor's kernel autosleeps: its
#                   suspend-state line to the MCU (high while it runs) falls
#                   N seconds of the wall clock after it last woke, and the
#                   MCU waking it (raising its link signal) or a program
#                   sending to the MCU raises it again; the MCU's nanoapps
#                   hear each resume as the host waking. Without it the line
#                   is not driven and the MCU takes the AP to be awake
#   --screen        the screen in a browser page (sim/screen, on 127.0.0.1;
#                   its address is printed): the picture of whichever
#                   processor drives the panel, the side button and touch;
#                   without --face the watch runs its own face
#                   (sim/faces/watch: the time, the live heart rate and the
#                   day's steps)
#   --client-ta UUID=PROGRAM
#                   registers one more client trusted application with the
#                   TEE beside se_client_ta: PROGRAM (a file) is served as
#                   the application UUID (32 hex digits; no blank in the
#                   file's path); repeatable
# Every line of every program is kept in <root>/run/watch.log and the MCU's
# own console (its log entries as the image prints them) in
# <root>/run/mcu_console.log; the console shows each MCU log line once, as
# mcu_supervisord's "MCU" lines.
# Standard input is the MCU's debug UART: a line typed here ("help") goes to
# the debug shell, whose JSON answers appear among the log lines.
# Beside the MCU and the link driver it starts the application processor's
# statistics service and mcu_supervisord, which boots the MCU: the simulated
# boot chain (sim/mcu_boot, on platform/sim_devices/mcu_boot) answers it
# from the MCU's reset, through the bootloaders, until it starts the
# firmware's host image (the MCU's flash and RAM are kept in
# <root>/mcu_memory, so a later boot loads only what changed). The supervisor's debug-log files appear under
# <root>/data/vendor/log/mcu/; a firmware that ends (a crash, a kill) is an
# MCU that has stopped: once the supervisor has reported it (its crash
# report or its watchdog) and ended, it is started again and its reset
# starts the MCU again. Every program it starts is started again 1 s after
# it ends (one that ends a fifth time within a minute is left stopped).
# It also starts the Bluetooth controller simulator with bt_hal_service on it (started again
# whenever it ends, as after its own restart following a coredump), marks
# the sensor registry loaded after every boot of the MCU's main image so that
# the sensors come up (sim/mark-registry-loaded.py), and
# display_offload_service on the display-control and render links, the
# context-hub daemon with health_hal_service and the low-SpO2 nanoapp's host
# client tirrak_client on it, and the DSP simulator on
# the image's DSP wire, whose location client plays the watch's GNSS receiver
# at VEK_DSP_LOCATION_FIXES ("<latitude e7>:<longitude e7>", default
# 473977000:85456000), the always-on co-processor (tolvek_simd, its flash
# in <root>/tolvek/flash.img) with copro_fw_updated, which updates its
# firmware from the installed image set when they differ, and the board's
# dump service dumpstate_service (started again whenever it ends;
# dumpstate_tool takes a dump), and the SoC's TEE: the secure element
# simulator ese_sim and xtee_host with se_access_ta, and the data-services
# daemon ifmxd_host with the modem proxy module, netd_host and the
# flow-priority service flowprid_service, in a network namespace of their
# own (unshare -Urn, sim/ifmx-namespace.sh) with a veth as wlan0, the modem's
# link-local interface rmnet_ll0 and the reverse link device rmnet_rev0;
# vendor-hook clients reach it under the root, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/vendor/data_services/dsi_ifmx/src/ifmx_vh_listen
# It starts the RIL daemon of each SIM slot (rild_host with the radio modem
# module), which publish "android.hardware.radio.modem.IRadioModem/slot1"
# and "/slot2" for the telephony client.
# Other
# application-processor programs run beside it against the same root, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/ap/vud_tool/vud_tool --channel 2 servers
# (the first sensor-framework channel is mcu_supervisord's, the 15th the
# context-hub daemon's: the link driver serves a channel to one program).
#   VEK_SIM_ROOT=build/sim-root build/host/ap/bluetooth_hal/service/bt_hci_tool 030C00
set -euo pipefail
cd "$(dirname "$0")/.."

root="build/sim-root"
seconds=""
build=1
# --- console, build type and build folder options ---
console_level=normal
build_type=user
bin=build/host
face=""
sleep_after=""
suspend_after=""
# --- end of console, build type and build folder options ---
scene=""
screen=0
variant=hollin-nff1
client_tas=()
while [ $# -gt 0 ]; do
  case "$1" in
    --root|--seconds|--build-dir|--scene|--face|--variant|--sleep-after|--suspend-after|--client-ta)
      if [ $# -lt 2 ] || [ -z "$2" ]; then echo "$1 needs a value" >&2; exit 2; fi ;;
  esac
  case "$1" in
    --root) root="$2"; shift 2 ;;
    --seconds)
      case "$2" in ''|.|*[!0-9.]*|*.*.*|????????*) echo "--seconds takes a number of seconds (e.g. 30 or 2.5)" >&2; exit 2 ;; esac
      seconds="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    --build-dir) bin="$2"; shift 2 ;;
    --quiet) console_level=quiet; shift ;;
    --verbose) console_level=verbose; shift ;;
    --userdebug) build_type=userdebug; shift ;;
    --scene) scene="$2"; case "$scene" in /*) ;; *) scene="$OLDPWD/$scene" ;; esac; shift 2 ;;
    --face) face="$2"; case "$face" in /*) ;; *) face="$OLDPWD/$face" ;; esac
      if [ ! -f "$face" ]; then echo "--face $2: no such file" >&2; exit 2; fi
      shift 2 ;;
    --screen) screen=1; shift ;;
    --client-ta)
      uuid="${2%%=*}"
      program="${2#*=}"
      case "$program" in /*) ;; *) program="$OLDPWD/$program" ;; esac
      case "$uuid" in
        *[!0-9A-Fa-f]*|'') echo "--client-ta takes UUID=PROGRAM (UUID as 32 hex digits)" >&2; exit 2 ;;
      esac
      if [ ${#uuid} -ne 32 ] || [ "${2#*=}" = "$2" ] || [ ! -f "$program" ] ||
        [ "${program#* }" != "$program" ]; then
        echo "--client-ta takes UUID=PROGRAM (UUID as 32 hex digits, PROGRAM a file)" >&2; exit 2
      fi
      client_tas+=("$uuid $(realpath "$program")"); shift 2 ;;
    --variant) variant="$2"; shift 2 ;;
    --sleep-after)
      case "$2" in ''|*[!0-9]*|???????*) echo "--sleep-after takes a number of seconds (at most 999999)" >&2; exit 2 ;; esac
      sleep_after="$2"; shift 2 ;;
    --suspend-after)
      case "$2" in ''|0|*[!0-9]*|??????*) echo "--suspend-after takes 1 to 86400 seconds" >&2; exit 2 ;; esac
      if [ "$2" -gt 86400 ]; then echo "--suspend-after takes 1 to 86400 seconds" >&2; exit 2; fi
      suspend_after="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

# The screen without a face of the caller's shows the watch's own.
tree_face=0
if [ "$screen" = 1 ] && [ -z "$face" ]; then
  face="$PWD/sim/faces/watch/watch.svgml"
  tree_face=1
fi

# The variant's images: the host image the boot chain becomes and the image
# the supervisor boots, by the build's board and revision.
case "$variant" in
  hollin-nff1) firmware_image=mcu_firmware; sim_image=mcu_firmware.elf; sim_image_target=mcu_supervisord_sim_image ;;
  hollin-p1) firmware_image=mcu_firmware_p1; sim_image=mcu_firmware_p1.elf; sim_image_target=mcu_supervisord_sim_image_p1 ;;
  hollin-evt1) firmware_image=mcu_firmware_evt1; sim_image=mcu_firmware_evt1.elf; sim_image_target=mcu_supervisord_sim_image_evt1 ;;
  corvath-nff1) firmware_image=mcu_firmware_corvath; sim_image=mcu_firmware_corvath.elf; sim_image_target=mcu_supervisord_sim_image_corvath ;;
  corvath-p1) firmware_image=mcu_firmware_corvath_p1; sim_image=mcu_firmware_corvath_p1.elf; sim_image_target=mcu_supervisord_sim_image_corvath_p1 ;;
  corvath-evt1) firmware_image=mcu_firmware_corvath_evt1; sim_image=mcu_firmware_corvath_evt1.elf; sim_image_target=mcu_supervisord_sim_image_corvath_evt1 ;;
  *) echo "unknown variant: $variant (hollin-nff1, hollin-p1, hollin-evt1, corvath-nff1, corvath-p1 or corvath-evt1)" >&2; exit 2 ;;
esac
board_type="${variant%%-*}"
# The board's screen: the side of the render session the face host asks for.
case "$board_type" in
  corvath) screen_size=426 ;;
  *) screen_size=480 ;;
esac

if [ "$build" = 1 ]; then
  bash tools/install-deps.sh
  if [ "$bin" = build/host ]; then cmake --preset host >/dev/null; fi
  cmake --build "$bin" -j "$(nproc)" --target mcu_firmware pellak_link_driverd vud_tool \
    vek_stats_service vek_health_service mcu_supervisord mcu_supervisord_service mcu_uart_sim_bridge \
    mcu_boot_chain bt_controller_simd bt_hal_service \
    bt_hci_tool display_offload_service vek_chre_daemon health_hal_service dsp_simulator \
    vek_sensors_hal display_offload_tool health_tool scene_tool tirrak_client
  cmake --build "$bin" -j "$(nproc)" --target cs40l26_simd cs40l26_check
  cmake --build "$bin" -j "$(nproc)" --target vibrator_hal_service vibrator_tool
  cmake --build "$bin" -j "$(nproc)" --target tolvek_simd copro_fw_updated copro_fw_update_tool \
    tolvek_image_set_files
  cmake --build "$bin" -j "$(nproc)" --target dumpstate_service dumpstate_tool
  cmake --build "$bin" -j "$(nproc)" --target "$firmware_image" "$sim_image_target"
  cmake --build "$bin" -j "$(nproc)" --target ese_sim xtee_host se_access_ta_object se_client_ta
  cmake --build "$bin" -j "$(nproc)" --target vek_sensor_service gestures_service gestures_tool
  cmake --build "$bin" -j "$(nproc)" --target ifmxd_host ifmx_modemproxy ifmx_vh_listen
  cmake --build "$bin" -j "$(nproc)" --target netd_host flowprid_service
  cmake --build "$bin" -j "$(nproc)" --target ntn_satellite_service
  cmake --build "$bin" -j "$(nproc)" --target ovrtr_router vm_file_server vmfiletransfer vmipcclient
  cmake --build "$bin" -j "$(nproc)" --target rild_host ovrilNr_aidl_IRadioModem
  if [ -n "$face" ]; then cmake --build "$bin" -j "$(nproc)" --target ostel_jni_java face_host_client; fi
fi
# --- the scene (--scene) ---
# Checked before anything starts; the image plays the copy under the root.
if [ -n "$scene" ]; then
  "$bin"/sim/scenes/scene_tool check "$scene" || exit 2
fi
# --- end of the scene ---

mkdir -p "$root"
export VEK_SIM_ROOT="$(cd "$root" && pwd)"
# The application processor's side of the device (sim/ap-root.sh).
r="$VEK_SIM_ROOT"
bash sim/ap-root.sh "$r" "$bin"
if [ "$variant" != hollin-nff1 ]; then
  printf '%s' "$board_type" > "$r/proc/device-tree/mcu/board_type"
  cp "$bin/sim/$sim_image" "$r/vendor/firmware/mcu_firmware.elf"
fi
# --- build type and console (--userdebug, --quiet, --verbose) ---
# A userdebug build's properties; without --userdebug neither is set, as on
# a user build (display offload then takes the build for a user one).
if [ "$build_type" = userdebug ]; then
  printf 'userdebug' > "$r/dev/__properties__/ro.build.type"
  printf '1' > "$r/dev/__properties__/ro.debuggable"
else
  rm -f "$r/dev/__properties__/ro.build.type" "$r/dev/__properties__/ro.debuggable"
fi
# Typed input (a terminal or a pipe on standard input): as on the device, the
# debug shell reads the UART only while the MCU holds a core wake lock, so
# deep sleep is turned off, as a developer does on the device; mcu_supervisord
# then has the MCU keep its "wl_rpc" wake lock.
if [ -t 0 ] || [ -p /dev/stdin ]; then
  printf 'false' > "$r/dev/__properties__/persist.vendor.mcu_deep_sleep_enabled"
fi
# Every program's output goes through the console filter, which keeps all of
# it in run/watch.log and shows what the level asks for
# (sim/watch-console.awk); the image keeps its log entries in
# run/mcu_console.log, as mcu_supervisord prints the MCU's logs it receives.
mkdir -p "$r/run"
rm -f "$r/run/run-watch.stopping"
exec 3>&1
# mawk reads a pipe a buffer at a time: a line would wait for the lines after
# it (the last line before a quiet spell, as when the MCU stops), unless it
# reads line by line.
console_awk=(awk)
if awk -W version 2>/dev/null | grep -q mawk; then console_awk=(awk -W interactive); fi
exec > >(trap "" INT; exec "${console_awk[@]}" -v level="$console_level" -v file="$r/run/watch.log" \
  -v crash_file="$r/data/vendor/log/mcu/crash" -f sim/watch-console.awk >&3) 2>&1
console_filter=$!
# --- end of build type and console ---
export VEK_SIM_REALTIME=1
# The side button, touch and light the image reads from its input stimulus
# file (sim/screen writes there).
export VEK_SIM_INPUT_SCRIPT="${VEK_SIM_INPUT_SCRIPT:-/run/input_stimulus.txt}"
if [ -n "$scene" ]; then
  cp "$scene" "$r/run/scene.scene"
  rm -f "$r/run/scene_truth.txt"
  export VEK_SIM_SCENE=/run/scene.scene VEK_SIM_SCENE_TRUTH=/run/scene_truth.txt
fi
# The host image's models are answered by its reference models, computed
# from each model's input (firmware/device/palvine/system/sim_ml_models.h);
# VEK_SIM_ML_SCRIPT, when set, names a script of model answers (a path under
# the root) that answers the models it names in their place;
# VEK_SIM_ML_HR_DUMP, when set, names a file (a host path) the heart-rate
# model's reference appends each window it is given and its answer to, as
# the model's tests replay them (sim_ml_models_test.cc).
if [ -n "$seconds" ]; then export VEK_SIM_RUN_SECONDS="$seconds"; fi
. sim/own_child.sh
# As init does on the device, a daemon that ends is started again, 1 s
# later, with a line saying so; one that ends a fifth time within a minute
# is left stopped, with a line saying that. SIGTERM to the keeper's pid
# stops the daemon and the keeper; so does the watch's stop (the file
# run/run-watch.stopping, which stop_ap makes): a daemon that Ctrl-C ended
# is not started again.
#   keep_running [--discard] [--after FUNCTION] NAME PROGRAM [ARGUMENTS...]
# --discard drops the daemon's standard output; --after runs FUNCTION after
# each start. Its pid is in $!.
keep_running() {
  local discard=0 after=""
  while true; do
    case "$1" in
      --discard) discard=1; shift ;;
      --after) after="$2"; shift 2 ;;
      *) break ;;
    esac
  done
  local name="$1"
  shift
  (
    child=""
    trap 'stop_own "$child"; exit 0' TERM
    ends=()
    while true; do
      if [ "$discard" = 1 ]; then "$@" </dev/null >/dev/null & else "$@" </dev/null & fi
      child=$!
      if [ -n "$after" ]; then "$after"; fi
      code=0
      wait "$child" 2>/dev/null || code=$?
      ends+=("$SECONDS")
      sleep 1 &
      wait $! || true
      if [ -e "$r/run/run-watch.stopping" ]; then exit 0; fi
      how="status $code"
      if [ "$code" -gt 128 ] && [ "$code" -le 192 ]; then
        how="$how, $(kill -l $((code - 128)) 2>/dev/null || echo signal)"
      fi
      # The ends within the last minute, this one among them.
      recent=0
      for at in "${ends[@]}"; do
        if [ $((SECONDS - at)) -lt 60 ]; then recent=$((recent + 1)); fi
      done
      if [ "$recent" -ge 5 ]; then
        echo "run-watch: $name ended ($how), the fifth time within a minute; not starting it again" >&2
        exit 0
      fi
      echo "run-watch: $name ended ($how); starting it again" >&2
    done
  ) &
}
# The MCU from its reset: the boot chain, which becomes the firmware once the
# supervisor has booted it. The VBL and then the firmware serve the link's
# wire under the root; the application processor's link driver joins it and
# serves the channel nodes. The MCU keeps this script's standard input (its
# debug UART's receive line); its debug UART is also the tty "/dev/ttyMCU0"
# that mcu_supervisord reads and boots it over.
# The bridge is the MCU's place on the board: when the firmware ends other
# than at the end of the run (a crash, a kill) the MCU has stopped, its UART
# stays silent, and the next assertion of its reset line (mcu_supervisord's
# boot) starts the boot chain again; so does a reset of a running image.
start_firmware() {
  VEK_SIM_CONSOLE_LOG=/run/mcu_console.log \
  "$bin"/sim/watch_programs/mcu_uart_sim_bridge --reset /sys/devices/virtual/pellak/pellak_comms/nreset /dev/ttyMCU0 \
    "$bin"/sim/mcu_boot/mcu_boot_chain --memory "$r/mcu_memory" \
    "$bin"/firmware/"$firmware_image" <&0 &
  firmware=$!
}
# Each start of mcu_supervisord boots the MCU.
start_supervisor() {
  keep_running mcu_supervisord \
    "$bin"/ap/mcu_supervisord/daemon/mcu_supervisord_service
  supervisor=$!
}
# The sensor framework waits for the application processor to mark its
# registry loaded before it brings the sensors up: the marker marks it after
# every boot of the MCU's main image, as the supervisor sees the boots (its
# "running" after each of its starts, the image's "PostSchedulerInit" event
# after a reset without one).
start_registry_marker() {
  keep_running registry_marker python3 sim/mark-registry-loaded.py --root "$r" \
    --vud-tool "$bin"/ap/vud_tool/vud_tool
  registry_marker=$!
}
# The Bluetooth controller (simulated), which the MCU joins over a socket
# (its UART "/dev/ttySAC16", a pseudo-terminal, stays for the UART transport),
# and the HAL reaching it through the MCU, with the HAL's and
# the firmware's configuration, the controller's patch file and the device's
# Bluetooth address; like init on the device, the watch starts the HAL again
# whenever it ends.
start_bluetooth() {
  # The image joins the same controller over this socket.
  local socket="$r/bt_controller.sock"
  local vendor=platform/sim_devices/bt_controller/vendor
  mkdir -p "$r/vendor/etc/bluetooth" "$r/vendor/firmware" "$r/mnt/vendor/persist/bluetooth"
  cp "$vendor/firmware_config.json" "$r/vendor/etc/bluetooth/"
  # The watch's controller sits behind the MCU (transport 100).
  cp "$vendor/hal_config_watch.json" "$r/vendor/etc/bluetooth/hal_config.json"
  cp "$vendor/sim_controller_patch.bin" "$r/vendor/firmware/"
  cp "$vendor/bdaddr.txt" "$r/mnt/vendor/persist/bluetooth/"
  # The watch runs the common HAL generation.
  printf 'true' > "$r/dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled"
  keep_running bt_controller_simd "$bin"/sim/bt_controller/bt_controller_simd "$socket" \
    --uart /dev/ttySAC16
  bt_controller=$!
  for _ in $(seq 50); do
    [ -S "$socket" ] && break
    sleep 0.1
  done
  keep_running bt_hal_service "$bin"/ap/bluetooth_hal/service/bt_hal_service
  bt_hal=$!
}
start_firmware
start_bluetooth
# The DSP joins the image's DSP wire, and again after each restart.
VEK_DSP_LOCATION_FIXES="${VEK_DSP_LOCATION_FIXES:-473977000:85456000}" \
  keep_running dsp_simulator "$bin"/sim/dsp_simulator/dsp_simulator
dsp=$!
# The link driver serves the channel nodes from its start, as the kernel's
# driver does; the link itself comes up once the firmware serves its wire.
keep_running pellak_link_driverd "$bin"/platform/pellak_link_driver/pellak_link_driverd \
  --nodes-at-start ${suspend_after:+--suspend-after "$suspend_after"}
driver=$!
keep_running vek_stats_service "$bin"/platform/android/stats/vek_stats_service
stats=$!
# The health HAL, whose charger mcu_supervisord sends to the MCU
# ("vendor.sim.charger": ac, usb, wireless, dock or none).
keep_running vek_health_service "$bin"/platform/android/health/vek_health_service
health=$!
# The context-hub daemon (relaying to the MCU's context hub once the sensor
# framework serves its channel) and the health-services HAL on it, which
# registers its Binder service once the health nanoapps have announced
# themselves (or after 30 s without them).
keep_running --discard vek_chre_daemon "$bin"/platform/android/chre_host/vek_chre_daemon \
  --until-signal
chre_daemon=$!
keep_running health_hal_service "$bin"/ap/health_hal_service/clients/health_hal_service
health_hal=$!
# The low-SpO2 nanoapp's host client: it enables the nanoapp once the hub
# lists it and prints each detection ("low_spo2 detection ...") and the
# records that follow it.
keep_running tirrak_client "$bin"/ap/health_hal_service/tirrak_client/tirrak_client
tirrak_client=$!
# --- the haptics chip ---
# The CS40L26 haptics chip's kernel driver, simulated: the force-feedback
# device "cs40l26_input" on the socket node "/dev/input/event0", its sysfs
# tree and module versions (sim/cs40l26, on platform/sim_devices/cs40l26);
# cs40l26_check plays an effect on it, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/sim/cs40l26/cs40l26_check --load-config
keep_running cs40l26_simd "$bin"/sim/cs40l26/cs40l26_simd --index 0
haptics_chip=$!
# --- end of the haptics chip ---
# The vibrator HAL on the chip above (it waits up to 10 s for the device and
# falls back to a dummy chip without it); vibrator_tool drives it, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/ap/vibrator_hal_service/service/vibrator_tool capabilities
keep_running vibrator_hal_service "$bin"/ap/vibrator_hal_service/service/vibrator_hal_service
vibrator_hal=$!
# The always-on co-processor (simulated: sim/tolvek on the model of
# platform/sim_devices/tolvek, its flash kept under the root) and
# copro_fw_updated, which boots it once its nodes exist and updates its
# firmware when it differs from the installed image set;
# copro_fw_update_tool asks it from a shell, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/ap/copro_fw_update/copro_fw_update_tool -g
keep_running tolvek_simd "$bin"/sim/tolvek/tolvek_simd
tolvek_sim=$!
for _ in $(seq 100); do
  [ -S "$r/dev/tolvek_com_dev" ] && break
  sleep 0.1
done
keep_running copro_fw_updated "$bin"/ap/copro_fw_update/copro_fw_updated
copro_daemon=$!
# The board's dump service, a lazy service: the platform would start it on
# demand; here it is started again whenever it ends. dumpstate_tool takes a
# dump, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/ap/dumpstate_service/dumpstate_tool report.txt bin.tar
keep_running dumpstate_service "$bin"/ap/dumpstate_service/dumpstate_service
dumpstate=$!
# --- the data-services daemon ---
# ifmxd_host in a user and network namespace of its own, with the network
# daemon netd_host and the flow-priority service flowprid_service beside it
# (sim/ifmx-namespace.sh lays them out).
keep_running ifmx-namespace.sh unshare -Urn sim/ifmx-namespace.sh "$bin"/vendor/data_services/ifmx/src/host_daemon/ifmxd_host \
  "$bin"/vendor/data_services/ifmx/src/modemproxy/libifmx_modemproxy.so \
  "$bin"/platform/android/netd/netd_host "$bin"/platform/flowprid/flowprid_service \
  "$r"/run/ifmx_netd.fifo
ifmxd=$!
# --- end of the data-services daemon ---
# The vendor's satellite service (a stand-in: it keeps each request of the
# satellite SDK under "/data/vendor/ntn_service" and sends back the answers
# scripted in "/data/vendor/ntn_service/answers/<request>.bin").
keep_running --discard ntn_satellite_service \
  "$bin"/vendor/radio/ntn_satellite_sdk/ntn_satellite_service --until-signal
ntn_service=$!
# The RIL daemon of each SIM slot with the radio modem module: each publishes
# "android.hardware.radio.modem.IRadioModem/slot<N>" (N = slot + 1).
keep_running "rild_host --instance 0" "$bin"/platform/ril/rild_host --instance 0 --until-signal \
  --module "$bin"/vendor/radio/modem_aidl/libovrilNr_aidl_IRadioModem.so
rild0=$!
keep_running "rild_host --instance 1" "$bin"/platform/ril/rild_host --instance 1 --until-signal \
  --module "$bin"/vendor/radio/modem_aidl/libovrilNr_aidl_IRadioModem.so
rild1=$!
# --- the TEE ---
# The SoC's TEE: the secure element (ese_sim) behind its SPI bus and xtee_host
# with se_access_ta, the trusted application that owns it, loaded. A watch
# fresh from the factory has its StrongBox base keys shared and locked by the
# factory's client (se_client_ta provision) and its TEE loaded again, as at
# the next boot; every load establishes the root of trust with the element
# ("StrongBox root of trust state 3" in the log). Client TAs reach it at
# "/dev/xtee_tessl", e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/tee/se_access_ta/se_client_ta apdu A0000000010101 80B0000001AA
mkdir -p "$r/vendor/etc/xtee"
cp sim/tee/xtee_settings.conf "$r/vendor/etc/xtee/settings.conf"
printf '5E7C1E00000000000000000000000001 %s\n' "$(realpath "$bin"/tee/se_access_ta/se_client_ta)" \
  > "$r/vendor/etc/xtee/client_tas"
for client_ta in ${client_tas[@]+"${client_tas[@]}"}; do
  printf '%s\n' "$client_ta" >> "$r/vendor/etc/xtee/client_tas"
done
keep_running ese_sim "$bin"/platform/xtee/ese_sim --rules platform/xtee/ese_sim/fixtures/board_rules.hex \
  --applet A0000000010101 --applet A0000000020202 --crc
ese_sim=$!
start_tee() {
  rm -f "$r/dev/xtee_tessl"
  keep_running xtee_host "$bin"/platform/xtee/xtee_host --ta "$bin"/tee/se_access_ta/se_access_ta.so
  xtee_host=$!
  for _ in $(seq 100); do
    [ -S "$r/dev/xtee_tessl" ] && break
    sleep 0.1
  done
}
# Bit 2 of the TEE's StrongBox state: the base keys are locked.
tee_keys_locked() {
  [ -f "$r/data/vendor/xtee/strongbox" ] &&
    [ $(( $(od -An -tu1 -N1 "$r/data/vendor/xtee/strongbox") & 4 )) -ne 0 ]
}
# --- the other virtual machine ---
# The OVRTR router between the SoC's virtual machines and the other machine's
# calibration file server (service 5016), which the display composer's
# libvmfiletransfer reaches, e.g.
#   VEK_SIM_ROOT=build/sim-root LD_LIBRARY_PATH=build/host/display_plugins \
#     build/host/vendor/display_plugins/composer/composer_sim script.txt   (vmft.* calls)
keep_running --discard ovrtr_router "$bin"/platform/ovrtr/ovrtr_router
ovrtr_router=$!
for _ in $(seq 100); do
  [ -S "$r/dev/socket/ovrtr/router" ] && break
  sleep 0.05
done
keep_running --discard vm_file_server "$bin"/platform/ovrtr/vm_file_server
vm_file_server=$!
start_tee
if ! tee_keys_locked; then
  "$bin"/tee/se_access_ta/se_client_ta provision </dev/null ||
    echo "the factory's StrongBox provisioning failed" >&2
  stop_own "$xtee_host"
  wait "$xtee_host" 2>/dev/null || true
  start_tee
fi
# --- end of the TEE ---
# As on the device, the supervisor starts once the driver's boot lines and
# the MCU's UART exist (the MCU answers on the channel nodes once the
# supervisor has booted it).
for _ in $(seq 100); do
  [ -e "$r/sys/devices/virtual/pellak/pellak_comms/nreset" ] && [ -e "$r/dev/ttyMCU0" ] && break
  sleep 0.1
done
start_supervisor
start_registry_marker
# --- the sensors HAL: the sensor framework's time sync ---
# The application processor's sensors HAL (its stand-in) syncs the MCU's
# time on the framework's channel 14 once the framework is ready, every
# 10 s, and after each MCU restart; the render service waits for that sync.
keep_running vek_sensors_hal "$bin"/platform/android/sensors_hal/vek_sensors_hal --channel 14
sensors_hal=$!
# --- end of the sensors HAL ---
# --- the sensor service and the one-handed gestures ---
# The sensor service offers the MCU's gesture sensor (channel 13) once the
# framework lists it; gestures_service registers at once and reaches the
# framework on the first free channel of 4-14, e.g.
#   VEK_SIM_ROOT=build/sim-root build/host/ap/gestures_service/gestures_tool subscribe 2:0
keep_running vek_sensor_service "$bin"/ap/sensor_service/vek_sensor_service \
  --channel 13
sensor_service=$!
keep_running gestures_service "$bin"/ap/gestures_service/gestures_service
gestures=$!
# --- end of the sensor service and the one-handed gestures ---
# Display offload does not wait for the MCU: its links form their sessions
# once the MCU end answers.
keep_running display_offload_service "$bin"/ap/display_offload_service/display_offload_service
display_offload=$!
# --- the watch-face host (--face) ---
face_host=""
if [ -n "$face" ]; then
  faces="$r/data/vendor/faces"
  mkdir -p "$faces"
  # The face, the files beside it and its Resources/ folder (nothing else of
  # the folder it is in).
  find "$(dirname "$face")" -maxdepth 1 -type f -exec cp {} "$faces"/ \;
  if [ -d "$(dirname "$face")/Resources" ]; then cp -R "$(dirname "$face")/Resources" "$faces"/; fi
  # The watch's own face is set in DejaVu Sans (fonts-dejavu-core).
  if [ "$tree_face" = 1 ]; then
    mkdir -p "$faces/Resources/fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$faces/Resources/fonts/Sans.ttf"
  fi
  # The engine finds the face's fonts in "./Resources/fonts": the host runs
  # in the face's folder.
  bin_dir="$(cd "$bin" && pwd)"
  keep_running WatchFaceHost env -C "$faces" java \
    -Djava.library.path="$bin_dir/libpruli:$bin_dir/sim/face_host" \
    -cp "$bin_dir/libpruli/jni/test/classes" WatchFaceHost --size "$screen_size" --hold ${sleep_after:+--sleep-after "$sleep_after"} \
    "/data/vendor/faces/$(basename "$face")"
  face_host=$!
fi
# --- end of the watch-face host ---
# --- the screen page (--screen) ---
screen_server=""
if [ "$screen" = 1 ]; then
  keep_running sim/screen python3 sim/screen --root "$r"
  screen_server=$!
fi
# --- end of the screen page ---
stop_ap() {
  : > "$r/run/run-watch.stopping"
  stop_own "$supervisor" "$registry_marker" "$stats" "$health" "$driver" "$bt_hal" "$bt_controller" "$display_offload" \
    "$health_hal" "$chre_daemon" "$dsp" "$sensors_hal" "$sensor_service" "$gestures" $face_host \
    $screen_server "$tirrak_client"
  stop_own "$vibrator_hal" "$haptics_chip" "$copro_daemon" "$tolvek_sim" "$dumpstate" "$ifmxd" \
    "$xtee_host" "$ese_sim" "$ntn_service" "$vm_file_server" "$ovrtr_router" "$rild0" "$rild1"
}
trap 'stop_ap; stop_own "$firmware"' INT TERM EXIT
# The watch runs until the MCU's board ends: at the end of the simulated
# run (--seconds), on Ctrl-C or SIGTERM, or when its bridge fails. After an
# MCU crash or a stop the supervisor ends (its crash report or its
# watchdog), is started again and resets the MCU, which the board starts
# again.
status=0
wait "$firmware" || status=$?
while own_child "$firmware"; do
  wait "$firmware" || true
done
stop_ap
for pid in "$supervisor" "$registry_marker" "$stats" "$health" "$driver" "$bt_hal" "$bt_controller" "$display_offload" \
    "$health_hal" "$chre_daemon" "$dsp" "$sensors_hal" "$sensor_service" "$gestures" $face_host \
    $screen_server "$tirrak_client"; do
  wait "$pid" 2>/dev/null || true
done
wait "$vibrator_hal" 2>/dev/null || true
wait "$haptics_chip" 2>/dev/null || true
wait "$copro_daemon" "$tolvek_sim" 2>/dev/null || true
wait "$dumpstate" 2>/dev/null || true
wait "$ifmxd" 2>/dev/null || true
wait "$xtee_host" "$ese_sim" 2>/dev/null || true
wait "$ntn_service" 2>/dev/null || true
wait "$vm_file_server" "$ovrtr_router" 2>/dev/null || true
wait "$rild0" "$rild1" 2>/dev/null || true
trap - INT TERM EXIT
# The console filter ends once nothing writes to it any more (a helper still
# asking the MCU may hold it a while: at most 5 s).
exec >&3 2>&1
for _ in $(seq 50); do
  own_child "$console_filter" || break
  sleep 0.1
done
exit "$status"
