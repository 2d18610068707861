#include "vud/vud_mutex.h"

#include "pw_assert/check.h"

namespace vud {

VudMutex::~VudMutex() {
  if (handle_ != nullptr) vSemaphoreDelete(handle_);
}

VudErr VudMutex::Create(VudHeapEnum heap, VudMutex** out) {
  VudMutex* mutex = new (heap) VudMutex();
  *out = mutex;
  if (mutex == nullptr) return kErrNoMem;
  mutex->Init();
  return kErrNone;
}

void VudMutex::Destroy(VudMutex** p) {
  if (p == nullptr || *p == nullptr) return;
  delete *p;
  *p = nullptr;
}

void VudMutex::Init() {
  if (handle_ != nullptr) return;
  handle_ = xSemaphoreCreateRecursiveMutexStatic(&storage_);
  PW_CHECK(handle_ != nullptr);
}

void VudMutex::lock() {
  PW_CHECK(handle_ != nullptr);
  PW_CHECK(xSemaphoreTakeRecursive(handle_, portMAX_DELAY) == pdTRUE);
}

void VudMutex::unlock() {
  PW_CHECK(handle_ != nullptr);
  PW_CHECK(xSemaphoreGiveRecursive(handle_) == pdTRUE);
}

void VudSemaphore::Init(uint32_t init_count) {
  PW_CHECK(init_count <= pw::sync::CountingSemaphore::max());
  if (init_count > 0) semaphore_.release(static_cast<ptrdiff_t>(init_count));
}

void VudConditionVariable::wait(VudMutex& m) {
  m.unlock();
  semaphore_.acquire();
  m.lock();
}

VudErr VudConditionVariable::wait_for(VudMutex& m, uint64_t timeout_ns) {
  uint64_t ms = VudNsToMsRoundUp(timeout_ns);
  constexpr uint64_t kMaxMs = static_cast<uint64_t>(INT64_MAX);
  if (ms > kMaxMs) ms = kMaxMs;
  m.unlock();
  const bool signalled =
      semaphore_.try_acquire_for(pw::chrono::SystemClock::duration(static_cast<int64_t>(ms)));
  m.lock();
  return signalled ? kErrNone : kErrTimeout;
}

}  // namespace vud
