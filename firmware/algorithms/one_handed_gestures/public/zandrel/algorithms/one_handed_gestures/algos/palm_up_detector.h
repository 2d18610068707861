#pragma once

// Whether the palm faces up, from the last three gravity vectors (m/s² in
// the watch's frame): each must point out of the display's back (z < 0),
// lie within the pitch and roll thresholds and, when one is set, have x
// above the x threshold.

#include <cstdint>
#include <optional>

#include "pw_containers/inline_queue.h"

namespace zandrel::algorithms::one_handed_gestures::algos::palm_up_detector {

class PalmUpDetectorBase {
 public:
  virtual void Reset() = 0;
  virtual ~PalmUpDetectorBase() = default;
  virtual bool NeedGravitySamples() { return true; }
  virtual void UpdateGravitySample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual bool IsPalmUp() = 0;
};

class PitchRollPalmUpDetector : public PalmUpDetectorBase {
 public:
  static constexpr size_t kWindow = 3;

  // Thresholds in degrees, each within [0, 90] (fatal otherwise).
  PitchRollPalmUpDetector(float pitch_threshold_degrees, float roll_threshold_degrees,
                          std::optional<float> x_threshold = std::nullopt);

  void Reset() override { window_.clear(); }
  void UpdateGravitySample(uint64_t timestamp_ns, float x, float y, float z) override;
  bool IsPalmUp() override;

 private:
  struct Gravity {
    float x, y, z;
  };
  bool PalmUp(const Gravity& g) const;

  float pitch_threshold_rad_;
  float roll_threshold_rad_;
  std::optional<float> x_threshold_;
  pw::InlineQueue<Gravity, kWindow> window_;
};

}  // namespace zandrel::algorithms::one_handed_gestures::algos::palm_up_detector
