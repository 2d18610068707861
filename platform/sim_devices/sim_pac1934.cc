/*
 * Simulates two four-channel power monitors that add up samples of each rail's power in simulated
 * time. Pin changes and AdvanceTo first bring the accumulators up to the given time. A refresh,
 * from a bus command or an edge on the slow pin, copies them into latched values, and bus reads
 * return those copies. Methods ending in Locked expect mutex_ to be held. Bus reads and writes
 * don't move the clock, so the model must be advanced before them.
 */
#include "sim_devices/sim_pac1934.h"

#include <algorithm>
#include <cmath>

#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "am_sim/pmic.h"
#include "hostsim/clock.h"
#include "sim_devices/sim_i2c_chip.h"

namespace vek::device::palvine::host {
namespace {

using chip_regs::pac1934::kRegAccCount;
using chip_regs::pac1934::kRegCtrl;
using chip_regs::pac1934::kRegCtrlAct;
using chip_regs::pac1934::kRegManufacturerId;
using chip_regs::pac1934::kRegPowerAcc1;
using chip_regs::pac1934::kRegProductId;
using chip_regs::pac1934::kRegRefresh;
using chip_regs::pac1934::kRegRefreshG;
using chip_regs::pac1934::kRegRefreshV;
using chip_regs::pac1934::kRegSlow;
using chip_regs::pac1934::kSlowFalling;
using chip_regs::pac1934::kSlowRising;
constexpr uint64_t kAccMask = (uint64_t{1} << 48) - 1;
// At most this many samples share one reading of the rail power (a long gap
// without bus traffic is not integrated sample by sample).
constexpr uint64_t kSamplesPerPowerReading = 64;

// Reads step from register to register, so a wrong width here would shift every later value in a
// block read.
size_t RegisterWidth(uint8_t reg) {
  if (reg == kRegAccCount) return 3;
  if (reg >= kRegPowerAcc1 && reg <= 0x06) return 6;
  if (reg >= 0x07 && reg <= 0x16) return 2;
  if (reg >= 0x17 && reg <= 0x1A) return 4;
  return 1;
}

uint32_t RateOfCode(uint8_t code) {
  static constexpr uint32_t kRates[4] = {1024, 256, 64, 8};
  return kRates[code & 3];
}

}  // namespace

// Full scale is 3.2 W ohm over 2^28 counts. A 38 mW rail on 20 milliohm gives 0.00076 / 3.2 *
// 2^28, rounded to 63753. Negative power counts as 0, and too much power stops at 2^28 - 1.
uint64_t Pac1934PowerCounts(double watts, double sense_ohm) {
  const double counts = std::round(watts * sense_ohm / 3.2 * 268435456.0);
  return static_cast<uint64_t>(std::clamp(counts, 0.0, 268435455.0));
}

Pac1934Model::Pac1934Model(std::array<double, 4> sense_milliohm) {
  for (size_t i = 0; i < 4; ++i) sense_ohm_[i] = sense_milliohm[i] / 1000.0;
}

uint32_t Pac1934Model::RateLocked() const {
  if (!powered_) return 0;
  // The slow pin overrides the programmed rate. The rate comes from ctrl_act_, not ctrl_, so a
  // newly written setting has no effect until a restarting refresh.
  return slow_ ? 8u : RateOfCode(static_cast<uint8_t>(ctrl_act_ >> 6));
}

// Samples lie on a grid that starts at next_sample_ns_, so the count doesn't depend on how often
// this is called. While unpowered the rate is 0: time passes and nothing is added.
void Pac1934Model::AdvanceLocked(uint64_t time_ns) {
  if (time_ns <= now_ns_) return;
  const uint32_t rate = RateLocked();
  if (rate != 0) {
    const uint64_t period = 1'000'000'000ull / rate;
    while (next_sample_ns_ <= time_ns) {
      // Counts the samples due up to and including time_ns. At 8 per second, with the next one at
      // 125 ms and time_ns at 1000 ms, that is 875 / 125 + 1 = 8.
      const uint64_t due = (time_ns - next_sample_ns_) / period + 1;
      const uint64_t n = std::min(due, kSamplesPerPowerReading);
      for (size_t c = 0; c < 4; ++c) {
        // The whole batch uses the power at its first sample. At 1024 per second a full batch
        // spans about 62.5 ms, so shorter changes in a rail can be missed when the clock jumps.
        const double watts = power_[c] ? power_[c](next_sample_ns_) : 0.0;
        acc_[c] = (acc_[c] + n * Pac1934PowerCounts(watts, sense_ohm_[c])) & kAccMask;
      }
      count_ = static_cast<uint32_t>((count_ + n) & 0xFFFFFF);
      next_sample_ns_ += n * period;
    }
  }
  now_ns_ = time_ns;
}

// Without restart the totals are copied and go on growing. With it they start again from zero and
// the written control value becomes active.
void Pac1934Model::RefreshLocked(bool restart) {
  latched_acc_ = acc_;
  latched_count_ = count_;
  ++refreshes_;
  if (!restart) return;
  acc_.fill(0);
  count_ = 0;
  slow_edges_ = 0;
  const uint32_t before = RateLocked();
  ctrl_act_ = ctrl_;
  // A changed rate puts the next sample one new period from now; an unchanged rate keeps the grid.
  if (RateLocked() != before && RateLocked() != 0)
    next_sample_ns_ = now_ns_ + 1'000'000'000ull / RateLocked();
}

// Leaves the rail powers, the manufacturer id, the slow pin's level and the refresh counter alone.
void Pac1934Model::PowerOnResetLocked() {
  ctrl_ = 0;
  ctrl_act_ = 0;
  slow_edges_ = 0;
  pointer_ = 0;
  acc_.fill(0);
  latched_acc_.fill(0);
  count_ = 0;
  latched_count_ = 0;
  ++power_on_resets_;
}

void Pac1934Model::AdvanceTo(uint64_t time_ns) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(time_ns);
}

void Pac1934Model::SetPowerPin(bool high, uint64_t time_ns) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(time_ns);
  if (high == powered_) return;
  powered_ = high;
  // powered_ is already set here; otherwise the rate would be 0 and the division below would fail.
  if (high) {
    PowerOnResetLocked();
    next_sample_ns_ = now_ns_ + 1'000'000'000ull / RateLocked();
  }
}

void Pac1934Model::SetSlowPin(bool high, uint64_t time_ns) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(time_ns);
  if (high == slow_) return;
  const uint32_t before = RateLocked();
  // The level is kept even while unpowered, so that power-up starts at the right rate.
  slow_ = high;
  if (!powered_) return;
  RefreshLocked(true);
  // Must follow the refresh, which clears the edge bits.
  slow_edges_ = high ? kSlowRising : kSlowFalling;
  // The refresh compares rates after slow_ has changed and so misses the pin's own effect. When
  // the pin falls with ctrl_act_ at 0, the rate goes from 8 to 1024, and the next sample must move
  // closer.
  if (RateLocked() != before) next_sample_ns_ = now_ns_ + 1'000'000'000ull / RateLocked();
}

bool Pac1934Model::Write(const uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_ || !powered_) return false;
  if (size == 0) return true;
  pointer_ = bytes[0];
  // These registers act as commands: naming one is enough, with no data byte.
  if (pointer_ == kRegRefresh || pointer_ == kRegRefreshG) {
    RefreshLocked(true);
  } else if (pointer_ == kRegRefreshV) {
    RefreshLocked(false);
  }
  if (size >= 2 && pointer_ == kRegCtrl) ctrl_ = bytes[1];
  return true;
}

void Pac1934Model::AppendRegisterLocked(uint8_t reg, uint8_t* out, size_t& n, size_t size) const {
  const size_t width = RegisterWidth(reg);
  uint64_t v = 0;
  if (reg == kRegCtrl)
    v = ctrl_;
  else if (reg == kRegAccCount)
    v = latched_count_;
  else if (reg >= kRegPowerAcc1 && reg <= 0x06)
    v = latched_acc_[reg - kRegPowerAcc1];
  else if (reg == kRegSlow)
    v = static_cast<uint64_t>((slow_ ? 0x80 : 0) | slow_edges_);
  else if (reg == kRegCtrlAct)
    v = ctrl_act_;
  else if (reg == kRegProductId)
    v = kProductId;
  else if (reg == kRegManufacturerId)
    v = manufacturer_id_;
  // Most significant byte first, cut off when the buffer is full. A count of 1024 reads as 00 04
  // 00. Registers without a value above read as zeros of their full width.
  for (size_t i = 0; i < width && n < size; ++i)
    out[n++] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

// Works on a copy of the pointer, so repeating a read returns the same registers.
bool Pac1934Model::Read(uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_ || !powered_) return false;
  size_t n = 0;
  uint8_t reg = pointer_;
  while (n < size) {
    AppendRegisterLocked(reg, bytes, n, size);
    // Stops before the 8-bit address wraps to 0; the rest of the buffer is filled with zeros.
    if (reg == 0xFF) break;
    ++reg;
  }
  std::fill(bytes + n, bytes + size, uint8_t{0});
  return true;
}

// The callback gives watts and runs with mutex_ held, so it must not call this model's locking
// methods. An empty one counts as 0 W, and a channel above 3 is ignored.
void Pac1934Model::SetRailPower(size_t channel, Power power) {
  std::lock_guard lock(mutex_);
  if (channel < 4) power_[channel] = std::move(power);
}

void Pac1934Model::SetManufacturerId(uint8_t id) {
  std::lock_guard lock(mutex_);
  manufacturer_id_ = id;
}

void Pac1934Model::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

uint32_t Pac1934Model::rate_sps() const {
  std::lock_guard lock(mutex_);
  return RateLocked();
}

uint8_t Pac1934Model::ctrl() const {
  std::lock_guard lock(mutex_);
  return ctrl_;
}

uint32_t Pac1934Model::refreshes() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

uint32_t Pac1934Model::power_on_resets() const {
  std::lock_guard lock(mutex_);
  return power_on_resets_;
}

bool Pac1934Model::powered() const {
  std::lock_guard lock(mutex_);
  return powered_;
}

bool Pac1934Model::slow() const {
  std::lock_guard lock(mutex_);
  return slow_;
}

// --- the host image's monitors -------------------------------------------------

Pac1934Model& SimulatedPac1934(size_t index) {
  static Pac1934Model chips[2] = {Pac1934Model({20, 500, 10, 50}),
                                  Pac1934Model({10, 10, 1000, 300})};
  // A static initialiser makes this setup run once, on first use, so later calls don't overwrite
  // powers set since. Each product is volts times amperes.
  static const bool scene = [] {
    chips[0].SetRailPower(0, [](uint64_t) { return 3.8 * 0.010; });
    chips[0].SetRailPower(1, [](uint64_t) { return 1.8 * 0.002; });
    chips[0].SetRailPower(2, [](uint64_t) { return 3.3 * 0.025; });
    chips[0].SetRailPower(3, [](uint64_t) { return 1.2 * 0.004; });
    chips[1].SetRailPower(0, [](uint64_t) { return 3.8 * 0.030; });
    chips[1].SetRailPower(1, [](uint64_t) { return 1.8 * 0.015; });
    chips[1].SetRailPower(2, [](uint64_t) { return 1.8 * 0.0005; });
    chips[1].SetRailPower(3, [](uint64_t) { return 0.9 * 0.001; });
    return true;
  }();
  (void)scene;
  return chips[index < 2 ? index : 1];
}

void AttachSimulatedPac1934(const Pac1934Pins& pins) {
  static PolledI2cChipOnIom<Pac1934Model> chips[2] = {
      PolledI2cChipOnIom<Pac1934Model>(SimulatedPac1934(0)),
      PolledI2cChipOnIom<Pac1934Model>(SimulatedPac1934(1))};
  const auto now = [] { return SimTicksToNs(hostsim::VirtualClock::Get().Now()); };
  for (size_t i = 0; i < 2; ++i) {
    Pac1934Model& model = SimulatedPac1934(i);
    am_sim::IomAttachI2cModel(kSimOdpmIom, kSimOdpmAddresses[i], &chips[i]);
    // The pads' present levels are applied first, as the watches below serve later changes. Power
    // comes before slow, so a slow pin that is already high also latches its rising edge.
    model.SetPowerPin(am_sim::GpioPadLevel(pins.power_down[i]), now());
    model.SetSlowPin(am_sim::GpioPadLevel(pins.slow[i]), now());
    am_sim::GpioWatch(pins.power_down[i],
                      [&model, now](bool level) { model.SetPowerPin(level, now()); });
    am_sim::GpioWatch(pins.slow[i], [&model, now](bool level) { model.SetSlowPin(level, now()); });
  }
}

void SetSimulatedPmicStatus() {
  // Every regulator reports ready (bit 7) in its normal mode (bits 1-0 = 1).
  static constexpr uint16_t kFirst[] = {0xE508, 0x9B08, 0x9E08, 0xA108, 0xA408, 0xA708};
  for (uint16_t a : kFirst) am_sim::PmicSetRegister(a, 0x81);
  // Covers 28 registers, 0xC108, 0xC208 and so on up to 0xDC08.
  for (uint32_t a = 0xC108; a <= 0xDC08; a += 0x100)
    am_sim::PmicSetRegister(static_cast<uint16_t>(a), 0x81);
}

}  // namespace vek::device::palvine::host
