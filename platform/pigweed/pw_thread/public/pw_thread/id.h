#pragma once

// Thread identity: the kernel's task handle.

#include "FreeRTOS.h"
#include "task.h"

namespace pw::thread {
namespace backend {
using NativeId = TaskHandle_t;
}  // namespace backend

class Id {
 public:
  // Not any thread.
  constexpr Id() : native_id_(nullptr) {}
  explicit constexpr Id(backend::NativeId native_id) : native_id_(native_id) {}

  friend constexpr bool operator==(Id a, Id b) { return a.native_id_ == b.native_id_; }
  friend constexpr bool operator!=(Id a, Id b) { return a.native_id_ != b.native_id_; }
  friend bool operator<(Id a, Id b) { return a.native_id_ < b.native_id_; }

  constexpr backend::NativeId native_id() const { return native_id_; }

 private:
  backend::NativeId native_id_;
};

}  // namespace pw::thread

namespace pw::this_thread {

// The calling task's id; Id() on a thread that is not a task (before the
// scheduler runs, or a host thread).
inline thread::Id get_id() noexcept { return thread::Id(xTaskGetCurrentTaskHandle()); }

}  // namespace pw::this_thread
