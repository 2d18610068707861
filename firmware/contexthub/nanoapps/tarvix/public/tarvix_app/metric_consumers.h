#pragma once

// The wellness nanoapp's health metrics: active zone minutes (401), calories
// (303) and swim laps (308), each a cumulative consumer fed from the
// library's update events with the increment since the last update, and the
// user configuration (profile, resting heart rate, zone thresholds) that
// shapes the library's body data. Event thread only.

#include <array>
#include <cstdint>

#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "pw_bytes/span.h"
#include "tarvix_app/algolib.h"
#include "tarvix_app/host_request.h"

namespace chre::tarvix {

inline constexpr int32_t kSampleAccuracy = 5;

// Active zone minutes of one update (or one total).
struct AzmData {
  uint64_t total = 0;
  uint64_t fat_burn = 0;
  uint64_t cardio = 0;
  uint64_t peak = 0;
};
AzmData operator+(const AzmData& a, const AzmData& b);
// `hsvq_hal.oem.ActiveZoneMinutesData` bytes of `data` (in a buffer the
// caller keeps until the next call).
pw::ConstByteSpan EncodeAzmData(const AzmData& data);
AzmData DecodeAzmData(pw::ConstByteSpan bytes);

// Body data the calories configuration gives: defaults for what neither
// the configuration nor the current body data has, and the basal metabolic
// rate per minute × 10,000 (Mifflin-St Jeor).
algo_body_data_t BodyDataFromConfig(const CaloriesUserConfig& config, algo_body_data_t body);

class WellnessConsumers {
 public:
  using AzmConsumer =
      hmo::CumulativeHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES,
                                           hmo::ActiveZoneMinutesMetricsBatchingParameters,
                                           AzmData>;
  using CaloriesConsumer =
      hmo::CumulativeHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_CALORIES,
                                           hmo::CaloriesMetricsBatchingParameters>;
  using SwimLapsConsumer =
      hmo::CumulativeHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_SWIM_LAPS,
                                           hmo::SwimLapsMetricsBatchingParameters>;

  explicit WellnessConsumers(Algolib& library);

  // Reports the capabilities of the three consumers and registers them.
  bool Init(hmo::HealthMetricsProvider& provider);

  // Library events 65, 33 and 29.
  void ZoneMinsUpdated();
  void CaloriesUpdated();
  void SwimLapUpdated();

  // The health service's configuration.
  void ConfigThresholds(pw::ConstByteSpan bytes);
  void ConfigUserProfile(const CaloriesUserConfig& profile);
  void ConfigRestingHeartrate(uint8_t bpm);

  const AzmConsumer& azm() const { return azm_; }
  const CaloriesConsumer& calories() const { return calories_; }
  const SwimLapsConsumer& swim_laps() const { return swim_laps_; }
  const CaloriesUserConfig& user_config() const { return user_; }
  // Laps counted since start.
  int32_t swim_laps_total() const { return swim_laps_total_; }

 private:
  void ConfigUserParameters();

  Algolib& library_;
  AzmConsumer azm_;
  CaloriesConsumer calories_;
  SwimLapsConsumer swim_laps_;
  std::array<uint32_t, 3> cumulative_azm_since_boot_{};
  uint32_t cumulative_decimets_since_boot_ = 0;
  CaloriesUserConfig user_;
  int32_t swim_laps_total_ = 0;
};

}  // namespace chre::tarvix
