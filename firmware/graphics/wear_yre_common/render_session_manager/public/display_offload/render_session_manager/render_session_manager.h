#pragma once

// The registry of render sessions on the MCU: creates sessions through the
// registered factories (the first that accepts a request's renderer type),
// keeps them in arrival order with a second list of the selected ones sorted
// by z-order, publishes the display-offload capabilities and forwards
// lifecycle events. It has no lock: every call runs on the render service's
// thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "display_offload/render_session_manager/offload_telemetry.h"
#include "display_offload/render_session_manager/render_session.h"
#include "pw_containers/vector.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "pw_status/status.h"

namespace display_offload::render_session_manager {

inline constexpr size_t kMaxRenderSessions = 10;
inline constexpr size_t kMaxRenderSessionFactories = 5;

class DisplayOffloadCapabilities {
 public:
  explicit DisplayOffloadCapabilities(bool enabled, uint32_t flags = 0)
      : enabled_(enabled), flags_(flags) {}
  // Indexed by renderer type; the first registration of a type wins.
  const std::optional<const RendererInfo*>& getRenderer(int type) const { return renderers_[type]; }
  void setRendererInfo(const RendererInfo* info);
  uint32_t getSupportedSystemFeatures() const { return flags_; }
  void setSupportedSystemFeatures(uint32_t flags) { flags_ = flags; }
  bool isDisplayOffloadEnabled() const { return enabled_; }

 private:
  bool enabled_;
  std::optional<const RendererInfo*> renderers_[kMaxRendererType + 1];
  uint32_t flags_;
};

namespace platform {
class IDisplayOffloadCapabilitiesChangedListener {
 public:
  virtual ~IDisplayOffloadCapabilitiesChangedListener() = default;
  virtual void onDisplayOffloadCapabilitiesChanged(const DisplayOffloadCapabilities& caps) = 0;
};
}  // namespace platform

class RenderSessionManager {
 public:
  struct RequestRenderSessionResult {
    std::shared_ptr<RenderSession> session;
    const char* error = "";
    bool retriable = false;
  };
  using SessionList = pw::Vector<std::shared_ptr<RenderSession>, kMaxRenderSessions>;

  // The collector, when given, is the caller's and outlives the manager
  // (the render service gives none).
  explicit RenderSessionManager(OffloadTelemetryCollector* telemetry = nullptr)
      : capabilities_(true), telemetry_(telemetry) {}
  ~RenderSessionManager();
  RenderSessionManager(const RenderSessionManager&) = delete;
  RenderSessionManager& operator=(const RenderSessionManager&) = delete;

  // Factories live as long as the manager (the board's static objects); a
  // sixth is refused with RESOURCE_EXHAUSTED.
  pw::Status addRenderSessionFactory(RenderSessionFactory& factory);
  pw::span<RenderSessionFactory* const> getRenderSessionFactories() const {
    return pw::span<RenderSessionFactory* const>(factories_.data(), factories_.size());
  }

  RequestRenderSessionResult requestRenderSession(RenderSessionParams params);
  std::shared_ptr<RenderSession> getRenderSession(int id) const;
  void setSelectedRenderSessions(pw::span<const int32_t> ids);
  void onRenderSessionAttributeChanged(int id);
  void onRenderSessionClose(int id);
  pw::Status reset();
  void publishCapabilities();
  void setSupportedSystemFeatures(uint32_t flags);
  // The listener is the caller's and outlives the manager.
  void setDisplayOffloadCapabilitiesChangedListener(
      platform::IDisplayOffloadCapabilitiesChangedListener* listener);
  const DisplayOffloadCapabilities& getCapabilities() const { return capabilities_; }
  void beginLowPowerDisplayUpdates() { low_power_updates_ = true; }
  void endLowPowerDisplayUpdates();
  bool inLowPowerDisplayUpdates() const { return low_power_updates_; }
  pw::Status onNewLocaleConfig(const LocaleConfig& locale);
  // FAILED_PRECONDITION outside low-power display updates.
  pw::Status onAmbientTransitionEvent(AmbientTransitionEvent event);
  pw::Status onAudioStateEvent(AudioStateEvent event);
  pw::Status onNewHealthData(const HealthDataPayload& data);

  const SessionList& sessions() const { return sessions_; }
  OffloadTelemetryCollector* getTelemetryCollector() const { return telemetry_; }
  const SessionList& selectedSessions() const { return selected_; }

  void setAllSessionsClosedCallback(pw::Function<void()> callback) {
    all_sessions_closed_ = std::move(callback);
  }
  void setSessionsChangedCallback(pw::Function<void()> callback) {
    sessions_changed_ = std::move(callback);
  }

 private:
  pw::Vector<RenderSessionFactory*, kMaxRenderSessionFactories> factories_;
  platform::IDisplayOffloadCapabilitiesChangedListener* listener_ = nullptr;
  DisplayOffloadCapabilities capabilities_;
  SessionList sessions_;
  SessionList selected_;
  bool low_power_updates_ = false;
  std::optional<LocaleConfig> locale_;
  OffloadTelemetryCollector* telemetry_;
  pw::Function<void()> all_sessions_closed_;
  pw::Function<void()> sessions_changed_;
};

}  // namespace display_offload::render_session_manager
