#pragma once

// The bedtime-mode nanoapp: once the host enables it, it subscribes to the
// sleep nanoapp's classifications, runs the bedtime-mode algorithm on them
// and on the off-body sensor, and sends each recommendation to the host
// (cached until a host endpoint is known). Hourly usage telemetry. Event
// thread only.

#include <cstdint>
#include <optional>

#include "auto_bedtime_mode/auto_bedtime_mode_algorithm.h"
#include "chre/target_platform/static_nanoapp.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::auto_bedtime_mode {

using tarvix::research::sensing::sleep::AutoBedtimeModeAlgorithm;

inline constexpr uint64_t kAutoBedtimeModeAppId = vek::nanoapp_ids::kAutoBedtimeMode;
inline constexpr uint64_t kSleepAppId = vek::nanoapp_ids::kSleep;

struct AbtmTelemetry {
  int32_t enable_recommendations = 0;
  int32_t disable_recommendations = 0;
  int32_t enable_requests = 0;
  int32_t disable_requests = 0;
};

class AutoBedtimeModeAppManager {
 public:
  static constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
  static constexpr uint16_t kUtilityEndpoint = 0x9027;

  explicit AutoBedtimeModeAppManager(AutoBedtimeModeAlgorithm& algorithm) : algorithm_(algorithm) {}
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  const AbtmTelemetry& telemetry() const { return telemetry_; }
  bool subscribed() const { return subscribed_; }
  uint8_t override_state() const { return override_; }

 private:
  void OnBedtimeModeChangedCallback(uint64_t timestamp_ns, uint8_t prediction);
  void SendRecommendationToHost(bool enable, uint64_t timestamp_ns);
  void HandleHostMessage(const void* data);
  void HandleUtility(const void* bytes, uint32_t size);
  void SetOverride(uint32_t state);
  void HandleSleepPrediction(const void* data);
  void HandleLlobData(const void* data);
  void Subscribe(bool subscribe);

  AutoBedtimeModeAlgorithm& algorithm_;
  uint16_t host_endpoint_ = kUnspecifiedEndpoint;
  uint32_t telemetry_timer_ = 0xFFFFFFFF;
  AbtmTelemetry telemetry_;
  uint8_t override_ = 1;  // 1 none, 2 forced on, 3 forced off
  struct Cached {
    bool enable;
    uint64_t timestamp_ns;
  };
  std::optional<Cached> cached_;
  bool subscribed_ = false;
};

}  // namespace chre::auto_bedtime_mode

namespace chre {

class AutoBedtimeModeApp : public vek::chre::StaticNanoapp {
 public:
  AutoBedtimeModeApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static auto_bedtime_mode::AutoBedtimeModeAppManager* manager();
};

}  // namespace chre
