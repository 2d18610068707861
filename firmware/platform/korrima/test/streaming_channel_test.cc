// Streaming channels on an LLC driven frame by frame, and the byte queue.

#include "krm/streaming/streaming_channel.h"

#include "gmock/gmock.h"
#include "llc_fixture.h"
#include "pw_log/host_sink.h"

namespace krm::test {
namespace {

using ::testing::ElementsAre;

// The queue's whole capacity counts as usable, and a push is all or nothing: the refused 3-byte
// push leaves the count at 6.
TEST(QueueTest, PushAndPopWrapAround) {
  uint8_t storage[8];
  krm_Queue q;
  krm_Queue_Init(&q, storage, sizeof(storage));
  const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(krm_Queue_Push(&q, a, 6));
  EXPECT_FALSE(krm_Queue_Push(&q, a, 3));  // 2 bytes free: nothing copied
  EXPECT_EQ(krm_Queue_Count(&q), 6u);
  uint8_t out[6];
  krm_Queue_Pop(&q, out, 4);
  // Bytes 5 and 6 are still queued, so 6 of 8 are free. This push puts 1 and 2 at the end of the
  // storage and 3, 4 and 5 at its start.
  ASSERT_TRUE(krm_Queue_Push(&q, a, 5));  // wraps
  krm_Queue_Pop(&q, out, 6);
  EXPECT_THAT(out, ElementsAre(5, 6, 1, 2, 3, 4));
  // Seven bytes were queued and six popped. The one left is the last 5, so 7 of the 8 bytes are
  // free.
  EXPECT_EQ(krm_Queue_Free(&q), 7u);
  // Popping more than is queued fails a check instead of returning fewer bytes, so callers must
  // look at the count first.
  EXPECT_DEATH(krm_Queue_Pop(&q, out, 2), "Check failed: size \\(=2\\) <= queue->count \\(=1\\)");
}

// What the channel's owner hears.
struct Recorder {
  std::vector<bool> statuses;
  std::vector<std::pair<bool, Bytes>> reads;
  std::vector<std::pair<bool, uint32_t>> writes;
  static const krm_StreamingChannel_ClientFunctions kFunctions;
};
// Lambdas without captures convert to plain function pointers; the Recorder comes back as the
// handle given to Open.
const krm_StreamingChannel_ClientFunctions Recorder::kFunctions = {
    [](void* h, bool open) { static_cast<Recorder*>(h)->statuses.push_back(open); },
    [](void* h, bool ok, uint8_t* buffer, uint32_t size) {
      // Copied during the callback, so a test may reuse its read buffer afterwards.
      static_cast<Recorder*>(h)->reads.emplace_back(ok, Bytes(buffer, buffer + size));
    },
    [](void* h, bool ok, const uint8_t*, uint32_t size) {
      static_cast<Recorder*>(h)->writes.emplace_back(ok, size);
    },
};

class StreamingChannelTest : public LlcFixture {
 protected:
  StreamingChannelTest() {
    // The channel gets pointers to the fixture's storage and mutex, so these must live as long as
    // the channel does. The 3072-byte queue holds three frames of 1024 bytes.
    config_channel_ = {22,      120,     storage_, sizeof(storage_), krm::llc::Interface(llc_),
                       &mutex_, nullptr, nullptr};
    krm_StreamingChannel_Init(&channel_, &config_channel_);
  }

  // Both ends open the channel.
  void OpenBoth() {
    Connect();
    ASSERT_TRUE(krm_StreamingChannel_Open(&channel_, {&Recorder::kFunctions, &owner_}));
    krm_llc_Status_SetOpen(peer_, 22, true);
    SendStatus(peer_);
    // Status changes reach the owner only when the callbacks run, so without this call statuses
    // would still be empty.
    krm_llc_Llc_ExecuteCallbacks(&llc_);
    ASSERT_THAT(owner_.statuses, ElementsAre(true));
    // Taking our STATUS off here means that the next frame a test gets can be its data.
    SendEmpty();  // our STATUS goes out
  }

  pw::sync::Mutex mutex_;
  uint8_t storage_[3072];
  krm_StreamingChannel_Config config_channel_;
  krm_StreamingChannel channel_;
  Recorder owner_;
  krm_llc_Status peer_{};
};

TEST_F(StreamingChannelTest, AWriteGoesOutInFramesOfAtMost1024Bytes) {
  OpenBoth();
  Bytes data(2500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(krm_StreamingChannel_Write(&channel_, data.data(), 2500));
  std::vector<uint32_t> sizes;
  Bytes sent;
  for (int i = 0; i < 3; ++i) {
    krm_llc_Frame f = SendEmpty();
    ASSERT_EQ(Type(f), krm_llc_FrameType_Data);
    EXPECT_EQ(f.header.channel, 22);
    sizes.push_back(krm_llc_Frame_Length(f));
    Bytes p = Payload(f);
    sent.insert(sent.end(), p.begin(), p.end());
  }
  // 2500 bytes are two full frames of 1024 and a rest of 452.
  EXPECT_THAT(sizes, ElementsAre(1024u, 1024u, 452u));
  EXPECT_EQ(sent, data);
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  // The owner hears one completion with the length of the whole write, not one for each frame.
  EXPECT_THAT(owner_.writes, ElementsAre(std::make_pair(true, 2500u)));
  // A second write while one is pending is refused.
  ASSERT_TRUE(krm_StreamingChannel_Write(&channel_, data.data(), 10));
  EXPECT_FALSE(krm_StreamingChannel_Write(&channel_, data.data(), 10));
}

TEST_F(StreamingChannelTest, ReadsCompleteWhenFull) {
  OpenBoth();
  uint8_t buffer[5];
  SendData(22, {1, 2});
  ASSERT_TRUE(krm_StreamingChannel_Read(&channel_, buffer, 5));  // 2 queued, 3 to come
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_TRUE(owner_.reads.empty());
  // Three of these four bytes finish the pending read of five; the 6 stays queued for the next
  // read.
  SendData(22, {3, 4, 5, 6});
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  ASSERT_EQ(owner_.reads.size(), 1u);
  EXPECT_EQ(owner_.reads[0].second, (Bytes{1, 2, 3, 4, 5}));
  uint8_t one;
  ASSERT_TRUE(krm_StreamingChannel_Read(&channel_, &one, 1));  // the rest was queued
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_EQ(owner_.reads.back().second, Bytes{6});
}

TEST_F(StreamingChannelTest, AFullQueueIsAnnouncedAndAnOverflowClosesTheChannel) {
  // The capture has to exist before the overflow, or the message checked below would be missed.
  pw::log_host::ScopedCapture log;
  OpenBoth();
  SendData(22, Bytes(1024, 1));
  EXPECT_EQ(krm_llc_StreamingChannel_GetRxStatus(&channel_), 1);  // 2048 free
  SendData(22, Bytes(1024, 2));
  // Two frames leave 3072 - 2048 = 1024 bytes free, and the receive status drops from 1 to 0. The
  // peer is thus told while there is still room for one frame already on its way.
  EXPECT_EQ(krm_llc_StreamingChannel_GetRxStatus(&channel_), 0);
  krm_llc_Frame status = SendEmpty();
  ASSERT_EQ(Type(status), krm_llc_FrameType_Status);
  EXPECT_TRUE(krm_llc_Status_RxFull(StatusOf(status), 22));
  SendData(22, Bytes(1024, 3));  // fills the queue
  SendData(22, Bytes(1, 4));     // does not fit
  EXPECT_TRUE(log.Contains("Received data when queue is full. Data loss, closing channel!"));
  uint8_t buffer[4];
  // The overflow has closed the channel, but the owner has not been told yet, so a read that the
  // queued bytes can satisfy is still accepted.
  ASSERT_TRUE(krm_StreamingChannel_Read(&channel_, buffer, sizeof(buffer)));
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_THAT(owner_.statuses, ElementsAre(true, false));
  // The read pending at the close completed before it; later ones fail.
  EXPECT_FALSE(krm_StreamingChannel_Read(&channel_, buffer, 1));
}

TEST_F(StreamingChannelTest, OpenThenCloseBeforeTheCallbackGivesOneClose) {
  Connect();
  krm_llc_Status_SetOpen(peer_, 22, true);
  SendStatus(peer_);
  // The peer is already open, so this call completes the opening; the close right after it comes
  // before any callback, and the owner never sees the short-lived open.
  ASSERT_TRUE(krm_StreamingChannel_Open(&channel_, {&Recorder::kFunctions, &owner_}));
  krm_StreamingChannel_Close(&channel_);
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_THAT(owner_.statuses, ElementsAre(false));
}

TEST_F(StreamingChannelTest, AClosePendingWritesAndReadsFail) {
  OpenBoth();
  Bytes data(100, 9);
  uint8_t buffer[10];
  ASSERT_TRUE(krm_StreamingChannel_Write(&channel_, data.data(), 100));
  ASSERT_TRUE(krm_StreamingChannel_Read(&channel_, buffer, 10));
  krm_StreamingChannel_Close(&channel_);  // before the write went out
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_THAT(owner_.statuses, ElementsAre(true, false));
  // A failed write reports its full length with false, although no byte of it was sent.
  EXPECT_THAT(owner_.writes, ElementsAre(std::make_pair(false, 100u)));
  ASSERT_EQ(owner_.reads.size(), 1u);
  EXPECT_FALSE(owner_.reads[0].first);
  // Once the close has been delivered, a write is refused in the call itself and gets no callback.
  EXPECT_FALSE(krm_StreamingChannel_Write(&channel_, data.data(), 1));
}

// The peer closes the channel; before the close reaches the owner (its
// callbacks have not run), the owner writes. Nothing goes out on the closed
// stream, and the write fails at the close, so the owner knows that it was
// not delivered.
TEST_F(StreamingChannelTest, AWriteAfterThePeersCloseFailsInsteadOfGoingOut) {
  OpenBoth();
  krm_llc_Status_SetOpen(peer_, 22, false);
  SendStatus(peer_);
  Bytes data(5, 7);
  // Accepted, unlike a write after the close was delivered, because the owner has not heard of the
  // close yet. Its failure therefore has to come through the callback.
  ASSERT_TRUE(krm_StreamingChannel_Write(&channel_, data.data(), 5));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(Type(SendEmpty()), krm_llc_FrameType_Data) << i;
  }
  krm_llc_Llc_ExecuteCallbacks(&llc_);
  EXPECT_THAT(owner_.statuses, ElementsAre(true, false));
  EXPECT_THAT(owner_.writes, ElementsAre(std::make_pair(false, 5u)));
  krm_llc_Frame out = SendEmpty();
  ASSERT_EQ(Type(out), krm_llc_FrameType_Status);
  // After the owner has been told, our own STATUS no longer shows channel 22 as open.
  EXPECT_FALSE(krm_llc_Status_Open(StatusOf(out), 22));
}

}  // namespace
}  // namespace krm::test
