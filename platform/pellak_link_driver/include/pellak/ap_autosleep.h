#pragma once

// The application processor's suspend, as the MCU sees it: the SoC holds
// its suspend-state line (AP_SUSPEND_STATE on the MCU) high while it runs
// and lets it fall when its kernel suspends. With autosleep the kernel
// suspends once whatever woke it last has had its time; the MCU raising its
// signal (its wake interrupt on the SoC) or this end starting a transaction
// (a program of the application processor sending) while it is suspended
// resumes it.
//
// `AutosleepPort` sits between the link driver and the wire: it passes every
// call on, drives the line (high once started) and resumes on those two
// signals. Time is its caller's: `Tick(now)` suspends once `stay_awake` has
// passed since the last resume (or the start). Traffic while awake does not
// keep the application processor up: what it has to do with it fits in that
// time, as its wake-up sources' time-outs do on the device.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "pellak/initiator_port.h"

namespace pellak {

class AutosleepPort : public InitiatorPort {
 public:
  using Clock = std::chrono::steady_clock;

  AutosleepPort(InitiatorPort& wire, Clock::duration stay_awake);

  // Drives the line high (awake) from `now`.
  void Start(Clock::time_point now);
  // Suspends when the time is up; true while awake.
  bool Tick(Clock::time_point now);
  bool awake() const;
  uint32_t resumes() const;

  void SetInitiatorSignal(bool active) override;
  bool ResponderSignal() override;
  void SetResponderSignalListener(std::function<void(bool active)> listener) override;
  bool Transfer(const uint8_t* tx, uint8_t* rx, size_t size) override;
  bool TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) override;
  void SetApAwake(bool awake) override;

 private:
  // A wake-up signal: resumes a suspended application processor.
  void WakeSignal();

  InitiatorPort& wire_;
  const Clock::duration stay_awake_;
  mutable std::mutex mutex_;
  bool started_ = false;
  bool awake_ = false;
  bool resume_pending_ = false;  // woken since the last Tick, which dates it
  Clock::time_point awake_since_{};
  uint32_t resumes_ = 0;
};

}  // namespace pellak
