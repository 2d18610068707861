#include "zandrel_vibrator/ivibrator_manager_server.h"

namespace zandrel_vibrator::manager {

using vibhal::tracing::Level;

ndk::ScopedAStatus GetVibrator(const std::vector<std::shared_ptr<hal::IVibrator>>& binders,
                               int32_t id, std::shared_ptr<hal::IVibrator>* result) {
  if (id < 0 || static_cast<size_t>(id) >= binders.size()) {
    vibhal::tracing::Emit(Level::kError, kManagerTarget,
                          "Unexpected vibrator ID:" + std::to_string(id));
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  *result = binders[static_cast<size_t>(id)];
  return ndk::ScopedAStatus::ok();
}

binder_status_t Dump(const std::shared_ptr<vibrator_logger::Records>& records, int fd) {
  vibhal::Status written = vibrator_logger::Dumper(records).dump(vibrator_logger::FdWriter(fd));
  if (!written.ok()) {
    vibhal::tracing::Emit(Level::kError, kManagerTarget,
                          "Dumper failed to write logs: " + written.error().ToString());
    return STATUS_UNKNOWN_ERROR;
  }
  return STATUS_OK;
}

}  // namespace zandrel_vibrator::manager
