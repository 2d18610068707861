#pragma once

// The loss-of-pulse detector's accelerometer input: the 10-s stillness
// flag, one point per frame step for the features, and after a confirmed
// loss the 1-s motion values. Event thread only.

#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "vimmo/windows.h"

namespace chre::vimmo {

struct Accel {
  float x, y, z;
};

class AccelHandlerEventListenerInterface {
 public:
  virtual ~AccelHandlerEventListenerInterface() = default;
  virtual void onPostDetectionAccelPtpEvent(const RingBuffer<float, 20>& motion, bool moving) = 0;
  virtual void onFeatureExtractionAccelPointEvent(const Accel& point) = 0;
};

class AccelHandler {
 public:
  static constexpr float kGravity = 9.81f;

  AccelHandler() { Reset(); }
  void set_listener(AccelHandlerEventListenerInterface* listener) { listener_ = listener; }

  // One sample in m/s².
  void HandleAccelerometerData(uint64_t t, float x, float y, float z);
  // True when the rest of the event is to be ignored (a report was made).
  bool HandlePostDetectionAccelerometerData(uint64_t t, float x, float y, float z);
  void Reset();

  bool still() const { return still_; }

 private:
  AccelHandlerEventListenerInterface* listener_ = nullptr;
  SlidingWindowPtp<float, 5> still_windows_[3];
  bool still_started_ = false;
  uint64_t still_clock_ = 0;
  bool still_ = false;
  bool point_sent_ = false;
  uint64_t point_time_ = 0;

  SparseSlidingWindow<uint64_t, float, 25> smooth_[3];
  SlidingWindowPtp<float, 2> motion_windows_[3];
  uint64_t motion_clock_ = 0;
  uint32_t seconds_ = 0;
  RingBuffer<float, 20> motion_;
};

}  // namespace chre::vimmo
