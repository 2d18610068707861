// The daemon against the simulated co-processor in this process (control
// device, loader files, dfu, custom-data and rma peers, power events), its
// pauses on a virtual clock that moves whenever it waits: the loader lookup,
// the update of a flash co-processor, the misc data and dump region of one
// without flash and its power events, and the reset property.
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "copro_fw_update/tolvek_daemon.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_power_events.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/image_fixture.h"
#include "testing/peer_node.h"
#include "tolvek_sim/tolvek_sim.h"

namespace {

using namespace std::chrono_literals;

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = 60s) {
  for (auto waited = 0ms; waited < limit; waited += 10ms) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::string Property(const char* name) { return android::base::GetProperty(name, "<unset>"); }

class DaemonTest : public ::testing::Test {
 protected:
  void Start(tolvek_sim::Options options, const std::string& version = "TOLVEK.APPS.2.2-00057") {
    images_.Install(version);
    simulator_ = std::make_unique<tolvek_sim::Simulator>(options);
    ASSERT_TRUE(simulator_->Start().ok());
    daemon_ = std::make_unique<TolvekDaemon>();
  }
  void TearDown() override {
    if (main_.joinable()) {
      daemon_->Stop();
      main_.join();
    }
    daemon_.reset();
    simulator_.reset();
  }
  // The daemon's main thread: lookup, initialisation, the reset loop.
  void RunDaemon() {
    main_ = std::thread([this] { daemon_->startTolvekDaemon(); });
  }
  bool Logged(const std::string& text) const {
    for (const auto& entry : log_.Entries()) {
      if (entry.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  vek::pathroot::TempRoot root_{"copro_daemon_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  copro_testing::FreeRunningClock free_clock_{100ms};
  copro_testing::ImageFixture images_;
  std::unique_ptr<tolvek_sim::Simulator> simulator_;
  std::unique_ptr<TolvekDaemon> daemon_;
  std::thread main_;
};

TEST_F(DaemonTest, LoaderIsFoundByItsNameWithANewline) {
  Start({});
  // A regular file and a loader of another name come first.
  copro_testing::WriteFile("/sys/class/remoteproc/remoteproc_file", "soc:ostr,rproc-tolvek\n");
  copro_testing::WriteFile("/sys/class/remoteproc/remoteproc1/name", "soc:other,rproc\n");
  EXPECT_EQ(daemon_->getTolvekPILDevice(), 0);
  EXPECT_EQ(daemon_->pil_state_path(), "/sys/class/remoteproc//remoteproc0/state");
  EXPECT_EQ(daemon_->getTolvekPILStatus(), 0);  // "offline\n"
}

TEST_F(DaemonTest, FlashModeWithoutTheUpdatePropertyUpdates) {
  Start({});  // flash mode, firmware older than the image set
  RunDaemon();
  ASSERT_TRUE(WaitUntil([&] { return simulator_->counts().sessions_ended == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->boot_mode() == FLASH && simulator_->running(); }));
  EXPECT_EQ(Property(kTolvekDfuUpdateProperty), "1");
  EXPECT_TRUE(Logged("ov_aon.dfu_update is 0, do fW_update"));
  EXPECT_TRUE(Logged("handleDFUResponse: Changing boot mode to FLASH"));
  // The erasable partition went first; the firmware the co-processor now
  // runs is the one it was sent.
  const tolvek_sim::PeerCounts counts = simulator_->counts();
  ASSERT_EQ(counts.erased.size(), 1u);
  EXPECT_EQ(counts.erased[0], std::make_pair(0x300000u, 0x10000u));
  EXPECT_EQ(counts.fragments, 3 + 1);  // 10000 and 3000 bytes in 4096-byte fragments
  std::ifstream flash(vek::pathroot::Resolve(tolvek_sim::kFlashFile), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(flash)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(written, images_.flash);
  // Finished once the co-processor, booted from its flash, runs it.
  ASSERT_TRUE(WaitUntil([&] {
    return Logged("### Tolvek Firmware Update finished. ### running TOLVEK.APPS.2.2-00057");
  }));
  EXPECT_EQ(simulator_->apps_version(), "TOLVEK.APPS.2.2-00057");
}

// Each damaged image set is refused before anything is erased or sent; the
// co-processor goes back to its flash firmware and keeps its version.
TEST_F(DaemonTest, ARefusedImageSetLeavesTheFlashAndTheFlashFirmware) {
  Start({});
  std::string cut = images_.flash;
  cut.resize(4500);
  copro_testing::WriteFile(std::string(kTolvekImageDir) + "flash.bin", cut);
  RunDaemon();
  ASSERT_TRUE(WaitUntil([&] { return Logged("Tolvek back to its flash firmware"); }));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->boot_mode() == FLASH && simulator_->running(); }));
  EXPECT_TRUE(
      Logged("Tolvek Firmware Update refused: flash.bin of 4500 bytes ends inside its "
             "ELF's segment 0"));
  const tolvek_sim::PeerCounts counts = simulator_->counts();
  EXPECT_EQ(counts.erases, 0);
  EXPECT_EQ(counts.fragments, 0);
  EXPECT_EQ(simulator_->apps_version(), "TOLVEK.APPS.2.1-00042");
  EXPECT_FALSE(Logged("### Tolvek Firmware Update finished. ###"));
}

// A session that ends while the co-processor keeps its old firmware is a
// failed update: named with the version found, and tried again at the next
// start.
TEST_F(DaemonTest, AnUpdateThatDidNotTakeIsReportedFailed) {
  tolvek_sim::Options options;
  options.flash_write_fails = true;
  Start(options);
  RunDaemon();
  ASSERT_TRUE(WaitUntil([&] {
    return Logged(
        "### Tolvek Firmware Update failed: the co-processor runs "
        "TOLVEK.APPS.2.1-00042, the image set names TOLVEK.APPS.2.2-00057 ###");
  }));
  EXPECT_EQ(simulator_->counts().sessions_ended, 1);
  EXPECT_EQ(Property(kTolvekDfuUpdateProperty), "0");
  EXPECT_FALSE(Logged("### Tolvek Firmware Update finished. ###"));
  EXPECT_EQ(simulator_->boot_mode(), FLASH);
}

// A cancel from the co-processor ends the update; it goes back to its flash
// firmware, and the restart that takes it there does not start the update
// again.
TEST_F(DaemonTest, ACancelledUpdateGoesBackToTheFlashFirmware) {
  tolvek_sim::Options options;
  options.cancel_after_fragments = 1;
  Start(options);
  RunDaemon();
  ASSERT_TRUE(WaitUntil([&] { return Logged("Tolvek back to its flash firmware"); }));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->boot_mode() == FLASH && simulator_->running(); }));
  // The restart hung up the update channel; the daemon is done once the
  // channel is back and the update was left ended.
  ASSERT_TRUE(WaitUntil([&] { return Logged("the update was given up, not resumed"); }));
  EXPECT_TRUE(Logged("### Tolvek Firmware Update failed: Received CANCEL_UPDT_REQ ###"));
  EXPECT_EQ(simulator_->counts().sessions_ended, 0);
  int starts = 0;
  for (const auto& entry : log_.Entries()) {
    if (entry.text.find("### Starting Tolvek Firmware Update. ###") != std::string::npos) ++starts;
  }
  EXPECT_EQ(starts, 2);  // the updater's log line and the daemon's report of the one update
  EXPECT_EQ(simulator_->apps_version(), "TOLVEK.APPS.2.1-00042");
}

// A co-processor with flash found on the host's firmware after its last
// update finished goes back to its flash firmware.
TEST_F(DaemonTest, AFlashVariantInHostModeGoesBackToItsFlash) {
  android::base::SetProperty(kTolvekDfuUpdateProperty, "1");
  tolvek_sim::Options options;
  options.boot_mode = HOST;
  Start(options, "TOLVEK.APPS.2.1-00042");
  RunDaemon();
  ASSERT_TRUE(WaitUntil([&] { return Logged("Tolvek with flash in HOST Mode, switch2FLASH"); }));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->boot_mode() == FLASH && simulator_->running(); }));
  EXPECT_EQ(simulator_->counts().erases, 0);
}

TEST_F(DaemonTest, NoFlashVariantPowerEvents) {
  tolvek_sim::Options options;
  options.no_flash = true;
  options.boot_mode = HOST;
  copro_testing::WriteFile(kTolvekBtFirmwareFile, copro_testing::Pattern(10000, 1));
  copro_testing::WriteFile(kTolvekBtNvFile, copro_testing::Pattern(300, 2));
  Start(options);
  RunDaemon();
  // At boot: the misc data, then the dump client.
  ASSERT_TRUE(WaitUntil([&] { return simulator_->counts().misc_finished == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->counts().rma_dumps_checked == 1; }));
  EXPECT_EQ(simulator_->counts().misc_resources_good, 2);
  EXPECT_EQ(Property(kTolvekMiscUpdateProperty), "1");
  SSRHandler* ssr = daemon_->ssr_handler();
  ASSERT_NE(ssr, nullptr);
  // A power-up marks the variant; the misc data are up to date.
  ASSERT_TRUE(simulator_->SendPowerEvent(kTolvekEventPowerUp));
  ASSERT_TRUE(WaitUntil([&] { return ssr->events_handled() == 1; }));
  // A power-down from user space is skipped; the listener goes on.
  ASSERT_TRUE(simulator_->SendPowerEvent(kTolvekEventPowerDown, 4242));
  ASSERT_TRUE(simulator_->SendPowerEvent(2));
  ASSERT_TRUE(WaitUntil([&] { return ssr->events_handled() == 2; }));
  EXPECT_EQ(ssr->last_event(), 2);
  EXPECT_EQ(Property(kTolvekMiscUpdateProperty), "1");
  EXPECT_EQ(Property(kTolvekBootCompleteProperty), "1");
  // The kernel's power-down resets the misc-data mark; the next power-up
  // pushes the misc data again.
  ASSERT_TRUE(simulator_->SendPowerEvent(kTolvekEventPowerDown));
  ASSERT_TRUE(WaitUntil([&] { return Property(kTolvekMiscUpdateProperty) == "0"; }));
  EXPECT_EQ(Property(kTolvekBootCompleteProperty), "0");
  ASSERT_TRUE(simulator_->SendPowerEvent(kTolvekEventPowerUp));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->counts().misc_finished == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return Property(kTolvekMiscUpdateProperty) == "1"; }));
  struct stat info {};
  ASSERT_EQ(::stat(vek::pathroot::Resolve("/data/vendor/aon/202").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 65536);
}

TEST_F(DaemonTest, ResetPropertyGivesOneHardReset) {
  // The co-processor runs the image set's firmware; the last update finished.
  android::base::SetProperty(kTolvekDfuUpdateProperty, "1");
  Start({}, "TOLVEK.APPS.2.1-00042");
  RunDaemon();
  ASSERT_TRUE(
      WaitUntil([&] { return Logged("Tolvek firmware versions are MATHCHED, skip fw_update"); }));
  ASSERT_TRUE(WaitUntil([&] { return simulator_->boot_status() == 1; }));
  // The daemon sleeps in its loop; from here the test moves the clock, a
  // second at a time.
  free_clock_.Pause();
  auto second = [] {
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1, 10s));
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
  };
  android::base::SetProperty(kTolvekResetProperty, "1");
  second();
  ASSERT_TRUE(WaitUntil([&] { return Property(kTolvekResetProperty) == "0"; }, 10s));
  EXPECT_EQ(simulator_->resets(), 1);
  for (int i = 0; i < 5; ++i) second();
  free_clock_.Resume();
  EXPECT_EQ(simulator_->resets(), 1);
  EXPECT_TRUE(Logged("\t***** Tolvek Reset Start *****\t"));
}

}  // namespace
