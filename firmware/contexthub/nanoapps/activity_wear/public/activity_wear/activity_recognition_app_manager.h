#pragma once

// The activity recognition nanoapp: accelerometer batches feed the activity
// algorithm; each prediction (or, after 30 s off the wrist, a synthetic one
// every 1.28 s with the accelerometer stopped) is published through the
// activity event extension and sent as the 12-byte event 0x8004 to every
// low-latency client. A development override forces the activity; the
// vehicle-and-sleep filter, fed with the wellness nanoapp's sleep state,
// may rewrite predictions. Runs on the nanoapp's event thread only.

#include <cstdint>
#include <optional>

#include "activity_wear/client_manager.h"
#include "workout_algos/interfaces/activity_recognition_algorithm.h"

namespace chre::activity_wear {

using tarvix::research::sensor_algorithms::ActivityRecognitionAlgorithmInterface;
using tarvix::research::sensor_algorithms::ActivityRecognitionData;
using tarvix::research::sensor_algorithms::VehicleSleepFilter;

class ActivityRecognitionAppManager
    : public tarvix::research::sensor_algorithms::LowLatencyStreamListener {
 public:
  static constexpr uint64_t kOffWristStopNs = 30'000'000'000;
  static constexpr uint64_t kOverridePeriodNs = 1'280'000'000;
  static constexpr uint32_t kInferenceOutputSize = 72;
  static constexpr uint32_t kNoTimer = 0xFFFFFFFF;

  struct Dependencies {
    VehicleSleepFilter* filter;                        // may be null
    ActivityRecognitionAlgorithmInterface* algorithm;  // must not be null
  };

  explicit ActivityRecognitionAppManager(const Dependencies& dependencies);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void OnActivityRecognitionEvent(const ActivityRecognitionData& data) override;

  const ClientManager& clients() const { return clients_; }
  bool off_wrist() const { return off_wrist_; }
  bool override_timer_running() const { return override_timer_id_ != kNoTimer; }
  std::optional<uint8_t> overridden_activity() const { return overridden_activity_; }
  bool algorithm_enabled() const { return algorithm_enabled_; }

 private:
  bool StartAccelerometer();
  void StopAccelerometer();
  void HandleAccelerometerData(const void* data);
  void HandleLLOBData(const void* data);
  void HandleInferenceResultData(const void* data);
  void HandleTarvixSleepEvent(const void* data);
  void HandleDebugMessage(const void* data);
  void HandleNanoappCliUtilOverriddenMessage(uint8_t activity);
  void OnHostAwake();
  void InitializeOverrideTimer();
  void CancelOverrideTimer();
  void HandleOverrideTimerEvent(const void* cookie);

  // Handles start at 0 in this runtime: validity is kept apart.
  uint32_t accel_handle_ = 0;
  bool accel_found_ = false;
  uint32_t onbody_handle_ = 0;
  ClientManager clients_;
  uint32_t override_timer_id_ = kNoTimer;
  uint64_t off_wrist_since_ns_ = 0;
  bool off_wrist_ = false;
  bool algorithm_enabled_ = true;
  std::optional<uint8_t> overridden_activity_;
  ActivityRecognitionAlgorithmInterface* algorithm_;
  VehicleSleepFilter* filter_;
  size_t total_predictions_ = 0;
  size_t overwritten_predictions_ = 0;
};

}  // namespace chre::activity_wear
