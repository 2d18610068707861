// Both ends of the link on one simulated wire: the MCU's stack on the HAL
// simulator, the application processor's link driver as the initiator.

#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "mcu_link.h"
#include "pellak/link_driver.h"
#include "pellak/sim_port.h"
#include "pw_log/host_sink.h"

namespace krm::test {
namespace {

using ::testing::ElementsAre;

constexpr auto kLimit = std::chrono::seconds(120);

uint16_t ZlibFold(const krm_llc_Frame& frame) {
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(&frame), 1030));
  return static_cast<uint16_t>((crc ^ (crc >> 16)) & 0xFFFF);
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSimulatedMcu(); }
  void TearDown() override {
    if (ap_) ap_->Stop();
    mcu_.Stop();
  }

  void StartAp(pellak::LinkDriver::Options options = {}) {
    ap_ = std::make_unique<pellak::LinkDriver>(port_, std::move(options));
    ap_->Start();
  }

  // Waits (bounded in real time) for a condition on the MCU's clients.
  bool WaitMcu(const std::function<bool()>& condition) {
    std::unique_lock lock(mcu_.mutex());
    return mcu_.changed().wait_for(lock, kLimit, condition);
  }

  pw::log_host::ScopedCapture log_;  // keeps the retry logs off the console
  McuLink mcu_;
  pellak::SimulatedMcuPort port_;
  std::unique_ptr<pellak::LinkDriver> ap_;
};

TEST_F(LinkTest, InitExchangeThenChannelsOpenThroughStatus) {
  std::vector<krm_llc_Frame> from_mcu;
  std::mutex frames_mutex;
  pellak::LinkDriver::Options options;
  options.capture = [&](const krm_llc_Frame&, const krm_llc_Frame& f) {
    std::lock_guard lock(frames_mutex);
    from_mcu.push_back(f);
  };
  mcu_.Start();
  StartAp(std::move(options));

  ASSERT_TRUE(ap_->WaitFor(
      [&] { return ap_->stats().frames_received[krm_llc_FrameType_Status] > 0; }, kLimit));
  EXPECT_EQ(mcu_.llc_events(krm_llc_Event_InitReceived), 1u);
  EXPECT_GE(mcu_.llc_events(krm_llc_Event_InitSent), 1u);
  EXPECT_FALSE(ap_->IsConnected(22));  // only the MCU has it open

  ap_->OpenChannel(22);
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(22); }, kLimit));
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).open(); }));
  EXPECT_FALSE(mcu_.client(23).open());

  // A message each way.
  ASSERT_TRUE(ap_->Send(22, {1, 2, 3}));
  ASSERT_TRUE(WaitMcu([&] { return !mcu_.client(22).received().empty(); }));
  EXPECT_THAT(mcu_.client(22).received(), ElementsAre(Message{1, 2, 3}));
  mcu_.client(22).Send({4, 5});
  std::optional<pellak::Bytes> back;
  ASSERT_TRUE(ap_->WaitFor([&] { return (back = ap_->Receive(22)).has_value(); }, kLimit));
  EXPECT_EQ(*back, (pellak::Bytes{4, 5}));

  // The first frame from the MCU was its INIT, and every frame it sent
  // carries the check computed here with zlib over bytes 0-1029.
  ap_->Stop();
  std::lock_guard lock(frames_mutex);
  ASSERT_FALSE(from_mcu.empty());
  EXPECT_EQ(from_mcu.front().header.header & 0x7F, 0x23);
  for (const krm_llc_Frame& f : from_mcu) {
    EXPECT_EQ(krm_llc_Frame_StoredCheck(f), ZlibFold(f));
    EXPECT_EQ(f.header.header & krm_llc_kHeaderFromMcu, krm_llc_kHeaderFromMcu);
  }
}

// The application processor closes a channel and opens it again at once, as
// a program does that drops its node and opens it again, and writes to the
// new stream at once. The MCU's callback thread is held meanwhile, so the
// MCU's end of the channel is still the old stream: what the application
// processor writes must wait for the MCU's close and reopening instead of
// landing in the stream that is about to be dropped, and nothing the MCU
// sends on the old stream may reach the new one.
//
// The MCU's owner writes one message while its end is still open. Either
// the message leaves on the old stream before the MCU's link layer sees the
// close, and goes nowhere; or the close catches it before it leaves: the
// write then fails at the close and the owner writes the message again,
// whole, on the new stream (as the channel adapter keeps its queue across a
// reopening). `after_close_seen` makes the MCU write only once its link
// layer has the close, so the second case is certain; otherwise both race.
class CloseAndReopenTest : public LinkTest {
 protected:
  void Run(bool after_close_seen);
};

void CloseAndReopenTest::Run(bool after_close_seen) {
  struct Crossing {
    uint8_t to_mcu_type, to_mcu_channel, from_mcu_type, from_mcu_channel;
  };
  // The capture runs on the driver's thread until the fixture stops it,
  // after this body's locals are gone: its record lives as long as it does.
  struct Wire {
    std::mutex mutex;
    std::vector<Crossing> crossings;
  };
  auto wire = std::make_shared<Wire>();
  pellak::LinkDriver::Options options;
  options.capture = [wire](const krm_llc_Frame& to, const krm_llc_Frame& from) {
    std::lock_guard lock(wire->mutex);
    wire->crossings.push_back(
        {krm_llc_Frame_Type(to), to.header.channel, krm_llc_Frame_Type(from), from.header.channel});
  };
  // Whether a DATA frame on `channel` crossed the wire (in the direction
  // asked) since crossing `from`.
  const auto data_crossed = [&](size_t from, bool to_mcu, uint8_t channel) {
    std::lock_guard lock(wire->mutex);
    for (size_t i = from; i < wire->crossings.size(); ++i) {
      const Crossing& c = wire->crossings[i];
      if (to_mcu && c.to_mcu_type == krm_llc_FrameType_Data && c.to_mcu_channel == channel) {
        return true;
      }
      if (!to_mcu && c.from_mcu_type == krm_llc_FrameType_Data && c.from_mcu_channel == channel) {
        return true;
      }
    }
    return false;
  };
  mcu_.Start();
  StartAp(std::move(options));
  ap_->OpenChannel(22);
  ap_->OpenChannel(33);  // a lower priority than 22's
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(22) && ap_->IsConnected(33); }, kLimit));
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).open() && mcu_.client(33).open(); }));

  mcu_.HoldCallbacks();
  size_t start;
  {
    std::lock_guard lock(wire->mutex);
    start = wire->crossings.size();
  }
  const uint32_t statuses = mcu_.llc_events(krm_llc_Event_StatusReceived);
  ap_->CloseChannel(22);
  ap_->OpenChannel(22);
  ASSERT_TRUE(ap_->Send(22, {0xF1, 1, 2}));
  if (after_close_seen) {
    // The STATUS with the close comes first, the reopening after it.
    ASSERT_TRUE(ap_->WaitFor(
        [&] { return mcu_.llc_events(krm_llc_Event_StatusReceived) > statuses; }, kLimit));
  }
  mcu_.client(22).Send({7, 7, 7});
  // Markers behind the messages on the lower-priority channel 33: each goes
  // out once 22's message would have, in its direction.
  mcu_.client(33).Send({0x34});
  ASSERT_TRUE(ap_->Send(33, {0x33}));
  ASSERT_TRUE(ap_->WaitFor([&] { return data_crossed(start, true, 33); }, kLimit));
  ASSERT_TRUE(ap_->WaitFor([&] { return data_crossed(start, false, 33); }, kLimit));
  EXPECT_FALSE(data_crossed(start, true, 22)) << "sent into the MCU's old stream";
  EXPECT_FALSE(ap_->IsConnected(22));
  EXPECT_FALSE(ap_->Receive(22).has_value()) << "the old stream reached the new one";
  const bool left_on_old_stream = data_crossed(start, false, 22);
  if (after_close_seen) {
    EXPECT_FALSE(left_on_old_stream) << "sent on a closing channel";
  }

  // The MCU closes its end and opens it again; the new stream carries the
  // message, and the MCU's answer comes back on it.
  mcu_.ReleaseCallbacks();
  ASSERT_TRUE(WaitMcu([&] { return !mcu_.client(22).received().empty(); }));
  {
    std::lock_guard lock(mcu_.mutex());
    EXPECT_THAT(mcu_.client(22).received(), ElementsAre(Message{0xF1, 1, 2}));
    EXPECT_EQ(mcu_.client(22).closes(), 1);
    EXPECT_EQ(mcu_.client(22).opens(), 2);
  }
  mcu_.client(22).Send({8, 8});
  std::vector<pellak::Bytes> got;
  ASSERT_TRUE(ap_->WaitFor(
      [&] {
        while (auto m = ap_->Receive(22)) got.push_back(std::move(*m));
        return !got.empty() && got.back() == pellak::Bytes{8, 8};
      },
      kLimit));
  if (left_on_old_stream) {
    EXPECT_THAT(got, ElementsAre(pellak::Bytes{8, 8}));
  } else {
    EXPECT_THAT(got, ElementsAre(pellak::Bytes{7, 7, 7}, pellak::Bytes{8, 8}));
  }
  EXPECT_TRUE(ap_->IsConnected(22));
  std::lock_guard lock(mcu_.mutex());
  EXPECT_THAT(mcu_.client(33).received(), ElementsAre(Message{0x33}));
}

TEST_F(CloseAndReopenTest, TheMcuWritesAsTheCloseArrives) { Run(false); }
TEST_F(CloseAndReopenTest, TheMcuWritesAfterItsLinkLayerHasTheClose) { Run(true); }

// A message: the channel, a running number per channel and direction, and
// a fill derived from both.
Message Numbered(uint8_t channel, uint32_t n, size_t size) {
  Message m(size);
  m[0] = channel;
  m[1] = static_cast<uint8_t>(n);
  m[2] = static_cast<uint8_t>(n >> 8);
  for (size_t i = 3; i < size; ++i) m[i] = static_cast<uint8_t>(n * 31 + i + channel);
  return m;
}

// Sends `messages` numbered 255-byte messages each way on every channel
// (four fill a DATA frame) and checks that all of them arrive, once, in
// order, on their own channel. Both ends send while they receive; the MCU's
// clients queue everything at once, the application processor in bursts.
void ExchangeAndCheck(McuLink& mcu, pellak::LinkDriver& ap, const std::vector<uint8_t>& channels,
                      uint32_t messages) {
  for (uint8_t c : channels) {
    for (uint32_t n = 0; n < messages; ++n) mcu.client(c).Send(Numbered(c, n, 255));
  }
  std::map<uint8_t, std::vector<pellak::Bytes>> ap_got;
  std::map<uint8_t, uint32_t> ap_sent;
  uint32_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 2 * kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Bursts of up to 50 a channel, as far as the driver has room for them.
    sent = messages;
    for (uint8_t c : channels) {
      uint32_t& n = ap_sent[c];
      for (const uint32_t end = std::min(n + 50, messages); n < end && ap.HasSendRoom(c); ++n) {
        ASSERT_TRUE(ap.Send(c, Numbered(c, n, 255)));
      }
      sent = std::min(sent, n);
    }
    bool done = true;
    for (uint8_t c : channels) {
      while (auto m = ap.Receive(c)) ap_got[c].push_back(std::move(*m));
      done = done && ap_got[c].size() >= messages;
    }
    {
      std::lock_guard lock(mcu.mutex());
      for (uint8_t c : channels) done = done && mcu.client(c).received().size() >= messages;
    }
    if (done && sent >= messages) break;
    ap.WaitFor([] { return false; }, std::chrono::milliseconds(2));
  }

  for (uint8_t c : channels) {
    ASSERT_EQ(ap_got[c].size(), messages) << int{c};
    for (uint32_t n = 0; n < messages; ++n) {
      ASSERT_EQ(ap_got[c][n], Numbered(c, n, 255)) << int{c} << " " << n;
    }
    std::lock_guard lock(mcu.mutex());
    auto& got = mcu.client(c).received();
    ASSERT_EQ(got.size(), messages) << int{c};
    for (uint32_t n = 0; n < messages; ++n) {
      ASSERT_EQ(got[n], Numbered(c, n, 255)) << int{c} << " " << n;
    }
  }
}

TEST_F(LinkTest, TenThousandDataFramesSurviveCorruptionAndLoss) {
  const std::vector<uint8_t> channels = {1, 16, 18, 22, 33};
  constexpr uint32_t kMessagesPerChannel = 4000;  // each way; four 255-byte messages fill a frame
  pellak::LinkDriver::Options options;
  options.faults = {.corrupt_to_mcu = 0.01,
                    .corrupt_from_mcu = 0.01,
                    .drop_from_mcu = 0.01,
                    .abandon = 0.01,
                    .seed = 4};
  mcu_.Start();
  StartAp(std::move(options));
  for (uint8_t c : channels) ap_->OpenChannel(c);
  for (uint8_t c : channels) {
    ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(c); }, kLimit)) << int{c};
  }
  ASSERT_NO_FATAL_FAILURE(ExchangeAndCheck(mcu_, *ap_, channels, kMessagesPerChannel));

  const pellak::LinkStats stats = ap_->stats();
  const uint64_t data_frames =
      stats.frames_received[krm_llc_FrameType_Data] + mcu_.llc_events(krm_llc_Event_DataReceived);
  EXPECT_GE(data_frames, 10000u);
  // The faults happened and were recovered from without restarting the link.
  EXPECT_GT(stats.corrupted_to_mcu, 0u);
  EXPECT_GT(stats.corrupted_from_mcu, 0u);
  EXPECT_GT(stats.dropped_from_mcu, 0u);
  EXPECT_GT(stats.abandoned, 0u);
  EXPECT_GT(stats.invalid_received, 0u);
  EXPECT_GT(mcu_.llc_events(krm_llc_Event_InvalidFrameReceived), 0u);
  EXPECT_EQ(stats.reinitialisations, 0u);
  EXPECT_EQ(mcu_.llc_events(krm_llc_Event_InitSent), 1u);
}

// Frames corrupted and lost in both directions, with the MCU's receive
// queues running full (its reads held until each channel has said so): the
// full state reaches the application processor before a queue overflows, so
// no channel closes, and every message arrives once and in order.
class FaultyLinkTest : public LinkTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FaultyLinkTest, DataFramesOnEveryChannelArriveCompleteAndInOrder) {
  const std::vector<uint8_t> channels = {16, 18, 22, 33};
  // Each way on each channel: 5000 frames of four 255-byte messages.
  constexpr uint32_t kMessagesPerChannel = 20000;
  pellak::LinkDriver::Options options;
  options.faults = {.corrupt_to_mcu = 0.05,
                    .corrupt_from_mcu = 0.05,
                    .drop_from_mcu = 0.05,
                    .drop_to_mcu = 0.05,
                    .seed = GetParam()};
  // The prefill below queues more than the MCU's largest receive queue at
  // once: more than a channel's default send room.
  options.send_capacity = 64 * 1024;
  mcu_.Start();
  StartAp(std::move(options));
  for (uint8_t c : channels) ap_->OpenChannel(c);
  for (uint8_t c : channels) {
    ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(c); }, kLimit)) << int{c};
    ASSERT_TRUE(WaitMcu([&] { return mcu_.client(c).open(); })) << int{c};
  }

  // The MCU reads nothing until every channel has announced that it is full
  // (more than its largest receive queue is sent).
  constexpr uint32_t kPrefill = 48;
  mcu_.HoldCallbacks();
  for (uint8_t c : channels) {
    for (uint32_t n = 0; n < kPrefill; ++n) {
      ASSERT_TRUE(ap_->Send(c, Numbered(c, 90000 + n, 255)));
    }
  }
  const bool all_full =
      ap_->WaitFor([&] { return ap_->stats().mcu_full >= channels.size(); }, kLimit);
  mcu_.ReleaseCallbacks();
  ASSERT_TRUE(all_full) << ap_->stats().mcu_full;
  for (uint8_t c : channels) {
    ASSERT_TRUE(WaitMcu([&] { return mcu_.client(c).received().size() == kPrefill; })) << int{c};
    std::lock_guard lock(mcu_.mutex());
    mcu_.client(c).received().clear();
  }

  ASSERT_NO_FATAL_FAILURE(ExchangeAndCheck(mcu_, *ap_, channels, kMessagesPerChannel));

  const pellak::LinkStats stats = ap_->stats();
  const uint64_t data_frames =
      stats.frames_received[krm_llc_FrameType_Data] + mcu_.llc_events(krm_llc_Event_DataReceived);
  EXPECT_GE(data_frames, 10000u * channels.size());
  EXPECT_GT(stats.corrupted_to_mcu, 0u);
  EXPECT_GT(stats.corrupted_from_mcu, 0u);
  EXPECT_GT(stats.dropped_from_mcu, 0u);
  EXPECT_GT(stats.dropped_to_mcu, 0u);
  EXPECT_EQ(stats.reinitialisations, 0u);
  EXPECT_EQ(stats.closes_answered, 0u);
  EXPECT_EQ(mcu_.llc_events(krm_llc_Event_InitSent), 1u);
  EXPECT_FALSE(log_.Contains("Received data when queue is full"));
  std::lock_guard lock(mcu_.mutex());
  for (uint8_t c : channels) EXPECT_EQ(mcu_.client(c).closes(), 0) << int{c};
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultyLinkTest, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

// The MCU closes a channel that both ends have open (as it does when a
// channel's stream breaks): the application processor drops its open bit in
// answer, which ends the MCU's close, and raises it again; the channel is
// open at both ends once more and carries messages both ways.
TEST_F(LinkTest, AnMcuCloseIsAnsweredAndTheChannelOpensAgain) {
  auto wire = std::make_shared<std::pair<std::mutex, std::vector<bool>>>();
  pellak::LinkDriver::Options options;
  // The open bit of channel 22 in every STATUS this end sends.
  options.capture = [wire](const krm_llc_Frame& to, const krm_llc_Frame&) {
    if (krm_llc_Frame_Type(to) != krm_llc_FrameType_Status) return;
    krm_llc_Status status;
    std::memcpy(status.bits, to.payload, krm_llc_kStatusSize);
    std::lock_guard lock(wire->first);
    wire->second.push_back(krm_llc_Status_Open(status, 22));
  };
  mcu_.Start();
  StartAp(std::move(options));
  ap_->OpenChannel(22);
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(22); }, kLimit));
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).open(); }));
  size_t before;
  {
    std::lock_guard lock(wire->first);
    before = wire->second.size();
  }

  krm_StreamingChannel_Close(&mcu_.channel(22));
  // The MCU's client opens the channel again at once; it is open again once
  // this end has answered.
  ASSERT_TRUE(WaitMcu([&] { return mcu_.client(22).opens() == 2; }));
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(22); }, kLimit));
  EXPECT_EQ(ap_->stats().closes_answered, 1u);
  // The STATUS that raised the bit again is chosen before it crosses. A
  // STATUS that left before the close reached this end may still carry the
  // bit raised; after it the bit falls once and rises again.
  auto runs = [&] {
    std::lock_guard lock(wire->first);
    std::vector<bool> out;
    for (size_t i = before; i < wire->second.size(); ++i) {
      if (out.empty() || out.back() != wire->second[i]) out.push_back(wire->second[i]);
    }
    if (!out.empty() && out.front()) out.erase(out.begin());
    return out;
  };
  ASSERT_TRUE(ap_->WaitFor([&] { return runs().size() >= 2; }, kLimit));
  EXPECT_THAT(runs(), ElementsAre(false, true))
      << "this end's open bit falls once in answer and rises again";

  ASSERT_TRUE(ap_->Send(22, {1, 2, 3}));
  ASSERT_TRUE(WaitMcu([&] { return !mcu_.client(22).received().empty(); }));
  mcu_.client(22).Send({4, 5});
  std::optional<pellak::Bytes> back;
  ASSERT_TRUE(ap_->WaitFor([&] { return (back = ap_->Receive(22)).has_value(); }, kLimit));
  EXPECT_EQ(*back, (pellak::Bytes{4, 5}));
  std::lock_guard lock(mcu_.mutex());
  EXPECT_THAT(mcu_.client(22).received(), ElementsAre(Message{1, 2, 3}));
  EXPECT_EQ(mcu_.client(22).closes(), 1);
}

}  // namespace
}  // namespace krm::test
