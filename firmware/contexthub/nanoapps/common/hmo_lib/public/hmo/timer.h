#pragma once

// Time and timers of the health metrics library. Consumers, goal trackers and
// batches reach the runtime only through these interfaces; each process-wide
// instance is the CHRE one unless a test installs an override. CHRE event
// loop thread only.

#include <cstdint>

#include "chre/re.h"

namespace hmo {

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void SetTimer(uint64_t duration_ns) = 0;
  virtual void CancelTimer() = 0;
  // The owner's timer event came: a one-shot timer is over in the runtime,
  // and is not set any more (nothing to cancel).
  virtual void Expired() = 0;
  virtual bool IsSet() const = 0;
};

// A one-shot CHRE timer whose cookie is this object, so the timer event's
// data pointer names the ChreTimer that expired. Setting does not cancel a
// running timer (owners cancel first); an expired timer counts as set until
// its owner, handling its event, calls Expired() (or cancels it: the
// runtime then refuses, having dropped it already).
class ChreTimer : public Timer {
 public:
  ChreTimer() = default;
  ChreTimer(const ChreTimer&) = delete;
  ChreTimer& operator=(const ChreTimer&) = delete;

  // Logs "Failed to set CHRE timer." when the runtime refuses.
  void SetTimer(uint64_t duration_ns) override;
  // Logs "Failed to cancel CHRE timer." when the runtime refuses; the id is
  // forgotten either way.
  void CancelTimer() override;
  void Expired() override { timer_id_ = CHRE_TIMER_INVALID; }
  bool IsSet() const override { return timer_id_ != CHRE_TIMER_INVALID; }

 private:
  uint32_t timer_id_ = CHRE_TIMER_INVALID;
};

class SystemClock {
 public:
  virtual ~SystemClock() = default;
  virtual uint64_t NowNs() = 0;
};

// chreGetTime().
class ChreSystemClock : public SystemClock {
 public:
  uint64_t NowNs() override;
};

class HostTimeTransformer {
 public:
  virtual ~HostTimeTransformer() = default;
  virtual uint64_t TransformToHostTimeNs(uint64_t chre_time_ns) = 0;
};

// CHRE time plus the runtime's estimated host offset (unsigned addition).
class ChreHostTimeTransformer : public HostTimeTransformer {
 public:
  uint64_t TransformToHostTimeNs(uint64_t chre_time_ns) override;
};

SystemClock& GetSystemClock();
HostTimeTransformer& GetHostTimeTransformer();
// Overrides for tests; null restores the CHRE instance.
void SetSystemClockOverride(SystemClock* clock);
void SetHostTimeTransformerOverride(HostTimeTransformer* transformer);

}  // namespace hmo
