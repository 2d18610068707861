#pragma once

// A register-level model of the TCS3701 ambient-light sensor under the
// display (host builds only), for the host image and the driver's tests,
// with the light scene it measures.
//
// What it models:
// - the I2C register file: a write's first byte sets the register pointer,
//   further bytes are stored from there and reads continue from it (reads
//   of FDATA, 0xFE, pop the FIFO instead); identity 0x18 at 0x92;
// - ENABLE (0x80): bits 0 (power) and 1 (ALS) run integrations; ASTEP
//   (0xCA, u16) sets the integration time (ASTEP + 1) x 2.78 us, AGAIN
//   (CFG1 0xAA bits 0-4) the gain 2^(AGAIN - 1) (code 9 the unit of the
//   scene's counts; codes above 12 behave as 12);
// - vsync trigger (0x40 bit 0): each integration starts DELAY (0x41, u16)
//   steps of 2.78 us after a vsync of the display; without it
//   integrations run back to back from the enable;
// - six 16-bit channels (ADATA 0x95-0xA0) integrated from the scene:
//   ambient light with its spectrum, plus the display's own light, which
//   reaches the sensor only while the integration overlaps the panel's
//   emission after each vsync; every channel saturates at ASTEP;
// - STATUS (0x93, write 1 to clear): bit 3 after a direct sample outside
//   the AILT/AIHT window (0x84-0x87), bit 2 when the FIFO (FIFO CFG0 0xD7
//   bit 6) holds at least its threshold (CFG8 0xB1 bits 6-7: 1, 4, 8, 16
//   words); the interrupt line follows STATUS and the enables (0xF9);
// - the FIFO: up to 128 words, six a sample, level at 0xFD, overflow in
//   STATUS6 (0xA7) bit 7, CONTROL (0xFA) bit 1 clears it.
// What it approximates: no noise, persistence filtering beyond 0 and the
// channel mapping register are accepted as written; the gain is exact.
//
// Time is given by its owner (AdvanceTo): tests drive it, the host image
// runs it on the virtual clock.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "chip_regs/tcs3701.h"

namespace vek::device::palvine::host {

// The light at the sensor.
struct LightScene {
  // Ambient illuminance (lux) at a time.
  std::function<double(uint64_t time_ns)> ambient_lux;
  // Unit-gain counts per lux and millisecond of integration, per channel
  // (clear, red, green, blue, wideband, infrared). The lux formula of the
  // driver's registry defaults gives these back as lux.
  std::array<double, 6> ambient_counts_per_lux_ms = {0.53161, 0.25, 0.15, 0.125, 0.75, 0.1};
  // The display: refresh rate (0: off), brightness (0-2047), content level
  // (0 black to 1 white); it emits for `emission_fraction` of each frame
  // right after the vsync.
  double refresh_hz = 60;
  double brightness = 200;
  double content = 0.5;
  double emission_fraction = 0.15;
  // Unit-gain counts per millisecond of emission at brightness 1 and full
  // white, per channel.
  std::array<double, 6> display_counts_per_ms = {0.08, 0.03, 0.03, 0.02, 0.08, 0.0};

  double lux(uint64_t t) const { return ambient_lux ? ambient_lux(t) : 0.0; }
  uint64_t frame_ns() const { return refresh_hz > 0 ? static_cast<uint64_t>(1e9 / refresh_hz) : 0; }
};

class Tcs3701Model {
 public:
  using Line = std::function<void(bool asserted, uint64_t time_ns)>;

  static constexpr uint8_t kId = chip_regs::tcs3701::kChipId;
  static constexpr uint32_t kStepNs = 2'780;
  static constexpr size_t kFifoWords = 128;

  explicit Tcs3701Model(LightScene* scene = nullptr);

  void PowerOnReset();
  bool Write(const uint8_t* bytes, size_t size);
  bool Read(uint8_t* bytes, size_t size);
  void AdvanceTo(uint64_t time_ns);
  std::optional<uint64_t> NextEventTime() const;

  void SetScene(LightScene* scene);
  void SetLine(Line line);
  void SetPresent(bool present);
  // Test hook: the next read of register `address` answers `value`.
  void OverrideNextRead(uint8_t address, uint8_t value);

  uint8_t Register(uint8_t address) const;
  bool line_asserted() const;
  uint32_t integrations() const;
  size_t fifo_level() const;
  // Start and end of the last finished integration.
  std::pair<uint64_t, uint64_t> last_integration() const;

 private:
  bool RunningLocked() const;
  uint64_t IntegrationNsLocked() const;
  uint64_t NextStartLocked(uint64_t from) const;
  void StartLocked(uint64_t from);
  void FinishLocked(std::vector<bool>* line);
  void WriteRegisterLocked(uint8_t address, uint8_t value, std::vector<bool>* line);
  bool LineLocked() const;
  void UpdateLineLocked(std::vector<bool>* line);
  void Fire(const std::vector<bool>& line);

  mutable std::mutex mutex_;
  LightScene* scene_;
  std::array<uint8_t, 256> regs_{};
  uint8_t pointer_ = 0;
  uint64_t now_ns_ = 0;
  std::optional<uint64_t> start_ns_;
  uint64_t end_ns_ = 0;
  std::vector<uint16_t> fifo_;
  bool fdata_high_ = false;
  bool present_ = true;
  bool line_ = false;
  uint32_t integrations_ = 0;
  std::pair<uint64_t, uint64_t> last_{0, 0};
  std::optional<std::pair<uint8_t, uint8_t>> override_;
  Line line_fn_;
};

// The host image's light sensor: one model on IOM 6 ("vek_i2c_12") at
// 0x39, interrupt on the ALS pad, active low as the board configures it
// (pulled low while asserted), measuring the host image's scene: ambient
// steps of 5, 50, 500 and 5000 lux every 10 s under the display at
// brightness 200, refreshed at the board's vsync rate of the normal
// display state (180 Hz). A held level (HoldSimulatedAmbientLux, the input
// stimulus "als <lux>") replaces the steps from then on.
inline constexpr uint32_t kSimAlsIom = 6;
inline constexpr uint8_t kSimAlsAddress = 0x39;
Tcs3701Model& SimulatedTcs3701();
LightScene& SimulatedLightScene();
// The scene's ambient steps (lux at a time).
double SimulatedAmbientLux(uint64_t time_ns);
// Holds the host image's ambient light at `lux` (any thread).
void HoldSimulatedAmbientLux(double lux);
// `int_pin`: the pad the board wires the chip's INT output to.
void AttachSimulatedTcs3701(uint32_t int_pin);

}  // namespace vek::device::palvine::host
