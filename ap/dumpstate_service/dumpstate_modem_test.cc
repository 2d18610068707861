#include "android-base/properties.h"
#include "dumpstate.h"
#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

using ::android::base::GetProperty;
using ::android::base::SetProperty;

using testing::kSecond;
constexpr char kLogs[] = "/data/vendor/radio/diag_logs/logs";

class DumpModemTest : public testing::DumpstateRootTest {
 protected:
  void SetUp() override {
    DumpstateRootTest::SetUp();
    vek::pathroot::MakeParentDirs(std::string(kDumpstateLogDir) + "/x");
    Write("/data/vendor/radio/extended_logs/extended_log_1", "ext");
    Write("/data/vendor/radio/ril_log0", "ril");
    Write(std::string(kLogs) + "/diag_poweron_log.ovmdl", "poweron");
    for (int i = 100; i < 203; ++i)
      Write(std::string(kLogs) + "/diag_log_" + std::to_string(i), "d");
  }

  void Run(std::function<void()> on_stopping = {}) {
    waited_ = RunModemThread(std::move(on_stopping));
  }
  size_t DiagLogsCopied() {
    size_t n = 0;
    for (int i = 100; i < 203; ++i) {
      n += Exists(std::string(kDumpstateLogDir) + "/diag_log_" + std::to_string(i)) ? 1 : 0;
    }
    return n;
  }
  uint64_t waited_ = 0;
};

TEST_F(DumpModemTest, LoggerThatNeverStopsTimesOutAndIsRestarted) {
  SetProperty("persist.vendor.sys.modem.diag.mdlog", "true");
  SetProperty("vendor.sys.modem.diag.mdlog_on", "true");
  Run();
  EXPECT_TRUE(Logged("Waited mdlog timeout after 10 second"));
  EXPECT_GE(waited_, 10 * kSecond);
  EXPECT_EQ(DiagLogsCopied(), 100u);
  EXPECT_EQ(GetProperty("vendor.sys.modem.diag.mdlog", ""), "true");
  EXPECT_EQ(GetProperty("vendor.sys.modem.diag.efsdump", ""), "false");
  const auto log = Log();
  const auto at = [&](const std::string& text) {
    return std::find(log.begin(), log.end(), text) - log.begin();
  };
  EXPECT_LT(at("Waited mdlog timeout after 10 second"),
            at("Waited modem for 1 second to flush logs"));
  EXPECT_LT(at("Waited modem for 1 second to flush logs"), at("Restarting diag_mdlog...\n"));
  EXPECT_EQ(log.back(), "dumpModemThread finished\n");
  EXPECT_TRUE(Exists(std::string(kDumpstateLogDir) + "/diag_poweron_log.ovmdl"));
  EXPECT_TRUE(Exists(std::string(kDumpstateLogDir) + "/extended_log_1"));
  EXPECT_TRUE(Exists(std::string(kDumpstateLogDir) + "/ril_log0"));
  EXPECT_EQ(Report(), "");  // nothing of the thread reaches the report
}

TEST_F(DumpModemTest, LoggerThatStopsIsRestartedAfterTheCopy) {
  SetProperty("persist.vendor.sys.modem.diag.mdlog", "true");
  SetProperty("vendor.sys.modem.diag.mdlog_on", "true");
  Run([] {
    EXPECT_EQ(GetProperty("vendor.sys.modem.diag.mdlog", ""), "false");
    SetProperty("vendor.sys.modem.diag.mdlog_on", "false");
  });
  EXPECT_TRUE(Logged("diag_mdlog exited"));
  EXPECT_FALSE(Logged("Waited mdlog timeout"));
  EXPECT_EQ(GetProperty("vendor.sys.modem.diag.mdlog", ""), "true");
}

TEST_F(DumpModemTest, LoggerNotRunningIsLeftAlone) {
  SetProperty("persist.vendor.sys.modem.diag.mdlog", "true");
  Run();
  EXPECT_TRUE(Logged("diag_mdlog is not running\n"));
  EXPECT_EQ(GetProperty("vendor.sys.modem.diag.mdlog", "unset"), "unset");
  EXPECT_EQ(DiagLogsCopied(), 100u);
}

TEST_F(DumpModemTest, FileCountPropertyLimitsTheDiagnosticLogs) {
  struct Case {
    const char* value;
    size_t copied;
  };
  for (const Case& c : {Case{"0", 0}, Case{"-1", 103}, Case{"", 100}, Case{"many", 100},
                        Case{"4294967297", 100}, Case{"2", 2}}) {
    SCOPED_TRACE(c.value);
    std::system(("rm -rf '" + vek::pathroot::Resolve(kDumpstateLogDir) + "'/*").c_str());
    SetProperty("persist.vendor.sys.modem.diag.mdlog", "true");
    SetProperty("persist.vendor.sys.modem.diag.mdlog_br_num", c.value);
    Run();
    EXPECT_EQ(DiagLogsCopied(), c.copied);
  }
}

TEST_F(DumpModemTest, LoggerDisabledAndUserBuildSkipTheirSteps) {
  SetProperty("ro.build.type", "user");
  Run();
  EXPECT_EQ(DiagLogsCopied(), 0u);
  EXPECT_EQ(GetProperty("vendor.sys.modem.diag.mdlog", "unset"), "unset");
  EXPECT_EQ(GetProperty("vendor.sys.modem.diag.efsdump", "unset"), "unset");
  EXPECT_FALSE(Exists(std::string(kDumpstateLogDir) + "/extended_log_1"));
  EXPECT_FALSE(Exists(std::string(kDumpstateLogDir) + "/ril_log0"));
  EXPECT_TRUE(Logged("Waited modem for 1 second to flush logs"));
  EXPECT_TRUE(Exists(std::string(kDumpstateLogDir) + "/diag_poweron_log.ovmdl"));
}

TEST_F(DumpModemTest, SectionListsEachSsrLogByItsOwnName) {
  Write("/data/vendor/modem_stat/debug.txt", "stat\n");
  Write("/data/vendor/ssrlog/ssr_log 1", "first\n");
  Write("/data/vendor/ssrlog/ssr_log*", "star\n");
  Dumpstate().dumpModem(report_);
  const std::string report = Report();
  const std::string dir = root_.path() + "/data/vendor/ssrlog/";
  EXPECT_EQ(report, "------ Modem Stat ------\nstat\n------ Modem SSR history ------\n" + dir +
                        "ssr_log 1\nfirst\n" + dir + "ssr_log*\nstar\n");
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
