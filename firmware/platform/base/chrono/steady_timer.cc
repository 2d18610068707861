#include "vek/chrono/steady_timer.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_timer_backend.h"

namespace vek::chrono {
namespace {

// Shared by every timer; guarded by `lock`.
struct TimerState {
  pw::sync::InterruptSpinLock lock;
  // Armed timers, earliest deadline first.
  pw::IntrusiveList<NativeSteadyTimer> active_timers;
  // The deadline the hardware compare is armed for.
  std::optional<SteadyClock::time_point> currently_scheduled_deadline;
  // Set while expired callbacks run: re-arming inside a callback must not
  // reprogram the compare under the running expiry loop.
  bool defer_callback_rescheduling = false;
};

// Never destroyed: timers with static storage may still be armed or
// cancelled while the program ends.
union TimerStateStorage {
  constexpr TimerStateStorage() : state() {}
  ~TimerStateStorage() {}
  TimerState state;
};
constinit TimerStateStorage g_storage;

TimerState& State() { return g_storage.state; }

}  // namespace

// Programs the compare for the earliest deadline. `now` saves a clock read
// when the caller has one.
void NativeSteadyTimer::RescheduleLocked(std::optional<SteadyClock::time_point> now) {
  TimerState& s = State();
  if (s.defer_callback_rescheduling) return;
  if (s.active_timers.empty()) {
    steady_timer::backend::DisableTimerCallback();
    s.currently_scheduled_deadline.reset();
    return;
  }
  const SteadyClock::time_point head = *s.active_timers.front().deadline_;
  if (s.currently_scheduled_deadline == head) return;
  s.currently_scheduled_deadline = head;
  const SteadyClock::time_point t = now.has_value() ? *now : SteadyClock::now();
  steady_timer::backend::ScheduleTimerCallback(std::max(SteadyClock::duration(0), head - t));
}

NativeSteadyTimer::NativeSteadyTimer(ExpiryCallback&& callback) : callback_(std::move(callback)) {}

NativeSteadyTimer::~NativeSteadyTimer() { Cancel(); }

void NativeSteadyTimer::InvokeAt(SteadyClock::time_point deadline) {
  TimerState& s = State();
  std::lock_guard lock(s.lock);
  if (deadline_.has_value()) s.active_timers.remove(*this);
  deadline_ = deadline;
  // Before the first timer that is due strictly later: equal deadlines keep
  // their arming order.
  auto previous = s.active_timers.before_begin();
  for (auto it = s.active_timers.begin(); it != s.active_timers.end(); ++it) {
    if (*it->deadline_ > deadline) break;
    previous = it;
  }
  s.active_timers.insert_after(previous, *this);
  RescheduleLocked(std::nullopt);
}

void NativeSteadyTimer::Cancel() {
  TimerState& s = State();
  std::lock_guard lock(s.lock);
  if (!deadline_.has_value()) return;
  deadline_.reset();
  s.active_timers.remove(*this);
  RescheduleLocked(std::nullopt);
}

bool NativeSteadyTimer::IsActive() {
  TimerState& s = State();
  std::lock_guard lock(s.lock);
  return deadline_.has_value();
}

void NativeSteadyTimer::OnTimerExpiry() {
  TimerState& s = State();
  {
    std::lock_guard lock(s.lock);
    s.defer_callback_rescheduling = true;
  }
  SteadyClock::time_point now = SteadyClock::now();
  for (;;) {
    s.lock.lock();
    if (s.active_timers.empty()) {
      s.lock.unlock();
      break;
    }
    NativeSteadyTimer& timer = s.active_timers.front();
    if (*timer.deadline_ > now) {
      now = SteadyClock::now();
      if (*timer.deadline_ > now) {
        s.lock.unlock();
        break;
      }
    }
    s.active_timers.pop_front();
    const SteadyClock::time_point deadline = *timer.deadline_;
    timer.deadline_.reset();
    timer.running_callback_ = true;
    s.lock.unlock();
    timer.callback_(deadline);
    timer.running_callback_ = false;
  }
  std::lock_guard lock(s.lock);
  s.defer_callback_rescheduling = false;
  s.currently_scheduled_deadline.reset();
  RescheduleLocked(now);
}

namespace steady_timer::backend {
void OnTimerExpiry() { NativeSteadyTimer::OnTimerExpiry(); }
}  // namespace steady_timer::backend

}  // namespace vek::chrono
