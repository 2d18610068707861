// Turns the request's state into a lock or unlock by the board's DoWakeLockSet and reports the
// outcome in the response.
#define PW_LOG_MODULE_NAME "WAKELK"

#include "vek/rpc_services/wake_lock/wake_lock_service.h"

#include "pw_log/log.h"

namespace vek::rpc_services::wake_lock {

pw::Status WakeLockService::WakeLockSet(const vek_services_wake_lock_WakeLockState& request,
                                        vek_services_wake_lock_WakeLockSetResponse& response) {
  pw::Status status;
  // Only 1 locks; 0, 2 or 255 all release.
  if (request.state == kRequestLock) {
    status = DoWakeLockSet(WakeLockState::kLock);
    // Logged before the status is checked, so this line also appears when locking failed.
    PW_LOG_INFO("WakeLockSet: LOCK");
  } else {
    status = DoWakeLockSet(WakeLockState::kUnlock);
    PW_LOG_INFO("WakeLockSet: UNLOCK");
  }
  if (!status.ok()) {
    PW_LOG_ERROR("Failed to set WakeLock: %s", status.str());
    response.status = kResponseFailed;
  } else {
    response.status = kResponseDone;
  }
  return pw::OkStatus();
}

}  // namespace vek::rpc_services::wake_lock
