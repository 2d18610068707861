// The simulated boot chain under the supervisor's stage loaders: the lines
// are mirrored from the link driver's nodes into the chain and the chain's
// bootloader status back, as the simulated watch does.
#include "mcu_boot/boot_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "android/log_capture.h"
#include "boot_test_support.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "mcu_supervisord/boot/stage_loaders.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"
#include "supervisor_test_root.h"

namespace mcu_boot {
namespace {

using mcu_supervisord::kBlStatusNode;
using mcu_supervisord::kBoot2Node;
using mcu_supervisord::kResetNode;
using mcu_supervisord::testing::FakeUart;
using Stage = BootChain::Stage;

uint64_t NowMs() { return hostsim::TicksToMicros(hostsim::VirtualClock::Get().Now()) / 1000; }

class BootChainTest : public ::testing::Test {
 protected:
  BootChainTest() {
    hostsim::VirtualClock::Get().Reset();
    mcu_supervisord::testing::InstallBootFixtures(root_);
    root_.Write(kResetNode, "1");
    root_.Write(kBoot2Node, "1");
    root_.Write(kBlStatusNode, "0\n");
    mirror_ = std::thread([this] { Mirror(); });
  }
  ~BootChainTest() override {
    stop_ = true;
    mirror_.join();
  }

  // The lines into the chain, its status line out (replaced whole, so a
  // reader never sees a half-written node). The mirror also drives the
  // virtual clock, a millisecond after each of its passes while the
  // supervisor waits on it: a pulse on a line is never over before the
  // chain saw it.
  void Mirror() {
    bool written = false;
    while (!stop_) {
      // The reset line first: the supervisor sets the boot line before it
      // releases reset, so a release read here comes with that boot level.
      const bool reset = root_.Read(kResetNode) == "0";
      const bool boot2 = root_.Read(kBoot2Node) == "0";
      chain_.SetLines(reset, boot2);
      const bool level = chain_.blstatus();
      if (level != written) {
        root_.Write(std::string(kBlStatusNode) + ".new", level ? "1\n" : "0\n");
        std::filesystem::rename(root_.Host(std::string(kBlStatusNode) + ".new"),
                                root_.Host(kBlStatusNode));
        written = level;
      }
      if (pw::chrono::stl::VirtualWaiterCount() >= 1) {
        hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond / 1000);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  mcu_supervisord::apollo_wired_update::UartOpener Uart() {
    return [this](const std::string&)
               -> std::unique_ptr<mcu_supervisord::apollo_wired_update::UartStream> {
      WiredBootloader* bootloader = chain_.uart_bootloader();
      if (bootloader == nullptr) return nullptr;
      return std::make_unique<FakeUart>(bootloader);
    };
  }

  mcu_supervisord::testing::TestRoot root_;
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  BootChain chain_{NowMs};
  std::atomic<bool> stop_{false};
  std::thread mirror_;
};

TEST_F(BootChainTest, ABrokenSblIsRepairedThroughTheRomAndTheStagesReachTheVbl) {
  chain_.BreakSbl();
  mcu_supervisord::apollo_sbl_loader::ApolloSblLoader sbl(nullptr, Uart());
  mcu_supervisord::vbl_loader::VblLoader vbl(nullptr, Uart());
  ASSERT_EQ(sbl.ProcessImageFile("/vendor/firmware/boot.elf"), pw::OkStatus());
  ASSERT_EQ(vbl.ProcessImageFile("/vendor/firmware/boot.elf"), pw::OkStatus());

  mcu_supervisord::ResetMcu();
  while (chain_.stage() != Stage::kRom) std::this_thread::yield();
  ASSERT_TRUE(sbl.ImageRecoveryNeeded());
  ASSERT_EQ(sbl.LoadImage(), pw::OkStatus());
  EXPECT_TRUE(chain_.sbl_sound());

  vbl.MarkImageUpdateNeeded();
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());
  EXPECT_EQ(chain_.stage(), Stage::kVbl);
  EXPECT_EQ(chain_.memory().Read(0x00410000, 4),
            (Bytes{std::byte{0x00}, std::byte{0x00}, std::byte{0x10}, std::byte{0x5b}}));

  // The next attempt: a plain reset starts what RAM holds; a normal load
  // writes the tiny bootloader only and the VBL runs again.
  mcu_supervisord::ResetMcu();
  while (chain_.stage() == Stage::kReset) std::this_thread::yield();
  EXPECT_EQ(chain_.stage(), Stage::kVbl);
  EXPECT_FALSE(sbl.ImageRecoveryNeeded());
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());
  EXPECT_EQ(chain_.stage(), Stage::kVbl);

  // What the MCU keeps over its reset, kept between two runs of the chain:
  // the next chain starts the VBL after a plain reset, with the same memory.
  const std::string state = root_.Host("/mcu_memory");
  ASSERT_TRUE(chain_.SaveState(state));
  BootChain next(NowMs);
  ASSERT_TRUE(next.LoadState(state));
  EXPECT_TRUE(next.sbl_sound());
  EXPECT_EQ(next.memory().Sha256(0x00410000, 4096), chain_.memory().Sha256(0x00410000, 4096));
  next.SetLines(true, false);
  next.SetLines(false, false);
  EXPECT_EQ(next.stage(), Stage::kVbl);
}

// Powered with its reset line released, the MCU runs from its reset on, as
// after a pulse it saw: with the boot line held its SBL answers.
TEST(BootChainPowerOnTest, AChainPoweredWithTheResetLineReleasedStarts) {
  BootChain held(NowMs);
  held.SetLines(true, true);
  EXPECT_EQ(held.stage(), Stage::kReset);
  held.SetLines(false, true);
  EXPECT_EQ(held.stage(), Stage::kSbl);

  BootChain released(NowMs);
  released.SetLines(false, true);
  EXPECT_EQ(released.stage(), Stage::kSbl);
  EXPECT_NE(released.uart_bootloader(), nullptr);
  BootChain plain(NowMs);
  plain.SetLines(false, false);
  EXPECT_EQ(plain.stage(), Stage::kHalted);  // nothing in RAM to start
}

// A state file cut short, or not a state at all, leaves the chain blank.
TEST_F(BootChainTest, ATornStateFileLeavesTheChainBlank) {
  const Bytes bytes(100, std::byte{0x42});
  chain_.memory().Write(0x20000000, bytes.data(), bytes.size());
  const std::string state = root_.Host("/mcu_memory");
  ASSERT_TRUE(chain_.SaveState(state));
  std::filesystem::resize_file(state, std::filesystem::file_size(state) - 1);
  BootChain torn(NowMs);
  EXPECT_FALSE(torn.LoadState(state));
  EXPECT_EQ(torn.memory().Read(0x20000000, 1), Bytes{std::byte{0xFF}});
  root_.Write("/not_a_state", "hello");
  EXPECT_FALSE(torn.LoadState(root_.Host("/not_a_state")));
}

TEST_F(BootChainTest, ATinyBootloaderWithoutAVblHalts) {
  mcu_supervisord::vbl_loader::VblLoader vbl(nullptr, Uart());
  ASSERT_EQ(vbl.ProcessImageFile("/vendor/firmware/boot.elf"), pw::OkStatus());
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());  // the tiny bootloader only
  EXPECT_EQ(chain_.stage(), Stage::kHalted);
}

// The VBL answers requests outside its services' limits with a status, and
// never with more than was asked: snapshot chunks of 1 to 512 bytes within
// the snapshot, hashes of regions within the address space and 16 MiB.
TEST(VblServicesTest, RequestsOutsideTheLimitsAreRefusedWithAStatus) {
  struct Case {
    const char* service;
    const char* method;
    uint32_t first;  // address or offset
    uint32_t size;
    uint32_t status;  // field 1 of the answer
    size_t data;      // bytes in field 2
  };
  constexpr char kSnapshot[] = "vek.snapshot.SnapshotRpcService";
  constexpr char kUpdate[] = "bootloader_update.BootloaderUpdateService";
  const Case cases[] = {
      {kSnapshot, "ReadChunk", 0, 512, 1, 512},
      {kSnapshot, "ReadChunk", 1200, 512, 1, 100},
      {kSnapshot, "ReadChunk", 0, 513, 3, 0},
      {kSnapshot, "ReadChunk", 0, 0, 3, 0},
      {kSnapshot, "ReadChunk", 1300, 512, 2, 0},
      {kUpdate, "MemRegionSHA256", 0x20000000, 64, 0, 32},
      {kUpdate, "MemRegionSHA256", 0xFFFFF000, 0x2000, 2, 0},
      {kUpdate, "MemRegionSHA256", 0, 32u << 20, 2, 0},
  };
  using pw::rpc::internal::Hash;
  using pw::rpc::internal::Packet;
  using pw::rpc::internal::PacketType;
  SimulatedMemory memory;
  VblServices vbl(memory);
  vbl.SetSnapshot(Bytes(1300, std::byte{0x5a}));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.first) + " " +
                 std::to_string(c.size));
    std::byte request[16];
    pw::protobuf::MemoryEncoder fields(request);
    fields.WriteUint32(1, c.first);
    fields.WriteUint32(2, c.size);
    Packet packet(PacketType::kRequest, 22, Hash(c.service, std::strlen(c.service)),
                  Hash(c.method, std::strlen(c.method)), 1,
                  pw::ConstByteSpan(request, fields.size()));
    Bytes encoded(packet.EncodedSize());
    ASSERT_TRUE(packet.Encode(encoded).ok());
    const std::optional<Bytes> answer = vbl.Handle(encoded);
    ASSERT_TRUE(answer.has_value());
    pw::Result<Packet> response = Packet::FromBuffer(*answer);
    ASSERT_TRUE(response.ok());
    uint32_t status = 0;
    size_t data = 0;
    pw::protobuf::StreamDecoder decoder(response->payload());
    while (decoder.Next().ok()) {
      if (decoder.FieldNumber().value_or(0) == 1) status = decoder.ReadUint32().value_or(99);
      if (decoder.FieldNumber().value_or(0) == 2) data = decoder.ReadBytes().value().size();
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(data, c.data);
  }
  EXPECT_TRUE(vbl.snapshot_stored());
}

}  // namespace
}  // namespace mcu_boot
