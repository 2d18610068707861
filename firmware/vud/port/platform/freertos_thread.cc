#define PW_LOG_MODULE_NAME "VUD"

#include "vud/platform/freertos_thread.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vud {

VudErr VudThread::Create(void (*fn)(void*), void* arg, VudHeapEnum heap, const char* name,
                         VudThreadAttributes* attrs, refcount::reffed_ptr<VudThread>* out) {
  // The caller names the thread once it exists.
  (void)name;
  return FreeRtosThread::Create(fn, arg, heap, attrs, out);
}

VudErr FreeRtosThread::Create(void (*fn)(void*), void* arg, VudHeapEnum heap,
                              VudThreadAttributes* attributes,
                              refcount::reffed_ptr<VudThread>* out) {
  (void)heap;
  PW_CHECK_PTR_NE(attributes->GetOptions(), nullptr);
  PW_CHECK(!attributes->IsPrioritySet());

  FreeRtosThread* object = new (kVudHeapMain) FreeRtosThread();
  if (object == nullptr) {
    PW_LOG_ERROR("Failed to allocate a FreeRTOS thread object.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<FreeRtosThread> thread(object, refcount::kAdoptRef);
  thread->fn_ = fn;
  thread->arg_ = arg;
  thread->start_.Init(0);

  // The entry keeps the thread object alive until it has finished.
  thread->thread_ = pw::thread::Thread(
      *attributes->GetOptions(),
      [self = refcount::reffed_ptr<FreeRtosThread>(thread)]() { self->Entry(); });
  thread->task_handle_ = thread->thread_.native_handle();
  TaskStatus_t status{};
  vTaskGetInfo(thread->task_handle_, &status, pdFALSE, eInvalid);
  thread->task_number_ = status.xTaskNumber;

  const VudErr err = VudThreadMgr::AddThread(thread.get());
  if (err != kErrNone) {
    // The thread never runs its function: let it finish and reclaim it.
    thread->fn_ = nullptr;
    thread->start_.Post();
    thread->Join();
    return err;
  }
  VudThreadStat& stat = thread->stat();
  stat.stack_base = reinterpret_cast<uintptr_t>(status.pxStackBase);
  stat.stack_size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(status.pxEndOfStack) -
                                          reinterpret_cast<uintptr_t>(status.pxStackBase));
  thread->start_.Post();
  *out = std::move(thread);
  return kErrNone;
}

FreeRtosThread::~FreeRtosThread() {
  // Only a thread that was never joined gets here with a task: let it run
  // on its own.
  if (thread_.joinable()) thread_.detach();
}

void FreeRtosThread::Entry() {
  start_.Wait();
  if (fn_ == nullptr) return;
  fn_(arg_);
  VudThreadMgr::RemoveThread(this, true);
}

void FreeRtosThread::Join() {
  if (thread_.joinable()) thread_.join();
  task_handle_ = nullptr;
}

}  // namespace vud
