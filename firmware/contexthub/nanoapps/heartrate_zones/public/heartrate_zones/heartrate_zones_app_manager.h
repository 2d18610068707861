#pragma once

// The heart-rate zones nanoapp: while the health service tracks the zones
// metric (404) it reads the heart-rate stream (sensor type 193) and, on a
// half-second timer, credits the time since the last tick to the zones of
// the latest valid heart rate; each tick's new whole seconds per zone go to
// the health service as a cumulative sample. Time without a valid heart rate
// (an invalid sample stops the timer until the next valid one) is never
// credited. Runs on the nanoapp's event loop only.

#include <array>
#include <cstdint>
#include <optional>

#include "chre.h"
#include "heartrate_zones/heartrate_zones_consumer.h"
#include "heartrate_zones/zone_counter.h"
#include "hmo/health_metrics_provider.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::heartrate_zones {

inline constexpr uint64_t kHeartrateZonesAppId = vek::nanoapp_ids::kHeartrateZones;
inline constexpr uint32_t kHeartrateZonesAppVersion = 0x01010001;

struct HeartrateData {
  uint64_t timestamp_ns = 0;
  uint32_t bpm = 0;
  uint8_t accuracy = 0;
};

class HeartrateZonesAppManager : public hmo::HealthMetricsProvider {
 public:
  static constexpr uint64_t kZoneTimerIntervalNs = 500'000'000;
  static constexpr int kPredefinedZonesConfigId = 1;

  HeartrateZonesAppManager();

  bool InitializeApp();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) override;

  const ZoneCounter& zone_counter() const { return *zone_counter_; }
  // The per-zone totals (s) the health service has been sent.
  const std::array<uint32_t, kNumZones>& published_seconds() const { return published_seconds_; }
  bool timer_running() const { return zone_timer_id_ != CHRE_TIMER_INVALID; }
  const HeartrateZonesConsumer& consumer() const { return consumer_; }

 private:
  void HandleMessageFromHost(const chreMessageFromHostData& message);
  void HandleHeartRateInput(const chreSensorFloatData& data);
  void IncrementZoneCounters();
  void StopZoneTimer();
  void CacheDataProviderSample(const std::array<uint32_t, kNumZones>& totals);

  uint32_t heart_rate_handle_ = 0;
  std::optional<ZoneCounter> zone_counter_;
  std::optional<HeartrateData> heart_rate_;
  uint32_t zone_timer_id_ = CHRE_TIMER_INVALID;
  uint64_t last_increment_ns_ = 0;
  std::array<uint32_t, kNumZones> published_seconds_{};
  HeartrateZonesConsumer consumer_;
};

}  // namespace chre::heartrate_zones
