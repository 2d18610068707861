#include <unistd.h>

#include "android-base/properties.h"
#include "dumpstate.h"
#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

using ::android::base::SetProperty;

class SectionsTest : public testing::DumpstateRootTest {
 protected:
  static size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }
  // Names in dir (under the root) out of `names` that exist.
  static std::vector<std::string> Present(const std::string& dir,
                                          const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
      if (Exists(dir + "/" + n)) out.push_back(n);
    }
    return out;
  }
  static std::vector<std::string> Numbered(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 10; i < 10 + count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
  }
};

TEST_F(SectionsTest, BluetoothCopiesTheTenNewestOfEachKind) {
  const auto snoops = Numbered("btsnoop_hci_vnd", 12);
  for (const auto& n : snoops) Write("/data/vendor/bluetooth/" + n, n);
  const std::vector<std::string> dumps = {"coredump_bt_20261230", "coredump_bt_chredump_1",
                                          "coredump_wlan_1", "coredump_bt_x"};
  for (const auto& n : dumps) Write("/data/vendor/ssrdump/coredump/" + n, n);
  Dumpstate().dumpBluetooth(report_);
  const std::string dest = "/data/vendor/log/dumpstate/log/bluetooth";
  EXPECT_EQ(Present(dest, snoops), std::vector<std::string>(snoops.begin() + 2, snoops.end()));
  EXPECT_EQ(Present(dest, dumps),
            (std::vector<std::string>{"coredump_bt_20261230", "coredump_bt_chredump_1"}));
  EXPECT_TRUE(Logged("Skipped btsnoop_hci_vnd10\n"));
  EXPECT_EQ(Log().back(), "Dump Bluetooth complete");
  EXPECT_EQ(Report(), "------ MKDIR DUMPSTATE BIN DIR ------\n");
}

TEST_F(SectionsTest, UserBuildKeepsOnlyTheDirectoriesAndTheOrdinarySections) {
  SetProperty("ro.build.type", "user");
  Write("/data/vendor/bluetooth/btsnoop_hci_vnd1", "x");
  Write("/data/vendor/ramoops_backup/dmesg-ramoops-1", "x");
  Write("/mnt/vendor/bldr_log/CurFile.txt", "boot\n");
  Dumpstate dumpstate;
  dumpstate.dumpBluetooth(report_);
  dumpstate.dumpRamoops(report_);
  dumpstate.dumpBldrLog(report_);
  EXPECT_EQ(Report(),
            "------ MKDIR DUMPSTATE BIN DIR ------\n------ MKDIR DUMPSTATE BIN DIR ------\n");
  EXPECT_TRUE(Exists("/data/vendor/log/dumpstate/log/ramoops"));
  EXPECT_FALSE(Exists("/data/vendor/log/dumpstate/log/bluetooth/btsnoop_hci_vnd1"));
  EXPECT_FALSE(Exists("/data/vendor/log/dumpstate/log/ramoops/dmesg-ramoops-1"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"Dump Bluetooth...", "Dump Bluetooth complete"}));
}

TEST_F(SectionsTest, RamoopsCopiesTenOfEachKind) {
  const auto dmesg = Numbered("dmesg-ramoops-", 15);
  for (const auto& n : dmesg) Write("/data/vendor/ramoops_backup/" + n, n);
  Write("/data/vendor/ramoops_backup/console-ramoops-0", "console");
  Dumpstate().dumpRamoops(report_);
  const std::string dest = "/data/vendor/log/dumpstate/log/ramoops";
  EXPECT_EQ(Present(dest, dmesg), std::vector<std::string>(dmesg.begin() + 5, dmesg.end()));
  EXPECT_TRUE(Exists(dest + "/console-ramoops-0"));
}

TEST_F(SectionsTest, BootloaderLogShowsNulRunsOnceAndMarksLineEnds) {
  Write("/mnt/vendor/bldr_log/CurFile.txt", std::string("one\tx\n\0\0\0\0\nlone\0.\n", 18));
  Write("/mnt/vendor/bldr_log/Uefi a*", "uefi\n");
  Write("/mnt/vendor/bldr_log/Other", "other\n");
  Dumpstate().dumpBldrLog(report_);
  EXPECT_EQ(Report(),
            "------ Bootloader Log file of current boot ------\none^Ix$\n^@$\nlone^@.$\n\n"
            "------ Bootloader Log ------\n \n====== Uefi a* ======\nuefi$\n\n");
}

TEST_F(SectionsTest, TouchAndInterrupts) {
  Write("/proc/interrupts", "CPU0\n");
  Write("/sys/touch/stats", "touches\n");
  Dumpstate dumpstate;
  dumpstate.dumpTouch(report_);
  SetProperty("ro.vendor.touch.dump_path", "/sys/touch/stats");
  dumpstate.dumpTouch(report_);
  dumpstate.dumpInterrupts(report_);
  EXPECT_EQ(Report(),
            "------ Touch Stats ------\n*** : No such file or directory\n------ Touch Stats "
            "------\ntouches\n------ INTERRUPTS ------\nCPU0\n");
}

TEST_F(SectionsTest, PowerSectionOmitsItsDebugStepsOnUserBuilds) {
  Write("/sys/devices/platform/soc/soc:norvale,charger/bd_trig", "5\n");
  Write("/sys/devices/platform/soc/soc:norvale,charger/charge_stop", "80\n");
  Write("/sys/bus/iio/devices/iio:device0/name", "adc\n");
  Write("/sys/bus/iio/devices/iio:device0/in_voltage_input", "3800\n");
  Write("/sys/bus/iio/devices/iio:device0/in_empty_input", "");
  Write("/sys/kernel/debug/nvotables/a/status", "vote a\n");
  const std::vector<std::string> debug = {"Charging table dump", "Norvale Charger",
                                          "Norvale Battery", "nvotables"};
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user);
    ftruncate(report_, 0);
    lseek(report_, 0, SEEK_SET);
    if (user) SetProperty("ro.build.type", "user");
    Dumpstate().dumpPowerSection(report_);
    const std::string report = Report();
    EXPECT_EQ(Count(report, "\n------ ") + 1, user ? 14u : 18u) << report;
    for (const auto& title : debug) {
      EXPECT_EQ(Count(report, "------ " + title + " ------\n"), user ? 0u : 1u) << title;
    }
    EXPECT_NE(report.find("------ Power supply property tq7300_bms ------\n*** "
                          "/sys/class/power_supply/tq7300_bms/uevent: No such file"),
              std::string::npos);
    EXPECT_NE(report.find("DWELL-DEFEND Config ------\ncharge_stop: 80\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("TEMP-DEFEND Config ------\nbd_trig: 5\n"), std::string::npos);
    EXPECT_NE(report.find("iio devices ------\n \n=== device name: adc ===\nin_voltage_input: "
                          "3800\n\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("vote a") != std::string::npos, !user);
    EXPECT_NE(report.find("Power Stats Times ------\nBoot: "), std::string::npos);
  }
}

TEST_F(SectionsTest, ExtconUstelAndSleepStats) {
  Write("/sys/class/extcon/a b*/name", "usb");
  Write("/sys/class/extcon/a b*/state", "USB=1");
  Write("/d/soc:norvale,ustel/extcon_spoof/mode", "off");
  Dumpstate dumpstate;
  dumpstate.dumpSleepStats(report_);
  EXPECT_EQ(Report(), "");
  Write("/d/ostr_sleep_stats/cx", "5");
  dumpstate.dumpExtconStates(report_);
  dumpstate.dumpUstel(report_);
  dumpstate.dumpSleepStats(report_);
  const std::string report = Report();
  EXPECT_NE(report.find("------ Extcon states ------\nusb:\nUSB=1\n\n------"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Ustel extcon spoofing ------\nmode: off\n\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Ustel periodic reauth parameters ------\n"), std::string::npos);
  EXPECT_NE(report.find("------ Sleep Stats ------\ncx:\n 5\n"), std::string::npos) << report;
  EXPECT_EQ(Count(report, "\n------ ") + 1, 8u) << report;
}

TEST_F(SectionsTest, NothingOutsideTheRootIsRead) {
  // Files matching every loop's pattern in the working directory, and no
  // device directories under the root.
  const std::string outside = root_.path() + "-cwd";
  ASSERT_EQ(std::system(("mkdir -p '" + outside + "'").c_str()), 0);
  for (const char* name :
       {"bd_x", "charge_sx", "pps_x", "ssoc_x", "Uefi_x", "sdam_interrupt_count", "name", "mode"}) {
    std::ofstream(outside + "/" + name) << "OUTSIDE";
  }
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(outside.c_str()), 0);
  Dumpstate dumpstate;
  dumpstate.dumpPowerSection(report_);
  dumpstate.dumpExtconStates(report_);
  dumpstate.dumpUstel(report_);
  dumpstate.dumpBldrLog(report_);
  dumpstate.dumpModem(report_);
  ASSERT_EQ(chdir(previous), 0);
  std::system(("rm -rf '" + outside + "'").c_str());
  const std::string report = Report();
  EXPECT_EQ(report.find("OUTSIDE"), std::string::npos) << report;
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
