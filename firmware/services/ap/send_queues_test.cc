// The channel adapter's bounded send queues: the shared block pool on its
// own, and the adapter refusing, counting and later taking messages again
// when a channel's peer stops reading.

#include "vek/mf_services/ap/send_queues.h"

#include <memory>
#include <numeric>

#include "fake_ap_power_monitor.h"
#include "fake_llc.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/mf_services/ap/pellak_adapter.h"

namespace vek::mf_services::ap {
namespace {

using test::Bytes;

Bytes Counting(size_t size, uint8_t start) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), start);
  return bytes;
}

TEST(SendQueuesTest, StreamsCrossBlocksAndGiveThemBackAsTheyDrain) {
  auto queues = std::make_unique<SendQueues>();
  queues->SetCap(3, 4);
  queues->SetCap(4, 4);
  const Bytes a = Counting(300, 0);
  const Bytes b = Counting(500, 100);
  ASSERT_TRUE(queues->Push(3, a.data(), a.size()));
  ASSERT_TRUE(queues->Push(4, a.data(), 0));  // nothing to add takes nothing
  EXPECT_EQ(queues->blocks(4), 0);
  ASSERT_TRUE(queues->Push(3, b.data(), b.size()));
  EXPECT_EQ(queues->bytes(3), 800u);
  EXPECT_EQ(queues->blocks(3), 4);  // 800 bytes in 256-byte blocks
  EXPECT_EQ(queues->free_blocks(), SendQueues::kBlocks - 4);

  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  Bytes out(1024);
  ASSERT_EQ(queues->Peek(3, out.data(), out.size()), 800u);
  out.resize(800);
  EXPECT_EQ(out, expected);

  // Draining from the front, across block boundaries.
  size_t taken = 0;
  for (size_t step : {10u, 246u, 1u, 300u, 243u}) {
    queues->Discard(3, step);
    taken += step;
    Bytes rest(800 - taken);
    ASSERT_EQ(queues->Peek(3, rest.data(), rest.size()), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + taken)) << taken;
  }
  EXPECT_EQ(queues->bytes(3), 0u);
  EXPECT_EQ(queues->blocks(3), 0);
  EXPECT_EQ(queues->free_blocks(), SendQueues::kBlocks);
}

TEST(SendQueuesTest, APushBeyondTheCapOrThePoolTakesNothing) {
  auto queues = std::make_unique<SendQueues>();
  for (uint8_t c = 0; c < kNumberChannels; ++c) queues->SetCap(c, SendQueues::kBlocks);
  const Bytes block = Counting(SendQueues::kBlockBytes, 0);

  queues->SetCap(1, 2);
  ASSERT_TRUE(queues->Push(1, block.data(), 200));
  ASSERT_TRUE(queues->Push(1, block.data(), 256));
  EXPECT_FALSE(queues->Push(1, block.data(), 57));  // a third block
  ASSERT_TRUE(queues->Push(1, block.data(), 56));   // the second block's last bytes
  EXPECT_EQ(queues->bytes(1), 512u);

  // Another channel takes the rest of the pool; then nobody gets a block.
  for (size_t b = 2; b < SendQueues::kBlocks; ++b) {
    ASSERT_TRUE(queues->Push(2, block.data(), block.size())) << b;
  }
  EXPECT_EQ(queues->free_blocks(), 0);
  EXPECT_FALSE(queues->Push(5, block.data(), 1));
  EXPECT_EQ(queues->bytes(5), 0u);
  queues->Discard(2, 256);
  EXPECT_TRUE(queues->Push(5, block.data(), 1));
}

class AdapterSendQueueTest : public ::testing::Test {
 protected:
  AdapterSendQueueTest()
      : adapter_(std::make_unique<PellakAdapter>(llc_.interface(), &monitor_,
                                                 pw::span<KorrimaChannelStats>(), group_)) {
    adapter_->Init();
  }

  pw::Status Send(uint8_t channel, const Bytes& bytes) {
    return adapter_->SendMessage(channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  pw::log_host::ScopedCapture log_;
  pw::metric::Group group_{"pellak"};
  test::FakeLlc llc_;
  test::FakeApPowerMonitor monitor_;
  std::unique_ptr<PellakAdapter> adapter_;
};

// A peer that never reads: the channel's queue fills to its cap, later
// messages are refused and counted, other channels keep sending, and once
// the peer reads again the channel takes messages again.
TEST_F(AdapterSendQueueTest, AChannelWhosePeerStopsReadingRefusesBeyondItsCap) {
  struct Case {
    uint8_t channel;
    uint16_t cap_blocks;
  };
  size_t runs = 0;
  for (const Case& c :
       {Case{22, kSendQueueCapBlocks}, Case{18, SendQueueCapBlocks(MessageService::kRender)}}) {
    SCOPED_TRACE(int{c.channel});
    ++runs;
    const size_t cap_bytes = size_t{c.cap_blocks} * SendQueues::kBlockBytes;
    // The channel is not open, as if its peer took nothing: 255-byte
    // messages (256 on the wire) fill the cap exactly.
    const size_t fit = cap_bytes / 256;
    for (size_t i = 0; i < fit; ++i) ASSERT_TRUE(Send(c.channel, Counting(255, 1)).ok()) << i;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(Send(c.channel, Counting(5, 1)), pw::Status::ResourceExhausted());
    }
    EXPECT_EQ(adapter_->send_queue_bytes(c.channel), cap_bytes);
    EXPECT_EQ(adapter_->channel_stats(c.channel).ap_tx_err(), 1000u);
    EXPECT_EQ(adapter_->channel_stats(c.channel).queue_depth(), fit);
    EXPECT_EQ(log_.Count("send queue full"), runs) << "one line per run of refusals";

    // Another channel still sends.
    llc_.Open(24);
    ASSERT_TRUE(Send(24, {1, 2}).ok());
    EXPECT_THAT(llc_.TakeWrites(24), ::testing::ElementsAre(Bytes{2, 1, 2}));

    // The peer reads: everything queued goes, in 1024-byte writes.
    llc_.Open(c.channel);
    const std::vector<Bytes> writes = llc_.TakeWrites(c.channel);
    EXPECT_EQ(writes.size(), cap_bytes / 1024);
    EXPECT_EQ(adapter_->send_queue_bytes(c.channel), 0u);
    ASSERT_TRUE(Send(c.channel, {9}).ok());
    EXPECT_EQ(log_.Count("takes messages again after refusing 1000"), runs);
    llc_.Close(c.channel);
  }
  EXPECT_EQ(adapter_->send_pool_free_blocks(), SendQueues::kBlocks - 2);  // the two {9}
}

}  // namespace
}  // namespace vek::mf_services::ap
