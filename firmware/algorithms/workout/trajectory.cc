/*
 * Smooths a stream of position fixes with one moving average per axis and stamps each result with
 * the time of the window's middle fix. OnGnss feeds both filters the same fixes, so the latitude
 * filter's fill count and centre time stand for both.
 */
#include "workout_algos/trajectory.h"

namespace morvel::sensors::trajectory {

int32_t SmaFilter::Update(int32_t value, uint64_t time) {
  if (count_ == window_) {
    sum_ -= At(0).value;
    head_ = (head_ + 1) % kMaxWindow;
    --count_;
  }
  entries_[(head_ + count_) % kMaxWindow] = {value, time};
  ++count_;
  sum_ += value;
  // The cast keeps the division signed: −2 and −3 sum to −5, and −5 / 2 gives −2.
  return static_cast<int32_t>(sum_ / static_cast<int64_t>(count_));
}

uint64_t SmaFilter::GetCenterTimestampNanos() const {
  if (count_ == 0) return 0;
  const size_t n = count_;
  // An even count takes the later middle: index 2 for four entries and again for five, hence the
  // skip in OnGnss.
  return At((n - 1) - (n - 1) / 2).time;
}

void SmaFilter::Reset() {
  head_ = 0;
  count_ = 0;
  sum_ = 0;
}

void TrajectoryProcessorImpl::Reset() {
  latitude_.Reset();
  longitude_.Reset();
  output_ = {};
  no_output_ = false;
}

void TrajectoryProcessorImpl::OnGnss(int64_t, uint64_t fix_time_ms, int32_t latitude_e7,
                                     int32_t longitude_e7, float, float, int32_t) {
  no_output_ = false;
  if (fix_time_ms == 0) {
    output_.time_ms = 0;
    no_output_ = true;
    return;
  }
  const size_t held = latitude_.GetWindowSize() + 1;
  const bool filling = latitude_.GetWindowSize() < static_cast<size_t>(kWindow);
  // While filling, an odd count of 3 or more would repeat the last centre.
  const bool skip = filling && held % 2 == 1 && held >= 3;
  const int32_t latitude = latitude_.Update(latitude_e7, fix_time_ms);
  const int32_t longitude = longitude_.Update(longitude_e7, fix_time_ms);
  if (skip) {
    no_output_ = true;
    output_.time_ms = 0;
    return;
  }
  output_ = {latitude_.GetCenterTimestampNanos(), latitude, longitude};
}

}  // namespace morvel::sensors::trajectory
