// The DSP link transport against the simulated DSP: wire images, delivery,
// queue limits, failed and slow transfers, wake locks and the log limiter.

#include <cstring>
#include <string>
#include <vector>

#include "am_sim/gpio.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
#include "testing/adsp_fixture.h"
#include "vek/hardware/adsp/log_rate_limiter.h"

namespace vek::hardware::adsp {
namespace {

// Copies the bytes, because the transport reuses its delivery buffer for the next packet.
struct Recorder : AdspTransport::Listener {
  struct Message {
    int channel;
    std::vector<uint8_t> data;
  };
  void OnMessage(int channel, const uint8_t* data, uint32_t length) override {
    messages.push_back({channel, std::vector<uint8_t>(data, data + length)});
  }
  std::vector<Message> messages;
};

// Channel 3 alone has a listener, so packets on other channels show what happens without one.
class AdspTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_.adsp().Register(3, recorder_);
    link_.Start();
  }
  bool McuLine() { return am_sim::GpioPadLevel(testing::kMcuAdspReadyPad); }
  AdspMetrics& metrics() { return GetAdspMetrics(); }

  testing::AdspLink link_;
  Recorder recorder_;
};

// The header takes 8 bytes: start mark, version, channel and length come first. The payload
// follows from byte 8 and the end mark right after it, at 8 with no payload and at 8 + 255 = 263
// with the longest.
TEST(AdspPacketTest, WireImages) {
  const packet empty(5, nullptr, 0);
  const uint8_t* bytes = empty.bytes();
  EXPECT_EQ(bytes[0], '[');
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 5);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[8], ']');
  // The unused tail must be zero, since it is part of the packet's bytes.
  for (size_t i = 9; i < kPacketBytes; ++i) ASSERT_EQ(bytes[i], 0) << i;

  uint8_t data[255];
  for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i + 1);
  const packet full(15, data, sizeof(data));
  EXPECT_EQ(full.bytes()[263], ']');
  EXPECT_EQ(std::memcmp(full.bytes() + 8, data, sizeof(data)), 0);
  uint16_t first_two;
  std::memcpy(&first_two, full.bytes(), 2);
  // Read as a little-endian word: '[' is 0x5B in the low byte, version 2 in the high one.
  EXPECT_EQ(first_two, 0x025B);
}

// Pins the order of the checks. The packet keeps version 3 to the end, yet a bad start mark makes
// it corrupt and a zero one makes it empty, so the start mark outranks the version.
TEST(AdspPacketTest, Classification) {
  packet p(1, "ab", 2);
  EXPECT_EQ(packet_verify(p), PacketVerifyResult::kValid);
  // The end mark sits at payload[length], here index 2.
  p.payload[2] = 0;
  EXPECT_EQ(packet_verify(p), PacketVerifyResult::kCorrupt);
  p.payload[2] = ']';
  p.version = 3;
  EXPECT_EQ(packet_verify(p), PacketVerifyResult::kVersionMismatch);
  p.start = 'x';
  EXPECT_EQ(packet_verify(p), PacketVerifyResult::kCorrupt);
  p.start = 0;
  EXPECT_EQ(packet_verify(p), PacketVerifyResult::kEmpty);
}

// Each call breaks one limit only: channel 16 with a good length, then length 256 on a good
// channel.
TEST(AdspPacketDeathTest, OutOfRangeIsFatal) {
  uint8_t data[256] = {};
  EXPECT_DEATH(packet(16, data, 1), "adsp_channel <= kMaxChannel");
  EXPECT_DEATH(packet(0, data, 256), "payload_len <= kMaxPacketSizeBytes");
}

// The first Send raises the line and arms its packet; the second only queues behind it. The line
// is down again once both have gone. A null pointer is accepted with length 0.
TEST_F(AdspTransportTest, SentPacketsReachTheDspByteExact) {
  ASSERT_TRUE(link_.adsp().Send(4, nullptr, 0));
  uint8_t data[255];
  std::memset(data, 0xA5, sizeof(data));
  ASSERT_TRUE(link_.adsp().Send(7, data, sizeof(data)));
  EXPECT_TRUE(McuLine());
  link_.Pump();
  EXPECT_FALSE(McuLine());
  const auto wires = link_.dsp().ReceivedWires();
  ASSERT_EQ(wires.size(), 2u);
  const uint8_t head[9] = {'[', 2, 4, 0, 0, 0, 0, 0, ']'};
  EXPECT_EQ(std::memcmp(wires[0].data(), head, sizeof(head)), 0);
  for (size_t i = 9; i < kPacketBytes; ++i) ASSERT_EQ(wires[0][i], 0) << i;
  EXPECT_EQ(wires[1][2], 7);
  EXPECT_EQ(wires[1][3], 255);
  EXPECT_EQ(wires[1][263], ']');
  EXPECT_EQ(metrics().tx_count.value(), 2u);
  EXPECT_EQ(link_.adsp().state(), AdspState::kIdle);
}

TEST_F(AdspTransportTest, DspPacketsAreDeliveredOnTheirChannel) {
  link_.dsp().Queue(3, "hello", 5);
  link_.dsp().Queue(9, "nobody", 6);  // no listener: dropped after counting
  link_.dsp().Queue(3, "again", 5);
  link_.Pump();
  ASSERT_EQ(recorder_.messages.size(), 2u);
  EXPECT_EQ(std::string(recorder_.messages[0].data.begin(), recorder_.messages[0].data.end()),
            "hello");
  EXPECT_EQ(recorder_.messages[1].channel, 3);
  // Counts all three packets, as the count goes up before the listener is looked up.
  EXPECT_EQ(metrics().rx_count.value(), 3u);
  // Only a lower bound: the delivery thread may empty the queue between packets.
  EXPECT_GE(metrics().rx_q_watermark.value(), 1u);
}

// An all-zero packet is a good transfer with nothing to hand over, so the link returns to idle
// with no error and no abort.
TEST_F(AdspTransportTest, EmptyPacketCompletesWithoutDelivery) {
  link_.dsp().QueueRaw({});
  EXPECT_EQ(link_.Pump(), 1);
  EXPECT_TRUE(recorder_.messages.empty());
  EXPECT_EQ(metrics().rx_count.value(), 0u);
  EXPECT_EQ(metrics().transfer_errors.value(), 0u);
  EXPECT_EQ(metrics().transfer_abort.value(), 0u);
  EXPECT_EQ(link_.adsp().state(), AdspState::kIdle);
}

// The queue holds twelve packets, the armed one included. A refused send raises tx_queue_full but
// not tx_count, and draining the queue makes room again.
TEST_F(AdspTransportTest, ThirteenthSendWithoutTheDspIsRefused) {
  uint8_t byte = 1;
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(link_.adsp().Send(0, &byte, 1)) << i;
  EXPECT_FALSE(link_.adsp().Send(0, &byte, 1));
  EXPECT_EQ(metrics().tx_queue_full.value(), 1u);
  EXPECT_EQ(metrics().tx_count.value(), 12u);
  link_.Pump();
  EXPECT_EQ(link_.dsp().ReceivedOn(0).size(), 12u);
  EXPECT_TRUE(link_.adsp().Send(0, &byte, 1));
}

// The two cases sit on either side of the time limit. 394 x 15625 / 512 is 12023 after truncation,
// and that time is recorded although the transfer counts as an error, as the quick retry does not
// lower the maximum.
TEST_F(AdspTransportTest, SlowTransferIsAnErrorAndRetried) {
  struct Case {
    uint64_t stall;
    uint32_t errors;
    uint32_t slowest_us;  // ticks x 15625 / 512
  };
  for (const Case& c : {Case{393, 0, 11993}, Case{394, 1, 12023}}) {
    // The metrics are shared by the whole process, so each case starts them from zero.
    metrics().Reset();
    link_.dsp().ClearReceived();
    ASSERT_TRUE(link_.adsp().Send(2, "x", 1));
    link_.dsp().StallNext(c.stall);
    link_.Pump();
    EXPECT_EQ(metrics().transfer_errors.value(), c.errors) << c.stall;
    // Aborts match errors: a failed transfer stays in kTransferring until the DSP's line falls,
    // and that edge aborts it.
    EXPECT_EQ(metrics().transfer_abort.value(), c.errors) << c.stall;
    // Retried after the failure: the packet arrives once.
    EXPECT_EQ(link_.dsp().ReceivedOn(2).size(), 1u) << c.stall;
    EXPECT_EQ(link_.adsp().tx_queue_size(), 0u);
    EXPECT_EQ(metrics().slowest_transfer_us.value(), c.slowest_us) << c.stall;
  }
}

// A rejected packet is never completed, so the falling edge finds the transfer still open and
// counts an abort.
TEST_F(AdspTransportTest, BadPacketsAreDroppedAndTheTransferAborted) {
  link_.dsp().CorruptNext();
  link_.dsp().Queue(3, "bad", 3);
  link_.Pump();
  EXPECT_EQ(metrics().rx_packet_corrupt.value(), 1u);
  EXPECT_EQ(metrics().transfer_abort.value(), 1u);
  link_.dsp().WrongVersionNext();
  link_.dsp().Queue(3, "old", 3);
  link_.Pump();
  // A wrong version adds an abort but is not counted as corrupt, so this stays at 1.
  EXPECT_EQ(metrics().rx_packet_corrupt.value(), 1u);
  EXPECT_EQ(metrics().transfer_abort.value(), 2u);
  EXPECT_TRUE(recorder_.messages.empty());
  // The MCU's own queued packet survives an aborted transfer.
  ASSERT_TRUE(link_.adsp().Send(1, "keep", 4));
  link_.dsp().AbortNext();
  link_.Pump();
  // The packet leaves the queue only on completion, so the retry sends it and it arrives once.
  EXPECT_EQ(link_.dsp().ReceivedOn(1).size(), 1u);
}

// The payload is the loop index, so the check covers order as well as content in what the DSP
// sends. Five packets stay below the queue's limit of twelve.
TEST_F(AdspTransportTest, BothDirectionsInterleave) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(link_.adsp().Send(1, &i, sizeof(i)));
    link_.dsp().Queue(3, &i, sizeof(i));
  }
  link_.Pump();
  EXPECT_EQ(link_.dsp().ReceivedOn(1).size(), 5u);
  ASSERT_EQ(recorder_.messages.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    int value;
    // Copied rather than cast, as the byte vector promises no int access.
    std::memcpy(&value, recorder_.messages[static_cast<size_t>(i)].data.data(), sizeof(value));
    EXPECT_EQ(value, i);
  }
}

// Checks both locks that the line carries: the core's, which rules out deep sleep, and the
// device's in the power manager. A lock left behind by an unbalanced release would show after
// either transfer.
TEST_F(AdspTransportTest, WakeLocksAreHeldExactlyWhileTheMcuLineIsUp) {
  auto held = [] { return cpu::CoreWakeManager::Instance().IsAnyHeld(); };
  auto device_held = [] { return ambiq::apollo5::PowerManager::Instance().QueryLocks() != 0; };
  EXPECT_FALSE(held());
  ASSERT_TRUE(link_.adsp().Send(0, "a", 1));
  EXPECT_TRUE(McuLine());
  EXPECT_TRUE(held());
  EXPECT_TRUE(device_held());
  link_.Pump();
  EXPECT_FALSE(McuLine());
  EXPECT_FALSE(held());
  EXPECT_FALSE(device_held());
  // A DSP-initiated receive raises and drops the line within the transfer.
  link_.dsp().Queue(3, "b", 1);
  link_.Pump();
  EXPECT_FALSE(held());
  EXPECT_FALSE(device_held());
}

// 16 is the first channel past the table. The refusal is logged and leaves the listener on channel
// 3 in place.
TEST_F(AdspTransportTest, RegisterAboveFifteenIsIgnored) {
  pw::log_host::ScopedCapture logs;
  Recorder other;
  link_.adsp().Register(16, other);
  EXPECT_TRUE(logs.Contains("Adsp::Register: invalid channel, channel=16"));
  link_.dsp().Queue(3, "x", 1);
  link_.Pump();
  EXPECT_EQ(recorder_.messages.size(), 1u);
  EXPECT_TRUE(other.messages.empty());
}

TEST_F(AdspTransportTest, QueueFullLogIsRateLimited) {
  pw::log_host::ScopedCapture logs;
  uint8_t byte = 0;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(link_.adsp().Send(0, &byte, 1));
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(link_.adsp().Send(0, &byte, 1));
  // Seven sends are refused: five are logged and two held back.
  EXPECT_EQ(logs.Count("Adsp: tx queue full"), 5u);
  // 3 x 32768 ticks are three seconds, enough to open the next window.
  hostsim::VirtualClock::Get().AdvanceBy(3 * 32768);
  EXPECT_FALSE(link_.adsp().Send(0, &byte, 1));
  EXPECT_EQ(logs.Count("Adsp: tx queue full"), 6u);
  // The two held back plus the one now logged.
  EXPECT_TRUE(logs.Contains("(3 times)"));
}

// Five calls pass in the first window, each counted as 1 with no suffix.
TEST(LogRateLimiterTest, SuppressedCountGoesToTheNextWindow) {
  testing::PowerOn power_on;
  LogRateLimiter limiter(std::chrono::milliseconds(3000), 5);
  RateLimitResult result;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(limiter.RateLimit(result));
    EXPECT_EQ(result.count, 1u);
    EXPECT_STREQ(result.suffix, "");
  }
  EXPECT_FALSE(limiter.RateLimit(result));
  // Stops 40 ticks short of the three seconds, so the next call is the second one suppressed. The
  // last 40 ticks then open the new window, whose first call reports 2 + 1 = 3.
  hostsim::VirtualClock::Get().AdvanceBy(3 * 32768 - 40);
  EXPECT_FALSE(limiter.RateLimit(result));  // still the first window
  hostsim::VirtualClock::Get().AdvanceBy(40);
  EXPECT_TRUE(limiter.RateLimit(result));
  EXPECT_EQ(result.count, 3u);
  EXPECT_STREQ(result.suffix, "(3 times)");
  // The carried count is reported once; this call starts again with no suffix.
  EXPECT_TRUE(limiter.RateLimit(result));
  EXPECT_STREQ(result.suffix, "");
}

// The link is not started here: the context check is the first thing both handlers do, so it fires
// before the device is touched.
TEST(AdspDeathTest, EdgesOutsideAnInterruptAreFatal) {
  testing::AdspLink link;
  EXPECT_DEATH(link.adsp().HandleReady(), "Check failed: pw::interrupt::InInterruptContext\\(\\)");
  EXPECT_DEATH(link.adsp().HandleComplete(), "InInterruptContext");
}

}  // namespace
}  // namespace vek::hardware::adsp
