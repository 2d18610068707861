// The bootloader stages: SBL recovery through the ROM, the tiny bootloader
// and VBL through the SBL, and the boot-attempt count, against the
// simulated bootloaders on the virtual clock.
#include "mcu_supervisord/boot/stage_loaders.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "boot_test_support.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using apollo_sbl_loader::ApolloSblLoader;
using mcu_boot::WiredBootloader;
using testing::Bytes;
using testing::ClockPump;
using testing::FakeUart;
using testing::RecordingStats;
using vbl_loader::VblLoader;

const std::string kImage = "/vendor/firmware/boot.elf";
const std::string kImageNoSbl = "/vendor/firmware/boot_no_sbl.elf";

// Each loader reaches the UART only through Opener(), so a test sets the conversation with
// Answering() and then reads the outcome from memory_, ends_, stats_, log_ and the files under
// root_.
class StageLoadersTest : public ::testing::Test {
 protected:
  // The nodes exist before any loader is built. The status line starts at "0", the level at which
  // SBL recovery is not asked for, so tests that want a recovery write "1" themselves.
  StageLoadersTest() {
    hostsim::VirtualClock::Get().Reset();
    root_.Write(kResetNode, "");
    root_.Write(kBoot2Node, "");
    root_.Write(kBlStatusNode, "0\n");
    testing::InstallBootFixtures(root_);
  }

  // The bootloaders that answer the next openings of the UART, in order.
  void Answering(std::vector<uint32_t> versions) {
    for (uint32_t version : versions) {
      // Held through unique_ptr because FakeUart receives a raw pointer: the vector may move its
      // elements as it grows, but each bootloader stays at its address.
      bootloaders_.push_back(std::make_unique<WiredBootloader>(
          version,
          [this](uint32_t address, const Bytes& data) {
            // Keyed by load address, so memory_.size() counts distinct addresses and a second blob
            // for the same address replaces the first.
            memory_[address] = data;
            // Runs after the blob is stored, and only if a test set it, since calling an empty
            // std::function throws.
            if (on_blob_) on_blob_();
            return true;
          },
          [this](uint32_t kind) { ends_.push_back(kind); }));
    }
  }
  // The returned function keeps a pointer to the fixture, so a loader must not open the UART after
  // the fixture is gone.
  apollo_wired_update::UartOpener Opener() {
    return [this](const std::string&) -> std::unique_ptr<apollo_wired_update::UartStream> {
      // Once the list is used up, or when Answering() was not called, an opening fails. That is
      // how a test simulates a UART that cannot be accessed.
      if (opened_ >= bootloaders_.size()) return nullptr;
      // Each opening moves on to the next bootloader, so a loader that retries meets the next
      // version in the list.
      return std::make_unique<FakeUart>(bootloaders_[opened_++].get());
    };
  }

  testing::TestRoot root_;
  pw::chrono::stl::ScopedVirtualClock clock_;
  ClockPump pump_;
  vek::android_log::ScopedCapture log_;
  std::shared_ptr<RecordingStats> stats_ = std::make_shared<RecordingStats>();
  std::vector<std::unique_ptr<WiredBootloader>> bootloaders_;
  size_t opened_ = 0;
  std::map<uint32_t, Bytes> memory_;
  // How each bootloader was left, in order: 0 for an abort, 1 for a POI reset, 2 for a POR reset.
  std::vector<uint32_t> ends_;
  std::function<void()> on_blob_;
};

TEST_F(StageLoadersTest, ANormalAttemptWritesTheTinyBootloaderAndResetsWithPor) {
  Answering({mcu_boot::kSblVersion});
  VblLoader loader(stats_, Opener());
  // The constructor counts the attempt, so the property already reads 1 before any image has been
  // processed.
  EXPECT_EQ(android::base::GetProperty(kBootRetryCountProperty, ""), "1");
  ASSERT_EQ(loader.ProcessImageFile(kImage), pw::OkStatus());
  ASSERT_EQ(loader.LoadImage(), pw::OkStatus());
  // Only the tiny bootloader is written, because no VBL update is due on the first attempt.
  ASSERT_EQ(memory_.size(), 1u);
  EXPECT_EQ(memory_.begin()->first, 0x20000000u);
  EXPECT_EQ(memory_.begin()->second.size(), 256u);
  EXPECT_EQ(ends_, std::vector<uint32_t>{2});
  EXPECT_EQ(root_.Read(kResetNode), "1");
  EXPECT_EQ(root_.Read(kBoot2Node), "1");
  // In the expected atoms, the number after the atom id is 2 for the tiny bootloader alone, 3 when
  // the VBL goes with it and 1 for an SBL recovery. The last number of 100282 is 1 on success and
  // 2 on failure.
  EXPECT_EQ(stats_->Atoms(),
            (std::vector<std::vector<int32_t>>{{100281, 2, 1}, {100282, 2, 1, 1}}));
  EXPECT_TRUE(log_.Contains("+- MCU VEK bootloader image successfully loaded"));
  loader.ResetBootCount();
  EXPECT_EQ(android::base::GetProperty(kBootRetryCountProperty, ""), "0");
}

TEST_F(StageLoadersTest, EveryFifthAttemptReloadsTheVblAndTheTwentiethRestartsTheDevice) {
  Answering({mcu_boot::kSblVersion});
  // The constructor adds one to the stored count, so 4 becomes 5 and this attempt is the fifth.
  ASSERT_TRUE(android::base::SetProperty(kBootRetryCountProperty, "4"));
  {
    VblLoader loader(stats_, Opener());
    EXPECT_TRUE(loader.update_needed());
    ASSERT_EQ(loader.ProcessImageFile(kImage), pw::OkStatus());
    ASSERT_EQ(loader.LoadImage(), pw::OkStatus());
    // A successful load clears the request. A failed one leaves it set, as the ROM test below
    // checks.
    EXPECT_FALSE(loader.update_needed());
  }
  EXPECT_EQ(android::base::GetProperty(kBootRetryCountProperty, ""), "5");
  // Checked before memory_ is indexed, because operator[] would add an empty entry for an address
  // that was not written.
  ASSERT_EQ(memory_.size(), 2u);
  EXPECT_EQ(memory_[0x20008000].size(), 4800u);
  EXPECT_EQ(ends_, std::vector<uint32_t>{1});  // POI
  EXPECT_EQ(stats_->Atoms(),
            (std::vector<std::vector<int32_t>>{{100283, 3}, {100281, 3, 1}, {100282, 3, 1, 1}}));
  EXPECT_EQ(stats_->waited, 1);
  EXPECT_TRUE(log_.Contains("Maximum boot count reached, reflashing MCU VBL"));

  // Emptied so that the check for no atoms below concerns the twentieth attempt alone.
  stats_->Clear();
  // 19 + 1 = 20 is also a multiple of five, but the restart takes precedence: no VBL update is
  // requested, no atom is reported, and the constructor alone sets the power control property.
  ASSERT_TRUE(android::base::SetProperty(kBootRetryCountProperty, "19"));
  VblLoader twentieth(stats_, Opener());
  EXPECT_FALSE(twentieth.update_needed());
  EXPECT_EQ(android::base::GetProperty(kPowerControlProperty, ""), "reboot,cold,mcu_reset_fail");
  EXPECT_TRUE(stats_->Atoms().empty());
  EXPECT_TRUE(log_.Contains("attempting full system restart for recovery"));
  // A count that does not read as a number starts again.
  ASSERT_TRUE(android::base::SetProperty(kBootRetryCountProperty, "x"));
  VblLoader garbled(stats_, Opener());
  EXPECT_EQ(android::base::GetProperty(kBootRetryCountProperty, ""), "1");
}

TEST_F(StageLoadersTest, TheRomAnsweringIsAbortedAndTriedOnceMore) {
  // The first loader uses up the first two entries, ROM then SBL, and the second loader gets the
  // two ROMs.
  Answering(
      {mcu_boot::kRomVersion, mcu_boot::kSblVersion, mcu_boot::kRomVersion, mcu_boot::kRomVersion});
  {
    VblLoader loader(stats_, Opener());
    ASSERT_EQ(loader.ProcessImageFile(kImage), pw::OkStatus());
    EXPECT_EQ(loader.LoadImage(), pw::OkStatus());
    EXPECT_TRUE(log_.Contains("(SBR instead of SBL) => abort it and try again"));
    EXPECT_EQ(ends_, (std::vector<uint32_t>{0, 2}));  // the ROM's abort, the SBL's POR
  }
  VblLoader loader(stats_, Opener());
  // Requests the VBL whatever the attempt count is, which is why the failure atom below carries 3.
  loader.MarkImageUpdateNeeded();
  ASSERT_EQ(loader.ProcessImageFile(kImage), pw::OkStatus());
  // Both openings reach the ROM, so the single retry is spent and the load fails.
  EXPECT_EQ(loader.LoadImage(), pw::Status::Internal());
  EXPECT_TRUE(log_.Contains("| - Connection established with the wrong bootloader (SBR)"));
  EXPECT_TRUE(log_.Contains("+- Failed to load the MCU VEK bootloader images"));
  EXPECT_EQ(stats_->Atoms().back(), (std::vector<int32_t>{100282, 3, 1, 2}));
  EXPECT_TRUE(loader.update_needed());
}

TEST_F(StageLoadersTest, MissingStagesAndUartFailures) {
  VblLoader loader(stats_, Opener());
  EXPECT_EQ(loader.ProcessImageFile("/nowhere.elf"), pw::Status::NotFound());
  EXPECT_TRUE(log_.Contains("Tiny bootloader image not found in elf "));
  // Answering() was not called in this test, so the opener returns null and the load fails after
  // the images were read successfully.
  VblLoader no_uart(stats_, Opener());
  ASSERT_EQ(no_uart.ProcessImageFile(kImage), pw::OkStatus());
  EXPECT_EQ(no_uart.LoadImage(), pw::Status::Internal());
  EXPECT_TRUE(log_.Contains("| - Failed to access UART port"));

  ApolloSblLoader sbl(stats_, Opener());
  EXPECT_EQ(sbl.ProcessImageFile(kImageNoSbl), pw::Status::Unimplemented());
  EXPECT_TRUE(log_.Contains("SBL image not found => SBL update and recovery not supported"));
  // "1" would normally ask for a recovery. Without an SBL image the answer stays false, and
  // LoadImage() reports Unimplemented rather than the Internal of a failed UART opening.
  root_.Write(kBlStatusNode, "1\n");
  EXPECT_FALSE(sbl.ImageRecoveryNeeded());
  EXPECT_EQ(sbl.LoadImage(), pw::Status::Unimplemented());
}

TEST_F(StageLoadersTest, SblRecoveryFollowsTheStatusLine) {
  Answering({mcu_boot::kRomVersion});
  ApolloSblLoader sbl(stats_, Opener());
  ASSERT_EQ(sbl.ProcessImageFile(kImage), pw::OkStatus());
  EXPECT_FALSE(sbl.ImageRecoveryNeeded());  // a healthy SBL is not touched
  root_.Write(kBlStatusNode, "1\n");
  ASSERT_TRUE(sbl.ImageRecoveryNeeded());
  // The line goes low once the image is written and high when the SBL runs.
  std::atomic<bool> written{false};
  // Stands in for the MCU pulling the line low. It runs while the blob is being delivered, so the
  // line is low by the time the loader waits for it.
  on_blob_ = [&] {
    root_.Write(kBlStatusNode, "0\n");
    written = true;
  };
  // The line may rise only after the loader has logged that it saw it low. Raised earlier, the low
  // phase could be missed and the recovery would time out.
  std::thread mcu([&] {
    while (!log_.Contains("BL_STATUS low -> SBL recovery completed")) std::this_thread::yield();
    root_.Write(kBlStatusNode, "1\n");
  });
  // EXPECT rather than ASSERT, because an early return would destroy the thread while it is still
  // joinable and terminate the process.
  EXPECT_EQ(sbl.LoadImage(), pw::OkStatus());
  mcu.join();
  EXPECT_EQ(memory_[0x00410000].size(), 2400u);
  EXPECT_TRUE(log_.Contains("| +- BL_STATUS high -> recovered SBL booted up"));
  EXPECT_EQ(stats_->Atoms(),
            (std::vector<std::vector<int32_t>>{{100281, 1, 2}, {100282, 1, 2, 1}}));
}

TEST_F(StageLoadersTest, AStatusLineThatStaysHighEndsTheRecoveryAfterThirtySeconds) {
  Answering({mcu_boot::kRomVersion});
  // No on_blob_ is set, so nothing lowers the line after the image has been written.
  root_.Write(kBlStatusNode, "1\n");
  ApolloSblLoader sbl(stats_, Opener());
  ASSERT_EQ(sbl.ProcessImageFile(kImage), pw::OkStatus());
  ASSERT_TRUE(sbl.ImageRecoveryNeeded());
  // Both readings come from the virtual clock, so the thirty seconds are simulated time.
  const auto start = pw::chrono::SystemClock::now();
  EXPECT_EQ(sbl.LoadImage(), pw::Status::Internal());
  EXPECT_GE(pw::chrono::SystemClock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(log_.Contains("| +- BL_STATUS pin did not transition to low within 30 seconds"));
  EXPECT_TRUE(log_.Contains("+- Failed to load the MCU SBL image"));
  EXPECT_EQ(stats_->Atoms().back(), (std::vector<int32_t>{100282, 1, 2, 2}));
  EXPECT_EQ(stats_->waited, 1);
}

TEST_F(StageLoadersTest, AnSblAnsweringTheRecoveryIsRefused) {
  Answering({mcu_boot::kSblVersion});
  root_.Write(kBlStatusNode, "1\n");
  ApolloSblLoader sbl(stats_, Opener());
  ASSERT_EQ(sbl.ProcessImageFile(kImage), pw::OkStatus());
  ASSERT_TRUE(sbl.ImageRecoveryNeeded());
  EXPECT_EQ(sbl.LoadImage(), pw::Status::Internal());
  EXPECT_TRUE(log_.Contains("| - Connection established with the wrong bootloader (SBL)"));
  // The version is checked before any blob is sent, so the wrong bootloader receives nothing.
  EXPECT_TRUE(memory_.empty());
}

TEST(StageLoadersDeathTest, ReadingTheStagesTwiceIsAProgrammingError) {
  testing::TestRoot root;
  testing::InstallBootFixtures(root);
  // The first call keeps the tiny bootloader image and the second finds the pointer already set.
  // The parentheses are escaped because EXPECT_DEATH matches a regular expression.
  EXPECT_DEATH(
      {
        VblLoader loader(nullptr);
        (void)loader.ProcessImageFile(kImage);
        (void)loader.ProcessImageFile(kImage);
      },
      "Check failed: tbl_image_data_.get\\(\\) == nullptr. ");
  // Without ProcessImageFile() the image pointer is still null, so the opposite check fires.
  EXPECT_DEATH(
      {
        VblLoader loader(nullptr);
        (void)loader.LoadImage();
      },
      "Check failed: tbl_image_data_.get\\(\\) != nullptr. ");
}

}  // namespace
}  // namespace mcu_supervisord
