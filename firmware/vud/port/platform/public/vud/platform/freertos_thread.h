#pragma once

// Framework threads on kernel tasks started through pw::thread with the
// board's thread options.

#include "FreeRTOS.h"
#include "pw_thread/thread.h"
#include "task.h"
#include "vud/vud_mutex.h"
#include "vud/vud_thread.h"

namespace vud {

class FreeRtosThread : public VudThread {
 public:
  static VudErr Create(void (*fn)(void*), void* arg, VudHeapEnum heap,
                       VudThreadAttributes* attributes, refcount::reffed_ptr<VudThread>* out);

  ~FreeRtosThread() override;

  // Joins the thread when there is one and forgets its task.
  void Join() override;
  uint32_t task_number() const override { return task_number_; }
  TaskHandle_t task_handle() const { return task_handle_; }

 private:
  FreeRtosThread() = default;
  void Entry();

  TaskHandle_t task_handle_ = nullptr;
  UBaseType_t task_number_ = 0;
  void (*fn_)(void*) = nullptr;
  void* arg_ = nullptr;
  VudSemaphore start_;
  pw::thread::Thread thread_;
};

}  // namespace vud
