#pragma once

// The water detection nanoapp: while the settings service enables the
// feature, a pressure-based submersion model runs on the barometer at 8 Hz;
// its state is gated off while biking (from activity recognition) and during
// dry workouts, and the public state goes to the settings service's endpoint
// whenever it changes. The command-line utility can override the settings
// and the state; transitions are counted for telemetry. Event thread only.

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::water_detection {

inline constexpr uint64_t kWaterDetectionAppId = vek::nanoapp_ids::kWaterDetection;
inline constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
inline constexpr uint16_t kBroadcastEndpoint = 0xFFFF;

// The submersion model's detection step and resets (the wellness library's
// model until it lands).
class SubmersionModel {
 public:
  virtual ~SubmersionModel() = default;
  virtual bool ProcessBarometerSample(bool submersed, double pressure_hpa) = 0;
  virtual double GetPressureBaseline() const = 0;
  virtual void Reset(bool full) = 0;
};

// Activity classes as the gate sees them.
enum class GatingActivity : uint8_t {
  kNone = 0,
  kStill = 1,
  kVehicle = 2,
  kBiking = 3,
  kWalking = 4,
  kRunning = 5,
  kUnknown = 6,
};
// The gating activity of an activity-recognition class (1 to 11).
GatingActivity ToGatingActivity(uint32_t recognized);

// Gates on one activity once it has lasted long enough: time booked to the
// target (still time weighs a tenth) accumulates towards a change, other
// time counts back; at the threshold the gate flips. A gate with no target
// event for longer than the timeout opens at once.
class ActivityGating {
 public:
  ActivityGating(GatingActivity target, uint64_t threshold_ns, uint64_t timeout_ns)
      : target_(target), threshold_ns_(threshold_ns), timeout_ns_(timeout_ns) {}
  void EnableActivityGating(bool enable);
  void AddEvent(uint64_t t_ns, GatingActivity activity);
  bool Update(uint64_t t_ns);
  bool gated() const { return gated_; }
  bool enabled() const { return enabled_; }

 private:
  void ClearDynamicState();

  GatingActivity target_;
  double threshold_ns_;
  uint64_t timeout_ns_;
  GatingActivity current_ = GatingActivity::kNone;
  uint64_t last_update_ns_ = 0;
  double accumulated_ns_ = 0;
  uint64_t last_target_ns_ = 0;
  bool gated_ = false;
  bool enabled_ = false;
};

// Who sets settings or the state.
enum class WaterControlSignalSource : uint8_t { kAlgorithm = 0, kUtility = 1 };

// Counts the public state's transitions while the feature is enabled and
// reports them as a telemetry atom at each flush.
class TelemetryHandler {
 public:
  static constexpr uint32_t kFlushTicks = 3000;
  static constexpr uint32_t kHostAwakeFlushTicks = 2799;

  void OnFeatureEnabled(bool enabled, bool public_state);
  void OnPublicState(bool public_state);
  void MarkResetPending(bool public_state);
  // One barometer batch; flushes every kFlushTicks.
  void Tick();
  void OnHostAwake();
  void Flush();

  uint32_t to_submersed() const { return to_submersed_; }
  uint32_t to_not_submersed() const { return to_not_submersed_; }
  uint32_t after_reset() const { return after_reset_; }
  uint32_t ticks() const { return ticks_; }

 private:
  void ResetCounts();

  bool last_public_ = false;
  bool enabled_ = false;
  bool reset_pending_ = false;
  uint32_t to_submersed_ = 0;
  uint32_t to_not_submersed_ = 0;
  uint32_t after_reset_ = 0;
  uint32_t ticks_ = 0;
};

class WaterDetectionAppManager {
 public:
  static constexpr uint64_t kPeriodNs = 125'000'000;
  static constexpr uint64_t kEarlyToleranceNs = 15'000'000;

  explicit WaterDetectionAppManager(SubmersionModel& model) : model_(model) {}
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  bool enabled() const { return enabled_; }
  bool submersed() const { return submersed_; }
  bool public_state() const { return submersed_ && !gated_by_biking_ && !gated_by_dry_exercise_; }
  bool gated_by_biking() const { return gated_by_biking_; }
  bool algorithm_overridden() const { return algorithm_overridden_; }
  bool settings_overridden() const { return settings_override_; }
  const TelemetryHandler& telemetry() const { return telemetry_; }
  uint16_t pdms_endpoint() const { return pdms_endpoint_; }
  uint32_t model_steps() const { return model_steps_; }

 private:
  void Enable(bool on);
  void RegisterActivityRecognition(bool on);
  void HandleBarometer(const void* data);
  void HandleActivity(const void* data);
  void HandleHostMessage(const void* data);
  bool HandleHsvqHalEvent(const void* bytes, uint32_t size);
  void HandlePdmsEvent(uint16_t endpoint, const void* bytes, uint32_t size);
  void HandleUtility(const void* bytes, uint32_t size);
  void ProcessSettings(WaterControlSignalSource source, bool enabled, bool touch_access,
                       bool touch_lock);
  void DumpSettings() const;
  void SetSubmersionState(WaterControlSignalSource source, bool submersed, bool force);
  void Publish();
  void Reset(bool hard);

  SubmersionModel& model_;
  uint16_t pdms_endpoint_ = kUnspecifiedEndpoint;
  uint32_t barometer_ = 0;
  bool enabled_ = false;
  bool submersed_ = false;
  bool gated_by_dry_exercise_ = false;
  bool gated_by_biking_ = false;
  bool algorithm_overridden_ = false;
  bool settings_override_ = false;
  bool touch_access_ = false;
  bool touch_lock_ = false;
  ActivityGating biking_gate_{GatingActivity::kBiking, 17'000'000'000, 120'000'000'000};
  TelemetryHandler telemetry_;
  bool workout_ = false;
  bool water_workout_ = false;
  uint64_t next_ns_ = 0;
  uint32_t model_steps_ = 0;
};

}  // namespace chre::water_detection

namespace chre {

class WaterDetectionApp : public vek::chre::StaticNanoapp {
 public:
  explicit WaterDetectionApp(water_detection::SubmersionModel& model);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static water_detection::WaterDetectionAppManager* manager();

 private:
  water_detection::SubmersionModel& model_;
};

}  // namespace chre
