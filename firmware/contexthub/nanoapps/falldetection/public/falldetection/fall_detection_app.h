#pragma once

// The fall detection nanoapp: runs the fall detector on accelerometer,
// barometer and on-body samples, runs the detector's model through the
// inference extension, and reports falls, early falls, significant movement
// and off-wrist events to the host endpoint that last wrote to it. The host
// starts, stops and tunes it. Event thread only.

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "morvel/sensors/falldetection/fall_detector.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::falldetection {

inline constexpr uint64_t kFallDetectionAppId = vek::nanoapp_ids::kFallDetection;
inline constexpr uint16_t kUnknownEndpoint = 0xFFFE;

// The inference extension as the nanoapp uses it.
class FallInference {
 public:
  virtual ~FallInference() = default;
  // `cookie` comes back with the result event; false when refused.
  virtual bool Request(const float* input, const void* cookie) = 0;
};

// The fall model's requests (the detector's 1,800 input bytes) as the
// runtime's inference extension takes them.
class ExtensionFallInference : public FallInference {
 public:
  bool Request(const float* input, const void* cookie) override;
};

class FallDetectionAppManager : public morvel::sensors::FallDetectorListener {
 public:
  FallDetectionAppManager(morvel::sensors::FallDetector& detector, FallInference& inference)
      : detector_(detector), inference_(inference) {}

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  bool Start();
  bool Stop();
  void EnableEarlyMotion(bool enabled);
  void SetBarometerSampleRateHz(float rate_hz);
  uint32_t getNanoappVersion() const;

  void OnFallDetectedEvent(int64_t timestamp_ns, float score) override;
  void OnEarlyFallDetectedEvent(int64_t timestamp_ns, float score) override;
  void OnSignificantMovementEvent(int64_t timestamp_ns, float score) override;
  void OnOffWristEvent(int64_t timestamp_ns) override;
  bool OnSubmitInferenceRequest(int64_t timestamp_ns, int64_t request_tag,
                                const float* input) override;

  bool sensors_enabled() const { return sensors_enabled_; }
  bool early_motion_enabled() const { return early_motion_enabled_; }
  uint16_t host_endpoint() const { return host_endpoint_; }

 private:
  struct SensorRow {
    uint8_t type;
    const char* name;
    bool required;
    uint64_t interval_ns;
    uint64_t latency_ns;
  };
  bool ConfigureSensor(const SensorRow& row, uint8_t mode);
  bool EnableSensors();
  bool DisableSensors();
  void HandleMessageFromHost(const void* data);
  void HandleInferenceResult(const void* data);
  void SendEvent(uint8_t type, float value, bool has_value);

  morvel::sensors::FallDetector& detector_;
  FallInference& inference_;
  SensorRow rows_[3] = {{10, "Barometer", true, 100'000'000, 1'000'000'000},
                        {1, "Accelerometer", true, 20'000'000, 1'000'000'000},
                        {196, "On-body detector", false, 0xFFFFFFFFFFFFFFFFull, 0}};
  bool on_body_ = false;
  bool early_motion_enabled_ = true;
  bool sensors_enabled_ = false;
  uint16_t host_endpoint_ = kUnknownEndpoint;
};

}  // namespace chre::falldetection

namespace chre {

class FallDetectionApp : public vek::chre::StaticNanoapp {
 public:
  FallDetectionApp(morvel::sensors::FallDetector& detector,
                   falldetection::FallInference& inference);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static falldetection::FallDetectionAppManager* manager();

 private:
  morvel::sensors::FallDetector& detector_;
  falldetection::FallInference& inference_;
};

}  // namespace chre
