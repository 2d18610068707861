#pragma once

// Time in the framework: steady-clock ticks (32 768 per second) and
// nanoseconds, durations that remember their unit, timestamps that carry
// it, timers whose callbacks run on a worker or directly, and the model of
// the offset between the sensor core's clock and the application
// processor's (Android) clock.

#include <atomic>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_list.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"

namespace vud {

class VudWorker;

inline constexpr uint64_t kVudTicksPerSecond = 32768;

// Bits 0-59 hold the value; bit 60 set means nanoseconds, clear means
// steady-clock ticks.
using VudTimestamp = uint64_t;
inline constexpr VudTimestamp kVudTimestampNsBit = uint64_t{1} << 60;
inline constexpr VudTimestamp kVudTimestampValueMask = kVudTimestampNsBit - 1;

constexpr VudTimestamp VudMakeNsTimestamp(uint64_t ns) {
  return (ns & kVudTimestampValueMask) | kVudTimestampNsBit;
}
constexpr VudTimestamp VudMakeTickTimestamp(uint64_t ticks) {
  return ticks & kVudTimestampValueMask;
}
constexpr bool VudTimestampIsNs(VudTimestamp t) { return (t & kVudTimestampNsBit) != 0; }
constexpr uint64_t VudTimestampValue(VudTimestamp t) { return t & kVudTimestampValueMask; }

// ns = ticks x 1953125 / 64 and back, truncating (split so that the
// products cannot overflow).
constexpr uint64_t VudTicksToNs(uint64_t ticks) {
  return (ticks / 64) * 1953125 + (ticks % 64) * 1953125 / 64;
}
constexpr uint64_t VudNsToTicks(uint64_t ns) {
  return (ns / 1953125) * 64 + (ns % 1953125) * 64 / 1953125;
}
// Ticks covering at least `ns`.
constexpr uint64_t VudNsToTicksRoundUp(uint64_t ns) {
  return (ns / 1953125) * 64 + ((ns % 1953125) * 64 + 1953124) / 1953125;
}

// Steady-clock ticks now (any context).
uint64_t VudGetCurrentTimeTicks();
uint64_t VudGetCurrentTimeNs();
VudTimestamp VudGetCurrentVudTimestamp();

// Whether the platform wants nanosecond timestamps.
bool VudPlatformUsesNsTimestamps();

// A duration held in the unit it was made in; the other unit is computed
// (and kept) when asked for.
class VudChrono {
 public:
  constexpr VudChrono() = default;
  constexpr VudChrono(uint64_t ns, uint64_t ticks) : ns_(ns), ticks_(ticks) {}
  VudChrono(const VudChrono&) = default;
  VudChrono& operator=(const VudChrono&) = default;
  virtual ~VudChrono() = default;

  static VudChrono FromNs(uint64_t ns) { return VudChrono(ns, 0); }
  static VudChrono FromTicks(uint64_t ticks) { return VudChrono(0, ticks); }
  // The current tick count.
  static VudChrono Now();

  uint64_t Ns() const;
  uint64_t Ticks() const;
  bool IsZero() const { return ns_ == 0 && ticks_ == 0; }
  bool IsTickOnly() const { return ticks_ != 0 && ns_ == 0; }
  bool IsNsOnly() const { return ns_ != 0 && ticks_ == 0; }

  VudChrono operator+(const VudChrono& other) const;
  VudChrono operator-(const VudChrono& other) const;
  VudChrono operator*(uint64_t k) const;
  bool operator>(const VudChrono& other) const;
  bool operator<(const VudChrono& other) const;

  // `use_platform`: the platform chooses the unit; otherwise a tick-only or
  // zero duration gives a tick timestamp and any other a nanosecond one.
  VudTimestamp ToVudTimestamp(bool use_platform) const;

 private:
  bool UseNsFor(const VudChrono& other) const;

  mutable uint64_t ns_ = 0;
  mutable uint64_t ticks_ = 0;
};

class VudTimer : public VudRefCounted {
 public:
  enum Type : uint8_t {
    kOneShot = 0,
    kPeriodic = 1,
  };
  using Callback = void (*)(void* ctx);

  ~VudTimer() override;

  // A timer with a direct callback (run in the timer's interrupt).
  static VudErr AddTimer(uint64_t ns, Type type, Callback fn, void* ctx,
                         refcount::reffed_ptr<VudTimer>* timer,
                         VudHeapEnum heap = kVudHeapLowPower);
  // Timers whose callbacks run on `worker` (directly when it is null). When
  // *timer already holds a timer, that timer is re-armed and reused.
  static VudErr AddTimer(uint64_t ns, Type type, VudWorker* worker, Callback fn, void* ctx,
                         refcount::reffed_ptr<VudTimer>* timer,
                         VudHeapEnum heap = kVudHeapLowPower);
  static VudErr AddTimer(const VudChrono& duration, Type type, VudWorker* worker, Callback fn,
                         void* ctx, refcount::reffed_ptr<VudTimer>* timer,
                         VudHeapEnum heap = kVudHeapLowPower);
  // The same, holding a reference on the context until cancelled.
  static VudErr AddTimerRcCtx(uint64_t ns, Type type, VudWorker* worker, Callback fn,
                              VudRefCounted* ctx, refcount::reffed_ptr<VudTimer>* timer,
                              VudHeapEnum heap = kVudHeapLowPower);
  static VudErr AddTimerRcCtx(const VudChrono& duration, Type type, VudWorker* worker, Callback fn,
                              VudRefCounted* ctx, refcount::reffed_ptr<VudTimer>* timer,
                              VudHeapEnum heap = kVudHeapLowPower);

  // Makes a platform timer (always on the low-power heap).
  static VudErr CreateTimer(refcount::reffed_ptr<VudTimer>* out, VudHeapEnum heap);

  // Disarms the timer and forgets its callback; a callback already queued
  // on the worker then does nothing.
  virtual void Cancel();
  virtual VudErr Restart(uint64_t ns) = 0;
  // Re-arms with `duration` (a zero duration keeps the old one).
  virtual VudErr Restart(const VudChrono& duration) = 0;
  virtual VudErr Start() = 0;

  const VudChrono& duration() const { return duration_; }
  Type type() const { return type_; }
  bool HasCallback();

 protected:
  VudTimer();
  // Delivers one expiry: enqueues the callback on the worker or calls it.
  // Runs in the timer's interrupt.
  void HandleExpiry();

  VudChrono duration_;
  Type type_ = kOneShot;

 private:
  class InvokeCallbackWorkData;
  static void InvokeCallback(void* data);
  static VudErr AddTimerImpl(const VudChrono& duration, Type type, VudWorker* worker, Callback fn,
                             void* ctx, VudRefCounted* rc_ctx,
                             refcount::reffed_ptr<VudTimer>* timer);

  refcount::reffed_ptr<VudWorker> worker_;
  Callback fn_ = nullptr;
  void* ctx_ = nullptr;
  refcount::reffed_ptr<VudRefCounted> rc_ctx_;
};

// One sync point of the Android time model.
struct TimeSyncInfo : public VudBase {
  TimeSyncInfo() : entry(this) {}

  int64_t base_offset = 0;  // core time minus Android time, ns
  int64_t slope = 0;        // offset drift per 10^10 ns of core time
  uint64_t android_time = 0;
  uint64_t core_time = 0;
  VudListEntry entry;
};

// The row of "time_mgr_stat".
struct VudTimeMgrStat {
  std::atomic<uint64_t> sync_android_time_ns;
  std::atomic<uint64_t> sync_sensor_core_time_ns;
  std::atomic<int64_t> android_time_offset_ns;
  std::atomic<int64_t> base_offset_ns;
  std::atomic<int64_t> slope;
  std::atomic<uint64_t> curr_time_ns_calls;
  std::atomic<uint64_t> curr_time_ticks_calls;
  std::atomic<uint64_t> ns_to_tick;
  std::atomic<uint64_t> tick_to_ns;
};

extern const VudStatRecDesc kVudTimeMgrStatDesc;

class VudTimeMgr {
 public:
  static constexpr int64_t kSlopeScaleNs = 10000000000;  // 10 s
  static constexpr int kMaxSyncPoints = 6;

  static VudErr Init();
  static void Deinit();
  static bool IsInitialized();

  // The time server (defined with it, in the small servers' library).
  static VudErr InitServer();
  static void DeinitServer();

  // The sync-time mutex, for several lookups under one hold.
  static void Lock();
  static void Unlock();

  static void SyncAndroidTime(uint64_t android_ns, uint64_t core_ns);
  // Core time minus Android time at `t` (an Android time or a core time).
  static int64_t GetTimeOffset(uint64_t t, bool t_is_android);
  static int64_t GetTimeOffsetInLock(uint64_t t, bool t_is_android);
  // kErrInvalidState until the first sync.
  static VudErr GetAndroidTimeNs(uint64_t core_ns, uint64_t* out);
  static VudErr GetAndroidTimeNsInLock(uint64_t core_ns, uint64_t* out);
  static VudErr GetAndroidTimeNs(uint64_t* out);
  static VudErr GetCoreTimeNs(uint64_t android_ns, uint64_t* out);

  static bool IsAndroidTimeSynced();
  static VudPrecondition* AndroidTimeSynced();
  static const VudTimeMgrStat& stat();

  // The mutex that guards every timer's callback.
  static VudMutex* TimerMutex();
};

constexpr int64_t VudGetAndroidTimeOffsetNs(uint64_t android_ns, uint64_t core_ns) {
  return static_cast<int64_t>(core_ns - android_ns);
}

}  // namespace vud
