#pragma once

// The render service (ServiceId 25, "RenderService", on "render_queue" with
// the thread "render_task"): serves the render link of display offload. It
// answers the AP's requests for render sessions, forwards session messages,
// attributes, locale and time to the render session manager, and when the
// display service asks for a frame lets the selected sessions draw, lowest
// z-order first, into the framebuffer.
//
// It also raises the CPU's performance while a frame is being made
// interactive or the first frame is pending, holds the core wake lock
// "render_service" while a frame is rendered, and reports how long the
// face was brightened by a tilt ("false interactive") every 900 s.
//
// Threads: the render link's callbacks (data-link worker) and the two timers
// (their interrupt) only post to this service or read atomics; everything
// else runs on the render thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "hardware/cpu/core_wake_lock.h"
#include "lumet/canvas.h"
#include "pw_allocator/allocator.h"
#include "pw_function/function.h"
#include "pw_sync/virtual_basic_lockable.h"
#include "vek/chrono/android_elapsed_realtime.h"
#include "vek/chrono/steady_timer.h"
#include "vek/mf_services/render/v3/display_offload_over_data_link.h"
#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"
#include "vek/mf_services/render/v3/render_service_messages.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::display {
class Framebuffer;
}  // namespace vek::mf_services::display

namespace vek::mf_services::render::v3 {

// The display service's framebuffer (vek/mf_services/display/framebuffer.h),
// handed over with each render request; opaque here.
using Framebuffer = display::Framebuffer;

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

// The low-power app framework as the render service sees it: every app
// belongs to one render session. The framework comes with the UI data
// service; until then the image gives none and no app is ever active.
class LowPowerApps {
 public:
  virtual ~LowPowerApps() = default;
  // Apps created from now on belong to the session `id`.
  virtual void SetRenderSessionId(int32_t id) = 0;
  // The app of the session `id`, if there is one, is active or not.
  virtual void SetAppActive(int32_t id, bool active) = 0;
  // Some active app asks for the rotation vector.
  virtual bool AnyActiveAppWantsRotationVector() const = 0;
};

// The UI data service's newest health data for the sessions. It comes with
// that service; until then the image gives none.
class HealthDataSource {
 public:
  virtual ~HealthDataSource() = default;
  // Null while there is none.
  virtual const rsm::HealthDataPayload* NewestHealthData() = 0;
};

// The render statistics (requests, starts and completions of frames and the
// false-interactive periods). They come with the UI data controller; until
// then the image gives none.
class RenderStatistics {
 public:
  virtual ~RenderStatistics() = default;
  virtual void RecordRequest(chrono::SteadyClock::time_point now) = 0;
  virtual void RecordStart(chrono::SteadyClock::time_point now) = 0;
  virtual void RecordCompletion(chrono::SteadyClock::time_point now) = 0;
  virtual void RecordFalseInteractiveStart(chrono::SteadyClock::time_point now) = 0;
  virtual void RecordFalseInteractiveEnd(chrono::SteadyClock::time_point now) = 0;
  virtual void Dump() = 0;
  virtual void Reset() = 0;
};

// The render-session diagnostics (over the manager, with the testing and
// Ostel sessions' handlers). May be null: a diagnostics request then gets
// no answer.
class RenderDiagnostics {
 public:
  virtual ~RenderDiagnostics() = default;
  // The answer's bytes for one request (whose bytes pass to the handler); an
  // error when there is none.
  virtual pw::Result<OwnedBuffer> HandleDiagnosticMessage(rsm::RenderSessionManager& manager,
                                                          OwnedBuffer request) = 0;
};

// How long the face was brightened by a tilt while the MCU drew it, and how
// often, since the last report. Render thread only.
class RenderServiceTelemetryV3 {
 public:
  // Receives (duration in milliseconds, count); the firmware's telemetry
  // atom by default.
  using Reporter = void (*)(int64_t duration_ms, int32_t count);

  explicit RenderServiceTelemetryV3(Reporter reporter = nullptr);

  void EnterFalseInteractive(chrono::SteadyClock::time_point now);
  void ExitFalseInteractive(chrono::SteadyClock::time_point now);
  // Closes a running period at `now` (and starts it again), reports the
  // totals and zeroes them.
  void SendTelemetry(chrono::SteadyClock::time_point now);

  int32_t count() const { return count_; }
  // Steady-clock ticks.
  int64_t duration() const { return duration_; }

 private:
  Reporter reporter_;
  std::optional<chrono::SteadyClock::time_point> start_;
  int32_t count_ = 0;
  int64_t duration_ = 0;
};

// The service's message types (ServiceId 25's block) and the others' it
// dispatches on; what it sends the UI data and display services is theirs.
using messages::render::RenderMessageType;
using messages::ui_data::UiDataMessageType;

class RenderServiceV3 final : public msgframework::Service, public MessageHandler {
 public:
  static constexpr ServiceId kServiceId = kRenderService;
  static constexpr ServiceId kDisplayServiceId = kDisplayService;
  static constexpr ServiceId kUiDataServiceId = kUiDataService;
  // Factories the service registers (testing, brightness and the UI
  // engine's); the manager has room for one more.
  static constexpr size_t kMaxSupportedRenderSessions = 4;

  // Reasons to boost the CPU.
  static constexpr uint32_t kBoostInteractive = 0x01;
  static constexpr uint32_t kBoostDisplayWithAp = 0x02;
  static constexpr uint32_t kBoostFirstFrame = 0x04;
  // Steady-clock ticks (1/32768 s): the boost check, the interactive boost's
  // grace period after the return to ambient, the telemetry period.
  static constexpr chrono::SteadyClock::duration kBoostCheckPeriod{6554};
  static constexpr chrono::SteadyClock::duration kBoostGracePeriod{65536};
  static constexpr chrono::SteadyClock::duration kTelemetryPeriod = std::chrono::seconds(900);
  // The rotation vector's sampling period for the low-power apps (50 Hz).
  static constexpr uint32_t kRotationVectorPeriodNs = 20000000;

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
    // Locked raises the CPU's performance; may be null (no boost).
    pw::sync::VirtualBasicLockable* cpu_boost = nullptr;
    // The pieces that come with the UI data service; each may be null.
    LowPowerApps* apps = nullptr;
    HealthDataSource* health_data = nullptr;
    RenderStatistics* statistics = nullptr;
    RenderDiagnostics* diagnostics = nullptr;
    // Where the false-interactive telemetry goes; null: the telemetry atom.
    RenderServiceTelemetryV3::Reporter telemetry_reporter = nullptr;
  };

  explicit RenderServiceV3(Config config);

  void Setup() override;
  void Teardown() override;
  void Dispatch(const msgframework::Message* message) override;

  // MessageHandler: posts kDataLinkMessage; processes on the render thread.
  void OnMessageReceived(pw::ConstByteSpan message) override;
  pw::Status ProcessReceivedMessage(pw::ByteSpan message) override;

  // One render-link datagram from the AP.
  void HandleHalV3McuMessageFromAp(pw::ConstByteSpan message);

  rsm::RenderSessionManager& manager() { return manager_; }
  const RenderServiceMessageReceiver& receiver() const { return receiver_; }
  bool updates_active() const { return updates_active_; }
  rsm::AmbientTransitionEvent ambient_state() const { return ambient_state_; }
  uint32_t boost_reasons() const { return boost_reasons_; }
  bool rotation_vector_subscribed() const { return rotation_vector_subscribed_; }
  const hardware::cpu::CoreWakeLock& wake_lock() const { return wake_lock_; }
  const RenderServiceTelemetryV3& telemetry() const { return telemetry_; }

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
  void HandleDiagnostic(const HalV3McuMessageDecoder& decoder);
  void BeginLowPowerUpdates();
  void EndLowPowerUpdates();
  void DoRender(Framebuffer* framebuffer);
  // A frame for the AP's read-back: the selected sessions draw what they
  // need and the display service reads the framebuffer either way.
  void RenderForAp(Framebuffer* framebuffer);
  bool PerformRender(Framebuffer* framebuffer, const rsm::RenderTime& time);
  rsm::RenderTime GetRenderTime(uint64_t elapsed_ns) const;
  uint64_t NowNs() const;
  void ProcessSelectedUpdates();
  void PostToDisplay(MessageType type, uint32_t value = 0);
  void OnAmbientTransitionEvent(uint32_t event);
  void OnAudioState(uint32_t value);
  void UpdateCpuBoost(uint32_t reason, bool on);
  void ClearCpuBoost();
  void InteractiveCpuBoostStart();
  void ScheduleInteractiveCpuBoostEnd();
  // On the boost timer (its interrupt).
  void InteractiveCpuBoostEnd();
  void UpdateImuSubscription();
  void UpdateAllAppActiveStates();
  void UpdateAppActiveState(const rsm::RenderSession& session);
  void UpdateSensorMetrics();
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
  pw::sync::VirtualBasicLockable* cpu_boost_;
  LowPowerApps* apps_;
  HealthDataSource* health_data_;
  RenderStatistics* statistics_;
  RenderDiagnostics* diagnostics_;
  hardware::cpu::CoreWakeLock wake_lock_{"render_service"};
  uint32_t boost_reasons_ = 0;
  bool first_frame_boost_ = false;
  bool rotation_vector_subscribed_ = false;
  // Read by the boost timer's callback.
  std::atomic<bool> frame_rendered_{false};
  std::atomic<int64_t> boost_deadline_{0};
  RenderServiceTelemetryV3 telemetry_;
  chrono::SteadyTimer boost_timer_;
  chrono::SteadyTimer telemetry_timer_;
};

}  // namespace vek::mf_services::render::v3
