// Sums how long the light level stays in each lux bucket, kept apart by AodState, and hands the
// sums as int32 arrays to a sink. Changes of sampling, body or AodState go through
// UpdateLoggingState, which opens or closes the timing window; LogLuxSample adds time only while
// it is open, and PushAtom reports and clears the totals. Apart from this, LogManager picks the
// moment to log a long dark spell, and two free functions judge whether a reading differs enough
// from the last one.
#define PW_LOG_MODULE_NAME "ALS"

#include "vek/sensors/als/telemetry.h"

#include <algorithm>
#include <cmath>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace vek::sensors::als {

Telemetry::Telemetry(Clock now, AtomSink sink) : now_(std::move(now)), sink_(std::move(sink)) {
  if (!sink_) {
    sink_ = [](const std::array<int32_t, 16>& f) {
      morvel::sensors::TelemetryWrapper::LogAlsLuxLevelDistributionReported(f);
    };
  }
}

// lower_bound finds the first bound that is not below lux, so a bound belongs to the bucket it
// closes. With bounds 10 and 100, 10 lux gives 0, 10.5 gives 1 and 500 gives 2.
size_t Telemetry::Bucket(float lux) {
  return static_cast<size_t>(std::lower_bound(kBounds.begin(), kBounds.end(), lux) -
                             kBounds.begin());
}

void Telemetry::SetAodState(AodState s) {
  aod_state_ = s;
  UpdateLoggingState();
}

void Telemetry::SetAlsSamplingStarted(bool started) {
  sampling_started_ = started;
  UpdateLoggingState();
}

void Telemetry::OnBodyState(bool on_body) {
  on_body_ = on_body;
  UpdateLoggingState();
}

void Telemetry::SetClientStarter(ClientStarter start) {
  start_client_ = std::move(start);
  client_started_ = false;
}

void Telemetry::UpdateLoggingState() {
  // A failed start is tried again at the next change.
  if (!client_started_ && start_client_) client_started_ = start_client_();
  if (sampling_started_ && on_body_) {
    // The clock restarts only when the window opens. Time spent off body or not sampling is left
    // out, and a repeated setter call does not cut short an interval already running.
    if (!logging_) {
      last_ns_ = now_();
      logging_ = true;
    }
  } else {
    logging_ = false;
  }
}

void Telemetry::LogLuxSample(float lux) {
  if (!logging_) return;
  const uint64_t now = now_();
  const size_t row = aod_state_;
  totals_[row][Bucket(lux)] += static_cast<int64_t>(now - last_ns_);
  last_ns_ = now;
  has_data_[row] = true;
}

void Telemetry::PushAtom() {
  for (size_t row = 0; row < 3; ++row) {
    if (!has_data_[row]) continue;
    std::array<int32_t, 16> f{};
    f[0] = 1;
    f[1] = static_cast<int32_t>(row);
    for (size_t b = 0; b < kBucketCount; ++b) {
      // Rounds to the nearest second: 1.4 s reports 1 and 1.5 s reports 2.
      f[2 + b] = static_cast<int32_t>((totals_[row][b] + 500'000'000) / 1'000'000'000);
    }
    sink_(f);
  }
  ResetBuckets();
}

void Telemetry::ResetBuckets() {
  for (auto& row : totals_) row.fill(0);
  has_data_.fill(false);
}

// --- LogManager --------------------------------------------------------------

bool LogManager::ShouldLog(uint64_t t, float lux, uint8_t accuracy) {
  constexpr uint64_t kHoldNs = 10'000'000'000;
  const bool low = lux < 20.0f || accuracy != kAccuracyValid;
  const bool bright = lux > 200.0f;
  // State 0 waits for low light, 1 times it, 2 means it has been logged, and 3 times the bright
  // light that must follow. The single true comes on leaving state 1, after more than 10 s;
  // exactly 10 s is not enough. State 3 also needs more than 10 s, with an accurate reading among
  // them, before state 0 can arm again.
  switch (state_) {
    case 0:
      if (low) {
        start_ns_ = t;
        state_ = 1;
      }
      return false;
    case 1:
      if (!low) {
        state_ = 0;
        return false;
      }
      // The subtraction below is unsigned, so an earlier time would wrap to a huge span and end
      // the hold at once.
      if (t < start_ns_) {
        PW_LOG_WARN("Non-monotonic time, old: %llu, new: %llu",
                    static_cast<unsigned long long>(start_ns_), static_cast<unsigned long long>(t));
        return false;
      }
      if (t - start_ns_ > kHoldNs) {
        state_ = 2;
        return true;
      }
      return false;
    case 2:
      if (bright) {
        seen_accurate_ = false;
        start_ns_ = t;
        state_ = 3;
      }
      return false;
    default:
      if (!bright) {
        state_ = 2;
        return false;
      }
      if (t < start_ns_) {
        PW_LOG_WARN("Non-monotonic time, old: %llu, new: %llu",
                    static_cast<unsigned long long>(start_ns_), static_cast<unsigned long long>(t));
        return false;
      }
      if (accuracy == kAccuracyValid) seen_accurate_ = true;
      if (t - start_ns_ > kHoldNs && seen_accurate_) state_ = 0;
      return false;
  }
}

// Drops a hold in progress. A spell already logged stays logged until bright light has held.
void LogManager::Reset() {
  if (state_ == 3) {
    state_ = 2;
    seen_accurate_ = false;
  } else if (state_ == 1) {
    state_ = 0;
  }
}

// --- change significance -----------------------------------------------------

bool IsLightChangeSignificant(const float* v, float last, float brightening, float darkening,
                              bool injecting) {
  if (injecting) return true;
  const float d = std::fabs(v[0] - last);
  const float a = std::fabs(v[12] - last);
  // Written as negated comparisons so that a NaN in the readings or in the limit v[13] is
  // rejected.
  if (!(d > v[13]) || !(a > v[13])) return false;
  const float rd = last == 0.0f ? 100.0f : d / last;
  const float ra = last == 0.0f ? 100.0f : a / last;
  if (v[0] > last) return rd > brightening && v[12] > last && ra > brightening;
  if (v[0] < last) return rd > darkening && v[12] < last && ra > darkening;
  return false;
}

bool IsLuxChangeEvent(const float* values, int count, const float* last, float brightening,
                      float darkening, bool injecting) {
  if (last == nullptr) return true;
  // Comes before the values are read; a wrong count is no event even when injecting.
  if (count != static_cast<int>(kAlsValueCount)) return false;
  if (values[0] == 0.0f && last[0] > 0.0f) return true;
  return IsLightChangeSignificant(values, last[0], brightening, darkening, injecting);
}

}  // namespace vek::sensors::als
