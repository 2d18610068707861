#pragma once

// Lets at most `max_messages` logs through per window of `period`; the first
// log let through after suppressed ones says how many were suppressed
// ("(%u times)": suppressed + 1). Windows are on the steady clock.

#include <chrono>
#include <cstdint>

#include "pw_sync/mutex.h"

namespace vek::hardware::adsp {

struct RateLimitResult {
  uint32_t count = 0;
  char suffix[24] = {};
};

class LogRateLimiter {
 public:
  LogRateLimiter(std::chrono::milliseconds period, uint32_t max_messages)
      : period_ms_(static_cast<uint64_t>(period.count())), max_messages_(max_messages) {}

  // True when the caller may log; fills `result`.
  bool RateLimit(RateLimitResult& result);

 private:
  pw::sync::Mutex mutex_;
  const uint64_t period_ms_;
  const uint32_t max_messages_;
  uint64_t window_start_ms_ = 0;
  bool started_ = false;
  uint32_t count_ = 0;
  uint32_t suppressed_ = 0;
};

}  // namespace vek::hardware::adsp
