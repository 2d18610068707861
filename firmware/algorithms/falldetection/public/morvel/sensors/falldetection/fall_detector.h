#pragma once

// The machine-learned fall detector as the fall detection nanoapp drives
// it: samples in, model requests and detector events out through the
// listener. On the nanoapp's thread.

#include <cstdint>

namespace morvel::sensors {

class FallDetectorListener {
 public:
  virtual ~FallDetectorListener() = default;
  virtual void OnFallDetectedEvent(int64_t timestamp_ns, float score) = 0;
  virtual void OnEarlyFallDetectedEvent(int64_t timestamp_ns, float score) = 0;
  virtual void OnSignificantMovementEvent(int64_t timestamp_ns, float score) = 0;
  virtual void OnOffWristEvent(int64_t timestamp_ns) = 0;
  // Asks for one model run; false when the request was refused.
  virtual bool OnSubmitInferenceRequest(int64_t timestamp_ns, int64_t request_tag,
                                        const float* input) = 0;
};

class FallDetector {
 public:
  static constexpr uint32_t kInferenceInputSize = 1800;  // 450 floats
  static constexpr uint32_t kInferenceOutputSize = 8;

  virtual ~FallDetector() = default;
  virtual uint16_t GetVersion() const = 0;
  virtual void RegisterListener(FallDetectorListener* listener) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void AddAccelerometerSample(int64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void AddBarometerSample(int64_t timestamp_ns, float hpa, float accuracy) = 0;
  virtual void AddLLOBSample(int64_t timestamp_ns, bool on_body) = 0;
  // A null output reports a failed model run.
  virtual void OnInferenceResult(int64_t request_tag, const uint8_t* output, uint32_t size) = 0;
  virtual void SetFallScoreThreshold(float value) = 0;
  virtual void SetStillnessThresholdMps2(float value) = 0;
  virtual void SetStabilizationTimeMilliseconds(uint32_t value) = 0;
  virtual void SetStillnessTimeMilliseconds(uint32_t value) = 0;
  virtual void SetDecisionThreshold(float value) = 0;
  virtual void SetStrictStillnessTimeMilliseconds(uint32_t value) = 0;
  virtual void SetStrictStillnessThresholdMps2(float value) = 0;
  virtual void LogThresholdsViaTelemetry() = 0;
  // The heuristic stage.
  virtual void SetBarometerSampleRateHz(float rate_hz) = 0;
  virtual void EnableEarlyMotionCheck(bool enabled) = 0;
  virtual void SetUIFeedback(uint32_t type) = 0;
};

}  // namespace morvel::sensors
