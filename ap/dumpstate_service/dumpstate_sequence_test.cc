// The 24 steps on a fixture device tree, with the black box served by a
// scripted nanoapp behind the context-hub daemon stand-in, on the virtual
// clock (moved only through the MCU section's 2 s pause).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "android-base/properties.h"
#include "black_box_script.h"
#include "dumpstate.h"
#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

using namespace std::chrono_literals;

class DumpstateSequenceTest : public testing::DumpstateRootTest {
 protected:
  void SetUp() override {
    DumpstateRootTest::SetUp();
    auto box = std::make_unique<vek::dumpstate::testing::ScriptedBlackBox>();
    vek::dumpstate::testing::ScriptOneGyroscope(*box);
    daemon_.AddNanoapp(std::move(box));
    ASSERT_TRUE(daemon_.Start());
    Write("/data/vendor/log/mcu/debug_log.txt", "mcu log\n");
    Write("/data/vendor/log/tz/tz_log.txt", "tz log\n");
    Write("/data/vendor/bluetooth/btsnoop_hci_vnd.log", "snoop");
    Write("/data/vendor/ramoops_backup/console-ramoops-0", "console");
    Write("/data/vendor/modem_stat/debug.txt", "modem ok\n");
  }
  void TearDown() override {
    daemon_.Stop();
    DumpstateRootTest::TearDown();
  }

  // Runs the sequence, moving virtual time by the MCU section's 2 s once it
  // pauses there (with `modem_thread` the modem thread is in its own pause
  // by then, a second waiter).
  ::ndk::ScopedAStatus RunBoard(std::vector<int> fds, bool modem_thread = false) {
    std::vector<::ndk::ScopedFileDescriptor> owned;
    for (int fd : fds) owned.emplace_back(fd);
    auto done =
        std::async(std::launch::async, [&] { return dumpstate_->dumpstateBoardImpl(owned); });
    bool moved = false;
    for (int i = 0; i < 30000; ++i) {
      if (done.wait_for(2ms) == std::future_status::ready) break;
      if (!moved && Report().find("VUD Stats (1/2)") != std::string::npos &&
          pw::chrono::stl::VirtualWaiterCount() >= (modem_thread ? 2u : 1u)) {
        hostsim::VirtualClock::Get().AdvanceBy(2 * testing::kSecond);
        moved = true;
      }
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
    return done.get();
  }
  // The archive as `tar -tvf -` lists it, from the second descriptor.
  std::string RunBoardWithArchive(bool modem_thread = false) {
    const std::string listing_file = root_.path() + "/listing";
    std::FILE* tar = popen(("tar -tvf - > '" + listing_file + "'").c_str(), "w");
    EXPECT_NE(tar, nullptr);
    EXPECT_TRUE(RunBoard({::dup(report_), ::dup(fileno(tar))}, modem_thread).isOk());
    EXPECT_EQ(pclose(tar), 0);
    return Read(listing_file);
  }
  void ExpectReportShape() {
    const std::string report = Report();
    EXPECT_EQ(report.rfind("------ "), report.find("------ Modem SSR history ------")) << report;
    const size_t flush = report.find("------ FLUSH DLS");
    const size_t box = report.find("------ Sensor Black Box ------\n*** Sensor 6 (Gyroscope) ***");
    const size_t stats = report.find("VUD Stats (1/2)");
    EXPECT_LT(flush, box);
    EXPECT_LT(box, stats);
    EXPECT_LT(stats, report.find("VUD Stats (2/2)"));
    for (const char* title :
         {"VENDOR PROPERTIES", "VEK Metrics", "Register dump for AFE", "VUD registry dump",
          "DUMP EMMC VENDOR", "DUMP EMMC VERSION", "WLAN FW Log Symbol Table", "Modem Stat"}) {
      EXPECT_NE(report.find(std::string("------ ") + title), std::string::npos) << title;
    }
    // The black box's connection ended with the MCU section.
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
      gone = daemon_.clients() == 0;
      if (!gone) std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(gone);
  }
  size_t LogIndex(const std::string& text) const {
    const std::vector<std::string> log = Log();
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i] == text) return i;
    }
    return log.size();
  }

  pw::chrono::stl::ScopedVirtualClock virtual_clock_;
  ::android::chre::ChreDaemon daemon_;
  std::shared_ptr<Dumpstate> dumpstate_ = ::ndk::SharedRefBase::make<Dumpstate>();
};

TEST_F(DumpstateSequenceTest, OneDescriptorWritesEverySectionAndNoArchive) {
  ::android::base::SetProperty(kVerboseLoggingProperty, "true");
  ASSERT_TRUE(RunBoard({::dup(report_)}).isOk());
  ExpectReportShape();
  const std::string report = Report();
  EXPECT_EQ(report.rfind("verbose logging: enabled\n", 0), 0u);
  // (The sections make their own subfolders under the same title as step 3.)
  for (const char* title : {"RM DUMPSTATE BIN DIR", "CP MCU LOG", "CP TZ LOG", "TAR LOG"}) {
    EXPECT_EQ(report.find(title), std::string::npos) << title;
  }
  EXPECT_EQ(LogIndex("dumpModemThread started\n"), Log().size());
}

TEST_F(DumpstateSequenceTest, TwoDescriptorsArchiveTheLogFolders) {
  ::android::base::SetProperty("ro.build.type", "userdebug");
  const std::string listing = RunBoardWithArchive();
  ExpectReportShape();
  EXPECT_EQ(Report().rfind("verbose logging: disabled\n", 0), 0u);
  for (const char* member : {"./mcu/", "./mcu/debug_log.txt", "./bluetooth/", "./ramoops/", "./tz/",
                             "./tz/tz_log.txt"}) {
    EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing;
  }
  EXPECT_EQ(LogIndex("dumpModemThread started\n"), Log().size());
  EXPECT_FALSE(Exists(kDumpstateDir));
}

TEST_F(DumpstateSequenceTest, VerboseOnJoinsTheModemThreadBeforeTheArchive) {
  ::android::base::SetProperty("ro.build.type", "user");
  ::android::base::SetProperty(kVerboseLoggingProperty, "true");
  const std::string listing = RunBoardWithArchive(/*modem_thread=*/true);
  ExpectReportShape();
  EXPECT_NE(listing.find("./mcu/"), std::string::npos) << listing;
  // Not on a user build.
  EXPECT_EQ(listing.find("./tz/"), std::string::npos) << listing;
  EXPECT_EQ(Report().find("CP TZ LOG"), std::string::npos);
  const size_t finished = LogIndex("dumpModemThread finished\n");
  ASSERT_LT(finished, Log().size());
  EXPECT_LT(finished, LogIndex("Going to compress logs\n"));
}

TEST_F(DumpstateSequenceTest, ArchiveThatCannotBeWrittenIsTheRequestsError) {
  const std::string path = root_.path() + "/read_only";
  std::ofstream(path).put('x');
  const int read_only = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::ndk::ScopedAStatus status = RunBoard({::dup(report_), read_only});
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(status.getServiceSpecificError(), kErrorArchiveNotWritten);
  // Every section is written all the same.
  ExpectReportShape();
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
