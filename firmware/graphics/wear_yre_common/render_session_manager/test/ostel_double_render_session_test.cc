// The Ostel renderer's stand-in with the manager: what it publishes, the
// sessions it grants and refuses, and that it takes messages and events
// while drawing nothing.

#include <array>
#include <cstring>
#include <string>

#include "display_offload/render_session_manager/ostel_double_render_session.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "recording_canvas.h"

namespace display_offload::render_session_manager::ostel {
namespace {

// Satisfies the session's need for a sender. The buffers arrive by value, so they are released
// when the call returns.
class NullSender final : public platform::MessageSender {
 public:
  void sendMessage(OwnedBuffer, size_t, OwnedBuffer, size_t) override {}
};

class OstelDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager_.addRenderSessionFactory(factory_).ok()); }

  RenderSessionParams Params(int id, bool with_sender = true) {
    RenderSessionParams params;
    params.renderer_type = RendererType::kOstel;
    params.id = id;
    params.z_order = 4;
    params.bounds = {10, 20, 210, 220};
    if (with_sender) params.message_sender = New<NullSender>(allocator_);
    return params;
  }
  OwnedBuffer Bytes(size_t size) {
    const std::string text(size, 'h');
    // The result is dereferenced unchecked, so sizes must fit in what is left of the heap. The
    // bytes are copied, so text may go out of scope.
    return *OwnedBuffer::CopyOf(allocator_, pw::as_bytes(pw::span(text.data(), text.size())));
  }

  // The order matters on destruction: manager_ goes first and lets go of its sessions while the
  // factory, the allocator and the heap still exist.
  std::array<std::byte, 16 * 1024> heap_{};
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  OstelDoubleRenderSessionFactory factory_{allocator_};
  RenderSessionManager manager_;
};

TEST_F(OstelDoubleTest, PublishesTheOstelRenderer) {
  const RendererInfo& info = factory_.getRendererInfo();
  EXPECT_EQ(info.getType(), RendererType::kOstel);
  EXPECT_STREQ(info.getVersion(), "1376276");
  EXPECT_EQ(info.getMaximumHeaderSize(), 100u);
  ASSERT_EQ(manager_.getRenderSessionFactories().size(), 1u);
}

// The refusal comes before the manager lists the session, so the id stays free and a lookup finds
// nothing.
TEST_F(OstelDoubleTest, NeedsAMessageSender) {
  RenderSessionManager::RequestRenderSessionResult refused =
      manager_.requestRenderSession(Params(3, /*with_sender=*/false));
  EXPECT_EQ(refused.session, nullptr);
  EXPECT_EQ(manager_.getRenderSession(3), nullptr);
}

TEST_F(OstelDoubleTest, TakesMessagesAndEventsAndDrawsNothing) {
  std::shared_ptr<RenderSession> session = manager_.requestRenderSession(Params(5)).session;
  ASSERT_NE(session, nullptr);
  // The cast is unchecked and holds because the only registered factory makes this type.
  auto& ostel = static_cast<OstelDoubleRenderSession&>(*session);
  EXPECT_EQ(session->getType(), RendererType::kOstel);
  EXPECT_EQ(session->getZOrder(), 4);
  ASSERT_TRUE(session->getBoundingBox().has_value());
  EXPECT_EQ(session->getBoundingBox()->fLeft, 10);
  EXPECT_EQ(session->getBoundingBox()->fBottom, 220);

  EXPECT_EQ(session->receiveCompleteMessage(Bytes(20), Bytes(300)), pw::OkStatus());
  // A header of exactly 100 bytes is the longest accepted, and an empty payload is allowed. With
  // the 101 byte header below, this pins both sides of the limit.
  EXPECT_EQ(session->receiveCompleteMessage(Bytes(100), OwnedBuffer()), pw::OkStatus());
  EXPECT_EQ(ostel.messages_received(), 2u);
  // A header over the renderer's maximum, and a payload the session's
  // allocator cannot hold, are refused before any byte is taken.
  EXPECT_EQ(session->beginReceiveMessage(Bytes(101), 4).status(), pw::Status::InvalidArgument());
  // 1u << 20 is 1,048,576 bytes against a heap of 16,384, so the allocation has to fail. The
  // header is short enough that only the payload can be the cause.
  EXPECT_EQ(session->beginReceiveMessage(Bytes(20), 1u << 20).status(),
            pw::Status::ResourceExhausted());
  EXPECT_EQ(ostel.messages_received(), 2u);

  RecordingCanvas canvas;
  session->render(canvas);
  EXPECT_TRUE(canvas.fills.empty());
  EXPECT_FALSE(session->isRenderNeeded());
  EXPECT_EQ(session->getDamageRegion(), std::nullopt);
  EXPECT_EQ(session->getNextRenderTime(), std::nullopt);

  // Events go straight to the session, so the manager's low power condition plays no part. The
  // value 2, cast from outside the enum's handled values, must be refused.
  EXPECT_EQ(session->onAmbientTransitionEvent(AmbientTransitionEvent::kToInteractive),
            pw::OkStatus());
  EXPECT_TRUE(ostel.interactive());
  EXPECT_EQ(session->onAmbientTransitionEvent(static_cast<AmbientTransitionEvent>(2)),
            pw::Status::InvalidArgument());
  EXPECT_EQ(session->onAudioStateEvent(AudioStateEvent::kState1), pw::OkStatus());
  EXPECT_EQ(session->onAudioStateEvent(static_cast<AudioStateEvent>(2)),
            pw::Status::InvalidArgument());

  // destroy has to unregister the session from the manager. The local pointer keeps the object
  // itself alive through the check.
  session->destroy();
  EXPECT_EQ(manager_.getRenderSession(5), nullptr);
}

}  // namespace
}  // namespace display_offload::render_session_manager::ostel
