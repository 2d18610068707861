// The board's Bluetooth, kernel, boot, input, power and charger sections.
// Scripts loop over their globs, not over `ls` output, so names with blanks
// or wildcards read as themselves, and a directory that cannot be entered
// skips its loop rather than reading the service's working directory.

#include <dirent.h>

#include "android-base/properties.h"
#include "android/log.h"
#include "dump_logs.h"
#include "dumpstate.h"
#include "dumpstateutil/dumpstate_util.h"
#include "pathroot/pathroot.h"

namespace aidl::android::hardware::dumpstate {

using ::android::os::dumpstate::CommandOptions;
using ::android::os::dumpstate::DumpFileToFd;
using ::android::os::dumpstate::PropertiesHelper;
using ::android::os::dumpstate::RunCommandToFd;

namespace {

constexpr char kBluetoothDir[] = "/data/vendor/log/dumpstate/log/bluetooth";
constexpr char kRamoopsDir[] = "/data/vendor/log/dumpstate/log/ramoops";

void Log(const char* text) { __android_log_print(ANDROID_LOG_DEBUG, nullptr, "%s", text); }

void MakeStagingDir(int fd, const char* dir) {
  RunCommandToFd(fd, "MKDIR DUMPSTATE BIN DIR", {"/vendor/bin/mkdir", "-p", dir},
                 CommandOptions::WithTimeout(2).Build());
}

void Script(int fd, const char* title, const std::string& script,
            const CommandOptions& options = CommandOptions::DEFAULT) {
  RunCommandToFd(fd, title, {"/vendor/bin/sh", "-c", script}, options);
}

// "<name>: <contents>" for every entry of dir matching pattern.
std::string NamedContents(const std::string& dir, const std::string& pattern) {
  return "cd " + dir + " && for f in " + pattern +
         "; do [ -e \"$f\" ] || continue; echo \"$f: $(cat \"$f\")\"; done";
}

}  // namespace

void Dumpstate::dumpBluetooth(int fd) {
  Log("Dump Bluetooth...");
  MakeStagingDir(fd, kBluetoothDir);
  if (!PropertiesHelper::IsUserBuild()) {
    Log("Dump Bluetooth VND snoop");
    dumpLogs(1, "/data/vendor/bluetooth", kBluetoothDir, 10, "btsnoop_hci_vnd");
    Log("Dump Bluetooth MCU snoop");
    dumpLogs(1, "/data/vendor/bluetooth", kBluetoothDir, 10, "btsnoop_hci_mcu");
    Log("Dump Bluetooth coredump");
    dumpLogs(1, "/data/vendor/ssrdump/coredump", kBluetoothDir, 10, "coredump_bt_2");
    dumpLogs(1, "/data/vendor/ssrdump/coredump", kBluetoothDir, 10, "coredump_bt_chredump_");
  }
  Log("Dump Bluetooth complete");
}

void Dumpstate::dumpRamoops(int fd) {
  MakeStagingDir(fd, kRamoopsDir);
  if (PropertiesHelper::IsUserBuild()) return;
  Log("Dump RAMOOPS console logs");
  dumpLogs(1, "/data/vendor/ramoops_backup", kRamoopsDir, 10, "console-ramoops-");
  Log("Dump RAMOOPS dmesg logs");
  dumpLogs(1, "/data/vendor/ramoops_backup", kRamoopsDir, 10, "dmesg-ramoops-");
}

void Dumpstate::dumpTouch(int fd) {
  DumpFileToFd(fd, "Touch Stats", ::android::base::GetProperty("ro.vendor.touch.dump_path", ""));
}

void Dumpstate::dumpInterrupts(int fd) { DumpFileToFd(fd, "INTERRUPTS", "/proc/interrupts"); }

void Dumpstate::dumpBldrLog(int fd) {
  if (PropertiesHelper::IsUserBuild()) return;
  Script(fd, "Bootloader Log file of current boot",
         "cat -etv /mnt/vendor/bldr_log/CurFile.txt | sed 's/@^//g'; echo \"\"",
         CommandOptions::WithTimeout(2).Build());
  Script(fd, "Bootloader Log",
         " cd /mnt/vendor/bldr_log/ && for f in Uefi*; do [ -e \"$f\" ] || continue; "
         "echo \" \"; echo \"====== $f ======\"; cat -etv \"$f\" | sed 's/@^//g'; done ; echo \"\"",
         CommandOptions::WithTimeout(10).Build());
}

void Dumpstate::dumpPowerSection(int fd) {
  Script(fd, "Power Stats Times",
         "echo -n \"Boot: \" && /vendor/bin/uptime -s && echo -n \"Now: \" && date");
  DumpFileToFd(fd, "Power supply property battery", "/sys/class/power_supply/battery/uevent");
  DumpFileToFd(fd, "Power supply property bms", "/sys/class/power_supply/bms/uevent");
  DumpFileToFd(fd, "Power supply property tq7300_bms", "/sys/class/power_supply/tq7300_bms/uevent");
  DumpFileToFd(fd, "Power supply property usb", "/sys/class/power_supply/usb/uevent");
  DumpFileToFd(fd, "BMS", "/dev/logbuffer_ssoc");
  DumpFileToFd(fd, "TTF", "/dev/logbuffer_ttf");
  DumpFileToFd(fd, "TTF stats", "/sys/class/power_supply/battery/ttf_stats");
  Script(
      fd, "TRICKLE-DEFEND Config",
      NamedContents("/sys/devices/platform/soc/soc:norvale,battery/power_supply/battery/", "bd_*"));
  Script(fd, "DWELL-DEFEND Config",
         NamedContents("/sys/devices/platform/soc/soc:norvale,charger/", "charge_s*"));
  Script(fd, "TEMP-DEFEND Config",
         NamedContents("/sys/devices/platform/soc/soc:norvale,charger/", "bd_*"));
  if (!PropertiesHelper::IsUserBuild()) {
    DumpFileToFd(fd, "Charging table dump", "/d/norvale_battery/chg_raw_profile");
  }
  DumpFileToFd(fd, "Charger Stats", "/sys/class/power_supply/battery/charge_details");
  if (!PropertiesHelper::IsUserBuild()) {
    Script(fd, "Norvale Charger", NamedContents("/sys/kernel/debug/norvale_charger/", "pps_*"));
    Script(fd, "Norvale Battery", NamedContents("/sys/kernel/debug/norvale_battery/", "ssoc_*"));
  }
  if (!PropertiesHelper::IsUserBuild()) {
    Script(fd, "nvotables",
           "for f in /sys/kernel/debug/nvotables/*/status; do [ -e \"$f\" ] && cat \"$f\"; done");
  }
  Script(fd, "XBG Interrupt Stats",
         NamedContents("/sys/devices/platform/soc/1c40000.ostr,spmi/spmi-0/0-00/"
                       "1c40000.ostr,spmi:ostr,pmt7300@0:ovpnp,xbg@4f00/",
                       "sdam_interrupt_count sdam_time_since_last_interrupt"));
  Script(fd, "iio devices",
         " cd /sys/bus/iio/devices/ && for d in *; do [ -d \"$d\" ] || continue; ( cd \"$d\" || "
         "exit; a=$(cat name); echo \" \"; echo \"=== device name: $a ===\"; for f in in*_input; "
         "do [ -e \"$f\" ] || continue; a=$(cat \"$f\" 2>/dev/null); if [[ -n $a ]]; then echo "
         "\"$f: $a\"; fi; done ); done; echo \"\"");
}

void Dumpstate::dumpExtconStates(int fd) {
  Script(fd, "Extcon states",
         " cd /sys/class/extcon && for f in *; do [ -e \"$f\" ] || continue; "
         "echo \"$(cat \"$f/name\"):\"; echo \"$(cat \"$f/state\")\"; echo; done");
}

void Dumpstate::dumpUstel(int fd) {
  DumpFileToFd(fd, "Ustel recent statuses",
               "/sys/devices/platform/soc/soc:norvale,ustel/recent_statuses");
  DumpFileToFd(fd, "Ustel moisture detect mitigation state",
               "/sys/devices/platform/soc/soc:norvale,ustel/moisture_mitigation_state");
  if (PropertiesHelper::IsUserBuild()) return;
  DumpFileToFd(fd, "Ustel event faking", "/d/soc:norvale,ustel/event_faker/enabled");
  Script(fd, "Ustel extcon spoofing",
         NamedContents("/d/soc:norvale,ustel/extcon_spoof", "*") + "; echo");
  Script(fd, "Ustel moisture detect mitigation parameters",
         NamedContents("/d/soc:norvale,ustel/moisture_detect_mitigation", "*") + "; echo");
  Script(fd, "Ustel periodic reauth parameters",
         NamedContents("/d/soc:norvale,ustel/periodic_reauth", "*") + "; echo");
}

void Dumpstate::dumpSleepStats(int fd) {
  DIR* dir = opendir(vek::pathroot::Resolve("/d/ostr_sleep_stats").c_str());
  if (dir == nullptr) return;
  Script(fd, "Sleep Stats",
         "cd /d/ostr_sleep_stats && for f in *; do [ -e \"$f\" ] || continue; "
         "printf '%s:\\n %s\\n' \"$f\" \"$(cat \"$f\")\"; done");
  closedir(dir);
}

}  // namespace aidl::android::hardware::dumpstate
