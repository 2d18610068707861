#pragma once

// A free-running 32-bit up-counter driven by the virtual clock: the STIMER
// and the timers are built on it.

#include <cstdint>

#include "hostsim/clock.h"

namespace am_sim::internal {

class Counter32 {
 public:
  // What a read depends on, for copies kept outside the owner's lock.
  struct State {
    uint32_t anchor_value;
    uint64_t anchor_tick, numerator, denominator;
  };
  State state() const { return {anchor_value_, anchor_tick_, numerator_, denominator_}; }
  static uint32_t ReadState(const State& s, uint64_t now) {
    return static_cast<uint32_t>(
        s.anchor_value +
        (s.numerator == 0 ? 0 : (now - s.anchor_tick) * s.numerator / s.denominator));
  }

  // Counts `numerator / denominator` per clock tick from `now` on (a
  // numerator of 0 stops the counter).
  void SetRate(uint64_t numerator, uint64_t denominator, uint64_t now) {
    Set(Read(now), now);
    numerator_ = numerator;
    denominator_ = denominator;
  }
  void Set(uint32_t value, uint64_t now) {
    anchor_value_ = value;
    anchor_tick_ = now;
  }
  uint32_t Read(uint64_t now) const { return ReadState(state(), now); }
  bool running() const { return numerator_ != 0; }

  // Arms `alarm` for the tick at which the counter next reaches `target` (a
  // full wrap later when it holds `target` now; reaching 0 is the overflow),
  // or disarms it while the counter is stopped.
  void ArmReach(hostsim::VirtualClock::AlarmId alarm, uint32_t target, uint64_t now) const {
    auto& clock = hostsim::VirtualClock::Get();
    if (!running()) {
      clock.CancelAlarm(alarm);
      return;
    }
    uint64_t distance = static_cast<uint32_t>(target - Read(now));
    if (distance == 0) distance = uint64_t{1} << 32;
    const uint64_t counts = CountsAt(now) + distance;
    clock.SetAlarm(alarm, anchor_tick_ + (counts * denominator_ + numerator_ - 1) / numerator_);
  }

 private:
  uint64_t CountsAt(uint64_t now) const {
    return numerator_ == 0 ? 0 : (now - anchor_tick_) * numerator_ / denominator_;
  }

  uint32_t anchor_value_ = 0;
  uint64_t anchor_tick_ = 0;
  uint64_t numerator_ = 0;
  uint64_t denominator_ = 1;
};

}  // namespace am_sim::internal
