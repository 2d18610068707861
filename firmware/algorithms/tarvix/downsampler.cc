#include "tarvix/algorithms/sample_utils.h"

// The downsampler has its own object: users of it alone (the micro-motion
// detector in the wellness library) link none of the inference requests.

namespace tarvix::algorithms {
namespace {

constexpr float kNsPerSecond = 1e9f;

}  // namespace

// --- Downsampler -------------------------------------------------------------

bool Downsampler::ShouldUseSample(uint64_t timestamp_ns) {
  ++samples_seen_;
  if (target_rate_hz_ == 0.0f) return false;
  UpdateKeepThreshold(timestamp_ns);
  if (accumulator_ >= keep_threshold_) {
    ++samples_taken_;
    accumulator_ = accumulator_ - keep_threshold_ + 1.0f;
    return true;
  }
  accumulator_ += 1.0f;
  return false;
}

void Downsampler::UpdateKeepThreshold(uint64_t timestamp_ns) {
  if (last_timestamp_ns_ == 0) {
    last_timestamp_ns_ = timestamp_ns;
    return;
  }
  if (timestamp_ns <= last_timestamp_ns_) return;
  const float dt = static_cast<float>(timestamp_ns - last_timestamp_ns_);
  seconds_processed_ += dt / kNsPerSecond;
  keep_threshold_ = (kNsPerSecond / dt) / target_rate_hz_;
  last_timestamp_ns_ = timestamp_ns;
}

float Downsampler::GetEffectiveFreq() const {
  return seconds_processed_ > 0.0f ? static_cast<float>(samples_taken_) / seconds_processed_ : 0.0f;
}

void Downsampler::ResetMetrics() {
  seconds_processed_ = 0.0f;
  samples_seen_ = 0;
  samples_taken_ = 0;
}

}  // namespace tarvix::algorithms
