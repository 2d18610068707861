#pragma once

// The Ostel renderer's stand-in until the UI engine runs on the MCU: the
// factory publishes the Ostel renderer (type 1, the engine's offload version
// and largest message header) so that the AP offers its watch faces, and its
// sessions accept session messages and every event but draw nothing. The
// engine's own session (and its factory) replaces this one when the engine's
// port lands; the render service takes either through the same factory slot.

#include <cstddef>
#include <memory>
#include <optional>

#include "display_offload/render_session_manager/render_session.h"

namespace display_offload::render_session_manager::ostel {

// The engine's offload version (0x00150014) in decimal, as the engine
// reports it, and its largest offload message header.
inline constexpr char kOstelOffloadVersion[] = "1376276";
inline constexpr uint32_t kMaxOstelMessageHeaderSize = 100;

class OstelDoubleRendererInfo final : public RendererInfo {
 public:
  OstelDoubleRendererInfo()
      : RendererInfo(RendererType::kOstel, kOstelOffloadVersion, kMaxOstelMessageHeaderSize) {}
};

class OstelDoubleRenderSession final : public RenderSession {
 public:
  OstelDoubleRenderSession(pw::Allocator& allocator, int id, RenderSessionManager* manager,
                           Owned<platform::MessageSender> sender,
                           std::shared_ptr<platform::FailureHandler> failure_handler);

  pw::Status start() override;
  void destroy() override;
  // A payload buffer of `payload_size` bytes from the session's allocator;
  // a header over the renderer's maximum is INVALID_ARGUMENT.
  pw::Result<MessageContext> beginReceiveMessage(OwnedBuffer header, size_t payload_size) override;
  // Counts the message and lets it go.
  pw::Status receiveMessage(MessageContext context) override;
  void processUpdates(const RenderTime&) override {}
  std::optional<lumet::SkIRect> getDamageRegion() override { return std::nullopt; }
  bool isRenderNeeded() override { return false; }
  using RenderSession::render;
  void render(lumet::SkCanvas&, const lumet::SkIRect&) override {}
  std::optional<int64_t> getNextRenderTime() override { return std::nullopt; }
  RendererType getType() const override { return RendererType::kOstel; }
  pw::Status onNewHealthData(const HealthDataPayload&) override { return pw::OkStatus(); }
  // The two transitions are taken (and remembered); any other value is
  // INVALID_ARGUMENT, as for the engine's session.
  pw::Status onAmbientTransitionEvent(AmbientTransitionEvent event) override;
  pw::Status onAudioStateEvent(AudioStateEvent event) override;
  pw::Status onNewLocaleConfig(const LocaleConfig&) override { return pw::OkStatus(); }

  size_t messages_received() const { return messages_received_; }
  bool interactive() const { return interactive_; }

 private:
  pw::Allocator& allocator_;
  Owned<platform::MessageSender> sender_;
  size_t messages_received_ = 0;
  bool interactive_ = false;
};

class OstelDoubleRenderSessionFactory final : public RenderSessionFactory {
 public:
  explicit OstelDoubleRenderSessionFactory(pw::Allocator& allocator) : allocator_(allocator) {}
  const RendererInfo& getRendererInfo() const override { return info_; }
  // Needs a message sender, as the engine's session does; the session takes
  // the requested bounds as its bounding box.
  std::shared_ptr<RenderSession> createRenderSession(RenderSessionParams params,
                                                     RenderSessionManager& manager) override;

 private:
  pw::Allocator& allocator_;
  OstelDoubleRendererInfo info_;
};

}  // namespace display_offload::render_session_manager::ostel
