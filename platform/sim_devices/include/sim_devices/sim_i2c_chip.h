#pragma once

// A chip model on a simulated I2C IOM of the host image (host builds only).
// The chip's time is the virtual clock's (or the MCU's STIMER, which starts a
// little later and dates the MCU's samples): every transfer first brings the
// model up to now; an alarm at the model's next event (the end of a
// measurement or integration) brings it there too, and the model's line
// changes are driven onto its pad from that alarm, outside the bus.
//
// The model gives AdvanceTo(ns), Write(bytes, size), Read(bytes, size) and,
// for a chip with a line (I2cChipOnIom), SetLine(std::function<void(bool asserted, uint64_t ns)>)
// and NextEventTime() -> std::optional<uint64_t> (ns).

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "am_hal_stimer.h"
#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "hostsim/clock.h"

namespace vek::device::palvine::host {

inline uint64_t SimTicksToNs(uint64_t ticks) {
  return ticks * 1000000000ull / hostsim::kTicksPerSecond;
}
inline uint64_t SimNsToTicksUp(uint64_t ns) {
  return (ns * hostsim::kTicksPerSecond + 999999999ull) / 1000000000ull;
}

// A polled chip (no line): brought up to the virtual clock at each access.
template <typename Model>
class PolledI2cChipOnIom final : public am_sim::I2cTargetModel {
 public:
  explicit PolledI2cChipOnIom(Model& model) : model_(model) {}
  bool Write(const uint8_t* bytes, uint32_t size, bool cont) override {
    (void)cont;
    model_.AdvanceTo(SimTicksToNs(hostsim::VirtualClock::Get().Now()));
    return model_.Write(bytes, size);
  }
  bool Read(uint8_t* bytes, uint32_t size) override {
    model_.AdvanceTo(SimTicksToNs(hostsim::VirtualClock::Get().Now()));
    return model_.Read(bytes, size);
  }

 private:
  Model& model_;
};

// How a chip's line reaches its pad, and which clock its model runs on.
enum class SimLinePolarity {
  kActiveHigh,  // driven high while asserted
  kActiveLow,   // open drain: pulled low while asserted, the pull-up's high otherwise
};
enum class SimChipClock {
  kSimulation,  // the virtual clock from the simulation's start
  kMcu,         // the MCU's STIMER, whose counts are the MCU's time stamps
};

// The STIMER starts a little after the simulation: the virtual-clock ticks at
// which it read 0, for a chip whose model runs on the MCU's clock.
inline uint64_t SimStimerStartTicks(uint64_t now) {
  return static_cast<uint32_t>(static_cast<uint32_t>(now) - am_hal_stimer_counter_get());
}

template <typename Model>
class I2cChipOnIom final : public am_sim::I2cTargetModel {
 public:
  // `pin`: the pad the model's line drives.
  I2cChipOnIom(Model& model, uint32_t pin, SimLinePolarity polarity = SimLinePolarity::kActiveHigh,
               SimChipClock clock = SimChipClock::kSimulation)
      : model_(model), pin_(pin), polarity_(polarity), clock_(clock) {
    alarm_ = hostsim::VirtualClock::Get().CreateAlarm([this] { OnAlarm(); });
    model_.SetLine([this](bool asserted, uint64_t) {
      std::lock_guard lock(mutex_);
      pending_.push_back(asserted);
    });
  }

  bool Write(const uint8_t* bytes, uint32_t size, bool cont) override {
    (void)cont;
    model_.AdvanceTo(Now());
    const bool ok = model_.Write(bytes, size);
    Rearm();
    return ok;
  }
  bool Read(uint8_t* bytes, uint32_t size) override {
    model_.AdvanceTo(Now());
    const bool ok = model_.Read(bytes, size);
    Rearm();
    return ok;
  }

 private:
  // The virtual-clock ticks at which the model's clock read 0.
  uint64_t Origin(uint64_t now) const {
    return clock_ == SimChipClock::kMcu ? SimStimerStartTicks(now) : 0;
  }
  uint64_t Now() const {
    const uint64_t now = hostsim::VirtualClock::Get().Now();
    return SimTicksToNs(now - Origin(now));
  }

  void OnAlarm() {
    model_.AdvanceTo(Now());
    std::vector<bool> lines;
    {
      std::lock_guard lock(mutex_);
      lines.swap(pending_);
    }
    for (bool asserted : lines)
      am_sim::GpioDrive(pin_, polarity_ == SimLinePolarity::kActiveHigh ? asserted : !asserted);
    Rearm();
  }

  void Rearm() {
    auto& clock = hostsim::VirtualClock::Get();
    bool pending = false;
    {
      std::lock_guard lock(mutex_);
      pending = !pending_.empty();
    }
    const std::optional<uint64_t> next = model_.NextEventTime();
    if (!pending && !next.has_value()) return;
    const uint64_t now = clock.Now();
    const uint64_t at = pending ? now : SimNsToTicksUp(*next) + Origin(now);
    clock.SetAlarm(alarm_, std::max(now, at));
  }

  Model& model_;
  uint32_t pin_;
  SimLinePolarity polarity_;
  SimChipClock clock_;
  hostsim::VirtualClock::AlarmId alarm_;
  std::mutex mutex_;
  std::vector<bool> pending_;
};

}  // namespace vek::device::palvine::host
