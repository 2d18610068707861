/*
 * Runs one-shot timer callbacks one at a time, in order of deadline, on a task thread. A waiting
 * worker blocks on one descriptor, a timerfd or, on the virtual clock, an eventfd, and posts
 * kTimerExpired to the task worker, which fires the earliest due event and arms for the next. Each
 * pending timer is held in scheduled_ by its address and in events_ by deadline, both under
 * mutex_. Timer objects only pass themselves as keys to the process-wide manager.
 */
#include "bluetooth_hal/util/timer_manager.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::util {
namespace {

constexpr char kTag[] = "bluetooth_hal.timer_manager";
constexpr size_t kWorkerBound = 10;

using Clock = pw::chrono::SystemClock;

std::string ErrorText() { return std::strerror(errno); }

}  // namespace

// The earliest deadline sorts first, so begin() is the next to fire. Equal deadlines fall back to
// the timer address through std::less, which gives a total order even for unrelated pointers.
bool TimerManagerImpl::TimerEvent::operator<(const TimerEvent& other) const {
  if (deadline != other.deadline) return deadline < other.deadline;
  return std::less<Timer*>()(timer, other.timer);
}

TimerManager& TimerManager::GetManager() {
  // Lives to process exit: timers of other singletons are cancelled in their
  // destructors, which may run after this one would have.
  static TimerManagerImpl* manager = new TimerManagerImpl();
  return *manager;
}

TimerManagerImpl::TimerManagerImpl() {
  virtual_ = pw::chrono::stl::UsesVirtualClock();
  if (virtual_) {
    // Like a timerfd, an eventfd turns readable and yields an 8-byte count, so WaitOnce serves
    // both clocks.
    timer_fd_ = eventfd(0, EFD_CLOEXEC);
  } else {
    timer_fd_ = timerfd_create(CLOCK_BOOTTIME_ALARM, 0);
    if (timer_fd_ < 0 && (errno == EPERM || errno == EINVAL)) {
      // Without the right to wake the system, timers still run while it is
      // awake.
      Log(LogSeverity::kWarning, kTag,
          "TimerManagerImpl: CLOCK_BOOTTIME_ALARM refused (" + ErrorText() +
              "), using CLOCK_BOOTTIME.");
      timer_fd_ = timerfd_create(CLOCK_BOOTTIME, 0);
    }
  }
  if (timer_fd_ < 0) {
    Log(LogSeverity::kError, kTag, "Failed to create timerfd: " + ErrorText());
    return;
  }
  do {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  } while (epoll_fd_ < 0 && errno == EINTR);
  if (epoll_fd_ < 0) {
    Log(LogSeverity::kError, kTag, "Failed to create epoll fd: " + ErrorText());
    close(timer_fd_);
    timer_fd_ = -1;
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = timer_fd_;
  int result;
  do {
    result = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, timer_fd_, &event);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    Log(LogSeverity::kError, kTag, "Failed to add timer fd to epoll: " + ErrorText());
    close(timer_fd_);
    close(epoll_fd_);
    timer_fd_ = epoll_fd_ = -1;
    return;
  }
  if (virtual_) {
    alarm_ = std::make_unique<pw::chrono::stl::VirtualAlarm>([this] {
      const uint64_t one = 1;
      (void)!write(timer_fd_, &one, sizeof(one));
    });
  }
  waiting_worker_ = std::make_unique<Worker<TimerMessage>>(
      [this](TimerMessage message) { HandleTimerMessage(message); }, kWorkerBound, kTag);
  task_worker_ = std::make_unique<Worker<TaskMessage>>(
      [this](TaskMessage message) { HandleTaskMessage(message); }, kWorkerBound, kTag);
  // Starts the wait loop, so task_worker_ must exist by now: WaitOnce posts to it.
  waiting_worker_->Post(TimerMessage::kWaitTimer);
}

TimerManagerImpl::~TimerManagerImpl() {
  // Cleared before the waiter is woken, so that WaitOnce does not post itself another wait.
  running_ = false;
  {
    std::lock_guard lock(mutex_);
    scheduled_.clear();
    events_.clear();
    if (IsReady()) WakeWaiter();
  }
  // The alarm writes to timer_fd_ and the waiter posts to task_worker_, so each user is shut down
  // before what it uses, and the descriptors close last.
  if (alarm_) alarm_->Cancel();
  if (waiting_worker_) waiting_worker_->Stop();
  waiting_worker_.reset();
  task_worker_.reset();
  alarm_.reset();
  if (timer_fd_ >= 0) close(timer_fd_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

// Ends the unlimited epoll_wait at teardown. Virtual time may stand still, so there the eventfd is
// written directly instead of arming the alarm.
void TimerManagerImpl::WakeWaiter() {
  if (virtual_) {
    const uint64_t one = 1;
    (void)!write(timer_fd_, &one, sizeof(one));
  } else {
    Arm(10);
  }
}

void TimerManagerImpl::HandleTimerMessage(TimerMessage message) {
  if (message == TimerMessage::kWaitTimer) {
    WaitOnce();
    return;
  }
  Log(LogSeverity::kError, kTag, "Unknown message: " + std::to_string(static_cast<int>(message)));
}

void TimerManagerImpl::HandleTaskMessage(TaskMessage message) {
  if (message == TaskMessage::kTimerExpired) {
    FireEarliest();
    return;
  }
  Log(LogSeverity::kError, kTag, "Unknown message: " + std::to_string(static_cast<int>(message)));
}

void TimerManagerImpl::WaitOnce() {
  if (!running_) return;
  epoll_event event{};
  int count;
  do {
    count = epoll_wait(epoll_fd_, &event, 1, -1);
  } while (count < 0 && errno == EINTR);
  if (count > 0) {
    // Reading the count makes the descriptor unreadable again; otherwise the next epoll_wait would
    // return at once. Several expirations read together post one message, which is enough because
    // FireEarliest moves on to the next due event itself.
    uint64_t expirations = 0;
    if (read(timer_fd_, &expirations, sizeof(expirations)) ==
            static_cast<ssize_t>(sizeof(expirations)) &&
        running_) {
      task_worker_->Post(TaskMessage::kTimerExpired);
    }
  } else if (count < 0) {
    Log(LogSeverity::kError, kTag, "epoll_wait error: " + ErrorText());
  }
  if (running_) waiting_worker_->Post(TimerMessage::kWaitTimer);
}

// Call with mutex_ held, as events_ is read here. A delay of 0 disarms and leaves arm_count_
// alone; 1500 ms becomes 1 s plus 500000000 ns.
bool TimerManagerImpl::Arm(int64_t delay_ms) {
  if (delay_ms > 0) ++arm_count_;
  armed_ = delay_ms > 0;
  if (virtual_) {
    // The virtual alarm is set for the deadline itself, so it never fires a
    // fraction of a millisecond early while virtual time stands still.
    if (delay_ms > 0 && !events_.empty()) {
      alarm_->ArmAt(events_.begin()->deadline);
    } else if (delay_ms > 0) {
      alarm_->ArmAt(Clock::now() + std::chrono::milliseconds(delay_ms));
    } else {
      alarm_->Cancel();
    }
    return true;
  }
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(delay_ms / 1000);
  spec.it_value.tv_nsec = static_cast<long>((delay_ms % 1000) * 1000000);
  if (timerfd_settime(timer_fd_, 0, &spec, nullptr) != 0) {
    Log(LogSeverity::kError, kTag, "Failed to set timerfd: " + ErrorText());
    return false;
  }
  return true;
}

bool TimerManagerImpl::IsArmedForTesting() const { return armed_; }

bool TimerManagerImpl::ApplyArmingRule() {
  if (events_.empty()) return Arm(0);
  const auto remaining = events_.begin()->deadline - Clock::now();
  // Under 1 ms would be cut to 0, which disarms, so the event goes straight to the task worker.
  // Longer waits lose their fraction: 2.6 ms arms the timerfd for 2 ms, and FireEarliest checks
  // the deadline again after that early wakeup.
  if (remaining < std::chrono::milliseconds(1)) {
    Arm(0);
    task_worker_->Post(TaskMessage::kTimerExpired);
    return true;
  }
  return Arm(std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count());
}

bool TimerManagerImpl::Schedule(Timer* timer, std::function<void()> callback, uint32_t delay_ms) {
  if (!IsReady()) return false;
  std::lock_guard lock(mutex_);
  TimerEvent event{timer, Clock::now() + std::chrono::milliseconds(delay_ms), std::move(callback)};
  scheduled_[timer] = event;
  const auto inserted = events_.insert(std::move(event));
  // Only a new earliest event changes the arming: with one due in 100 ms, adding one for 300 ms
  // leaves it as it is.
  if (inserted == events_.begin()) return ApplyArmingRule();
  return true;
}

bool TimerManagerImpl::Cancel(Timer* timer) {
  if (!IsReady()) return false;
  std::lock_guard lock(mutex_);
  const auto found = scheduled_.find(timer);
  if (found == scheduled_.end()) {
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(timer));
    Log(LogSeverity::kError, kTag, std::string("Timer not found: ") + address);
    return false;
  }
  const bool was_earliest = !events_.empty() && events_.begin()->timer == timer &&
                            events_.begin()->deadline == found->second.deadline;
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->timer == timer && it->deadline == found->second.deadline) {
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  scheduled_.erase(found);
  if (was_earliest) return ApplyArmingRule();
  return true;
}

bool TimerManagerImpl::IsScheduled(Timer* timer) {
  std::lock_guard lock(mutex_);
  return scheduled_.count(timer) != 0;
}

void TimerManagerImpl::FireEarliest() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return;
    // The event a message was posted for may have been cancelled since, leaving a later one in
    // front, so the deadline is checked again.
    if (events_.begin()->deadline > Clock::now()) {
      ApplyArmingRule();
      return;
    }
    // The event leaves both containers before its callback runs outside the lock, so the callback
    // can schedule the same timer again. The key for scheduled_ is read from the front event,
    // which is therefore erased second.
    callback = events_.begin()->callback;
    scheduled_.erase(events_.begin()->timer);
    events_.erase(events_.begin());
    ApplyArmingRule();
  }
  if (callback) callback();
}

Timer::~Timer() {
  TimerManager& manager = TimerManager::GetManager();
  // Asking first avoids the error Cancel logs for an unknown timer. A callback that is already
  // running is not waited for.
  if (manager.IsScheduled(this)) manager.Cancel(this);
}

bool Timer::Schedule(std::function<void()> callback, uint32_t delay_ms) {
  TimerManager& manager = TimerManager::GetManager();
  // The manager's Schedule does not remove an older event of the same timer, so without this both
  // would fire.
  if (manager.IsScheduled(this)) manager.Cancel(this);
  return manager.Schedule(this, std::move(callback), delay_ms);
}

bool Timer::Cancel() { return TimerManager::GetManager().Cancel(this); }

bool Timer::IsScheduled() { return TimerManager::GetManager().IsScheduled(this); }

}  // namespace bluetooth_hal::util
