#pragma once

// A register-level model of the ICM45686 inertial unit (host builds only),
// for the host image of the "evt1" builds and the TDK IMU driver's tests.
//
// What it models:
// - a 256-byte register file with WHO_AM_I 0xE9 at 0x72 (settable), the
//   indirect register space behind IREG_ADDR (0x7C, 0x7D) and IREG_DATA
//   (0x7E), auto-increment on multi-byte accesses except at FIFO_DATA
//   (0x14) and IREG_DATA, whose bytes stream from the FIFO or the indirect
//   space; the soft reset of REG_MISC2 (done at once);
// - samples on the virtual clock at the rate codes 3..15 of ACCEL_CONFIG0
//   and GYRO_CONFIG0 (156,250 ns × 2^(code − 3)) while PWR_MGMT0 runs the
//   sensor, all on one 6400 Hz grid of chip time, their values from traces
//   of time (g, dps) at the full scales of the two configuration registers;
// - the FIFO (FIFO_CONFIG0 mode, FIFO_CONFIG3 enable and sensor bits): one
//   16-byte frame per grid point at which a sensor in the FIFO samples
//   (a sensor with nothing new reads −32768), header bits 1 / 0 on the first
//   frame after an accelerometer / gyroscope rate change, the 16-bit
//   microsecond chip time in bytes 14..15; 512 frames, the oldest dropped
//   when full; the frame count at 0x12;
// - the FIFO-threshold interrupt: when the count reaches the watermark
//   (FIFO_CONFIG1) the status bit is set and the line pulsed on every pin
//   whose source register routes it; statuses clear when read;
// - wake-on-motion (TMST_WOM_CONFIG bit 0): an accelerometer change between
//   two samples above an axis' threshold (1/256 g a step) for (duration + 1)
//   samples in a row sets the routed statuses and pulses the line;
// - the self test (SELFTEST_CONFIG): done at once, statuses settable.
// What it approximates: no filters, noise or start-up time; a constant
// temperature (30 °C unless set).
//
// Time is given by its owner (AdvanceTo): tests drive it, the host image
// runs it on the virtual clock.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim_devices/sim_lsm6dsv256x.h"

namespace vek::device::palvine::host {

class Icm45686Model {
 public:
  using Vec3 = Lsm6dsv256xModel::Vec3;
  using Trace = std::function<Vec3(uint64_t time_ns)>;
  using ScriptRow = Lsm6dsv256xModel::ScriptRow;
  // A pin (1 or 2) asserted or released at `time_ns`.
  using Line = std::function<void(int pin, bool asserted, uint64_t time_ns)>;
  enum Sensor { kAccel = 0, kGyro = 1 };
  static constexpr size_t kFifoFrames = 512;
  static constexpr size_t kFrameSize = 16;
  static constexpr uint64_t kGridNs = 156250;

  Icm45686Model();

  void PowerOnReset();
  void Transfer(const uint8_t* tx, uint8_t* rx, size_t size, bool end);
  void AdvanceTo(uint64_t time_ns);
  std::optional<uint64_t> NextEventTime() const;

  void SetLine(Line line);
  void SetTrace(Sensor sensor, Trace trace);
  // Rows as Lsm6dsv256xModel::ParseScript reads them, played from
  // `start_ns`: the accelerometer follows them, the gyroscope where both
  // rows around the time carry a rate.
  void PlayScript(std::vector<ScriptRow> rows, uint64_t start_ns);
  void SetWhoAmI(uint8_t id);
  void SetSelfTestStatus(int8_t accel, int8_t gyro);
  // The temperature registers' raw value (°C = 25 + raw / 128).
  void SetTemperatureRaw(int16_t raw);

  uint8_t Register(uint16_t address) const;  // above 0xFF: the indirect space
  void SetRegister(uint16_t address, uint8_t value);
  size_t fifo_frames() const;
  void PushFrame(const std::array<uint8_t, kFrameSize>& frame);
  uint64_t now_ns() const;
  // The times of the frames the FIFO took (the latest 100000).
  std::vector<uint64_t> FrameTimes() const;
  size_t overflowed_frames() const;

  static Vec3 DefaultAccelTrace(uint64_t time_ns);
  static Vec3 DefaultGyroTrace(uint64_t time_ns);

 private:
  struct LineEvent {
    int pin;
    bool asserted;
    uint64_t time_ns;
  };

  void ResetLocked();
  uint32_t Divider(Sensor sensor) const;  // grid points per sample, 0 = off
  bool InFifo(Sensor sensor) const;
  bool FifoOn() const;
  double LsbPerUnit(Sensor sensor) const;
  Vec3 ValueLocked(Sensor sensor, uint64_t time_ns) const;
  void Encode(Sensor sensor, uint64_t time_ns, uint8_t* out) const;
  void ProducePoint(uint64_t point, std::vector<LineEvent>* events);
  void PushLocked(const std::array<uint8_t, kFrameSize>& frame, uint64_t time_ns,
                  std::vector<LineEvent>* events);
  void Raise(uint8_t status0, uint8_t status1, uint64_t time_ns, std::vector<LineEvent>* events);
  void CheckMotion(const Vec3& g, uint64_t time_ns, std::vector<LineEvent>* events);
  uint8_t ReadLocked(uint8_t address);
  void WriteLocked(uint8_t address, uint8_t value);
  void Fire(const std::vector<LineEvent>& events);

  mutable std::mutex mutex_;
  std::array<uint8_t, 256> regs_{};
  std::vector<uint8_t> ireg_ = std::vector<uint8_t>(65536, 0);
  uint16_t ireg_address_ = 0;
  uint8_t who_am_i_ = 0xE9;
  int8_t st_accel_ = 1;
  int8_t st_gyro_ = 1;
  int16_t temperature_raw_ = 640;  // 30 °C
  std::deque<std::array<uint8_t, kFrameSize>> fifo_;
  size_t overflowed_ = 0;
  uint64_t now_ns_ = 0;
  uint64_t next_point_ = 0;
  std::array<Trace, 2> traces_;
  std::vector<ScriptRow> script_;
  uint64_t script_start_ns_ = 0;
  Line line_;
  std::array<uint8_t, 2> odr_seen_{};  // the codes of the last frame
  std::optional<Vec3> last_accel_;
  uint32_t wom_run_ = 0;
  std::deque<uint64_t> frame_times_;
  bool in_session_ = false;
  bool reading_ = false;
  uint8_t address_ = 0;
  uint32_t fifo_byte_ = 0;
};

// The host image's IMU of the "evt1" builds: the model on the IMU's IOM
// (kSimImuIom) with INT1 and INT2 on the pads the board gives, on the
// virtual clock; VEK_SIM_IMU_SCRIPT plays scripts as for the other IMU.
Icm45686Model& SimulatedIcm45686();
void AttachSimulatedIcm45686(const SimImuPins& pins);

}  // namespace vek::device::palvine::host
