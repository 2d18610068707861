#pragma once

// The process's one timer service: modules hand it a `Timer` handle, a
// callback and a delay in milliseconds; the callback runs on the manager's
// task thread once the delay has passed. One timer descriptor, always armed
// for the earliest deadline, serves every timer of the process.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "bluetooth_hal/util/worker.h"
#include "pw_chrono/system_clock.h"

namespace pw::chrono::stl {
class VirtualAlarm;
}

namespace bluetooth_hal::util {

class Timer;

class TimerManager {
 public:
  virtual ~TimerManager() = default;

  // The process-wide manager, built on first use.
  static TimerManager& GetManager();

  // The caller must not pass a timer that is already scheduled.
  virtual bool Schedule(Timer* timer, std::function<void()> callback, uint32_t delay_ms) = 0;
  // True when the timer was scheduled.
  virtual bool Cancel(Timer* timer) = 0;
  virtual bool IsScheduled(Timer* timer) = 0;
};

class TimerManagerImpl : public TimerManager {
 public:
  enum class TimerMessage : int { kWaitTimer = 1 };
  enum class TaskMessage : int { kTimerExpired = 1 };

  struct TimerEvent {
    Timer* timer;
    pw::chrono::SystemClock::time_point deadline;
    std::function<void()> callback;

    bool operator<(const TimerEvent& other) const;
  };

  TimerManagerImpl();
  ~TimerManagerImpl() override;

  bool Schedule(Timer* timer, std::function<void()> callback, uint32_t delay_ms) override;
  bool Cancel(Timer* timer) override;
  bool IsScheduled(Timer* timer) override;

  // For tests: whether the descriptor is armed now, and how many times it
  // was armed with a non-zero time.
  bool IsArmedForTesting() const;
  uint32_t ArmCountForTesting() const { return arm_count_; }
  // Whether set-up completed (descriptors and workers exist).
  bool IsReady() const { return task_worker_ != nullptr; }

 private:
  void HandleTimerMessage(TimerMessage message);
  void HandleTaskMessage(TaskMessage message);
  void WaitOnce();
  void FireEarliest();
  // Arms for the earliest event, posts when it is under 1 ms away, or
  // disarms when none is left. Called with the lock held.
  bool ApplyArmingRule();
  bool Arm(int64_t delay_ms);
  void WakeWaiter();

  int timer_fd_ = -1;
  int epoll_fd_ = -1;
  // In virtual time the descriptor is an event counter written by an alarm
  // of the virtual clock.
  bool virtual_ = false;
  std::unique_ptr<pw::chrono::stl::VirtualAlarm> alarm_;
  std::atomic<uint32_t> arm_count_{0};
  std::atomic<bool> armed_{false};

  std::unordered_map<Timer*, TimerEvent> scheduled_;
  std::multiset<TimerEvent> events_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::unique_ptr<Worker<TimerMessage>> waiting_worker_;
  std::unique_ptr<Worker<TaskMessage>> task_worker_;
};

// The handle modules hold; its address is its key in the manager, so a
// scheduled handle is never moved or copied.
class Timer {
 public:
  Timer() = default;
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Replaces an earlier deadline and callback.
  bool Schedule(std::function<void()> callback, uint32_t delay_ms);
  bool Cancel();
  bool IsScheduled();
};

}  // namespace bluetooth_hal::util
