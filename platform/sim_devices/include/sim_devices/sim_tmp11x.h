#pragma once

// A register-level model of one TMP114 or TMP118 skin-temperature chip
// (host builds only), for the host image and the driver's tests.
//
// What it models: 16-bit big-endian registers (a write's first byte selects
// the register, two more bytes write it; reads answer the selected one);
// TEMP_RESULT (0x00) in 1/128 degree steps; DEVICE_ID (0x0B: 0x1114 for
// the TMP114, 0x1180 for the TMP118); the one-shot conversion: the TMP114
// starts one on CONFIGURATION (0x03) bit 4 and flags it in ALERT_STATUS
// (0x02) bit 0, cleared when read; the TMP118 starts one on CONFIGURATION
// (0x01) bit 15, which reads back set once the conversion is done. A
// conversion takes the chip's conversion time (settable, to make a chip
// late) and measures the scene's temperature at its end.
//
// Time is given by its owner (AdvanceTo).

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vek::device::palvine::host {

class Tmp11xModel {
 public:
  enum Kind { kTmp114, kTmp118 };

  Tmp11xModel(Kind kind, std::function<double(uint64_t)> celsius);

  bool Write(const uint8_t* bytes, size_t size);
  bool Read(uint8_t* bytes, size_t size);
  void AdvanceTo(uint64_t time_ns);

  void SetKind(Kind kind);
  void SetPresent(bool present);
  void SetConversionNs(uint64_t ns);
  void SetTemperature(std::function<double(uint64_t)> celsius);
  uint16_t Register(uint8_t address) const;
  uint32_t conversions() const;

 private:
  uint8_t ConfigReg() const { return kind_ == kTmp114 ? 0x03 : 0x01; }
  void ResetLocked();
  void FinishLocked();

  mutable std::mutex mutex_;
  Kind kind_;
  std::function<double(uint64_t)> celsius_;
  std::array<uint16_t, 16> regs_{};
  uint8_t pointer_ = 0;
  uint64_t now_ns_ = 0;
  uint64_t conversion_ns_ = 0;
  std::optional<uint64_t> done_at_;
  bool present_ = true;
  uint32_t conversions_ = 0;
};

// The host image's chips on IOM 6 ("vek_i2c_12"): a TMP114 against the skin
// at 0x48 (33.0 degrees) and a TMP118 towards the case at 0x4A (30.0).
inline constexpr uint32_t kSimSkinTempIom = 6;
inline constexpr uint8_t kSimSkinTempAddress[2] = {0x48, 0x4A};
Tmp11xModel& SimulatedTmp11x(int chip);
void AttachSimulatedTmp11x();

}  // namespace vek::device::palvine::host
