// The control device's requests against the simulated co-processor's node
// under a test root, on the virtual clock: busy opens retried a second apart,
// the version query waiting for the boot to complete, the version record's
// texts and numbers as the log shows them.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "copro_fw_update/tolvek_com.h"
#include "copro_fw_update/tolvek_log.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/run_on_clock.h"
#include "tolvek_sim/tolvek_sim.h"

namespace {

using namespace std::chrono_literals;

class TolvekComTest : public ::testing::Test {
 protected:
  TolvekComTest() { tolvek_deamon_log::set_level(kTolvekLogVerbose); }

  void Start(tolvek_sim::Options options = {}) {
    simulator_ = std::make_unique<tolvek_sim::Simulator>(options);
    ASSERT_TRUE(simulator_->Start().ok());
  }

  // Runs `call`, moving virtual time a second each time it waits; the
  // seconds moved.
  template <typename Call>
  int RunOnClock(Call call) {
    return copro_testing::RunOnClock(log_, hostsim::kTicksPerSecond, call);
  }

  size_t Count(const std::string& text) const {
    const auto texts = log_.Texts("TolvekDaemon");
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find(text) != std::string::npos;
    }));
  }

  vek::pathroot::TempRoot root_{"copro_com_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  std::unique_ptr<tolvek_sim::Simulator> simulator_;
  TolvekComHandler com_;
};

TEST_F(TolvekComTest, BusyDeviceIsOpenedFifteenTimesASecondApart) {
  Start();
  simulator_->SetBusy(true);
  int mode = 0;
  const int seconds = RunOnClock([&] { mode = com_.get_tolvek_boot_mode(); });
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(simulator_->busy_refusals(), 15);
  EXPECT_GE(seconds, 14);
  EXPECT_EQ(Count("tolvekcom_dev is busy, retrying in 1 seconds..."), 15u);
  EXPECT_EQ(Count("Failed to open tolvekcom_dev after multiple attempts"), 1u);
  EXPECT_TRUE(simulator_->requests().empty());
}

TEST_F(TolvekComTest, NoNodeFailsAtOnce) {
  int mode = 0;
  EXPECT_EQ(RunOnClock([&] { mode = com_.get_tolvek_boot_mode(); }), 0);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(Count("Failed to open the tolvekcom_dev"), 1u);
  EXPECT_EQ(Count("Cannot open tolvek_com_dev node fd =-1"), 1u);
}

TEST_F(TolvekComTest, VersionQueryWaitsForTheBootToComplete) {
  Start();
  ASSERT_EQ(com_.tolvekLoad(), 0);
  std::unique_ptr<wear_firmware_info_t> record;
  EXPECT_EQ(RunOnClock([&] { record = com_.get_current_aon_fw_version(); }), 14);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(Count("Tolvek boot not completed, retry:"), 14u);
  EXPECT_EQ(Count("Send SEND_IPC_CMD"), 0u);
  for (const tolvek_sim::Request& request : simulator_->requests()) {
    EXPECT_NE(request.code, kTolvekSendIpcCmd);
  }
}

TEST_F(TolvekComTest, VersionRecordIsLoggedAsTheDeviceGaveIt) {
  tolvek_sim::Options options;
  options.version = 0x01020003;
  options.apps_version = std::string(120, 'A');  // fills the field, no NUL
  options.bt_version = "BT.7";
  Start(options);
  ASSERT_TRUE(android::base::SetProperty(kTolvekBootCompleteProperty, "1"));

  // Not loaded yet: the co-processor does not answer the first attempt; it
  // is loaded while the query waits for the second.
  std::unique_ptr<wear_firmware_info_t> record;
  std::thread query([&] { record = com_.get_current_aon_fw_version(); });
  for (int i = 0; i < 2000 && Count("fail-retry:1") == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  EXPECT_EQ(com_.tolvekLoad(), 0);
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
  query.join();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Count("Tolvek boot done, but get version fail-retry:1"), 1u);
  EXPECT_EQ(Count("OVAPI Ver: 1.2.3"), 1u);
  EXPECT_EQ(Count("apps_kx4100: " + std::string(100, 'A')), 1u);
  EXPECT_EQ(Count("apps_kx4100: " + std::string(101, 'A')), 0u);
  EXPECT_EQ(Count("bt_kx4100: BT.7"), 1u);
  EXPECT_EQ(tolvek_version_text(record->apps_version), std::string(100, 'A'));
}

TEST_F(TolvekComTest, BootModeResetAndStatusReachTheDevice) {
  Start();
  EXPECT_EQ(com_.get_tolvek_boot_mode(), FLASH);
  EXPECT_EQ(com_.set_tolvek_boot_mode(HOST), 0);
  EXPECT_EQ(com_.get_tolvek_boot_mode(), HOST);
  EXPECT_EQ(simulator_->boot_mode(), HOST);
  EXPECT_EQ(com_.set_tolvek_boot_status(3), 0);
  EXPECT_EQ(simulator_->boot_status(), 3);
  com_.tolvekReset();
  EXPECT_EQ(simulator_->resets(), 1);
  // A bad mode is refused by the device and logged.
  EXPECT_LT(com_.set_tolvek_boot_mode(7), 0);
  EXPECT_EQ(Count("Send SET_BOOT_MODE ioctl failed"), 1u);
  com_.tolvekUnload();
  EXPECT_FALSE(simulator_->running());
}

}  // namespace
