#pragma once

// A timer descriptor on the boot-time clock that one thread waits on (the
// MCU watchdog's sleep). Under virtual time (pw_chrono_stl/time_source.h)
// the descriptor is an event counter that an alarm of the virtual clock
// fills, so a test moves the timer with the clock.

#include <sys/timerfd.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {

class TimerFd {
 public:
  TimerFd() = default;
  ~TimerFd();
  TimerFd(const TimerFd&) = delete;
  TimerFd& operator=(const TimerFd&) = delete;

  // Arms the timer `first` from now; a periodic one then repeats every
  // `first`.
  void StartTimer(const timespec& first, bool periodic);
  // Arms (relative to now) or, with a zero expiry, disarms the timer.
  void SetTimer(const itimerspec& spec);
  // Waits until the timer fires (its expiry count is read) or `timeout_ms`
  // passes (negative: no limit). After a time-out a periodic timer restarts
  // a full period and a one-shot timer is disarmed.
  void PollAndClearTimer(int timeout_ms);

  int fd() const { return fd_; }

 private:
  void SetVirtualTimer(const itimerspec& spec);
  void OnVirtualExpiry();

  int fd_ = -1;
  timespec interval_{};
  // Virtual time only.
  bool virtual_ = false;
  std::unique_ptr<pw::chrono::stl::VirtualAlarm> alarm_;
  timespec virtual_interval_{};
  std::atomic<uint64_t> expiries_{0};
  std::mutex wait_mutex_;
  pw::chrono::stl::ConditionVariable expired_;
};

}  // namespace mcu_supervisord
