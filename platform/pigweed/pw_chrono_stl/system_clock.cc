#include "pw_chrono/system_clock.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "hostsim/clock.h"
#include "pw_chrono_stl/time_source.h"

namespace pw::chrono::stl {
namespace {

std::atomic<bool> g_virtual{false};

// Virtual ticks are 1/32768 s: one tick is 1953125/64 ns.
constexpr uint64_t kNsNumerator = 1953125;
constexpr uint64_t kNsDenominator = 64;

// Deadlines of the virtual clock: the threads waiting for one and the
// alarms armed for one. One hostsim alarm is set to the earliest of them.
// The recursive mutex lets alarm callbacks arm alarms again.
struct Entry {
  std::condition_variable_any* waiter = nullptr;
  VirtualAlarm* alarm = nullptr;
  // A waiter whose deadline came: woken, and no longer counted as waiting
  // on the clock though its thread has not run yet (a test driving the
  // clock would otherwise move time on past the deadline it just met).
  bool due = false;
};

struct Registry {
  std::recursive_mutex mutex;
  std::condition_variable_any waiters_changed;
  std::multimap<uint64_t, Entry> entries;
  size_t waiters = 0;
  hostsim::VirtualClock::AlarmId clock_alarm = -1;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // used by threads until exit
  return *registry;
}

void OnClockAlarm();

// Sets the hostsim alarm to the earliest deadline still ahead. Registry lock held.
void Rearm(Registry& r) {
  auto& clock = hostsim::VirtualClock::Get();
  if (r.clock_alarm < 0) r.clock_alarm = clock.CreateAlarm(&OnClockAlarm);
  const uint64_t now = clock.Now();
  for (const auto& [deadline, entry] : r.entries) {
    if (deadline > now) {
      clock.SetAlarm(r.clock_alarm, deadline);
      return;
    }
  }
  clock.CancelAlarm(r.clock_alarm);
}

// Locks the caller's lock and the registry together, so that a waiter
// holds the registry until the condition variable has taken it in: an
// alarm that fires in between cannot miss it.
struct DualLock {
  std::unique_lock<std::mutex>& first;
  std::unique_lock<std::recursive_mutex>& second;
  void lock() {
    first.lock();
    second.lock();
  }
  void unlock() {
    second.unlock();
    first.unlock();
  }
};

}  // namespace

struct AlarmAccess {
  static bool& armed(VirtualAlarm& a) { return a.armed_; }
  static void Run(VirtualAlarm& a) {
    if (a.callback_) a.callback_();
  }
};

namespace {

void OnClockAlarm() {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  const uint64_t now = hostsim::VirtualClock::Get().Now();
  std::vector<VirtualAlarm*> due;
  for (auto it = r.entries.begin(); it != r.entries.end() && it->first <= now;) {
    if (it->second.waiter != nullptr) {
      if (!it->second.due) {
        it->second.due = true;
        --r.waiters;
        r.waiters_changed.notify_all();
      }
      it->second.waiter->notify_all();
      ++it;
    } else {
      due.push_back(it->second.alarm);
      AlarmAccess::armed(*it->second.alarm) = false;
      it = r.entries.erase(it);
    }
  }
  for (VirtualAlarm* alarm : due) AlarmAccess::Run(*alarm);
  Rearm(r);
}

void EraseAlarm(Registry& r, VirtualAlarm* alarm) {
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (it->second.alarm == alarm) {
      r.entries.erase(it);
      return;
    }
  }
}

}  // namespace

void UseVirtualClock(bool use_virtual_clock) { g_virtual.store(use_virtual_clock); }
bool UsesVirtualClock() { return g_virtual.load(); }

SystemClock::time_point FromVirtualTicks(uint64_t ticks) {
  const unsigned __int128 ns =
      static_cast<unsigned __int128>(ticks) * kNsNumerator / kNsDenominator;
  return SystemClock::time_point(SystemClock::duration(static_cast<int64_t>(ns)));
}

uint64_t ToVirtualTicksRoundingUp(SystemClock::time_point time) {
  const int64_t ns = time.time_since_epoch().count();
  if (ns <= 0) return 0;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * kNsDenominator;
  return static_cast<uint64_t>((scaled + kNsNumerator - 1) / kNsNumerator);
}

namespace internal {

bool WaitOnce(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
              SystemClock::time_point deadline) {
  if (!UsesVirtualClock()) {
    const auto steady = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            deadline.time_since_epoch()));
    return cv.wait_until(lock, steady) == std::cv_status::no_timeout;
  }
  Registry& r = GetRegistry();
  std::unique_lock reg(r.mutex);
  const uint64_t ticks = ToVirtualTicksRoundingUp(deadline);
  if (hostsim::VirtualClock::Get().Now() >= ticks) return false;
  auto it = r.entries.emplace(ticks, Entry{&cv, nullptr});
  ++r.waiters;
  Rearm(r);
  r.waiters_changed.notify_all();
  // The clock may have passed the deadline since the check above, before
  // the alarm was set for it: no alarm would then wake this waiter.
  if (hostsim::VirtualClock::Get().Now() >= ticks) {
    r.entries.erase(it);
    --r.waiters;
    Rearm(r);
    r.waiters_changed.notify_all();
    return false;
  }
  DualLock both{lock, reg};
  cv.wait(both);
  if (!it->second.due) {
    --r.waiters;
    r.waiters_changed.notify_all();
  }
  r.entries.erase(it);
  return true;
}

}  // namespace internal

void SleepUntil(SystemClock::time_point deadline) {
  if (!UsesVirtualClock()) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            deadline.time_since_epoch())));
    return;
  }
  std::mutex mutex;
  ConditionVariable cv;
  std::unique_lock lock(mutex);
  cv.wait_until(lock, deadline, [] { return false; });
}

void SleepFor(SystemClock::duration duration) { SleepUntil(SystemClock::now() + duration); }

VirtualAlarm::VirtualAlarm(std::function<void()> callback) : callback_(std::move(callback)) {}

VirtualAlarm::~VirtualAlarm() { Cancel(); }

void VirtualAlarm::ArmAt(SystemClock::time_point deadline) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  if (armed_) EraseAlarm(r, this);
  r.entries.emplace(ToVirtualTicksRoundingUp(deadline), Entry{nullptr, this});
  armed_ = true;
  Rearm(r);
}

void VirtualAlarm::Cancel() {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  if (!armed_) return;
  EraseAlarm(r, this);
  armed_ = false;
  Rearm(r);
}

bool VirtualAlarm::armed() const {
  std::lock_guard lock(GetRegistry().mutex);
  return armed_;
}

size_t VirtualWaiterCount() {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  return r.waiters;
}

bool WaitForVirtualWaiters(size_t count, std::chrono::milliseconds limit) {
  Registry& r = GetRegistry();
  std::unique_lock lock(r.mutex);
  return r.waiters_changed.wait_for(lock, limit, [&] { return r.waiters >= count; });
}

}  // namespace pw::chrono::stl

namespace pw::chrono {

SystemClock::time_point SystemClock::now() noexcept {
  if (stl::UsesVirtualClock()) return stl::FromVirtualTicks(hostsim::VirtualClock::Get().Now());
  return time_point(
      std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

}  // namespace pw::chrono
