/*
 * Reads time from one installed source and holds callbacks that arrive before there is one.
 * Registration goes to the pending list or straight to the source, and SetSource drains that list.
 * One spin lock guards both, but the source itself is called with the lock free.
 */
#include "vek/chrono/android_elapsed_realtime.h"

#include <mutex>

#include "pw_sync/interrupt_spin_lock.h"

namespace vek::chrono {
namespace {

struct SourceState {
  pw::sync::InterruptSpinLock lock;
  AndroidTimeSource* source = nullptr;
  // Registered before the source was installed.
  pw::IntrusiveList<ClockSyncedCallback> pending;
};

// The empty destructor keeps the state usable while static objects are destroyed.
union SourceStateStorage {
  constexpr SourceStateStorage() : state() {}
  ~SourceStateStorage() {}
  SourceState state;
};
constinit SourceStateStorage g_storage;

SourceState& State() { return g_storage.state; }

AndroidTimeSource* Source() {
  std::lock_guard lock(State().lock);
  return State().source;
}

}  // namespace

std::optional<AndroidElapsedRealtime::time_point> AndroidElapsedRealtime::now() {
  AndroidTimeSource* source = Source();
  if (source == nullptr) return std::nullopt;
  const uint64_t ns = source->AndroidTimeNs();
  if (ns == 0) return std::nullopt;
  return time_point(duration(static_cast<rep>(ns)));
}

void AndroidElapsedRealtime::RegisterClockSyncedCallback(ClockSyncedCallback& callback) {
  SourceState& s = State();
  AndroidTimeSource* source;
  {
    std::lock_guard lock(s.lock);
    source = s.source;
    if (source == nullptr) {
      s.pending.push_back(callback);
      return;
    }
  }
  // Outside the lock, because the source may run the callback at once and the callback may call
  // now(), which takes it.
  source->RegisterClockSyncedCallback(callback);
}

void AndroidElapsedRealtime::SetSource(AndroidTimeSource* source) {
  SourceState& s = State();
  for (;;) {
    ClockSyncedCallback* callback = nullptr;
    {
      std::lock_guard lock(s.lock);
      s.source = source;
      if (source == nullptr || s.pending.empty()) return;
      callback = &s.pending.front();
      // Unlinked before the handover, as an item can be in only one list at a time.
      s.pending.pop_front();
    }
    source->RegisterClockSyncedCallback(*callback);
  }
}

}  // namespace vek::chrono
