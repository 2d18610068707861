#pragma once

// The answer to one command of a router client, awaited by the thread that
// sent it for a bounded time on the HAL's clock: Begin makes a fresh
// one-shot signal before the command goes out, the router thread's
// Complete fulfils it with whether the controller reported status 0, and
// Wait returns that result or nothing on time-out. An answer that comes
// after the wait has ended finds no pending signal and changes nothing.

#include <chrono>
#include <mutex>
#include <optional>

#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::extensions {

class AnsweredCommand {
 public:
  void Begin() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    answered_ = false;
  }

  void Complete(bool succeeded) {
    {
      std::lock_guard lock(mutex_);
      if (!pending_) return;
      pending_ = false;
      answered_ = true;
      succeeded_ = succeeded;
    }
    answered_cv_.notify_all();
  }

  // The result of the command begun last, or nothing when no answer came
  // within `limit`.
  std::optional<bool> Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool answered = answered_cv_.wait_for(lock, limit, [&] { return answered_; });
    pending_ = false;
    if (!answered) return std::nullopt;
    return succeeded_;
  }

 private:
  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable answered_cv_;
  bool pending_ = false;
  bool answered_ = false;
  bool succeeded_ = false;
};

}  // namespace bluetooth_hal::extensions
