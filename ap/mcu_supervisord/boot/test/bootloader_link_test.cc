// The main image and the core dump over the "Bootloader" link, against the
// simulated VBL's services behind a scripted MCU end of the link.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "boot_test_support.h"
#include "mcu_boot/vbl_services.h"
#include "mcu_supervisord/apollo_coredump.h"
#include "mcu_supervisord/main_image_loader.h"
#include "scripted_mcu.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using mcu_boot::VblServices;
using Call = VblServices::Call;
using testing::ClockPump;
using testing::RecordingStats;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::FakeNodes;

constexpr char kNode[] = "/dev/pellak_vek_bootloader";
const std::string kImage = "/vendor/firmware/boot.elf";

class BootloaderLinkTest : public ::testing::Test {
 protected:
  BootloaderLinkTest() {
    hostsim::VirtualClock::Get().Reset();
    testing::InstallBootFixtures(root_);
    root_.MakeDir("/data/vendor/log/mcu");
    nodes_.AddNode(kNode);
  }
  ~BootloaderLinkTest() override { Hangup(); }

  // Serves the VBL on the link's next opening (on its own thread).
  void Serve() {
    Hangup();
    serve_ = std::thread([this] {
      const int peer = nodes_.TakePeer(kNode);
      if (peer < 0) return;
      mcu_ = std::make_unique<AutoMcu>(peer, 0x0b1, 5, 1024, [this](const testing::Bytes& p) {
        return vbl_.Handle(p);
      });
    });
  }
  void Hangup() {
    if (serve_.joinable()) serve_.join();
    mcu_.reset();
  }
  std::vector<std::string> Methods() {
    std::vector<std::string> methods;
    for (const Call& c : vbl_.calls()) methods.push_back(c.method);
    return methods;
  }
  std::vector<Call> CallsOf(const std::string& method) {
    std::vector<Call> out;
    for (const Call& c : vbl_.calls()) {
      if (c.method == method) out.push_back(c);
    }
    return out;
  }

  pw::Status LoadMainImage() {
    Serve();
    main_image_loader::MainImageLoader loader(stats_, nodes_);
    if (pw::Status s = loader.ProcessImageFile(kImage); !s.ok()) return s;
    if (!loader.EstablishConnection()) return pw::Status::Unavailable();
    const pw::Status status = loader.LoadImage();
    Hangup();
    return status;
  }

  testing::TestRoot root_;
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  mcu_boot::SimulatedMemory memory_;
  VblServices vbl_{memory_};
  std::shared_ptr<RecordingStats> stats_ = std::make_shared<RecordingStats>();
  std::thread serve_;
  std::unique_ptr<AutoMcu> mcu_;
};

TEST_F(BootloaderLinkTest, SectionsAreWrittenInChunksAndAWarmBootOnlyComparesHashes) {
  ASSERT_EQ(LoadMainImage(), pw::OkStatus());
  // .text: 2000 bytes at 0x08000000; .data: 1000 bytes loaded at 0x08010000.
  EXPECT_EQ(CallsOf("LoadChunk"), (std::vector<Call>{{"LoadChunk", 0x08000000, 960},
                                                     {"LoadChunk", 0x08000000 + 960, 960},
                                                     {"LoadChunk", 0x08000000 + 1920, 80},
                                                     {"LoadChunk", 0x08010000, 960},
                                                     {"LoadChunk", 0x08010000 + 960, 40}}));
  EXPECT_EQ(Methods().back(), "BootImage");
  EXPECT_EQ(stats_->Atoms(), (std::vector<std::vector<int32_t>>{{100281, 4, 1}, {100282, 4, 1, 1}}));
  EXPECT_TRUE(log_.Contains("+- MCU main image successfully booted"));

  const size_t before = vbl_.calls().size();
  ASSERT_EQ(LoadMainImage(), pw::OkStatus());
  const std::vector<Call> calls = vbl_.calls();
  const std::vector<Call> warm(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  EXPECT_EQ(warm, (std::vector<Call>{{"MemRegionSHA256", 0x08000000, 2000},
                                     {"MemRegionSHA256", 0x08010000, 1000},
                                     {"BootImage", 0, 0}}));
  EXPECT_TRUE(log_.Contains("| +- Section loading not needed: SHA256 match"));
}

TEST_F(BootloaderLinkTest, AShortHashNeverMatchesAndFailingChunksAreTriedAgain) {
  vbl_.short_hash = true;
  EXPECT_EQ(LoadMainImage(), pw::Status::Internal());
  EXPECT_EQ(CallsOf("LoadChunk").size(), 15u);  // 5 attempts of 3 chunks
  EXPECT_TRUE(log_.Contains(". Will try again"));
  EXPECT_TRUE(log_.Contains("+- Failed to load MCU main image"));
  EXPECT_EQ(stats_->Atoms().back(), (std::vector<int32_t>{100282, 4, 1, 2}));

  vbl_.short_hash = false;
  vbl_.load_chunk_failures = 4;
  memory_.Clear();
  const size_t before = CallsOf("LoadChunk").size();
  EXPECT_EQ(LoadMainImage(), pw::OkStatus());
  const std::vector<Call> chunks = CallsOf("LoadChunk");
  ASSERT_GE(chunks.size(), before + 5);
  for (size_t i = before; i < before + 5; ++i) EXPECT_EQ(chunks[i].first, 0x08000000u);
  EXPECT_TRUE(log_.Contains("| | - LoadChunk response error: start address 0x8000000, size 960, "
                            "status 1. Will try again"));
}

TEST_F(BootloaderLinkTest, ASilentBootImageTimesOutAfterFiveSeconds) {
  vbl_.silent_boot = true;
  ClockPump pump;
  EXPECT_EQ(LoadMainImage(), pw::Status::Internal());
  EXPECT_TRUE(log_.Contains("| - Failed to boot the main image - timeout"));
  EXPECT_TRUE(log_.Contains("+- Failed to boot the MCU main image"));
  EXPECT_EQ(stats_->Atoms().back(), (std::vector<int32_t>{100282, 4, 1, 2}));
}

TEST_F(BootloaderLinkTest, AMissingImageAndNoLinkFailEarly) {
  main_image_loader::MainImageLoader loader(stats_, nodes_);
  EXPECT_EQ(loader.ProcessImageFile("/vendor/firmware/none.elf"), pw::Status::NotFound());
  EXPECT_EQ(loader.LoadImage(), pw::Status::FailedPrecondition());
  FakeNodes none;
  main_image_loader::MainImageLoader unlinked(stats_, none);
  EXPECT_FALSE(unlinked.EstablishConnection());
  EXPECT_TRUE(log_.Contains("+- Failed to establish connection with VBL"));
}

class CoredumpTest : public BootloaderLinkTest {
 protected:
  pw::Status Handle() {
    Serve();
    apollo_coredump::ApolloCoredumpProtocol protocol(nodes_);
    const pw::Status status = protocol.HandleCoredump();
    Hangup();
    return status;
  }
  std::string Stored() { return root_.Read(apollo_coredump::kCoredumpPath); }
};

testing::Bytes Pattern(size_t size) {
  testing::Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 13 + 5);
  return bytes;
}
std::string Text(const testing::Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(CoredumpTest, AStoredCoreDumpIsFetchedInChunksThenCleared) {
  const testing::Bytes dump = Pattern(2000);
  vbl_.SetCoredump(dump);
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(CallsOf("GetCoredumpChunk"), (std::vector<Call>{{"GetCoredumpChunk", 0, 960},
                                                            {"GetCoredumpChunk", 960, 960},
                                                            {"GetCoredumpChunk", 1920, 80}}));
  EXPECT_EQ(Methods().back(), "ClearCoredumpStorage");
  EXPECT_FALSE(vbl_.coredump_stored());
  EXPECT_EQ(Stored(), Text(dump));
  EXPECT_TRUE(log_.Contains("Starting core dump transfer of 3 chunks"));
  EXPECT_TRUE(log_.Contains("Core dump storage successfully cleared"));
}

TEST_F(CoredumpTest, AShortChunkIsAskedAgainFromWhereItEnded) {
  const testing::Bytes dump = Pattern(2000);
  vbl_.SetCoredump(dump);
  vbl_.coredump_chunk_limit = 100;
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(CallsOf("GetCoredumpChunk"), (std::vector<Call>{{"GetCoredumpChunk", 0, 960},
                                                            {"GetCoredumpChunk", 100, 960},
                                                            {"GetCoredumpChunk", 1060, 940}}));
  EXPECT_EQ(Stored(), Text(dump));
  EXPECT_FALSE(vbl_.coredump_stored());
}

TEST_F(CoredumpTest, EmptyMissingAndUserBuilds) {
  vbl_.SetCoredump({});
  root_.Write(apollo_coredump::kCoredumpPath, "old");
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(root_.Read(std::string(apollo_coredump::kCoredumpPath) + ".1"), "old");
  EXPECT_EQ(Methods(), (std::vector<std::string>{"GetCoredumpStatus", "ClearCoredumpStorage"}));
  EXPECT_TRUE(log_.Contains("Core dump transfer finished successfully"));

  ASSERT_EQ(Handle(), pw::OkStatus());  // cleared: nothing stored now
  EXPECT_TRUE(log_.Contains("Core dump not available"));
  EXPECT_EQ(Methods().back(), "GetCoredumpStatus");

  const size_t calls = vbl_.calls().size();
  ASSERT_TRUE(android::base::SetProperty("ro.build.type", "user"));
  apollo_coredump::ApolloCoredumpProtocol user(nodes_);
  EXPECT_EQ(user.HandleCoredump(), pw::OkStatus());
  EXPECT_EQ(vbl_.calls().size(), calls);
}

TEST_F(CoredumpTest, NoLinkIsUnavailable) {
  FakeNodes none;
  apollo_coredump::ApolloCoredumpProtocol protocol(none);
  EXPECT_EQ(protocol.HandleCoredump(), pw::Status::Unavailable());
}

}  // namespace
}  // namespace mcu_supervisord
