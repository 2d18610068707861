/*
 * Holds the core wake lock from construction on and lets requests release or retake it; any other
 * state value is refused and changes nothing.
 */
#include "vek/hardware/ambiq/apollo5/wake_lock_service.h"

namespace vek::hardware::ambiq::apollo5 {

WakeLockService::WakeLockService() { wake_lock_.lock(); }

pw::Status WakeLockService::DoWakeLockSet(WakeLockState state) {
  switch (state) {
    case WakeLockState::kLock:
      wake_lock_.lock();
      return pw::OkStatus();
    case WakeLockState::kUnlock:
      wake_lock_.unlock();
      return pw::OkStatus();
  }
  return pw::Status::InvalidArgument();
}

}  // namespace vek::hardware::ambiq::apollo5
