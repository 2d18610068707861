// Every section and the archive on one fixture device tree, as a bug report
// with two descriptors runs them: the staging directory made afresh, the
// modem thread's copies, the text sections, then the archive listed by tar.

#include <cstdio>

#include "android-base/properties.h"
#include "dumpstate.h"
#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

class BoardRunTest : public testing::DumpstateRootTest {
 protected:
  void SetUp() override {
    DumpstateRootTest::SetUp();
    Write("/data/vendor/bluetooth/btsnoop_hci_vnd.log", "snoop");
    Write("/data/vendor/ssrdump/coredump/coredump_bt_2026", "core");
    Write("/data/vendor/ramoops_backup/console-ramoops-0", "console");
    Write("/data/vendor/radio/extended_logs/extended_log_7", "ext");
    Write("/data/vendor/radio/ril_log0", "ril");
    Write("/data/vendor/radio/diag_logs/logs/diag_log_1", "diag");
    Write("/data/vendor/rfs/mpss/modem_efs/efs.bin", "efs");
    Write("/data/vendor/modem_stat/debug.txt", "modem ok\n");
    Write("/proc/interrupts", "CPU0\n");
    Write("/mnt/vendor/bldr_log/CurFile.txt", "boot\n");
    Write("/sys/class/power_supply/battery/uevent", "POWER_SUPPLY_CAPACITY=80\n");
    Write("/sys/class/extcon/extcon0/name", "usb");
    Write("/sys/class/extcon/extcon0/state", "USB=0");
    Write("/d/ostr_sleep_stats/aosd", "12");
    ::android::base::SetProperty("persist.vendor.sys.modem.diag.mdlog", "true");
    ::android::base::SetProperty(kVerboseLoggingProperty, "true");
  }
};

TEST_F(BoardRunTest, SectionsReachTheReportAndTheLogsTheArchive) {
  ASSERT_TRUE(Dumpstate::getVerboseLoggingEnabledImpl());
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(std::string(kDumpstateLogDir) + "/x"));
  RunModemThread();
  Dumpstate dumpstate;
  dumpstate.dumpRamoops(report_);
  dumpstate.dumpBluetooth(report_);
  dumpstate.dumpTouch(report_);
  dumpstate.dumpInterrupts(report_);
  dumpstate.dumpPowerSection(report_);
  dumpstate.dumpExtconStates(report_);
  dumpstate.dumpUstel(report_);
  dumpstate.dumpSleepStats(report_);
  dumpstate.dumpBldrLog(report_);
  dumpstate.dumpModem(report_);

  const std::string listing_file = root_.path() + "/listing";
  std::FILE* tar = popen(("tar -tvf - > '" + listing_file + "'").c_str(), "w");
  ASSERT_NE(tar, nullptr);
  EXPECT_TRUE(dumpstate.createDumpstateBin(report_, fileno(tar)));
  EXPECT_EQ(pclose(tar), 0);

  const std::string listing = Read(listing_file);
  for (const char* member : {"./bluetooth/btsnoop_hci_vnd.log", "./bluetooth/coredump_bt_2026",
                             "./ramoops/console-ramoops-0", "./extended_log_7", "./ril_log0",
                             "./diag_log_1", "./modem_efs/efs.bin"}) {
    EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing;
  }
  const std::string report = Report();
  for (const char* text :
       {"------ INTERRUPTS ------\nCPU0\n",
        "------ Power supply property battery ------\n"
        "POWER_SUPPLY_CAPACITY=80\n",
        "------ Extcon states ------\nusb:\nUSB=0\n", "------ Sleep Stats ------\naosd:\n 12\n",
        "------ Bootloader Log file of current boot ------\nboot$\n",
        "------ Modem Stat ------\nmodem ok\n", "------ TAR LOG ------\n",
        "------ RM DUMPSTATE BIN DIR ------\n"}) {
    EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
  }
  EXPECT_FALSE(Exists(kDumpstateDir));
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
