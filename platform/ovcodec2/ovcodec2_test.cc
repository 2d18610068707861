/*
 * Checks event delivery order and refusal, frame size arithmetic, the settings a graphic pool
 * needs before it allocates, and fence waiting. The queue test relies on a handler that records
 * event ids on the queue's thread and is read back only after that thread has been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ovcodec2/buffer_pool.h"
#include "ovcodec2/event_queue.h"
#include "ovcodec2/layout.h"

namespace ovcodec2 {
namespace {

class OrderHandler : public EventHandler {
 public:
  int onEvent(const std::shared_ptr<Event>& event) override {
    seen.push_back(event->id());
    // The result is derived from the id, so a synchronous post can be matched to its own event: 41
    // comes back as 42.
    return static_cast<int>(event->id()) + 1;
  }
  std::vector<uint32_t> seen;  // queue thread only until the queue stops
};

TEST(EventQueue, HandlesInPostingOrderAndAnswersSyncPosts) {
  auto queue = EventQueue::Create("q");
  auto handler = std::make_shared<OrderHandler>();
  EXPECT_EQ(handler->postAsync(std::make_shared<Event>(1)), -ENODEV);  // not attached
  queue->attachHandler(handler);
  EXPECT_EQ(handler->postAsync(std::make_shared<Event>(1)), -ENODEV);  // not running
  queue->start();
  for (uint32_t id = 0; id < 10; id++) {
    ASSERT_EQ(handler->postAsync(std::make_shared<Event>(id)), 0);
  }
  // This post queues behind the ten asynchronous ones, so its return proves they were all handled.
  // Without it, stop could drop some of them and the expected list would not hold.
  EXPECT_EQ(handler->postSync(std::make_shared<Event>(41)), 42);
  queue->stop();
  std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 41};
  EXPECT_EQ(handler->seen, expected);
  // The handler is still attached here; the refusal comes from the stopped queue.
  EXPECT_EQ(handler->postSync(std::make_shared<Event>(1)), -ENODEV);
}

TEST(Layout, Nv12FrameSizes) {
  // 1920 wide: stride 1920; 1080 lines: 1088 luma and 544 chroma lines.
  EXPECT_EQ(layout::Stride(layout::kFormatNv12, 1920), 1920u);
  // The two planes add up to 3133440 bytes, exactly 765 blocks of 4096, so the final rounding adds
  // nothing for this size.
  EXPECT_EQ(layout::UsedBufferSize(layout::kFormatNv12, 1920, 1080, false),
            (1920u * 1088 + 1920u * 544 + 4095) / 4096 * 4096);
  EXPECT_GT(layout::UsedBufferSize(layout::kFormatNv12, 1920, 1080, true),
            layout::UsedBufferSize(layout::kFormatNv12, 1920, 1080, false));
  EXPECT_EQ(layout::UsedBufferSize(layout::kFormatNone, 1920, 1080, false), 0u);
}

TEST(GraphicPool, BuffersNeedResolutionAndAKnownFormat) {
  std::shared_ptr<android::C2BlockPool> blockPool;
  ASSERT_EQ(android::GetCodec2BlockPool(android::C2BlockPool::BASIC_GRAPHIC, nullptr, &blockPool),
            C2_OK);
  EXPECT_EQ(android::GetCodec2BlockPool(7, nullptr, &blockPool), C2_NOT_FOUND);
  android::GetCodec2BlockPool(android::C2BlockPool::BASIC_GRAPHIC, nullptr, &blockPool);
  GraphicPool pool(blockPool, true, nullptr);
  std::shared_ptr<Buffer> buffer;
  // Neither format nor resolution is set yet; the same call succeeds once both are.
  EXPECT_EQ(pool.allocate(&buffer), C2_BAD_VALUE);
  EXPECT_EQ(pool.setFormat(0x7FA30C06), C2_OK);
  EXPECT_EQ(pool.setResolution(640, 480), C2_OK);
  ASSERT_EQ(pool.allocate(&buffer), C2_OK);
  ASSERT_TRUE(buffer->isGraphic());
  EXPECT_EQ(buffer->graphic()->scanType(), 1u);
  EXPECT_EQ(buffer->graphic()->fence(), nullptr);
  EXPECT_EQ(buffer->linear(), nullptr);
}

TEST(Fence, PendingFenceTimesOutUntilSignalled) {
  C2Fence fence = C2Fence::CreatePending();
  EXPECT_TRUE(fence.valid());
  EXPECT_FALSE(fence.ready());
  // A zero timeout makes the wait a poll, so the test does not block on a fence that is still
  // pending.
  EXPECT_EQ(fence.wait(0), C2_TIMED_OUT);
  fence.Signal();
  EXPECT_EQ(fence.wait(0), C2_OK);
  EXPECT_FALSE(C2Fence().valid());
}

}  // namespace
}  // namespace ovcodec2
