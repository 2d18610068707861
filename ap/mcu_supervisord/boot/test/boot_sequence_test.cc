// The image loaders: a whole Apollo boot against the simulated bootloaders
// and VBL on the virtual clock, the boot watchdog, the NXP download and the
// boot-event handler.
#include "mcu_supervisord/boot/mcu_image_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "boot_test_support.h"
#include "mcu_boot/vbl_services.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/boot/apollo_coredump.h"
#include "mcu_supervisord/boot/stage_loaders.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "scripted_mcu.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using mcu_boot::VblServices;
using mcu_boot::WiredBootloader;
using testing::Bytes;
using testing::ClockPump;
using testing::FakeUart;
using testing::RecordingStats;
using vek::shared::data_link::VekDataLink;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::FakeNodes;

// Runs whole boots in one process and checks what they leave behind. Boot() builds a fresh loader
// over the fixture: stages sent through the UART opener are noted in stages_, while background
// threads take the MCU side of the links and pass packets to the shared vbl_. A boot test prepares
// files and stored dumps, starts serving threads for the link openings it expects, boots, and
// calls StopServing before it reads the recorded calls. vbl_, memory_ and root_ keep their state
// between boots of one test, so a second boot is a warm one. The later tests work without the
// fixture.
constexpr char kBootloaderNode[] = "/dev/pellak_vek_bootloader";
constexpr char kRpc0Node[] = "/dev/pellak_rpc0";

class ApolloBootTest : public ::testing::Test {
 protected:
  // The device tree names boot.elf here; a test that wants another image rewrites main_image
  // before Boot().
  ApolloBootTest() {
    hostsim::VirtualClock::Get().Reset();
    testing::InstallBootFixtures(root_);
    root_.Write("/proc/device-tree/mcu/main_image", "boot.elf");
    root_.Write(kResetNode, "");
    root_.Write(kBoot2Node, "");
    root_.Write(kBlStatusNode, "0\n");
    root_.MakeDir("/data/vendor/log/mcu");
    nodes_.AddNode(kBootloaderNode);
    nodes_.AddNode("/dev/pellak_logs");
    android::base::SetProperty(kUartPathProperty, "/dev/ttyMCU0");
    root_.Write("/dev/ttyMCU0", "");
  }
  // The serving threads and the AutoMcu handlers use nodes_ and vbl_, so they must end before the
  // members are destroyed.
  ~ApolloBootTest() override { StopServing(); }

  // The VBL on the "Bootloader" link's next `openings` openings, after
  // `silent` openings that nothing answers.
  void ServeVbl(int openings, int silent = 0) {
    // With openings 2 and silent 2, the first two openings get no answer and the third and fourth
    // get a VBL. StopServing must have joined an earlier run, because assigning to a joinable
    // std::thread terminates the program.
    serve_ = std::thread([this, openings, silent] { Serve(kBootloaderNode, openings, silent); });
  }
  // The same on the daemon's RPC link (the snapshot service).
  void ServeRpc(int openings, int silent = 0) {
    nodes_.AddNode(kRpc0Node);
    serve_rpc_ = std::thread([this, openings, silent] { Serve(kRpc0Node, openings, silent); });
  }
  void Serve(const char* node, int openings, int silent) {
    for (int i = 0; i < silent + openings; ++i) {
      // Silent openings take their peer too; otherwise the answered ones would shift to an earlier
      // step of the boot.
      const int peer = nodes_.TakePeer(node);
      if (peer < 0) return;
      if (i < silent) continue;
      // Both serving threads append to mcus_, whose size also picks the number of the new end:
      // 0x100 for the first, 0x101 for the second. One lock over both steps keeps the numbers
      // distinct.
      std::lock_guard lock(mcus_mutex_);
      mcus_.push_back(std::make_unique<AutoMcu>(peer, static_cast<uint16_t>(0x100 + mcus_.size()),
                                                5, 1024,
                                                [this](const Bytes& p) { return vbl_.Handle(p); }));
    }
  }
  void StopServing() {
    // The joins come before the lock: a serving thread needs mcus_mutex_ to store its AutoMcu, so
    // joining while holding it could deadlock.
    if (serve_.joinable()) serve_.join();
    if (serve_rpc_.joinable()) serve_rpc_.join();
    std::lock_guard lock(mcus_mutex_);
    mcus_.clear();
  }
  apollo_wired_update::UartOpener Sbl() {
    // Each opening gets a new bootloader. FakeUart keeps only a raw pointer to it, so bootloaders_
    // owns it until the fixture ends.
    return [this](const std::string&) -> std::unique_ptr<apollo_wired_update::UartStream> {
      bootloaders_.push_back(std::make_unique<WiredBootloader>(
          mcu_boot::kSblVersion,
          [this](uint32_t address, const Bytes& data) {
            // Keyed by address, so a stage sent again in a later pass replaces its entry instead
            // of adding one.
            stages_[address] = data.size();
            return true;
          },
          nullptr));
      return std::make_unique<FakeUart>(bootloaders_.back().get());
    };
  }
  // Loader, log link and pool are new on each call while the MCU's memory stays, so a second call
  // acts like a restarted daemon. DoInit is called directly here, and its success is passed on by
  // hand before the boot.
  pw::Status Boot() {
    std::unique_ptr<vek::shared::data_link::DataLink> logs =
        vek::shared::data_link::CreateVekDataLink(VekDataLink::kLogs, nodes_);
    DataLinkPool pool({VekDataLink::kRpc0}, nodes_);
    ApolloBootEnvironment environment{Sbl(), &nodes_, DebugLogReceiver::Transport::kDataLink};
    ApolloMcuImageLoader loader(stats_, nullptr, *logs, pool, std::move(environment));
    EXPECT_TRUE(loader.DoInit());
    loader.set_init_success(true);
    return loader.DoBootMcuWithStatus();
  }
  size_t Count(const std::string& method) {
    size_t n = 0;
    for (const VblServices::Call& c : vbl_.calls()) n += c.method == method;
    return n;
  }
  std::vector<VblServices::Call> Calls(const std::string& method) {
    std::vector<VblServices::Call> calls;
    for (const VblServices::Call& c : vbl_.calls()) {
      if (c.method == method) calls.push_back(c);
    }
    return calls;
  }

  testing::TestRoot root_;
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  mcu_boot::SimulatedMemory memory_;
  VblServices vbl_{memory_};
  std::shared_ptr<RecordingStats> stats_ = std::make_shared<RecordingStats>();
  std::vector<std::unique_ptr<WiredBootloader>> bootloaders_;
  std::map<uint32_t, size_t> stages_;
  std::thread serve_;
  std::thread serve_rpc_;
  std::mutex mcus_mutex_;
  std::vector<std::unique_ptr<AutoMcu>> mcus_;
};

TEST_F(ApolloBootTest, AColdBootFetchesTheCoreDumpAndLoadsTheImageAndAWarmOneSkipsIt) {
  Bytes dump(2000);
  for (size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::byte>(i);
  vbl_.SetCoredump(dump);
  vbl_.SetSnapshot(Bytes(10, std::byte{2}));
  root_.Write(kMcuConsoleNode, "");
  ClockPump pump;
  ServeVbl(2);  // the core dump, then the main image
  ASSERT_EQ(Boot(), pw::OkStatus());
  StopServing();
  // The crash signal is the UART: the MCU is asked for its crash trace on
  // its console, not for the snapshot.
  EXPECT_TRUE(log_.Contains("Listening to UART for crash signal"));
  EXPECT_EQ(root_.Read(kMcuConsoleNode), "TraceBufferCrash\n");
  EXPECT_EQ(Count("GetAvailableSize"), 0u);
  EXPECT_EQ(stages_, (std::map<uint32_t, size_t>{{0x20000000, 256}}));  // the TBL only
  EXPECT_FALSE(vbl_.coredump_stored());
  EXPECT_EQ(root_.Read(apollo_coredump::kCoredumpPath).size(), 2000u);
  // The sections are 2000 and 1000 bytes, sent in chunks of at most 960: 960 + 960 + 80 and 960 +
  // 40 make five calls.
  EXPECT_EQ(Count("LoadChunk"), 5u);
  EXPECT_EQ(Count("BootImage"), 1u);
  EXPECT_TRUE(log_.Contains("MCU boot actions completed"));
  EXPECT_EQ(android::base::GetProperty(kBootRetryCountProperty, ""), "0");
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, ""),
            "/vendor/firmware/boot.elf");
  EXPECT_EQ(stats_->Atoms().front(), (std::vector<int32_t>{100283, 1}));

  ServeVbl(2);
  ASSERT_EQ(Boot(), pw::OkStatus());
  StopServing();
  EXPECT_EQ(Count("LoadChunk"), 5u);  // unchanged sections are not written again
  EXPECT_EQ(Count("BootImage"), 2u);
  EXPECT_TRUE(log_.Contains("Core dump not available"));
}

TEST_F(ApolloBootTest, ASilentVblMakesTheNextPassWriteBothStages) {
  vbl_.SetCoredump(Bytes(10, std::byte{1}));
  // The unanswered openings end by timeout on the virtual clock, which stands still unless the
  // pump moves it.
  ClockPump pump;
  ServeVbl(2, 2);  // the first pass's core dump and connection go unanswered
  ASSERT_EQ(Boot(), pw::OkStatus());
  StopServing();
  EXPECT_TRUE(log_.Contains("Core dump transfer failed with status: UNAVAILABLE"));
  EXPECT_TRUE(log_.Contains("Unable to establish connection with MCU VBL image"));
  // Pass 1: the TBL; pass 2: the TBL and the VBL, reset with POI.
  EXPECT_EQ(stages_, (std::map<uint32_t, size_t>{{0x20000000, 256}, {0x20008000, 4800}}));
  EXPECT_TRUE(log_.Contains("+- MCU VEK bootloader images successfully loaded"));
  EXPECT_FALSE(vbl_.coredump_stored());  // fetched in the second pass
}

// Behind the crash-signal gate the crash line is the GPIO: every pass asks
// the VBL for the crash snapshot over the daemon's RPC link, reads it in
// chunks of at most 512 bytes, stores it, clears it on the MCU and hands it
// to the crash reporter; the console is never asked for the crash trace. A
// pass whose fetch fails leaves the snapshot on the MCU for the next pass.
TEST_F(ApolloBootTest, BehindTheCrashSignalGateEachPassFetchesTheSnapshot) {
  root_.Write("/proc/device-tree/mcu/main_image", "boot_gpio_crash.elf");
  root_.Write(kMcuConsoleNode, "");
  root_.MakeDir("/data/vendor/ssrdump/vek_snapshots");
  std::string snapshot(1300, '\0');
  for (size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = static_cast<char>(i * 3);
  const auto* bytes = reinterpret_cast<const std::byte*>(snapshot.data());
  vbl_.SetSnapshot(Bytes(bytes, bytes + snapshot.size()));
  ClockPump pump;
  ServeVbl(2, 2);  // the first pass's core dump and connection go unanswered
  // Openings of this link are counted apart from the bootloader link's. If the first one were
  // answered, the fetch would already succeed in pass one and the failure log expected below would
  // be missing.
  ServeRpc(1, 1);  // and so does its snapshot link
  ASSERT_EQ(Boot(), pw::OkStatus());
  StopServing();
  EXPECT_TRUE(log_.Contains("Listening to GPIO for crash signal"));
  EXPECT_TRUE(log_.Contains("Failed to establish snapshot connection"));
  EXPECT_TRUE(log_.Contains("Extracting snapshot of size 1300"));
  // 1300 bytes take two full reads of 512 and a last one of 1300 - 1024 = 276.
  EXPECT_EQ(Calls("ReadChunk"),
            (std::vector<VblServices::Call>{
                {"ReadChunk", 0, 512}, {"ReadChunk", 512, 512}, {"ReadChunk", 1024, 276}}));
  // The failed fetch of pass one must not clear the snapshot, or pass two would find nothing to
  // read.
  EXPECT_EQ(Count("Clear"), 1u);
  EXPECT_FALSE(vbl_.snapshot_stored());
  EXPECT_EQ(root_.Read("/data/vendor/log/mcu/debug_log.tag7"), snapshot);
  EXPECT_EQ(root_.Read("/data/vendor/log/mcu/debug_log.tag8"), std::string(1, '\0'));
  // The copy's file name is left open, so it is recognised by its size; exactly one match means
  // the two passes handed over a single copy.
  size_t copies = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(root_.Host("/data/vendor/ssrdump/vek_snapshots"))) {
    copies += entry.file_size() == snapshot.size();
  }
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(root_.Read(kMcuConsoleNode), "");
  EXPECT_EQ(Count("BootImage"), 1u);
}

TEST_F(ApolloBootTest, WithoutAutoRetrievalNoCoreDumpIsAskedAndTheUartWaitIsBounded) {
  ASSERT_TRUE(android::base::SetProperty(kAutoRetrieveCoredumpProperty, "false"));
  vbl_.SetCoredump(Bytes(10, std::byte{1}));
  std::filesystem::remove(root_.Host("/dev/ttyMCU0"));  // the UART never appears
  ClockPump pump;
  ServeVbl(1);  // the main image only
  // This clock follows the virtual one, so the 30 s are simulated and cost little real time.
  const auto start = pw::chrono::SystemClock::now();
  ASSERT_EQ(Boot(), pw::OkStatus());
  StopServing();
  EXPECT_GE(pw::chrono::SystemClock::now() - start, kUartWaitLimit);
  EXPECT_TRUE(log_.Contains("MCU UART /dev/ttyMCU0 did not appear within 30 s"));
  EXPECT_EQ(Count("GetCoredumpStatus"), 0u);
  EXPECT_TRUE(vbl_.coredump_stored());
  EXPECT_EQ(Count("BootImage"), 1u);
}

TEST_F(ApolloBootTest, MissingStagesEndTheBootBeforeTheMcuIsReset) {
  // InstallBootFixtures provides no image of this name. No VBL is served either, because the boot
  // ends before it needs one.
  root_.Write("/proc/device-tree/mcu/main_image", "boot_missing.elf");
  root_.Write(kResetNode, "untouched");
  EXPECT_EQ(Boot(), pw::Status::NotFound());
  EXPECT_EQ(root_.Read(kResetNode), "untouched");
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, ""), "");
}

// Prints each atom to stderr (the death test's only channel back).
class PrintingStats : public base_stats_helper::BaseStatsHelper {
 public:
  // The word "waited" tells the two reporting paths apart; the death test requires this one.
  bool WaitForServiceAndReportVendorAtom(const VendorAtom& atom) override {
    fprintf(stderr, "atom %d waited\n", atom.atomId);
    return true;
  }
  bool ReportVendorAtom(const VendorAtom& atom) override {
    fprintf(stderr, "atom %d\n", atom.atomId);
    return true;
  }
};

TEST(BootWatchdogDeathTest, NoPetForTwoMinutesReportsAndEndsTheDaemon) {
  // The threadsafe style starts the test binary afresh for the child instead of going on from a
  // bare fork, which suits code that runs threads, as the watchdog does.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The clock moves only once the watchdog is seen waiting on it; otherwise the steps could pass
  // before its wait began. At 119 s it is still alive, and one more second reaches the 120 s
  // limit. The real sleep gives its thread time to end the process; if it did not, the statement
  // would return and the test would fail. The pattern also checks the order: alive, atom, crash
  // message.
  EXPECT_DEATH(
      {
        pw::chrono::stl::ScopedVirtualClock clock;
        FakeNodes nodes;
        std::unique_ptr<vek::shared::data_link::DataLink> logs =
            vek::shared::data_link::CreateVekDataLink(VekDataLink::kLogs, nodes);
        DataLinkPool pool({VekDataLink::kRpc0}, nodes);
        ApolloMcuImageLoader loader(std::make_shared<PrintingStats>(), nullptr, *logs, pool);
        std::unique_ptr<Watchdog> watchdog = loader.CreateBootWatchdog();
        watchdog->Pet();
        ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
        hostsim::VirtualClock::Get().AdvanceBy(119 * hostsim::kTicksPerSecond);
        fprintf(stderr, "still alive at 119 s\n");
        hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
        std::this_thread::sleep_for(std::chrono::seconds(10));
      },
      "still alive at 119 s.*atom 100283 waited.*Crash: MCU boot watchdog timer "
      "expired, restarting mcu_supervisord");
}

// Lowest byte first whatever the host's order: 100 gives the hex bytes 64 00 00 00.
std::string Le32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

TEST(NxpLoaderTest, TheDownloadNamesTheImageAndItsBootOffset) {
  testing::TestRoot root;
  vek::android_log::ScopedCapture log;
  // The explicit length of 8 keeps the NUL after the seven characters of the name. The loader has
  // to drop it, as the text expected in the download node shows.
  root.Write(std::string(kPellakCommsDirectory) + "firmware_name", std::string("nxp.bin\0", 8));
  // A token-database block of 100 bytes, no manifest block, then the image.
  root.Write("/vendor/firmware/nxp.bin",
             "TKDB" + Le32(0) + Le32(100) + Le32(0) + std::string(100, '\0') + "BOOTIMAGE");
  NxpMcuImageLoader loader;
  EXPECT_FALSE(loader.DoBootMcu());
  EXPECT_TRUE(log.Contains("Cannot download firmware: image not loaded"));
  ASSERT_TRUE(loader.DoInit());
  // Loading the image does not record its path; that happens only after a successful download.
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, ""), "");
  EXPECT_FALSE(loader.DoBootMcu());  // no driver node: nothing to write into
  EXPECT_TRUE(log.Contains("Failed to download firmware: "));

  root.Write(kDownloadFirmwareNode, "");
  ASSERT_TRUE(loader.DoInit());
  ASSERT_TRUE(loader.DoBootMcu());
  // The image starts after 16 header bytes (a four-letter tag and three 32-bit words) and the
  // 100-byte block: 16 + 100 = 116.
  EXPECT_EQ(root.Read(kDownloadFirmwareNode), "nxp.bin 116");
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, ""),
            "/vendor/firmware/nxp.bin");
  EXPECT_TRUE(log.Contains("MCU firmware download completed"));
}

TEST(BootEventLoggerTest, EventsAreLoggedByName) {
  vek::android_log::ScopedCapture log;
  ApolloBootEventLogger logger;
  Json::Value named;
  named["name"] = "tbl_started";
  logger.handle("", named);
  // A name that is present but not a string is still logged, as '(null)'; an object without the
  // field is ignored instead.
  Json::Value numbered;
  numbered["name"] = 7;
  logger.handle("", numbered);
  logger.handle("", Json::Value(Json::objectValue));
  EXPECT_TRUE(log.Contains("Received MCU boot event 'tbl_started'"));
  EXPECT_TRUE(log.Contains("Received MCU boot event '(null)'"));
  EXPECT_TRUE(log.Contains("Ignoring MCU event without a 'name' field"));
}

}  // namespace
}  // namespace mcu_supervisord
