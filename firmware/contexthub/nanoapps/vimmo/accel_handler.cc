/*
 * Turns raw accelerometer samples into a thinned stream of points for feature extraction, a
 * stillness verdict, and a motion measure used after a detection. HandleAccelerometerData serves
 * the first two and HandlePostDetectionAccelerometerData the third; the paths keep separate
 * windows and clocks and share the listener. Time comes from the sample timestamps alone.
 */
#include "vimmo/accel_handler.h"

#include <cmath>

#include "pw_log/log.h"

namespace chre::vimmo {
namespace {

constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr uint64_t kFeaturePointNs = 38'000'000;
constexpr uint64_t kSmoothingNs = 100'000'000;

}  // namespace

void AccelHandler::HandleAccelerometerData(uint64_t t, float x, float y, float z) {
  // With samples 10 ms apart, points go out at 0, 40 and 80 ms, which is 25 per second.
  if (!point_sent_ || t > point_time_ + kFeaturePointNs) {
    if (listener_ != nullptr) {
      listener_->onFeatureExtractionAccelPointEvent({x / kGravity, y / kGravity, z / kGravity});
    } else {
      PW_LOG_WARN("accel point is ready for feature extraction but no listener registered");
    }
    point_sent_ = true;
    point_time_ = t;
  }
  if (!still_started_) {
    for (auto& w : still_windows_) w.Initialize();
    still_clock_ = t;
    still_started_ = true;
  }
  // The verdict comes before the new sample is added, so that sample counts towards the next
  // interval. Peak-to-peak values of 0.05, 0.04 and 0.05 g sum to 0.14 g, which is still.
  if (t >= still_clock_ + 2 * kSecondNs) {
    float sum = 0.0f;
    for (auto& w : still_windows_) {
      float ptp = 0.0f;
      if (w.Get(&ptp)) sum += ptp;
      w.Shift();
    }
    still_clock_ = t;
    still_ = sum / kGravity <= 0.15f;
  }
  still_windows_[0].AddToCurrentBucket(x);
  still_windows_[1].AddToCurrentBucket(y);
  still_windows_[2].AddToCurrentBucket(z);
}

bool AccelHandler::HandlePostDetectionAccelerometerData(uint64_t t, float x, float y, float z) {
  const float axis[3] = {x, y, z};
  float means[3] = {};
  for (int i = 0; i < 3; ++i) {
    smooth_[i].Push(t, axis[i]);
    // Timestamps are unsigned, so below 100 ms the subtraction would wrap to a huge value.
    smooth_[i].SkipUntil(t >= kSmoothingNs ? t - kSmoothingNs : 0);
    smooth_[i].GetMean(&means[i]);
  }
  // A zero clock means no run is in progress; this sample starts one.
  if (motion_clock_ == 0) {
    motion_clock_ = t;
    seconds_ = 0;
    for (int i = 0; i < 3; ++i) {
      motion_windows_[i].Initialize();
      smooth_[i].Clear();
    }
  }
  if (t >= motion_clock_ + kSecondNs) {
    ++seconds_;
    float sq = 0.0f;
    for (auto& w : motion_windows_) {
      float ptp = 0.0f;
      if (w.Get(&ptp)) sq += ptp * ptp;
    }
    const float motion = std::sqrt(sq) / kGravity;
    PW_LOG_INFO("post_detection_accel_gs_ptp (g) in last 2s: %f at timestamp %llu ns",
                static_cast<double>(motion), static_cast<unsigned long long>(t));
    motion_.PushBack(motion);
    // Movement cannot end a run before its third interval. Swings of 0.2 g on each axis give 0.35
    // g, above the limit.
    const bool moving = motion > 0.3f && seconds_ > 2;
    if (moving) PW_LOG_INFO("Post LOP Detection Motion Detected.");
    if (moving || motion_.full()) {
      if (listener_ != nullptr) {
        listener_->onPostDetectionAccelPtpEvent(motion_, moving);
      } else {
        PW_LOG_WARN("post_detection_accel_gs_ptp_buffer_ is ready but no listener registered");
      }
      motion_.Clear();
      // Zero makes the next sample start a new run.
      motion_clock_ = 0;
      seconds_ = 0;
      return true;
    }
    motion_clock_ = t;
    for (auto& w : motion_windows_) w.Shift();
  }
  for (int i = 0; i < 3; ++i) motion_windows_[i].AddToCurrentBucket(means[i]);
  return false;
}

void AccelHandler::Reset() {
  for (auto& w : still_windows_) w.Initialize();
  for (auto& w : motion_windows_) w.Initialize();
  still_started_ = false;
  still_clock_ = 0;
  still_ = false;
  point_sent_ = false;
  point_time_ = 0;
  motion_.Clear();
  motion_clock_ = 0;
  seconds_ = 0;
}

}  // namespace chre::vimmo
