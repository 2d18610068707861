/*
 * Keeps a simulated tick count and runs alarm callbacks on whichever thread moves it forward.
 * AdvanceBy, AdvanceToNextAlarm and the real-time thread all end in AdvanceTo, which steps from
 * one due alarm to the next. Its advance_mutex admits one advancing thread and stays held across
 * callbacks, while mutex guards the alarm table and is released before a callback runs, so the
 * callback can use the clock. Where both are taken, advance_mutex comes first.
 */
#include "hostsim/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hostsim {

struct VirtualClock::Impl {
  struct Alarm {
    AlarmCallback callback;
    bool armed = false;
    uint64_t deadline = 0;
    uint64_t order = 0;  // arming order, for equal deadlines
  };

  mutable std::mutex mutex;
  mutable std::condition_variable advanced;
  // Atomic so Now() needs no lock, yet stored under mutex, so WaitUntil cannot miss a change
  // between its check and its sleep.
  std::atomic<uint64_t> now{0};
  // An AlarmId is an index here; entries are never removed, so ids stay valid.
  std::vector<Alarm> alarms;
  uint64_t next_order = 0;

  // Serialises advancing; recursive because an alarm callback may itself
  // move time (a busy-wait inside an interrupt handler).
  std::recursive_mutex advance_mutex;

  std::thread real_time_thread;
  std::atomic<bool> real_time_stop{false};
  std::atomic<bool> real_time{false};
};

VirtualClock::VirtualClock() : impl_(new Impl) {}

VirtualClock& VirtualClock::Get() {
  static VirtualClock* clock = new VirtualClock();  // never destroyed: used until exit
  return *clock;
}

uint64_t VirtualClock::Now() const { return impl_->now.load(std::memory_order_acquire); }

void VirtualClock::AdvanceBy(uint64_t ticks) { AdvanceTo(Now() + ticks); }

void VirtualClock::AdvanceTo(uint64_t target) {
  std::lock_guard advance(impl_->advance_mutex);
  for (;;) {
    AlarmCallback callback;
    {
      std::lock_guard lock(impl_->mutex);
      Impl::Alarm* due = nullptr;
      for (auto& alarm : impl_->alarms) {
        if (!alarm.armed || alarm.deadline > target) continue;
        if (due == nullptr || alarm.deadline < due->deadline ||
            (alarm.deadline == due->deadline && alarm.order < due->order)) {
          due = &alarm;
        }
      }
      if (due == nullptr) {
        // A callback may have advanced past this target already: with target 100, a callback that
        // moves time to 120 leaves it at 120.
        if (target > impl_->now.load()) impl_->now.store(target, std::memory_order_release);
        impl_->advanced.notify_all();
        return;
      }
      // An alarm set in the past runs at the current time instead of turning the clock back.
      if (due->deadline > impl_->now.load()) {
        impl_->now.store(due->deadline, std::memory_order_release);
      }
      // Disarmed before the call, so a callback can re-arm its own alarm. One re-arming 10 ticks
      // ahead from 10 runs at 10, 20, 30, 40 and 50 in an advance to 55.
      due->armed = false;
      // Copied, because a callback that creates an alarm may reallocate the vector.
      callback = due->callback;
      impl_->advanced.notify_all();
    }
    if (callback) callback();
  }
}

bool VirtualClock::AdvanceToNextAlarm(uint64_t limit) {
  uint64_t next = UINT64_MAX;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& alarm : impl_->alarms) {
      if (alarm.armed) next = std::min(next, alarm.deadline);
    }
  }
  if (next == UINT64_MAX || next > limit) return false;
  // For an overdue alarm the target is the present, so it runs without time moving.
  AdvanceTo(std::max(next, Now()));
  return true;
}

VirtualClock::AlarmId VirtualClock::CreateAlarm(AlarmCallback callback) {
  std::lock_guard lock(impl_->mutex);
  impl_->alarms.push_back(Impl::Alarm{std::move(callback)});
  return static_cast<AlarmId>(impl_->alarms.size() - 1);
}

void VirtualClock::SetAlarm(AlarmId id, uint64_t deadline) {
  std::lock_guard lock(impl_->mutex);
  auto& alarm = impl_->alarms.at(static_cast<size_t>(id));
  alarm.armed = true;
  alarm.deadline = deadline;
  // Re-arming takes a new order, placing the alarm behind others already set for the same
  // deadline.
  alarm.order = impl_->next_order++;
}

void VirtualClock::CancelAlarm(AlarmId id) {
  std::lock_guard lock(impl_->mutex);
  impl_->alarms.at(static_cast<size_t>(id)).armed = false;
}

bool VirtualClock::IsAlarmSet(AlarmId id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->alarms.at(static_cast<size_t>(id)).armed;
}

void VirtualClock::WaitUntil(uint64_t deadline) const {
  std::unique_lock lock(impl_->mutex);
  impl_->advanced.wait(lock, [&] { return impl_->now.load() >= deadline; });
}

void VirtualClock::StartRealTime(double speed) {
  if (impl_->real_time.exchange(true)) return;
  impl_->real_time_stop = false;
  impl_->real_time_thread = std::thread([this, speed] {
    using Wall = std::chrono::steady_clock;
    const auto start_wall = Wall::now();
    const uint64_t start_ticks = Now();
    while (!impl_->real_time_stop.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      const double seconds = std::chrono::duration<double>(Wall::now() - start_wall).count();
      // Computed from the start, not summed per step, so late wake-ups do not accumulate: half a
      // second at speed 2 gives 32768 ticks.
      const uint64_t target =
          start_ticks +
          static_cast<uint64_t>(seconds * speed * static_cast<double>(kTicksPerSecond));
      if (target > Now()) AdvanceTo(target);
    }
  });
}

void VirtualClock::StopRealTime() {
  if (!impl_->real_time.load()) return;
  impl_->real_time_stop = true;
  if (impl_->real_time_thread.joinable()) {
    // An alarm callback may stop the clock from the real-time thread, which cannot join itself.
    if (impl_->real_time_thread.get_id() == std::this_thread::get_id()) {
      impl_->real_time_thread.detach();
    } else {
      impl_->real_time_thread.join();
    }
  }
  impl_->real_time = false;
}

bool VirtualClock::IsRealTime() const { return impl_->real_time.load(); }

void VirtualClock::Reset() {
  std::lock_guard advance(impl_->advance_mutex);
  std::lock_guard lock(impl_->mutex);
  impl_->now = 0;
  for (auto& alarm : impl_->alarms) alarm.armed = false;
}

}  // namespace hostsim
