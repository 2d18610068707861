#pragma once

// A register-level model of the LSM6DSV256X inertial unit (host builds
// only), for the host image and the IMU driver's tests.
//
// What it models:
// - a 128-byte register file with WHO_AM_I 0x73 (settable), the software
//   reset of CTRL3 (registers back to their reset values; the bit reads 0
//   once the reset is done, at once here), auto-increment on multi-byte
//   reads except at FIFO_DATA_OUT_TAG (0x78), whose 7-byte words repeat;
// - samples at the programmed rates on a common base clock (7.68 kHz, or
//   6.4 kHz while a high-accuracy selection is set in HAODR_CFG): low-g
//   accelerometer (CTRL1), gyroscope (CTRL2), high-g accelerometer
//   (CTRL1_XL_HG), their values from scripted traces of time (g, dps) with
//   the full scales of CTRL8, CTRL6 and CTRL1_XL_HG, plus the self-test
//   offsets while CTRL10 / CTRL2_XL_HG select a self test;
// - the tagged FIFO (FIFO_CTRL3/4, COUNTER_BDR_REG1): in each time slot of
//   the fastest batched sensor a timestamp word (21.75 us ticks) when
//   timestamps are batched, then the gyroscope, low-g and high-g words due;
//   a 2-bit slot counter in bits 2..1 of every tag; up to 511 words, the
//   oldest dropped (overrun flag) when a new one finds it full;
// - INT1: asserted while the FIFO holds at least the watermark (FIFO_CTRL1)
//   with the threshold routed (INT1_CTRL bit 3) and a FIFO mode set;
// - INT2: a pulse at a wake-up (slope of the low-g data above WAKE_UP_THS)
//   and at a change into or out of the sleep state (no wake-up for the
//   sleep duration), when FUNCTIONS_ENABLE bit 7 and MD2_CFG route them;
//   WAKE_UP_SRC shows the wake-up (cleared on read) and the sleep state.
// What it approximates: batch rates equal the output rates; no filters,
// noise or start-up time; the temperature is a constant 30 degrees C.
//
// Time is given by its owner (AdvanceTo): tests drive it, the host image
// runs it on the virtual clock.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <vector>

namespace vek::device::palvine::host {

class Lsm6dsv256xModel {
 public:
  struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
  };
  // Physical value at a time in ns: g for the accelerometers, dps for the
  // gyroscope.
  using Trace = std::function<Vec3(uint64_t time_ns)>;
  // An interrupt pin (1 or 2) asserted or released at `time_ns`.
  using Line = std::function<void(int pin, bool asserted, uint64_t time_ns)>;
  enum Sensor { kAccel = 0, kGyro = 1, kHighG = 2 };
  static constexpr size_t kFifoWords = 511;

  Lsm6dsv256xModel();

  // Registers to their reset values, the FIFO emptied, time kept.
  void PowerOnReset();
  // One piece of a chip-select session; `end` closes it.
  void Transfer(const uint8_t* tx, uint8_t* rx, size_t size, bool end);
  // Produces the samples due by `time_ns`.
  void AdvanceTo(uint64_t time_ns);
  // The time of the next sample when any sensor runs.
  std::optional<uint64_t> NextEventTime() const;

  void SetLine(Line line);
  void SetTrace(Sensor sensor, Trace trace);

  // A scripted motion: rows of (seconds from the start, g on x, y, z and,
  // when the row carries it, dps on x, y, z), times ascending, linearly
  // interpolated between rows. While it plays, both accelerometers (low-g
  // and high-g) follow it instead of their traces, and the gyroscope does
  // wherever the rows on both sides of the time carry a rate (elsewhere it
  // keeps its trace); after its last row the traces come back.
  struct ScriptRow {
    double t_s = 0;
    Vec3 g;
    std::optional<Vec3> dps;
  };
  static constexpr size_t kMaxScriptRows = 65536;
  // Reads "<seconds> <x> <y> <z>" or "<seconds> <x> <y> <z> <gx> <gy> <gz>"
  // lines ('#' starts a comment, blank lines are skipped); nothing when a
  // line does not parse, a time goes backwards, or there are no rows or
  // more than kMaxScriptRows.
  static std::optional<std::vector<ScriptRow>> ParseScript(std::istream& in);
  // Plays `rows` from `start_ns` on (replacing a script still playing).
  void PlayScript(std::vector<ScriptRow> rows, uint64_t start_ns);
  bool script_playing(uint64_t time_ns) const;
  void SetWhoAmI(uint8_t id);
  // Offsets added while a self test runs (mg for the accelerometers, dps
  // for the gyroscope), on every axis.
  void SetSelfTestOffsets(double accel_mg, double gyro_dps, double high_g_mg);

  uint8_t Register(uint8_t address) const;
  void SetRegister(uint8_t address, uint8_t value);
  size_t fifo_words() const;
  // Appends a raw 7-byte word to the FIFO (tests).
  void PushFifoWord(const std::array<uint8_t, 7>& word);
  bool line_asserted(int pin) const;
  uint64_t now_ns() const;
  // The times of the samples each sensor produced (the latest 100000).
  std::vector<uint64_t> SampleTimes(Sensor sensor) const;
  // Register writes seen since the last call (address, value).
  std::vector<std::pair<uint8_t, uint8_t>> TakeWrites();

  // The default traces of the host image: the watch lying flat with a
  // 0.5 Hz sway of 0.5 g on x; the gyroscope turning 20 dps at 0.25 Hz on z.
  static Vec3 DefaultAccelTrace(uint64_t time_ns);
  static Vec3 DefaultGyroTrace(uint64_t time_ns);

 private:
  struct LineEvent {
    int pin;
    bool asserted;
    uint64_t time_ns;
  };

  void ResetLocked();
  bool HighAccuracy() const;
  double BaseTickNs() const;
  uint32_t Divider(Sensor sensor) const;  // base ticks per sample, 0 = off
  bool Batched(Sensor sensor) const;
  void ProduceSlot(uint64_t tick, uint64_t time_ns, std::vector<LineEvent>* events);
  void PushWordLocked(uint8_t tag, const uint8_t* data);
  void EncodeAxes(Sensor sensor, uint64_t time_ns, uint8_t* out) const;
  Vec3 ValueLocked(Sensor sensor, uint64_t time_ns) const;
  double LsbPerUnit(Sensor sensor) const;
  bool SelfTestActive(Sensor sensor) const;
  void UpdateInt1(std::vector<LineEvent>* events);
  void DetectMotion(uint64_t time_ns, std::vector<LineEvent>* events);
  uint8_t ReadRegisterLocked(uint8_t address);
  void WriteRegisterLocked(uint8_t address, uint8_t value);
  void Fire(const std::vector<LineEvent>& events);

  mutable std::mutex mutex_;
  std::array<uint8_t, 128> regs_{};
  uint8_t who_am_i_ = 0x73;
  std::deque<std::array<uint8_t, 7>> fifo_;
  bool overrun_ = false;
  uint8_t slot_counter_ = 0;
  uint64_t now_ns_ = 0;
  uint64_t next_tick_ = 0;  // the next base tick to produce
  std::array<Trace, 3> traces_;
  std::vector<ScriptRow> script_;
  uint64_t script_start_ns_ = 0;
  double st_accel_mg_ = 0;
  double st_gyro_dps_ = 0;
  double st_high_g_mg_ = 0;
  Line line_;
  bool int1_ = false;
  // Motion: the previous low-g value, wake-up latch, sleep state and the
  // time of the last wake-up.
  std::optional<Vec3> last_accel_;
  bool wake_latched_ = false;
  bool sleeping_ = false;
  uint64_t last_wake_ns_ = 0;
  std::array<std::deque<uint64_t>, 3> sample_times_;
  std::vector<std::pair<uint8_t, uint8_t>> writes_;
  // The session in progress.
  bool in_session_ = false;
  bool reading_ = false;
  uint8_t address_ = 0;
  uint32_t fifo_byte_ = 0;  // the next byte of the oldest word
};

// The host image's IMU: the model on IOM 4 ("vek_spi_4") with INT1 and INT2
// on their pads, driven by the virtual clock.
//
// Scripted motion: when VEK_SIM_IMU_SCRIPT names a file (a path under the
// simulation root), the chip looks for it every 100 ms of simulated time;
// once found, the file is read, removed, and its script (ParseScript's
// format) plays from that moment. Writing the file again plays it again;
// writers create it under another name and rename it into place. A file
// that does not parse is removed and logged to standard error.
inline constexpr uint32_t kSimImuIom = 4;
// The pads the board wires an IMU's two interrupt outputs to.
struct SimImuPins {
  uint32_t int1;
  uint32_t int2;
};
Lsm6dsv256xModel& SimulatedLsm6dsv256x();
void AttachSimulatedLsm6dsv256x(const SimImuPins& pins);

}  // namespace vek::device::palvine::host
