#pragma once

// A register-level model of the PAC1934 quad power monitor (host builds
// only), for the host image and the power-monitor driver's tests, with the
// rail powers it measures.
//
// What it models:
// - the I2C registers: a write's first byte selects the register, one more
//   byte writes it; reads stream from the selected register on through the
//   following ones, each big-endian at its own width (ACC_COUNT 0x02: 3
//   bytes, VPOWERn_ACC 0x03-0x06: 6 bytes, the rest 1 byte); manufacturer
//   id 0x5D at 0xFE (settable), product id 0x5B at 0xFD;
// - the commands: selecting 0x00 (REFRESH) or 0x1E (REFRESH_G) latches the
//   accumulators and their count into the readable registers and restarts
//   them; 0x1F (REFRESH_V) latches without restarting;
// - sampling: every 1/rate seconds each channel adds one power sample,
//   P x R / 3.2 W x 2^28 counts for rail power P and sense resistor R (the
//   full scale of 32 V x 100 mV), to its 48-bit accumulator. The rate is 8
//   samples per second while SLOW is high, else the rate of CTRL bits 7-6
//   (0 = 1024, 1 = 256, 2 = 64, 3 = 8) as it stood at the last refresh
//   (CTRL_ACT, 0x21, reads it);
// - the SLOW/ALERT pin: each edge is a REFRESH; SLOW (0x20) reads the
//   pin in bit 7 and the rising and falling edges since the last refresh
//   in bits 6 and 5;
// - the power-down pin: low, the chip neither answers nor samples; its
//   rising edge is a power-on reset (registers and accumulators cleared).
// What it approximates: the latch is immediate (the chip takes about a
// millisecond), the bus and sense voltages and their registers are not
// modelled, accumulators wrap at 48 bits without a flag.
//
// Time is given by its owner (AdvanceTo and the pin calls).

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "chip_regs/pac1934.h"

namespace vek::device::palvine::host {

class Pac1934Model {
 public:
  // A rail's power (W) at a time.
  using Power = std::function<double(uint64_t time_ns)>;

  static constexpr uint8_t kManufacturerId = chip_regs::pac1934::kManufacturerId;
  static constexpr uint8_t kProductId = chip_regs::pac1934::kProductId;

  explicit Pac1934Model(std::array<double, 4> sense_milliohm);

  bool Write(const uint8_t* bytes, size_t size);
  bool Read(uint8_t* bytes, size_t size);
  // Takes the samples due by `time_ns`.
  void AdvanceTo(uint64_t time_ns);

  // The pins' levels at `time_ns` (a change is an edge).
  void SetPowerPin(bool high, uint64_t time_ns);
  void SetSlowPin(bool high, uint64_t time_ns);

  void SetRailPower(size_t channel, Power power);
  void SetManufacturerId(uint8_t id);
  // Whether the chip answers on the bus at all.
  void SetPresent(bool present);

  // Samples per second now (0 while powered down).
  uint32_t rate_sps() const;
  uint8_t ctrl() const;
  uint32_t refreshes() const;
  uint32_t power_on_resets() const;
  bool powered() const;
  bool slow() const;

 private:
  uint32_t RateLocked() const;
  void AdvanceLocked(uint64_t time_ns);
  void RefreshLocked(bool restart);
  void PowerOnResetLocked();
  void AppendRegisterLocked(uint8_t reg, uint8_t* out, size_t& n, size_t size) const;

  mutable std::mutex mutex_;
  std::array<double, 4> sense_ohm_;
  std::array<Power, 4> power_;
  uint64_t now_ns_ = 0;
  uint64_t next_sample_ns_ = 0;
  bool powered_ = false;
  bool slow_ = false;
  bool present_ = true;
  uint8_t pointer_ = 0;
  uint8_t ctrl_ = 0;
  uint8_t ctrl_act_ = 0;
  uint8_t slow_edges_ = 0;
  uint8_t manufacturer_id_ = kManufacturerId;
  std::array<uint64_t, 4> acc_{};
  uint32_t count_ = 0;
  std::array<uint64_t, 4> latched_acc_{};
  uint32_t latched_count_ = 0;
  uint32_t refreshes_ = 0;
  uint32_t power_on_resets_ = 0;
};

// The counts one power sample adds: P x R / 3.2 x 2^28, clamped to 28 bits.
uint64_t Pac1934PowerCounts(double watts, double sense_ohm);

// The host image's monitors on IOM 5 ("vek_i2c_5") at 0x1D and 0x1E, their
// power-down and SLOW/ALERT pins on the board's pads, with the board's sense
// resistors (20, 500, 10, 50 and 10, 10, 1000, 300 milliohm). Scene: chip 0
// channel 1 draws 10 mA at 3.8 V, the other rails fixed small loads.
inline constexpr uint32_t kSimOdpmIom = 5;
inline constexpr std::array<uint8_t, 2> kSimOdpmAddresses = {0x1D, 0x1E};
Pac1934Model& SimulatedPac1934(size_t index);
// The pads the board wires each monitor's power-down and SLOW/ALERT inputs to.
struct Pac1934Pins {
  std::array<uint32_t, 2> power_down;
  std::array<uint32_t, 2> slow;
};
void AttachSimulatedPac1934(const Pac1934Pins& pins);
// The PMIC's status registers that the PMIC state monitor reads (0xE508,
// 0x9B08 to 0xA708, 0xC108 to 0xDC08): every regulator ready (bit 7) in its
// normal mode (bits 1-0 = 1). After the PMIC is on its bus.
void SetSimulatedPmicStatus();

}  // namespace vek::device::palvine::host
