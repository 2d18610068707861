#pragma once

// The cardio-load nanoapp: heart rate (193), the off-body state (196) and
// the wellness nanoapp's activity samples (event 0x8007) feed the cardio-load
// algorithm from start to unload; one second after each full minute of host
// time the algorithm's load of that minute goes to the health service as the
// cumulative metric 403. The health service's profile and resting heart rate
// shape the algorithm's user configuration; tracking a workout switches its
// activity filtering off. Runs on the nanoapp's event loop only.

#include <cstdint>

#include "cardio_load/cardio_load_sample.h"
#include "cardio_load/utility_request.h"
#include "chre.h"
#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "tarvix/algorithms/cardio_load/cardio_load_algorithm.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::cardio_load {

inline constexpr uint64_t kCardioLoadAppId = vek::nanoapp_ids::kCardioLoad;
inline constexpr uint16_t kEventSprennSample = 0x8007;

// The nanoapp's algorithm configuration: the classic training-impulse
// exponents, full weight from half the reserve, half weight from a fifth.
inline constexpr tarvix::algorithms::cardio_load::CardioLoadAlgorithmConfig
    kCardioLoadAlgorithmConfig{
        /*exponent_coefficient_sex2=*/1.67f,
        /*exponent_coefficient_other=*/1.92f,
        /*high_reserve_weight=*/1.0f,
        /*middle_reserve_weight=*/0.5f,
        /*high_reserve_threshold=*/0.5f,
        /*low_reserve_threshold=*/0.2f,
        /*min_activity_level=*/20,
        /*activity_reserve_threshold=*/0.4f,
        /*low_activity_sample_limit=*/5,
    };

using CardioLoadConsumer =
    hmo::CumulativeHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD,
                                         hmo::CardioLoadBatchingParameters, CardioLoadSample>;

class CardioLoadAppManager : public hmo::HealthMetricsProvider {
 public:
  using Algorithm = tarvix::algorithms::cardio_load::CardioLoadAlgorithm;

  // `debug_commands`: whether the utility's input overrides are honoured.
  CardioLoadAppManager(Algorithm& algorithm, bool debug_commands);

  bool Initialize();
  // Before unload: sensors off, no update pending.
  void Stop();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnProfile(hmo::Profile profile) override;
  void OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) override;

  const CardioLoadConsumer& consumer() const { return consumer_; }
  const UtilityState& utility() const { return utility_; }
  const tarvix::algorithms::cardio_load::CardioLoadUserConfiguration& user_configuration() const {
    return user_;
  }
  uint32_t timer_id() const { return timer_id_; }

 private:
  static constexpr int kRestingHeartRateConfigId = 3;

  void ConfigureNextCardioLoadUpdate();
  void HandleTimerEvent(const void* cookie);
  void HandleHeartRate(const chreSensorFloatData& data);
  void HandleOnBody(const chreSensorFloatData& data);
  void HandleActivity(const tarvix::extensions::SprennSample& sample);
  void HandleHostMessage(const chreMessageFromHostData& message);

  Algorithm& algorithm_;
  const bool debug_commands_;
  uint32_t heart_rate_handle_ = 0;
  bool heart_rate_configured_ = false;
  uint32_t on_body_handle_ = 0;
  bool on_body_configured_ = false;
  uint32_t timer_id_ = CHRE_TIMER_INVALID;
  UtilityState utility_;
  tarvix::algorithms::cardio_load::CardioLoadUserConfiguration user_{
      0, Algorithm::kDefaultMaxHeartRate, Algorithm::kDefaultRestingHeartRate};
  CardioLoadConsumer consumer_;
};

}  // namespace chre::cardio_load
