#pragma once

// The PPG-foundation nanoapp: decides when the watch records a window of
// raw PPG data. It switches the firmware's PPG-foundation collection on and
// off through the registry ("/algo/ppg_foundation" "enable_collection"),
// while the health service tracks canonical type 908 and the state machine
// finds the wearer on wrist, still and with an accurate heart rate. The
// health service picks the configuration (OEM configuration 8); the
// command-line utility (host endpoint 0x9027, request 20) can also switch
// the feature, run a manual collection and configure it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chre.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "ppg_found/state_machine.h"
#include "pw_bytes/span.h"
#include "pw_status/status.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::hardware {
class RandomGenerator;
}  // namespace vek::hardware

namespace chre::ppg_found {

inline constexpr uint64_t kPpgFoundationAppId = vek::nanoapp_ids::kPpgFoundation;
inline constexpr uint32_t kPpgFoundationAppVersion = 0x01000001;
inline constexpr int kPpgFoundationConfigId = 8;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;
inline constexpr char kRegistryPath[] = "/algo/ppg_foundation";

// The board's random generator, for the window draws (before the nanoapp
// starts).
void UseRandomGenerator(vek::hardware::RandomGenerator* generator);
vek::hardware::RandomGenerator* RandomGeneratorInUse();

class AppManager : public hmo::HealthMetricsProvider {
 public:
  using RandomSource = StateMachine::RandomSource;

  explicit AppManager(RandomSource random);

  pw::Status Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) override;

  // The command-line utility's request body.
  void HandleUtilityEvent(pw::ConstByteSpan body);
  // Mode 1 (standard) or 2 (tidal) from a PpgFoundationConfig; a present,
  // non-zero length (s) replaces the configuration's.
  void HandleConfiguration(pw::ConstByteSpan config, std::optional<uint32_t> length_s);

  void StartCollection();
  void StopCollection();
  void ShouldCollect() { state_machine_.Step(Signal::kShouldCollect); }

  const StateMachine& state_machine() const { return state_machine_; }
  const Algorithm& algorithm() const { return algorithm_; }
  bool debug_collection_running() const { return debug_timer_id_ != CHRE_TIMER_INVALID; }

 private:
  pw::Status SubscribeSensors();
  void StartDebugCollection();
  void StopDebugCollection();
  void HandleSensorEvent(uint16_t type, const void* data);
  void WriteRegistry(const char* name, const char* value, const char* failure);

  Algorithm algorithm_;
  hmo::HealthMetricsConsumer placeholder_consumer_;
  StateMachine state_machine_;
  uint32_t cadence_handle_ = 0;
  uint32_t heart_rate_handle_ = 0;
  uint32_t llob_handle_ = 0;
  uint32_t debug_timer_id_ = CHRE_TIMER_INVALID;
  uint32_t tick_timer_id_ = CHRE_TIMER_INVALID;
};

}  // namespace chre::ppg_found
