#pragma once

// The host's virtual time base. Every simulated timer peripheral (the STIMER
// and TIMER0 of the MCU, the application processor's timers) reads this
// clock and sets alarms on it. A test advances it explicitly, so nothing in
// a test waits in real time; the simulated watch runs it at wall-clock speed.

#include <cstdint>
#include <functional>

namespace hostsim {

// Ticks of the steady clock: 32 768 per second.
inline constexpr uint64_t kTicksPerSecond = 32768;

class VirtualClock {
 public:
  using AlarmId = int;
  using AlarmCallback = std::function<void()>;

  static VirtualClock& Get();

  // Ticks since power-on.
  uint64_t Now() const;

  // Moves time forward. Alarms that fall due run in deadline order (equal
  // deadlines in the order they were set), each with Now() equal to its
  // deadline, on the calling thread. An alarm callback may set alarms,
  // including ones that fall due within the same advance.
  void AdvanceBy(uint64_t ticks);
  void AdvanceTo(uint64_t ticks);
  // Advances to the next armed alarm (if any, and not beyond `limit`);
  // returns false when none is armed up to the limit.
  bool AdvanceToNextAlarm(uint64_t limit = UINT64_MAX);

  // Alarms belong to simulated peripherals: create one per compare channel.
  AlarmId CreateAlarm(AlarmCallback callback);
  void SetAlarm(AlarmId id, uint64_t deadline);
  void CancelAlarm(AlarmId id);
  bool IsAlarmSet(AlarmId id) const;

  // Blocks the calling thread until Now() >= deadline (time is moved by
  // another thread: a test or the real-time driver).
  void WaitUntil(uint64_t deadline) const;

  // Real-time mode: a background thread advances the clock with the wall
  // clock (scaled by `speed`). Stopping leaves time where it is.
  void StartRealTime(double speed = 1.0);
  void StopRealTime();
  bool IsRealTime() const;

  // Power-on state: time 0, alarms disarmed (their callbacks stay).
  void Reset();

 private:
  VirtualClock();
  struct Impl;
  Impl* impl_;
};

// Converts steady ticks to microseconds and back (rounding down).
constexpr uint64_t TicksToMicros(uint64_t ticks) { return ticks * 1000000 / kTicksPerSecond; }
constexpr uint64_t MicrosToTicks(uint64_t us) { return us * kTicksPerSecond / 1000000; }

}  // namespace hostsim
