#pragma once

// Two sessions beside the UI engine's: the brightness session holds the
// brightness renderer for the AP and draws nothing; the testing session
// queues what it receives, sends messages back and draws a marker square
// that encodes its z-order, for end-to-end tests of the offload path.

#include <cstddef>
#include <memory>
#include <optional>

#include "display_offload/render_session_manager/render_session.h"
#include "pw_containers/inline_deque.h"

namespace display_offload::render_session_manager {
namespace brightness {

class BrightnessRendererInfo final : public RendererInfo {
 public:
  BrightnessRendererInfo() : RendererInfo(RendererType::kBrightness, "1.0", 0) {}
};

class BrightnessRenderSession final : public RenderSession {
 public:
  BrightnessRenderSession(int id, RenderSessionManager* manager) : RenderSession(id, manager) {}
  pw::Status start() override;
  void destroy() override;
  pw::Result<MessageContext> beginReceiveMessage(OwnedBuffer, size_t) override {
    return pw::Status::Unimplemented();
  }
  pw::Status receiveMessage(MessageContext) override { return pw::Status::Unimplemented(); }
  void processUpdates(const RenderTime&) override {}
  std::optional<lumet::SkIRect> getDamageRegion() override { return std::nullopt; }
  bool isRenderNeeded() override { return false; }
  using RenderSession::render;
  void render(lumet::SkCanvas&, const lumet::SkIRect&) override {}
  std::optional<int64_t> getNextRenderTime() override { return std::nullopt; }
  RendererType getType() const override { return RendererType::kBrightness; }
  pw::Status onNewHealthData(const HealthDataPayload&) override { return pw::OkStatus(); }
  pw::Status onAmbientTransitionEvent(AmbientTransitionEvent) override { return pw::OkStatus(); }
  pw::Status onNewLocaleConfig(const LocaleConfig&) override { return pw::OkStatus(); }
};

class BrightnessRenderSessionFactory final : public RenderSessionFactory {
 public:
  explicit BrightnessRenderSessionFactory(pw::Allocator& allocator) : allocator_(allocator) {}
  const RendererInfo& getRendererInfo() const override { return info_; }
  std::shared_ptr<RenderSession> createRenderSession(RenderSessionParams params,
                                                     RenderSessionManager& manager) override;

 private:
  pw::Allocator& allocator_;
  BrightnessRendererInfo info_;
};

}  // namespace brightness

namespace testing {

class TestingRendererInfo final : public RendererInfo {
 public:
  TestingRendererInfo() : RendererInfo(RendererType::kTesting, "0.1", 128) {}
  pw::span<const Capability> getCapabilities() const override { return capabilities_; }

 private:
  Capability capabilities_[1] = {{"foo", "bar"}};
};

class TestingRenderSession final : public RenderSession {
 public:
  // Messages kept until the diagnostics pop or echo them; a message beyond
  // this is refused with RESOURCE_EXHAUSTED.
  static constexpr size_t kMaxQueuedMessages = 8;
  using MessageQueue = pw::InlineDeque<MessageContext, kMaxQueuedMessages>;

  TestingRenderSession(pw::Allocator& allocator, int id, RenderSessionManager* manager,
                       Owned<platform::MessageSender> sender,
                       std::shared_ptr<platform::FailureHandler> failure_handler, int z_order,
                       const lumet::SkIRect& bounds);

  pw::Status start() override { return pw::OkStatus(); }
  // A payload buffer of `payload_size` bytes from the session's allocator.
  pw::Result<MessageContext> beginReceiveMessage(OwnedBuffer header, size_t payload_size) override;
  pw::Status receiveMessage(MessageContext context) override;
  void processUpdates(const RenderTime&) override {}
  std::optional<lumet::SkIRect> getDamageRegion() override { return getBoundingBox(); }
  bool isRenderNeeded() override { return true; }
  using RenderSession::render;
  // The marker: a 50-pixel square at 100 + 10 (z mod 16), in the colour of
  // z mod 8, limited to `rect`.
  void render(lumet::SkCanvas& surface, const lumet::SkIRect& rect) override;
  std::optional<int64_t> getNextRenderTime() override { return std::nullopt; }
  RendererType getType() const override { return RendererType::kTesting; }
  pw::Status onNewHealthData(const HealthDataPayload&) override { return pw::OkStatus(); }
  pw::Status onAmbientTransitionEvent(AmbientTransitionEvent event) override;
  pw::Status onNewLocaleConfig(const LocaleConfig&) override { return pw::OkStatus(); }

  MessageQueue& getReceivedMessageQueue() { return queue_; }
  bool isInteractive() const { return interactive_; }
  bool hasMessageSender() const { return sender_ != nullptr; }
  void sendMessage(OwnedBuffer header, OwnedBuffer payload);
  void echoIncomingMessage();

 private:
  pw::Allocator& allocator_;
  Owned<platform::MessageSender> sender_;
  MessageQueue queue_;
  bool interactive_ = false;
};

class TestingRenderSessionFactory final : public RenderSessionFactory {
 public:
  explicit TestingRenderSessionFactory(pw::Allocator& allocator) : allocator_(allocator) {}
  const RendererInfo& getRendererInfo() const override;
  std::shared_ptr<RenderSession> createRenderSession(RenderSessionParams params,
                                                     RenderSessionManager& manager) override;

 private:
  pw::Allocator& allocator_;
};

}  // namespace testing
}  // namespace display_offload::render_session_manager
