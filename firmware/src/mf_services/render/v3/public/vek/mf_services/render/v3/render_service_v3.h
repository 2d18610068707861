#pragma once

// The render service (ServiceId 25, "RenderService", on "render_queue" with
// the thread "render_task"): serves the render link of display offload. It
// answers the AP's requests for render sessions, forwards session messages,
// attributes, locale and time to the render session manager, and when the
// display service asks for a frame lets the selected sessions draw, lowest
// z-order first, into the framebuffer.
//
// Threads: the render link's callbacks (data-link worker) only post to this
// service; everything else runs on the render thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "lumet/canvas.h"
#include "pw_allocator/allocator.h"
#include "pw_function/function.h"
#include "vek/chrono/android_elapsed_realtime.h"
#include "vek/mf_services/msgframework/service.h"
#include "vek/mf_services/render/v3/display_offload_over_data_link.h"
#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"
#include "vek/mf_services/render/v3/render_service_messages.h"

namespace vek::mf_services::render::v3 {

// The display service's framebuffer; opaque here.
struct Framebuffer;

// Where sessions draw: the GPU wrapper's surface over a framebuffer.
class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  // Makes `framebuffer` the active one and returns its surface.
  virtual lumet::SkCanvas* Activate(Framebuffer* framebuffer) = 0;
  // Lets the GPU finish what was drawn so far.
  virtual void ExecuteSync() = 0;
  // Releases the framebuffer.
  virtual void Deactivate() = 0;
};

enum class RenderMessageType : MessageType {
  kBeginLowPowerUpdates = 0x1901,
  kDisplayTakenOver = 0x1902,
  kDisplayHandedBack = 0x1903,
  kEndLowPowerUpdates = 0x1904,
  kDataLinkMessage = 0x191c,
  kOpenDataLink = 0x191e,
  kDataLinkConnected = 0x191f,
  kSetFpsThrottle = 0x1918,  // value: frames per second, 0 for none
  kAudioState = 0x1920,      // value: 1 listening, 0 not
  kAodEnabled = 0x412,       // from the brightness service, value: bool
  kTiltToBright = 0x2304,    // from the UI data service: 0 brightened, 1 or 2 dims
  kRenderFrame = 0x90c,      // from the display service, payload Framebuffer*
};

// What the render service sends the UI data service (ServiceId 35).
enum class UiDataMessageType : MessageType {
  kMsSinceMidnight = 0x2301,
  kUnixTimeAtBootMs = 0x2302,
};

// What the render service sends the display service (ServiceId 9).
enum class DisplayMessageType : MessageType {
  kRegisterRenderer = 0x90a,
  kUnregisterRenderer = 0x90b,
  kFrameRendered = 0x90e,
  kNoFrame = 0x910,
  kEndDisplayControl = 0x917,
  kFpsThrottle = 0x91f,
};

class RenderServiceV3 final : public msgframework::Service, public MessageHandler {
 public:
  static constexpr ServiceId kServiceId = 25;
  static constexpr ServiceId kDisplayServiceId = 9;
  static constexpr ServiceId kUiDataServiceId = 35;
  // Factories the service registers (testing, brightness and the UI
  // engine's); the manager has room for one more.
  static constexpr size_t kMaxSupportedRenderSessions = 4;

  struct Config {
    // The receiver's copies, the senders and the failure handlers.
    pw::Allocator& allocator;
    pw::Allocator& testing_allocator;
    pw::Allocator& brightness_allocator;
    DisplayOffloadOverDataLink& render_link;
    // May be null (nothing is drawn, every tick answers "no frame").
    RenderTarget* render_target = nullptr;
    // The UI engine's session factory until it lands: may be null.
    rsm::RenderSessionFactory* ostel_factory = nullptr;
    uint32_t fps_throttle = 0;
    pw::Function<void()> on_all_sessions_closed;
    pw::Function<void()> on_begin_updates;
  };

  explicit RenderServiceV3(Config config);

  void Setup() override;
  void Teardown() override;
  void Dispatch(const msgframework::Message* message) override;

  // MessageHandler: posts 0x191c; processes on the render thread.
  void OnMessageReceived(pw::ConstByteSpan message) override;
  pw::Status ProcessReceivedMessage(pw::ByteSpan message) override;

  // One render-link datagram from the AP.
  void HandleHalV3McuMessageFromAp(pw::ConstByteSpan message);

  rsm::RenderSessionManager& manager() { return manager_; }
  const RenderServiceMessageReceiver& receiver() const { return receiver_; }
  bool updates_active() const { return updates_active_; }
  rsm::AmbientTransitionEvent ambient_state() const { return ambient_state_; }

 private:
  class RenderFailureSender final : public rsm::platform::FailureHandler {
   public:
    RenderFailureSender(DisplayOffloadOverDataLink& link, int32_t session_id)
        : link_(link), session_id_(session_id) {}
    void onFailure(int error_code, std::string_view reason) override;

   private:
    DisplayOffloadOverDataLink& link_;
    int32_t session_id_;
  };
  class CapabilitiesChangedListener final
      : public rsm::platform::IDisplayOffloadCapabilitiesChangedListener {
   public:
    explicit CapabilitiesChangedListener(DisplayOffloadOverDataLink& link) : link_(link) {}
    void onDisplayOffloadCapabilitiesChanged(const rsm::DisplayOffloadCapabilities& caps) override;

   private:
    DisplayOffloadOverDataLink& link_;
  };

  void HandleRequestRenderSession(const HalV3McuMessageDecoder& decoder);
  void HandleGetCapabilities();
  void HandleSessionAttribute(Halv3MessageType type, const HalV3McuMessageDecoder& decoder);
  void HandleCloseSession(const HalV3McuMessageDecoder& decoder);
  void HandleTimeReference(const HalV3McuMessageDecoder& decoder);
  void HandleSelectedSessions(const HalV3McuMessageDecoder& decoder);
  void HandleReset();
  void BeginLowPowerUpdates();
  void EndLowPowerUpdates();
  void DoRender(Framebuffer* framebuffer);
  bool PerformRender(Framebuffer* framebuffer, const rsm::RenderTime& time);
  rsm::RenderTime GetRenderTime(uint64_t elapsed_ns) const;
  uint64_t NowNs() const;
  void ProcessSelectedUpdates();
  void PostToDisplay(DisplayMessageType type, uint32_t value = 0);
  void OnAmbientTransitionEvent(uint32_t event);
  void OnAudioState(uint32_t value);
  void OnConnectionStatus(bool connected);
  void OnWriteComplete(pw::Status status);

  pw::Allocator& allocator_;
  DisplayOffloadOverDataLink& link_;
  RenderTarget* render_target_;
  rsm::RenderSessionFactory* ostel_factory_;
  uint32_t fps_throttle_;
  pw::Function<void()> on_all_sessions_closed_;
  pw::Function<void()> on_begin_updates_;
  rsm::testing::TestingRenderSessionFactory testing_factory_;
  rsm::brightness::BrightnessRenderSessionFactory brightness_factory_;
  rsm::RenderSessionManager manager_;
  RenderServiceMessageReceiver receiver_;
  CapabilitiesChangedListener capabilities_listener_;
  chrono::ClockSyncedCallback clock_synced_;
  bool listener_installed_ = false;
  bool updates_active_ = false;
  bool first_frame_ = false;
  bool aod_enabled_ = false;
  rsm::AmbientTransitionEvent ambient_state_ = rsm::AmbientTransitionEvent::kToAmbient;
  std::optional<int64_t> next_render_time_;
  std::optional<TimeReference> time_reference_;
};

}  // namespace vek::mf_services::render::v3
