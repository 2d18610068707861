// Sniff offload on the simulated controller: idle links go to sniff with
// the right intervals and subrating, traffic brings them back, the host
// never sees the firmware's Mode Change or Command Status, and an
// unanswered request times out and frees the queue.

#include "chre/bt/chre_link_manager.h"

#include <memory>
#include <vector>

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

using bt_test::Bytes;
using Mode = ChreLinkManager::ChreSniffManager::Mode;

// Handles under which the simulated controller reports the classic link and the voice link; both
// lead to kPeer.
constexpr uint16_t kAcl = 0x0001;
constexpr uint16_t kSco = 0x0002;
constexpr uint8_t kPeer[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// Steady-clock ticks in one second, as the clock runs at 32768 Hz.
constexpr uint64_t kOneSecond = 32768;

// The builders here spell out whole H4 command packets: packet type 0x01, opcode low byte first,
// parameter length, then the parameters as little-endian pairs. WriteLinkPolicy(0x0001, 0x0005)
// gives 01 0D 08 04 01 00 05 00, opcode 0x080D.
Bytes WriteLinkPolicy(uint16_t handle, uint16_t policy) {
  return {0x01,
          0x0D,
          0x08,
          0x04,
          static_cast<uint8_t>(handle),
          static_cast<uint8_t>(handle >> 8),
          static_cast<uint8_t>(policy),
          static_cast<uint8_t>(policy >> 8)};
}
// The maximum interval goes before the minimum, both in slots of 0.625 ms; 816 is 0x0330 and is
// sent as 30 03. The attempt (4) and the timeout (1) are fixed.
Bytes SniffMode(uint16_t handle, uint16_t max, uint16_t min) {
  return {0x01,
          0x03,
          0x08,
          0x0A,
          static_cast<uint8_t>(handle),
          static_cast<uint8_t>(handle >> 8),
          static_cast<uint8_t>(max),
          static_cast<uint8_t>(max >> 8),
          static_cast<uint8_t>(min),
          static_cast<uint8_t>(min >> 8),
          0x04,
          0x00,
          0x01,
          0x00};
}
// The same timeout is written twice, once for the remote side and once for the local side.
Bytes Subrating(uint16_t handle, uint16_t latency, uint16_t timeout) {
  return {0x01,
          0x11,
          0x08,
          0x08,
          static_cast<uint8_t>(handle),
          static_cast<uint8_t>(handle >> 8),
          static_cast<uint8_t>(latency),
          static_cast<uint8_t>(latency >> 8),
          static_cast<uint8_t>(timeout),
          static_cast<uint8_t>(timeout >> 8),
          static_cast<uint8_t>(timeout),
          static_cast<uint8_t>(timeout >> 8)};
}
Bytes ExitSniff(uint16_t handle) {
  return {0x01, 0x04, 0x08, 0x02, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
}

// Each test starts with one active classic link whose policy allows sniff, and with the commands
// sent during setup already counted as seen.
class LinkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    bench = std::make_unique<bt_test::OffloadBench>();
    links = std::make_unique<ChreLinkManager>(bench->arbiter, bench->worker);
    links->registerWithArbiter();
    bench->uart.setLinkActivityMonitor(links.get());
    bench->PowerOn();
    bench->uart.SetSniffMode(true);
    // A classic link whose policy allows sniff.
    bench->sim.controller().ConnectClassic(kAcl, kPeer, 0x01);
    bench->Pump();
    // Bit 0x0004 of the policy allows sniff. Draining the host's packets afterwards keeps the
    // answer to this command out of the tests' event lists.
    ASSERT_TRUE(bench->SendFromHost(WriteLinkPolicy(kAcl, 0x0005)));
    bench->TakeHostPackets();
    ASSERT_EQ(links->modeOf(kAcl), Mode::ACTIVE);
    seen = bench->sim.controller().command_log().size();
  }
  void TearDown() override {
    // The monitor pointer is cleared before the manager it points to is destroyed. The manager
    // goes before the bench because it was built on the bench's arbiter and worker.
    bench->uart.setLinkActivityMonitor(nullptr);
    bench->Pump();
    links.reset();
    bench.reset();
  }
  void Advance(uint64_t ticks) {
    bt_test::AdvanceTicks(ticks);
    bench->Pump();
  }
  // Returns the commands logged since the previous call and moves the mark, so one command is
  // never reported twice.
  std::vector<Bytes> TakeControllerCommands() {
    const std::vector<Bytes> all = bench->sim.controller().command_log();
    std::vector<Bytes> fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return fresh;
  }
  // Event codes the host received.
  std::vector<uint8_t> HostEventCodes() {
    std::vector<uint8_t> codes;
    for (const auto& packet : bench->TakeHostPackets()) {
      if (packet.type == H4PacketType::kEvent) codes.push_back(packet.bytes[0]);
    }
    return codes;
  }

  std::unique_ptr<bt_test::OffloadBench> bench;
  std::unique_ptr<ChreLinkManager> links;
  size_t seen = 0;
};

TEST_F(LinkManagerTest, IdleLinkSniffsAndTrafficWakesIt) {
  // Half a second of silence is too short for sniff; the next advance brings the idle time to 1.5
  // seconds.
  Advance(kOneSecond / 2);
  EXPECT_TRUE(TakeControllerCommands().empty());
  Advance(kOneSecond);
  // In time, 816 and 400 slots are 510 ms and 250 ms. Comparing the whole list also fixes the
  // order: sniff first, subrating second.
  EXPECT_EQ(TakeControllerCommands(),
            (std::vector<Bytes>{SniffMode(kAcl, 816, 400), Subrating(kAcl, 1200, 2)}));
  EXPECT_EQ(links->modeOf(kAcl), Mode::SNIFF);
  EXPECT_TRUE(HostEventCodes().empty());  // no Command Status, Mode Change or subrating answer

  // An L2CAP frame with payload length 1 on channel 0x0040; incoming data alone must end sniff.
  bench->sim.controller().SendAcl(kAcl, {0x01, 0x00, 0x40, 0x00, 0xAA});
  bench->Pump();
  EXPECT_EQ(TakeControllerCommands(), std::vector<Bytes>{ExitSniff(kAcl)});
  EXPECT_EQ(links->modeOf(kAcl), Mode::ACTIVE);
  EXPECT_TRUE(HostEventCodes().empty());
  EXPECT_EQ(bench->arbiter.requestQueueSize(), 0u);
}

TEST_F(LinkManagerTest, VoiceLinkUsesShortIntervals) {
  // The synchronous link goes to the same peer, so it changes the parameters chosen for the kAcl
  // link.
  bench->sim.controller().ConnectClassic(kSco, kPeer, 0x00, /*synchronous=*/true);
  bench->Pump();
  EXPECT_EQ(HostEventCodes(), std::vector<uint8_t>{0x2C});  // passed on to the host
  Advance(kOneSecond + 2);
  const auto commands = TakeControllerCommands();
  ASSERT_FALSE(commands.empty());
  // Only the first and last commands are checked, so others may come between them. The 150 and 50
  // slots are 93.75 ms and 31.25 ms.
  EXPECT_EQ(commands.front(), SniffMode(kAcl, 150, 50));
  EXPECT_EQ(commands.back(), Subrating(kAcl, 0, 0));
}

TEST_F(LinkManagerTest, UnansweredSniffTimesOutAndFreesTheQueue) {
  // 0x0803 is the Sniff Mode opcode. The command still reaches the controller's log, but no answer
  // follows, so no subrating is sent and the request stays in both queues.
  bench->sim.controller().Silence(0x0803);
  Advance(kOneSecond + 2);
  EXPECT_EQ(TakeControllerCommands(), std::vector<Bytes>{SniffMode(kAcl, 816, 400)});
  EXPECT_EQ(bench->arbiter.requestQueueSize(), 1u);
  EXPECT_EQ(links->pendingRequests(), 1u);
  // The time-out must empty the arbiter's queue as well as the manager's own count, and the link
  // must still read as active.
  Advance(2 * kOneSecond + 2);
  EXPECT_EQ(bench->arbiter.requestQueueSize(), 0u);
  EXPECT_EQ(links->pendingRequests(), 0u);
  EXPECT_EQ(links->modeOf(kAcl), Mode::ACTIVE);
}

TEST_F(LinkManagerTest, PolicyWithoutSniffRemovesTheLinksManager) {
  // 0x0001 clears the sniff bit 0x0004, after which modeOf has no value for the handle.
  ASSERT_TRUE(bench->SendFromHost(WriteLinkPolicy(kAcl, 0x0001)));
  EXPECT_FALSE(links->modeOf(kAcl).has_value());
  Advance(2 * kOneSecond);
  const auto commands = TakeControllerCommands();
  // Only the host's policy and the exit that a removed manager asks for.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], ExitSniff(kAcl));
}

}  // namespace
}  // namespace chre
