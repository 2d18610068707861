#pragma once

// The HAL-wide lock shared by the service, the sensor clients, the flush
// queue and the calibration store: recursive, taken with a time-out.

#include <chrono>
#include <mutex>

namespace vendor::norvale_hathwick::healthservices::implementation {

class GlobalLock {
 public:
  // Owns the mutex when it was taken within 'timeout_ms'; callers check.
  std::unique_lock<std::recursive_timed_mutex> Acquire(int64_t timeout_ms) {
    return std::unique_lock(
        mutex_, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms));
  }

 private:
  std::recursive_timed_mutex mutex_;
};

inline constexpr int64_t kGlobalLockTimeoutMs = 5000;

}  // namespace vendor::norvale_hathwick::healthservices::implementation
