#include "vek/hardware/adsp/log_rate_limiter.h"

#include <cstdio>
#include <mutex>

#include "vek/chrono/steady_clock.h"

namespace vek::hardware::adsp {

bool LogRateLimiter::RateLimit(RateLimitResult& result) {
  std::lock_guard lock(mutex_);
  const uint64_t ticks =
      static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
  const uint64_t now_ms = ticks * 125 / 4096;
  uint32_t previous_suppressed = 0;
  if (!started_ || now_ms < window_start_ms_ || now_ms - window_start_ms_ >= period_ms_) {
    started_ = true;
    previous_suppressed = suppressed_;
    suppressed_ = 0;
    count_ = 1;
    window_start_ms_ = now_ms;
  } else {
    ++count_;
  }
  result = RateLimitResult{};
  if (count_ > max_messages_) {
    ++suppressed_;
    return false;
  }
  result.count = previous_suppressed + 1;
  if (previous_suppressed != 0) {
    std::snprintf(result.suffix, sizeof(result.suffix), "(%u times)",
                  static_cast<unsigned>(result.count));
  }
  return true;
}

}  // namespace vek::hardware::adsp
