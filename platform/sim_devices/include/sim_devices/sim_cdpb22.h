#pragma once

// A register-level model of the CDPB22 barometer (host builds only), for
// the host image and the driver's tests, with the scene it measures.
//
// What it models:
// - the I2C register file: a write's first byte sets the register pointer,
//   further bytes are stored from there, reads continue from it; product id
//   0x10 at 0x0D, the 18 coefficient bytes at 0x10, the serial number at
//   0x25..0x28, MEAS_CFG (0x08) with its ready bits;
// - PRS_CFG (0x06) and TMP_CFG (0x07): rate 2^code (bits 6..4) and the
//   oversampling code (bits 3..0) whose scale factor the raw words use;
// - measurement modes 6 (temperature) and 7 (pressure and temperature):
//   each channel measures at its own rate from the mode change;
// - direct results at 0x00 (pressure) and 0x03 (temperature) with ready
//   bits 4 and 5 of MEAS_CFG, cleared when the result is read;
// - the FIFO (CFG_REG 0x09 bit 1): up to 32 words, pressure words with bit 0
//   set, temperature words with it clear; a read of 0x00 pops a word and
//   answers 0x800000 when empty; FIFO_STS (0x0B) bit 0 empty; RESET (0x0C)
//   0x80 flushes it, 0x09 resets the chip;
// - stalls on demand: a stalled chip keeps its mode but measures nothing
//   until a soft reset.
// The raw words are the exact inverse of the driver's compensation with the
// model's coefficients (c20, c30, c11, c21 zero), so the published pressure
// follows the scene to rounding.
//
// Time is given by its owner (AdvanceTo): tests drive it, the host image
// advances it to the virtual clock at each bus access.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <vector>

namespace vek::device::palvine::host {

struct PressureScene {
  std::function<double(uint64_t time_ns)> pressure_hpa;
  std::function<double(uint64_t time_ns)> temperature_c;
  double pressure(uint64_t t) const { return pressure_hpa ? pressure_hpa(t) : 1013.25; }
  double temperature(uint64_t t) const { return temperature_c ? temperature_c(t) : 25.0; }
};

class Cdpb22Model {
 public:
  static constexpr uint8_t kProductId = 0x10;
  static constexpr uint32_t kSerial = 0x01234567;
  static constexpr size_t kFifoWords = 32;
  // The model's coefficients.
  static constexpr int32_t kC0 = 50;  // T = c0 / 2 + c1 * t_sc
  static constexpr int32_t kC1 = -250;
  static constexpr int32_t kC00 = 100000;
  static constexpr int32_t kC10 = -200000;
  static constexpr int32_t kC01 = -3000;

  explicit Cdpb22Model(PressureScene* scene = nullptr);

  void PowerOnReset();
  bool Write(const uint8_t* bytes, size_t size);
  bool Read(uint8_t* bytes, size_t size);
  void AdvanceTo(uint64_t time_ns);

  void SetScene(PressureScene* scene);
  void SetPresent(bool present);
  void SetStalled(bool stalled);
  // The chip stalls once its time reaches `time_ns` (a scene's stall).
  void StallAt(uint64_t time_ns);
  // Test hooks: a register's value as stored, and one written directly.
  uint8_t Register(uint8_t address) const;
  void Poke(uint8_t address, uint8_t value);
  size_t fifo_level() const;
  uint32_t soft_resets() const;

  // The raw 24-bit words of a reading (oversampling code `osr`).
  static int32_t RawTemperature(double celsius, uint8_t osr);
  static int32_t RawPressure(double hpa, double celsius, uint8_t osr);

 private:
  uint8_t Mode() const { return regs_[0x08] & 0x07; }
  static uint64_t PeriodNs(uint8_t cfg) { return 1'000'000'000ull >> ((cfg >> 4) & 0x07); }
  void ResetLocked();
  void MeasureLocked(bool pressure, uint64_t t);
  void WriteRegisterLocked(uint8_t address, uint8_t value);
  uint8_t ReadRegisterLocked(uint8_t address);

  mutable std::mutex mutex_;
  PressureScene* scene_;
  std::array<uint8_t, 0x30> regs_{};
  uint8_t pointer_ = 0;
  uint64_t now_ns_ = 0;
  std::optional<uint64_t> next_ns_[2];  // pressure, temperature
  std::deque<uint32_t> fifo_;
  uint32_t fifo_word_ = 0;
  bool present_ = true;
  bool stalled_ = false;
  std::optional<uint64_t> stall_at_ns_;
  uint32_t soft_resets_ = 0;
};

// A pressure script: one row a line, "<seconds> <hPa>" ('#' starts a
// comment), times not below 0 and not going back, pressures between 300 and
// 1200 hPa, at most kMaxPressureScriptRows rows; nothing when a line is not
// of that form.
struct PressureScriptRow {
  double t_s;
  double hpa;
};
inline constexpr size_t kMaxPressureScriptRows = 100000;
std::optional<std::vector<PressureScriptRow>> ParsePressureScript(std::istream& in);
// The script's pressure `t_s` seconds after it starts: linear between rows,
// the first row's before it and the last row's after it.
double PressureScriptAt(const std::vector<PressureScriptRow>& rows, double t_s);

// The host image's barometer: one model on IOM 6 ("vek_i2c_12") at 0x77
// measuring a slow weather swing: 1013.25 hPa plus 2 hPa over 10 minutes,
// at 30 °C. VEK_SIM_BARO_STALL_S (simulated seconds from the start) stalls
// it once at that time.
// Scripted pressure: when VEK_SIM_BARO_SCRIPT names a file (a path under the
// simulation root), the chip looks for it every 100 ms of simulated time as
// it measures; once found, the file is read, removed, and its script
// (ParsePressureScript's format) replaces the weather from that moment.
// Writing the file again plays the new script; writers create it under
// another name and rename it into place. A file that does not parse is
// removed and logged to standard error.
inline constexpr uint32_t kSimBaroIom = 6;
inline constexpr uint8_t kSimBaroAddress = 0x77;
Cdpb22Model& SimulatedCdpb22();
PressureScene& SimulatedPressureScene();
void AttachSimulatedCdpb22();

}  // namespace vek::device::palvine::host
