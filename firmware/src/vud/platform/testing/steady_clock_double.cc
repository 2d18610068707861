/*
 * Drives the steady clock and its timers from the host's virtual clock. Armed timers share one
 * sorted list and one alarm, which Reschedule sets to the earliest deadline after each change.
 * OnAlarm runs the due callbacks and then sets the alarm for what is left. A timer's active_ flag
 * tells whether the list holds its pointer.
 */
#include <algorithm>
#include <vector>

#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"

namespace vek::chrono {

SteadyClock::time_point SteadyClock::now() noexcept {
  return time_point(duration(static_cast<rep>(hostsim::VirtualClock::Get().Now())));
}

// Active timers, earliest first; guarded by the interrupt mask like the
// firmware's timer list.
struct SteadyTimerList {
  static SteadyTimerList& Get() {
    static SteadyTimerList list;
    return list;
  }

  void Insert(SteadyTimer* timer) {
    // The strict comparison puts a new deadline of 20 behind the existing ones in 10, 20, 20, 30.
    auto later = std::find_if(timers.begin(), timers.end(), [timer](SteadyTimer* t) {
      return t->deadline_ > timer->deadline_;
    });
    timers.insert(later, timer);
  }
  // The timer must be in the list, because vector::erase may not be given end(); callers check
  // active_ first.
  void Erase(SteadyTimer* timer) { timers.erase(std::find(timers.begin(), timers.end(), timer)); }

  void Reschedule() {
    auto& clock = hostsim::VirtualClock::Get();
    if (alarm < 0) alarm = clock.CreateAlarm([this] { OnAlarm(); });
    if (timers.empty()) {
      clock.CancelAlarm(alarm);
      return;
    }
    const uint64_t now = clock.Now();
    const int64_t deadline = timers.front()->deadline_.time_since_epoch().count();
    // A deadline already past fires at the current tick. The sign is tested before the cast, since
    // a negative value would become a huge unsigned one and the alarm would lie far in the future.
    clock.SetAlarm(alarm, deadline < 0 || static_cast<uint64_t>(deadline) < now
                              ? now
                              : static_cast<uint64_t>(deadline));
  }

  void OnAlarm() {
    hostsim::RunAsInterrupt([this] {
      const SteadyClock::time_point now = SteadyClock::now();
      while (!timers.empty() && timers.front()->deadline_ <= now) {
        SteadyTimer* timer = timers.front();
        // The timer leaves the list before its callback runs, so a callback that re-arms it
        // inserts a fresh entry which this loop does not then erase.
        timers.erase(timers.begin());
        timer->active_ = false;
        timer->callback_(timer->deadline_);
      }
      Reschedule();
    });
  }

  std::vector<SteadyTimer*> timers;
  int alarm = -1;
};

SteadyTimer::SteadyTimer(Callback&& callback) : callback_(std::move(callback)) {}

SteadyTimer::~SteadyTimer() { Cancel(); }

void SteadyTimer::InvokeAt(SteadyClock::time_point deadline) {
  hostsim::InterruptMask mask;
  SteadyTimerList& list = SteadyTimerList::Get();
  if (active_) list.Erase(this);
  deadline_ = deadline;
  active_ = true;
  list.Insert(this);
  list.Reschedule();
}

void SteadyTimer::InvokeAfter(SteadyClock::duration delay) {
  // The current tick may be nearly over, hence the extra one: a delay of 3 requested at tick 100
  // fires at 104.
  InvokeAt(SteadyClock::now() + delay + SteadyClock::duration(1));
}

void SteadyTimer::Cancel() {
  hostsim::InterruptMask mask;
  if (!active_) return;
  SteadyTimerList& list = SteadyTimerList::Get();
  list.Erase(this);
  active_ = false;
  list.Reschedule();
}

bool SteadyTimer::IsActive() {
  hostsim::InterruptMask mask;
  return active_;
}

}  // namespace vek::chrono
