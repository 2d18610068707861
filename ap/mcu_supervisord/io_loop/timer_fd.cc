/*
 * Arms one timer and lets a thread wait for it, over a kernel timer descriptor or, under virtual
 * time, an event counter filled by an alarm. The first SetTimer creates the descriptor and fixes
 * which of the two is used for the object's life, so a timer must be armed before
 * PollAndClearTimer is called. Both kinds share the end of that method: a time-out arms the timer
 * again from interval_, and an expiry is consumed by reading the descriptor.
 */
#include "mcu_supervisord/io_loop/timer_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "mcu_supervisord/data_link/ap_check.h"

namespace mcu_supervisord {
namespace {

constexpr const char kTag[] = "mcu_supervisord";

using Clock = pw::chrono::SystemClock;

Clock::duration ToDuration(const timespec& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

bool IsZero(const timespec& t) { return t.tv_sec == 0 && t.tv_nsec == 0; }

}  // namespace

TimerFd::~TimerFd() {
  // The alarm goes first because its callback writes to the descriptor closed next.
  alarm_.reset();
  if (fd_ >= 0 && close(fd_) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "TimerFd: failure[%d] closing timer[%d]", errno,
                        fd_);
  }
}

void TimerFd::StartTimer(const timespec& first, bool periodic) {
  // Kept for the time-out path of PollAndClearTimer; zero marks a one-shot timer.
  interval_ = periodic ? first : timespec{};
  itimerspec spec{};
  spec.it_interval = interval_;
  spec.it_value = first;
  SetTimer(spec);
}

void TimerFd::SetTimer(const itimerspec& spec) {
  if (fd_ < 0) {
    virtual_ = pw::chrono::stl::UsesVirtualClock();
    fd_ = virtual_ ? eventfd(0, EFD_CLOEXEC) : timerfd_create(CLOCK_BOOTTIME, 0);
    if (fd_ < 0) {
      DL_FATAL(kTag, "TimerFd: Error[%d] creating file descriptor", errno);
    }
  }
  if (virtual_) {
    SetVirtualTimer(spec);
    return;
  }
  if (timerfd_settime(fd_, 0, &spec, nullptr) != 0) {
    DL_FATAL(kTag, "TimerFd: Error[%d] setting timer[%d] with timeout %dsec:%dnsec", errno, fd_,
             static_cast<int>(spec.it_value.tv_sec), static_cast<int>(spec.it_value.tv_nsec));
  }
}

void TimerFd::SetVirtualTimer(const itimerspec& spec) {
  if (!alarm_) {
    alarm_ = std::make_unique<pw::chrono::stl::VirtualAlarm>([this] { OnVirtualExpiry(); });
  }
  virtual_interval_ = spec.it_interval;
  if (IsZero(spec.it_value)) {
    alarm_->Cancel();
  } else {
    // The alarm takes a point in time, so the relative expiry is added to the current one.
    alarm_->ArmAt(Clock::now() + ToDuration(spec.it_value));
  }
}

// Runs on the thread that moves virtual time.
void TimerFd::OnVirtualExpiry() {
  // The counter is filled before expiries_ rises: a waiter that sees a nonzero count goes on to
  // read the descriptor, and that read would block on an empty counter.
  const uint64_t one = 1;
  (void)!write(fd_, &one, sizeof(one));
  expiries_.fetch_add(1);
  // Waiters hold the virtual clock's registry until they wait, so the
  // notification cannot fall between their check and their wait.
  expired_.notify_all();
  if (!IsZero(virtual_interval_)) alarm_->ArmAt(Clock::now() + ToDuration(virtual_interval_));
}

void TimerFd::PollAndClearTimer(int timeout_ms) {
  bool fired;
  if (virtual_) {
    const Clock::time_point deadline = timeout_ms < 0
                                           ? Clock::time_point::max() - std::chrono::hours(24)
                                           : Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(wait_mutex_);
    fired = expired_.wait_until(lock, deadline, [this] { return expiries_.load() != 0; });
    // Several expiries since the last wait count as one wake-up, as the read below also empties
    // the event counter in one go.
    if (fired) expiries_.store(0);
  } else {
    pollfd p{fd_, POLLIN, 0};
    int result;
    do {
      result = poll(&p, 1, timeout_ms);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
      DL_FATAL(kTag, "TimerFd: polling error[%d] for timer[%d]", errno, fd_);
    }
    fired = result > 0;
  }
  if (!fired) {
    // For a one-shot timer interval_ is zero, so this spec disarms it. A periodic 10 s timer whose
    // wait times out after 4 s next fires at 14 s, not at 10 s.
    itimerspec spec{};
    spec.it_interval = interval_;
    spec.it_value = interval_;
    SetTimer(spec);
    return;
  }
  uint64_t count;
  if (read(fd_, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count))) {
    if (errno == EINVAL) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "TimerFd: Read buffer smaller than 8 bytes");
    }
    DL_FATAL(kTag, "TimerFd: Error[%d] reading timer[%d]", errno, fd_);
  }
}

}  // namespace mcu_supervisord
