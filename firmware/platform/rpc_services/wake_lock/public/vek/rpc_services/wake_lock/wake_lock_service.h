#pragma once

// The RPC service through which the application processor holds or
// releases an MCU wake lock. The board's implementation says what the lock
// is.

#include <cstdint>

#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "pw_status/status.h"
#include "wake_lock.pb.h"

namespace vek::rpc_services::wake_lock {

class WakeLockService : public pw::rpc::Service {
 public:
  // The lock operation: the values of pw::sync::VirtualBasicLockable's
  // Operation.
  enum class WakeLockState : uint8_t { kLock = 0, kUnlock = 1 };

  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.services.wake_lock.WakeLockService");
  static constexpr uint32_t kWakeLockSetMethodId = pw::rpc::internal::Hash("WakeLockSet");
  // Request values and response statuses on the wire.
  static constexpr uint8_t kRequestLock = 1;
  static constexpr uint8_t kResponseDone = 0;
  static constexpr uint8_t kResponseFailed = 1;

  WakeLockService();

  // The RPC method: always OK to the RPC layer; a failure is in the
  // response.
  pw::Status WakeLockSet(const vek_services_wake_lock_WakeLockState& request,
                         vek_services_wake_lock_WakeLockSetResponse& response);

 protected:
  virtual pw::Status DoWakeLockSet(WakeLockState state) = 0;
};

namespace internal {
inline constexpr pw::rpc::Method kWakeLockServiceMethods[] = {pw::rpc::NanopbUnaryMethod<
    WakeLockService, vek_services_wake_lock_WakeLockState,
    vek_services_wake_lock_WakeLockSetResponse, &WakeLockService::WakeLockSet,
    &vek_services_wake_lock_WakeLockState_msg, &vek_services_wake_lock_WakeLockSetResponse_msg>(
    WakeLockService::kWakeLockSetMethodId)};
}  // namespace internal

inline WakeLockService::WakeLockService()
    : Service(kServiceId, internal::kWakeLockServiceMethods) {}

}  // namespace vek::rpc_services::wake_lock
