#pragma once

// A register-level model of the MMC3630 magnetometer (host builds only),
// for the host image and the magnetometer driver's tests, with the
// magnetic scene it measures.
//
// What it models:
// - the I2C register file: a write's first byte sets the register pointer,
//   further bytes are stored from there and reads continue from it;
//   product id 0x0A at 0x2F; the OTP trim bytes at 0x2A and 0x2B
//   (settable);
// - control 0 (0x08): bit 0 starts a magnetic measurement, done 20 ms
//   later; bit 1 a temperature measurement, done 2 ms later; bit 3 (SET)
//   and bit 4 (RESET) pulse the sensing bridge, which flips the sign of the
//   field it senses relative to its offset; the bits read back 0;
// - the status register (0x07): bit 0 magnetic done, bit 1 temperature
//   done; writing a bit acknowledges it;
// - data-ready: asserted while a done bit is set and control 2 (0x0A)
//   bit 6 enables it;
// - outputs: X, Y, Z at 0x00-0x05 (little-endian, offset binary, 1024
//   counts per 100 uT) with the chip's Y/Z channel mixing
//   (Y' = (Y - Z) ^ 0x8000, Z' = (Y + Z) ^ 0x8000 as the driver decodes
//   them), the field divided by the sensitivity that the trim bytes
//   correct (Z also by 1.35), plus the bridge offset; temperature at 0x06
//   as (T + 75) / 0.8.
// What it approximates: no noise, bandwidth codes do not change the
// measurement time, the OTP password and test modes are accepted as
// written.
//
// Time is given by its owner (AdvanceTo): tests drive it, the host image
// runs it on the virtual clock.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vek::device::palvine::host {

// The magnetic field at the watch, in the watch's frame (uT): the earth's
// field turned by the watch's attitude (the gravity direction, in g, the
// IMU model's accelerometer trace), a charger magnet along the watch's z
// axis at a set distance, and the fields of the battery current and of the
// haptic actuator.
struct MagScene {
  struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
  };
  // The earth's field with the watch flat (z up): 50 uT.
  Vec3 earth_ut{30.0, 0.0, -40.0};
  // The gravity direction at a time (null: flat, (0, 0, 1)).
  std::function<Vec3(uint64_t time_ns)> gravity;
  // The charger magnet: its field at 1 cm (uT), falling with the cube of
  // the distance; no magnet while the distance is 0.
  double magnet_ut_at_1cm = 2000.0;
  double magnet_distance_cm = 0.0;
  // A charger magnet placed at a time (replacing the fixed distance while
  // set): `distance_cm` below the watch (0: none) and `offset_cm` off its
  // centre along x; off the centre its field, a dipole's, turns away from z.
  struct Magnet {
    double distance_cm = 0.0;
    double offset_cm = 0.0;
  };
  std::function<Magnet(uint64_t time_ns)> magnet;
  // Battery current (mA at a time) times uT per mA on each axis.
  std::function<double(uint64_t time_ns)> battery_current_ma;
  Vec3 current_ut_per_ma{0.0, 0.0, 0.0};
  // The haptic actuator's field while it runs.
  std::function<bool(uint64_t time_ns)> haptics_active;
  Vec3 haptics_ut{0.0, 0.0, 0.0};

  Vec3 FieldAt(uint64_t time_ns) const;
};

class Mmc3630Model {
 public:
  using Vec3 = MagScene::Vec3;
  using Field = std::function<Vec3(uint64_t time_ns)>;
  // Data-ready asserted or released at `time_ns`.
  using Line = std::function<void(bool asserted, uint64_t time_ns)>;

  static constexpr uint8_t kProductId = 0x0A;
  static constexpr uint64_t kMagMeasurementNs = 20'000'000;
  static constexpr uint64_t kTempMeasurementNs = 2'000'000;

  Mmc3630Model();

  // Registers to their reset values, nothing measuring, time kept.
  void PowerOnReset();
  // The I2C target: a write (register pointer first) and a read.
  bool Write(const uint8_t* bytes, size_t size);
  bool Read(uint8_t* bytes, size_t size);
  // Finishes the measurements due by `time_ns`.
  void AdvanceTo(uint64_t time_ns);
  // When the running measurement is done.
  std::optional<uint64_t> NextEventTime() const;

  void SetLine(Line line);
  void SetField(Field field);
  // The bridge offset added to every reading (uT), per axis.
  void SetBridgeOffset(const Vec3& offset_ut);
  void SetTemperature(double celsius);
  void SetTrimBytes(uint8_t r0, uint8_t r1);
  // Whether the chip answers on the bus.
  void SetPresent(bool present);

  uint8_t Register(uint8_t address) const;
  bool line_asserted() const;
  uint64_t now_ns() const;
  // +1 after a SET pulse, -1 after a RESET pulse.
  int polarity() const;
  uint32_t measurements() const;
  uint32_t pulses() const;

 private:
  void WriteRegisterLocked(uint8_t address, uint8_t value, std::vector<bool>* line);
  void FinishLocked(uint64_t time_ns, std::vector<bool>* line);
  void EncodeFieldLocked(uint64_t time_ns);
  bool LineLocked() const;
  void Fire(const std::vector<bool>& line, uint64_t time_ns);

  mutable std::mutex mutex_;
  std::array<uint8_t, 256> regs_{};
  uint8_t pointer_ = 0;
  uint64_t now_ns_ = 0;
  std::optional<uint64_t> done_at_;
  bool measuring_temperature_ = false;
  int polarity_ = 1;
  Field field_;
  Vec3 offset_;
  double temperature_c_ = 25.0;
  uint8_t trim_r0_ = 0;
  uint8_t trim_r1_ = 0;
  bool present_ = true;
  bool line_ = false;
  uint32_t measurements_ = 0;
  uint32_t pulses_ = 0;
  Line line_fn_;
};

// The sensitivity factors (x, y, z) the chip's trim bytes correct, as the
// driver computes them from the bytes.
MagScene::Vec3 Mmc3630TrimScale(uint8_t r0, uint8_t r1);

// The host image's magnetometers: two models on IOM 6 ("vek_i2c_12") at
// 0x30 and 0x31, data-ready on their pads, driven by the virtual clock,
// both measuring the host image's scene (the earth's field turned by the
// IMU model's accelerometer trace). Chip 0 has a 40 uT bridge offset on
// every axis.
inline constexpr uint32_t kSimMagIom = 6;
inline constexpr std::array<uint8_t, 2> kSimMagAddresses = {0x30, 0x31};
Mmc3630Model& SimulatedMmc3630(size_t index);
MagScene& SimulatedMagScene();
// `drdy_pins`: the pads the board wires the two chips' data-ready outputs to.
void AttachSimulatedMmc3630(const std::array<uint32_t, 2>& drdy_pins);

}  // namespace vek::device::palvine::host
