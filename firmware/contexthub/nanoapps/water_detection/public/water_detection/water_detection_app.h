#pragma once

// The water detection nanoapp: while the settings service enables the
// feature, a pressure-based submersion model runs on the barometer at 8 Hz;
// its state is gated off during dry workouts and the public state goes to
// the settings service's endpoint whenever it changes. Event thread only.

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"

namespace chre::water_detection {

inline constexpr uint64_t kWaterDetectionAppId = 0x4E6F72766C001045;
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

class WaterDetectionAppManager {
 public:
  static constexpr uint64_t kPeriodNs = 125'000'000;
  static constexpr uint64_t kEarlyToleranceNs = 15'000'000;

  explicit WaterDetectionAppManager(SubmersionModel& model) : model_(model) {}
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  bool enabled() const { return enabled_; }
  bool submersed() const { return submersed_; }
  bool public_state() const { return submersed_ && !gated_by_dry_exercise_; }
  uint16_t pdms_endpoint() const { return pdms_endpoint_; }
  uint32_t model_steps() const { return model_steps_; }

 private:
  void Enable(bool on);
  void HandleBarometer(const void* data);
  void HandleHostMessage(const void* data);
  bool HandleHsvqHalEvent(const void* bytes, uint32_t size);
  void HandlePdmsEvent(uint16_t endpoint, const void* bytes, uint32_t size);
  void SetSubmersionState(bool submersed, bool force);
  void Publish();
  void Reset(bool hard);

  SubmersionModel& model_;
  uint16_t pdms_endpoint_ = kUnspecifiedEndpoint;
  uint32_t barometer_ = 0;
  bool enabled_ = false;
  bool submersed_ = false;
  bool gated_by_dry_exercise_ = false;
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
