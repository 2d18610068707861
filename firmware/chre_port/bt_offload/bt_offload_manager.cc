// Holds a fixed ring of deferred callbacks and a recorder of error reports, both members of one
// singleton. btEnqueueWork and btReportBqrError look the singleton up and forward to it; before
// btInit the first returns FailedPrecondition and the second drops the report. Queued callbacks
// wait until runPendingWork is called, and the queue and the recorder each guard their state with
// their own spin lock.
#define PW_LOG_MODULE_NAME "BTOFF"

#include <mutex>

#include "chre/bt_offload/platform_bt_offload_manager.h"
#include "pw_log/log.h"

namespace chre {

void BtDebugCollector::reportBqrError(ArbitratorErrorCode code, const char* message) {
  PW_LOG_INFO("reportBqrError: error code: %u (0x%x), message: %s", static_cast<unsigned>(code),
              static_cast<unsigned>(code), message != nullptr ? message : "");
  std::lock_guard lock(lock_);
  ++reports_;
  last_ = Report{code, message != nullptr};
}

size_t BtDebugCollector::reportCount() const {
  std::lock_guard lock(lock_);
  return reports_;
}

std::optional<BtDebugCollector::Report> BtDebugCollector::lastReport() const {
  std::lock_guard lock(lock_);
  return last_;
}

pw::Status PwWorkEnqueuer::enqueueWork(Callback callback, void* data) {
  std::lock_guard lock(lock_);
  if (count_ == kCapacity) return pw::Status::ResourceExhausted();
  // The write slot wraps around: with head_ at 48 and count_ at 5 the item goes to slot 3.
  items_[(head_ + count_) % kCapacity] = {callback, data};
  ++count_;
  return pw::OkStatus();
}

void PwWorkEnqueuer::clear() {
  std::lock_guard lock(lock_);
  head_ = 0;
  count_ = 0;
}

size_t PwWorkEnqueuer::runPendingWork() {
  size_t ran = 0;
  while (true) {
    Item item;
    {
      std::lock_guard lock(lock_);
      if (count_ == 0) return ran;
      item = items_[head_];
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    // Run with the lock released, so a callback may enqueue more work; the loop picks that up in
    // the same call.
    item.callback(item.data);
    ++ran;
  }
}

void btInit() { BtOffloadManagerSingleton::init(); }

PlatformBtOffloadManager* GetBtOffloadManager() {
  return BtOffloadManagerSingleton::isInitialized() ? BtOffloadManagerSingleton::get() : nullptr;
}

bool btIsInitialized() { return BtOffloadManagerSingleton::isInitialized(); }

pw::Status btEnqueueWork(void (*function)(void* data), void* data) {
  if (!btIsInitialized()) return pw::Status::FailedPrecondition();
  return BtOffloadManagerSingleton::get()->mWorkEnqueuer.enqueueWork(function, data);
}

void btReportBqrError(ArbitratorErrorCode code, const char* message) {
  if (btIsInitialized())
    BtOffloadManagerSingleton::get()->mBtDebugCollector.reportBqrError(code, message);
}

}  // namespace chre
