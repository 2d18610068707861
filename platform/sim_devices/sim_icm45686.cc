/*
 * Plays a motion sensor in simulated time: AdvanceTo() steps along a fixed time grid, samples a
 * script or trace at the configured rates, and fills the data registers and the FIFO. Transfer()
 * is the bus side, where register writes change the rates and routing that the next step reads
 * back from the same registers. Interrupts are gathered as events while the mutex is held and
 * handed to the line callback after it is released. Functions ending in Locked, and the private
 * helpers they share, rely on the caller holding that mutex.
 */
#include "sim_devices/sim_icm45686.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "hostsim/clock.h"
#include "inv_imu.h"
#include "sim_devices/sim_i2c_chip.h"
#include "sim_imu_on_iom.h"

namespace vek::device::palvine::host {
namespace {

constexpr size_t kKeptFrameTimes = 100000;
constexpr double kTemperatureC = 30.0;
constexpr uint8_t kReadBit = 0x80;
// One count of a wake-on-motion threshold register, in g: a setting of 19 is about 0.074 g.
constexpr double kWomStepG = 1.0 / 256.0;

// Stops at -32767, because -32768 in a FIFO frame marks a sensor without a new sample.
int16_t Saturate(double value) {
  const double r = std::round(value);
  return static_cast<int16_t>(std::clamp(r, -32767.0, 32767.0));
}

void PutLe(uint8_t* out, int16_t v) {
  out[0] = static_cast<uint8_t>(static_cast<uint16_t>(v));
  out[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// The rows give only the times; the values come separately so that one function serves both
// acceleration and rotation. Rows with equal times give va and avoid a division by zero.
Icm45686Model::Vec3 Lerp(const Icm45686Model::ScriptRow& a, const Icm45686Model::ScriptRow& b,
                         double t, const Icm45686Model::Vec3& va, const Icm45686Model::Vec3& vb) {
  const double f = b.t_s > a.t_s ? (t - a.t_s) / (b.t_s - a.t_s) : 0.0;
  return {va.x + f * (vb.x - va.x), va.y + f * (vb.y - va.y), va.z + f * (vb.z - va.z)};
}

}  // namespace

// The traces are set here and not in ResetLocked(), so a reset of the chip does not change the
// motion it feels.
Icm45686Model::Icm45686Model() {
  traces_[kAccel] = &DefaultAccelTrace;
  traces_[kGyro] = &DefaultGyroTrace;
  ResetLocked();
}

// The host image's motion is the same on either IMU.
Icm45686Model::Vec3 Icm45686Model::DefaultAccelTrace(uint64_t time_ns) {
  return Lsm6dsv256xModel::DefaultAccelTrace(time_ns);
}

Icm45686Model::Vec3 Icm45686Model::DefaultGyroTrace(uint64_t time_ns) {
  return Lsm6dsv256xModel::DefaultGyroTrace(time_ns);
}

void Icm45686Model::PowerOnReset() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

// Puts back the register defaults and empties the FIFO. The clock, script, line, identity, frame
// log and overflow count stay. So does the bus session, since a soft reset arrives in the middle
// of a transfer.
void Icm45686Model::ResetLocked() {
  regs_.fill(0);
  std::fill(ireg_.begin(), ireg_.end(), 0);
  regs_[INV_IMU_ACCEL_CONFIG0] = 0x06;  // ±32 g, 800 Hz (not running)
  regs_[INV_IMU_GYRO_CONFIG0] = 0x06;
  regs_[INV_IMU_DRIVE_CONFIG0] = 0x01;
  regs_[INV_IMU_DRIVE_CONFIG0 + 1] = 0x12;
  regs_[INV_IMU_FIFO_CONFIG0] = 0x07;
  ireg_[INV_IMU_IPREG_TOP1_PULL] = 0x40;
  ireg_address_ = 0;
  fifo_.clear();
  fifo_byte_ = 0;
  // Starting from the default rates means that the first frame flags a rate change only if the
  // driver chose another rate.
  odr_seen_ = {static_cast<uint8_t>(regs_[INV_IMU_ACCEL_CONFIG0] & 0x0F),
               static_cast<uint8_t>(regs_[INV_IMU_GYRO_CONFIG0] & 0x0F)};
  last_accel_.reset();
  wom_run_ = 0;
}

void Icm45686Model::SetLine(Line line) {
  std::lock_guard lock(mutex_);
  line_ = std::move(line);
}

void Icm45686Model::SetTrace(Sensor sensor, Trace trace) {
  std::lock_guard lock(mutex_);
  traces_[sensor] = std::move(trace);
}

// Times in the rows count from start_ns. An empty list goes back to the traces.
void Icm45686Model::PlayScript(std::vector<ScriptRow> rows, uint64_t start_ns) {
  std::lock_guard lock(mutex_);
  script_ = std::move(rows);
  script_start_ns_ = start_ns;
}

void Icm45686Model::SetWhoAmI(uint8_t id) {
  std::lock_guard lock(mutex_);
  who_am_i_ = id;
}

void Icm45686Model::SetTemperatureRaw(int16_t raw) {
  std::lock_guard lock(mutex_);
  temperature_raw_ = raw;
}

void Icm45686Model::SetSelfTestStatus(int8_t accel, int8_t gyro) {
  std::lock_guard lock(mutex_);
  st_accel_ = accel;
  st_gyro_ = gyro;
}

// Grid points between two samples of a sensor, or 0 when it is off or its rate code is below 3.
// Code 3 samples at each point, and each further code halves the rate: code 8 gives 32.
uint32_t Icm45686Model::Divider(Sensor sensor) const {
  const uint8_t mode = (regs_[INV_IMU_PWR_MGMT0] >> (sensor == kAccel ? 0 : 2)) & 0x03;
  if (mode < INV_IMU_MODE_LP) return 0;
  const uint32_t code =
      regs_[sensor == kAccel ? INV_IMU_ACCEL_CONFIG0 : INV_IMU_GYRO_CONFIG0] & 0x0F;
  if (code < 3) return 0;
  return 1u << (code - 3);
}

bool Icm45686Model::InFifo(Sensor sensor) const {
  return (regs_[INV_IMU_FIFO_CONFIG3] & (sensor == kAccel ? 0x02 : 0x04)) != 0;
}

bool Icm45686Model::FifoOn() const {
  return (regs_[INV_IMU_FIFO_CONFIG0] & 0xC0) != 0 && (regs_[INV_IMU_FIFO_CONFIG3] & 0x01) != 0;
}

// The range halves with each code, from 32 g for the accelerometer and 4000 degrees per second for
// the gyroscope. Code 0 gives 1024 counts per g; codes past the smallest range are held at it.
double Icm45686Model::LsbPerUnit(Sensor sensor) const {
  if (sensor == kAccel) {
    const uint32_t code = (regs_[INV_IMU_ACCEL_CONFIG0] >> 4) & 0x07;
    return 32768.0 / (32.0 / static_cast<double>(1u << std::min<uint32_t>(code, 4)));
  }
  const uint32_t code = (regs_[INV_IMU_GYRO_CONFIG0] >> 4) & 0x0F;
  return 32768.0 / (4000.0 / static_cast<double>(1u << std::min<uint32_t>(code, 8)));
}

// The script rules from its start to its last row, then the trace takes over again. Before the
// first row's time, that row's value is held. Rotation also falls back to the trace where either
// neighbouring row has none.
Icm45686Model::Vec3 Icm45686Model::ValueLocked(Sensor sensor, uint64_t time_ns) const {
  if (!script_.empty() && time_ns >= script_start_ns_) {
    const double t = static_cast<double>(time_ns - script_start_ns_) * 1e-9;
    if (t <= script_.back().t_s) {
      auto after = std::lower_bound(script_.begin(), script_.end(), t,
                                    [](const ScriptRow& r, double v) { return r.t_s < v; });
      if (after == script_.end()) after = script_.end() - 1;
      const ScriptRow& b = *after;
      const ScriptRow& a = after == script_.begin() ? *after : *(after - 1);
      if (sensor == kAccel) return Lerp(a, b, t, a.g, b.g);
      if (a.dps.has_value() && b.dps.has_value()) return Lerp(a, b, t, *a.dps, *b.dps);
    }
  }
  return traces_[sensor] ? traces_[sensor](time_ns) : Vec3{};
}

void Icm45686Model::Encode(Sensor sensor, uint64_t time_ns, uint8_t* out) const {
  const Vec3 v = ValueLocked(sensor, time_ns);
  const double lsb = LsbPerUnit(sensor);
  PutLe(out, Saturate(v.x * lsb));
  PutLe(out + 2, Saturate(v.y * lsb));
  PutLe(out + 4, Saturate(v.z * lsb));
}

// Routes the status bits to each pin whose configuration enables them. The bits stay in the status
// registers until they are read, while the line gives only a pulse: both edges carry the same
// time.
void Icm45686Model::Raise(uint8_t status0, uint8_t status1, uint64_t time_ns,
                          std::vector<LineEvent>* events) {
  const uint8_t config[2][2] = {{INV_IMU_INT1_CONFIG0, INV_IMU_INT1_CONFIG1},
                                {INV_IMU_INT2_CONFIG0, INV_IMU_INT2_CONFIG1}};
  const uint8_t status[2] = {INV_IMU_INT1_STATUS0, INV_IMU_INT2_STATUS0};
  for (int pin = 0; pin < 2; ++pin) {
    const uint8_t s0 = status0 & regs_[config[pin][0]];
    const uint8_t s1 = status1 & regs_[config[pin][1]];
    if (s0 == 0 && s1 == 0) continue;
    regs_[status[pin]] |= s0;
    regs_[status[pin] + 1] |= s1;
    events->push_back({pin + 1, true, time_ns});
    events->push_back({pin + 1, false, time_ns});
  }
}

void Icm45686Model::PushLocked(const std::array<uint8_t, kFrameSize>& frame, uint64_t time_ns,
                               std::vector<LineEvent>* events) {
  // The oldest frame gives way to the new one. If it was partly read, its remaining bytes are
  // gone, so reading starts again at the front of the next frame.
  if (fifo_.size() == kFifoFrames) {
    fifo_.pop_front();
    fifo_byte_ = 0;
    ++overflowed_;
  }
  fifo_.push_back(frame);
  // The log also keeps frames that were read or pushed out later, up to the cap.
  frame_times_.push_back(time_ns);
  if (frame_times_.size() > kKeptFrameTimes) frame_times_.pop_front();
  const size_t watermark =
      regs_[INV_IMU_FIFO_CONFIG1_0] | static_cast<size_t>(regs_[INV_IMU_FIFO_CONFIG1_1]) << 8;
  // Equality makes this fire as the level reaches the watermark and not while it grows beyond it;
  // the reader has to drain below the mark to get the next pulse. A watermark of 0 turns it off.
  if (watermark != 0 && fifo_.size() == watermark) {
    Raise(INV_IMU_INT_STATUS0_FIFO_THS, 0, time_ns, events);
  }
}

// Compares each accelerometer sample with the one before it. The last sample is kept even while
// detection is off, so the first sample after enabling already has something to compare with.
void Icm45686Model::CheckMotion(const Vec3& g, uint64_t time_ns, std::vector<LineEvent>* events) {
  const bool enabled = (regs_[INV_IMU_TMST_WOM_CONFIG] & INV_IMU_WOM_EN) != 0;
  const std::optional<Vec3> last = std::exchange(last_accel_, g);
  if (!enabled || !last.has_value()) {
    wom_run_ = 0;
    return;
  }
  const double d[3] = {std::fabs(g.x - last->x), std::fabs(g.y - last->y),
                       std::fabs(g.z - last->z)};
  const uint16_t th[3] = {INV_IMU_WOM_X_TH, INV_IMU_WOM_Y_TH, INV_IMU_WOM_Z_TH};
  uint8_t bits = 0;
  for (int i = 0; i < 3; ++i) {
    if (d[i] > ireg_[th[i]] * kWomStepG)
      bits |= static_cast<uint8_t>(INV_IMU_INT_STATUS1_WOM_X << i);
  }
  if (bits == 0) {
    wom_run_ = 0;
    return;
  }
  // The two-bit field asks for 1 to 4 moving samples in a row. A still sample or a raised
  // interrupt starts the count again, and the axes reported are those of the last sample in the
  // run.
  const uint32_t needed = ((regs_[INV_IMU_TMST_WOM_CONFIG] >> 2) & 0x03) + 1;
  if (++wom_run_ >= needed) {
    wom_run_ = 0;
    Raise(0, bits, time_ns, events);
  }
}

// Updates the data registers first, then builds the frame from them, so both show the same sample.
// A frame is made when at least one batched sensor is due.
void Icm45686Model::ProducePoint(uint64_t point, std::vector<LineEvent>* events) {
  const uint64_t time_ns = point * kGridNs;
  const uint32_t div[2] = {Divider(kAccel), Divider(kGyro)};
  const bool due[2] = {div[0] != 0 && point % div[0] == 0, div[1] != 0 && point % div[1] == 0};
  if (due[kAccel]) {
    Encode(kAccel, time_ns, &regs_[INV_IMU_ACCEL_DATA_X1]);
    CheckMotion(ValueLocked(kAccel, time_ns), time_ns, events);
  }
  if (due[kGyro]) Encode(kGyro, time_ns, &regs_[INV_IMU_GYRO_DATA_X1]);
  if (!FifoOn()) return;
  const bool batched[2] = {due[0] && InFifo(kAccel), due[1] && InFifo(kGyro)};
  if (!batched[0] && !batched[1]) return;
  std::array<uint8_t, kFrameSize> frame{};
  uint8_t header = 0;
  for (int s = 0; s < 2; ++s) {
    uint8_t* out = frame.data() + 1 + 6 * s;
    if (batched[s]) {
      std::copy_n(&regs_[s == 0 ? INV_IMU_ACCEL_DATA_X1 : INV_IMU_GYRO_DATA_X1], 6, out);
      const uint8_t code = regs_[s == 0 ? INV_IMU_ACCEL_CONFIG0 : INV_IMU_GYRO_CONFIG0] & 0x0F;
      if (code != odr_seen_[s]) {
        // Flags the first frame that carries a sensor's new rate; remembering the code keeps later
        // frames clear of the flag.
        header |= s == 0 ? 0x02 : 0x01;
        odr_seen_[s] = code;
      }
    } else {
      for (int i = 0; i < 3; ++i) PutLe(out + 2 * i, -32768);
    }
  }
  frame[0] = header;
  // Half-degree steps from 25 degrees, so 30 degrees is stored as 10.
  frame[13] = static_cast<uint8_t>(Saturate((kTemperatureC - 25.0) * 2.0));
  // Microseconds in 16 bits, wrapping every 65.536 ms: a frame at 80625 us is stamped 15089.
  const uint16_t stamp = static_cast<uint16_t>((time_ns / 1000) & 0xFFFF);
  frame[14] = static_cast<uint8_t>(stamp);
  frame[15] = static_cast<uint8_t>(stamp >> 8);
  PushLocked(frame, time_ns, events);
}

void Icm45686Model::AdvanceTo(uint64_t time_ns) {
  std::vector<LineEvent> events;
  {
    std::lock_guard lock(mutex_);
    if (time_ns < now_ns_) return;
    now_ns_ = time_ns;
    const uint64_t last_point = time_ns / kGridNs;
    while (next_point_ <= last_point) {
      const uint32_t a = Divider(kAccel);
      const uint32_t g = Divider(kGyro);
      // With both sensors off the points are skipped, so turning one on later does not produce
      // samples for the past.
      if (a == 0 && g == 0) {
        next_point_ = last_point + 1;
        break;
      }
      // The dividers are powers of two, so the smaller divides the larger and stepping by it
      // misses no sample. Rounding up takes point 33 with step 32 to 64.
      const uint32_t step = a == 0 ? g : g == 0 ? a : std::min(a, g);
      // Grid points between samples carry nothing.
      next_point_ = (next_point_ + step - 1) / step * step;
      if (next_point_ > last_point) break;
      ProducePoint(next_point_, &events);
      ++next_point_;
    }
  }
  // Called after the lock is released, so the line callback may use the model. It then sees the
  // state at the end of the whole step, and the event's own time tells when the edge happened.
  Fire(events);
}

// Uses the same rounding as AdvanceTo(), so the time returned is the one at which that function
// next produces a sample. It is empty while both sensors are off.
std::optional<uint64_t> Icm45686Model::NextEventTime() const {
  std::lock_guard lock(mutex_);
  const uint32_t a = Divider(kAccel);
  const uint32_t g = Divider(kGyro);
  if (a == 0 && g == 0) return std::nullopt;
  const uint32_t step = a == 0 ? g : g == 0 ? a : std::min(a, g);
  return (next_point_ + step - 1) / step * step * kGridNs;
}

void Icm45686Model::Fire(const std::vector<LineEvent>& events) {
  Line line;
  {
    std::lock_guard lock(mutex_);
    line = line_;
  }
  if (!line) return;
  for (const LineEvent& e : events) line(e.pin, e.asserted, e.time_ns);
}

uint8_t Icm45686Model::ReadLocked(uint8_t address) {
  switch (address) {
    case INV_IMU_WHO_AM_I:
      return who_am_i_;
    case INV_IMU_TEMP_DATA1:
    case INV_IMU_TEMP_DATA1 + 1: {
      uint8_t bytes[2];
      PutLe(bytes, temperature_raw_);
      return bytes[address - INV_IMU_TEMP_DATA1];
    }
    case INV_IMU_FIFO_COUNT_0:
      return static_cast<uint8_t>(fifo_.size());
    case INV_IMU_FIFO_COUNT_0 + 1:
      return static_cast<uint8_t>(fifo_.size() >> 8);
    case INV_IMU_FIFO_DATA: {
      if (fifo_.empty()) return 0x80;  // an empty-FIFO header
      const uint8_t byte = fifo_.front()[fifo_byte_];
      // A frame leaves the FIFO only when its last byte is read, so a partly read frame still
      // counts in the level.
      if (++fifo_byte_ == kFrameSize) {
        fifo_byte_ = 0;
        fifo_.pop_front();
      }
      return byte;
    }
    case INV_IMU_INT1_STATUS0:
    case INV_IMU_INT1_STATUS1:
    case INV_IMU_INT2_STATUS0:
    case INV_IMU_INT2_STATUS1:
      // Reading a status register clears it.
      return std::exchange(regs_[address], 0);
    case INV_IMU_IREG_DATA:
      return ireg_[ireg_address_++];
    default:
      return regs_[address];
  }
}

void Icm45686Model::WriteLocked(uint8_t address, uint8_t value) {
  switch (address) {
    case INV_IMU_WHO_AM_I:
    case INV_IMU_FIFO_COUNT_0:
    case INV_IMU_FIFO_COUNT_0 + 1:
    case INV_IMU_FIFO_DATA:
      return;  // read only
    case INV_IMU_REG_MISC2:
      // The reset bit is acted on at once and not stored, so a driver waiting for it to clear sees
      // 0.
      if ((value & INV_IMU_REG_MISC2_SOFT_RST) != 0) ResetLocked();
      return;
    case INV_IMU_IREG_ADDR_15_8:
      // Each write replaces one half of the indirect address and keeps the other: 0xA2 and then
      // 0x58 give 0xA258. Data reads and writes advance it.
      ireg_address_ = static_cast<uint16_t>((ireg_address_ & 0x00FF) | value << 8);
      break;
    case INV_IMU_IREG_ADDR_7_0:
      ireg_address_ = static_cast<uint16_t>((ireg_address_ & 0xFF00) | value);
      break;
    case INV_IMU_IREG_DATA:
      ireg_[ireg_address_++] = value;
      return;
    case INV_IMU_SELFTEST_CONFIG:
      // The self-test finishes within the write: results are in place and the done bit is set in
      // the stored value. Each sensor has a status byte followed by three axis bytes.
      if ((value & (INV_IMU_SELFTEST_EN_ACCEL | INV_IMU_SELFTEST_EN_GYRO)) != 0) {
        regs_[INV_IMU_SELFTEST_RESULT] = static_cast<uint8_t>(st_accel_);
        regs_[INV_IMU_SELFTEST_RESULT + 4] = static_cast<uint8_t>(st_gyro_);
        for (int i = 1; i < 4; ++i) {
          regs_[INV_IMU_SELFTEST_RESULT + i] = static_cast<uint8_t>(st_accel_ >= 2 ? -40 : 5);
          regs_[INV_IMU_SELFTEST_RESULT + 4 + i] = static_cast<uint8_t>(st_gyro_ >= 2 ? -40 : 5);
        }
        value |= INV_IMU_SELFTEST_DONE;
      }
      break;
    case INV_IMU_FIFO_CONFIG3:
      if ((value & 0x01) == 0) {
        fifo_.clear();  // disabling the FIFO flushes it
        fifo_byte_ = 0;
      }
      break;
    default:
      break;
  }
  regs_[address] = value;
}

void Icm45686Model::Transfer(const uint8_t* tx, uint8_t* rx, size_t size, bool end) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < size; ++i) {
    // The two buffers may be one (full duplex in place): read before writing.
    const uint8_t in = tx != nullptr ? tx[i] : 0;
    uint8_t out = 0;
    // The first byte of a session holds the address and the read bit. The session lasts across
    // calls until one comes with end set, so address and data may be sent separately.
    if (!in_session_) {
      in_session_ = true;
      reading_ = (in & kReadBit) != 0;
      address_ = in & static_cast<uint8_t>(~kReadBit);
    } else {
      if (reading_) {
        out = ReadLocked(address_);
      } else {
        WriteLocked(address_, in);
      }
      // These two registers are ports: a burst stays on them and drains the FIFO or walks the
      // indirect space.
      if (address_ != INV_IMU_FIFO_DATA && address_ != INV_IMU_IREG_DATA) ++address_;
    }
    if (rx != nullptr) rx[i] = out;
  }
  if (end) in_session_ = false;
}

// Addresses above 0xFF go to the indirect space. Nothing is cleared by looking, unlike a bus read
// of a status register.
uint8_t Icm45686Model::Register(uint16_t address) const {
  std::lock_guard lock(mutex_);
  if (address > 0xFF) return ireg_[address];
  if (address == INV_IMU_WHO_AM_I) return who_am_i_;
  return regs_[address];
}

// Stores the byte without the side effects of a bus write, so clearing the FIFO enable bit here
// does not flush.
void Icm45686Model::SetRegister(uint16_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  if (address > 0xFF) {
    ireg_[address] = value;
  } else {
    regs_[address] = value;
  }
}

size_t Icm45686Model::fifo_frames() const {
  std::lock_guard lock(mutex_);
  return fifo_.size();
}

// Adds a ready-made frame at the current time even when the FIFO is off; overflow and watermark
// work as for sampled frames.
void Icm45686Model::PushFrame(const std::array<uint8_t, kFrameSize>& frame) {
  std::vector<LineEvent> events;
  {
    std::lock_guard lock(mutex_);
    PushLocked(frame, now_ns_, &events);
  }
  Fire(events);
}

uint64_t Icm45686Model::now_ns() const {
  std::lock_guard lock(mutex_);
  return now_ns_;
}

std::vector<uint64_t> Icm45686Model::FrameTimes() const {
  std::lock_guard lock(mutex_);
  return {frame_times_.begin(), frame_times_.end()};
}

size_t Icm45686Model::overflowed_frames() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

// --- the host image's chip ------------------------------------------------------

namespace {

// Bit 0 of INTx_CONFIG2 clear: active low.
bool TdkLineActiveLow(const Icm45686Model& model, int pin) {
  return (model.Register(pin == 1 ? INV_IMU_INT1_CONFIG2 : INV_IMU_INT2_CONFIG2) & 0x01) == 0;
}

}  // namespace

Icm45686Model& SimulatedIcm45686() {
  static Icm45686Model model;
  return model;
}

void AttachSimulatedIcm45686(const SimImuPins& pins) {
  static ImuOnIom<Icm45686Model> chip(SimulatedIcm45686(), &TdkLineActiveLow, true);
  AttachImuOnIom(chip, SimulatedIcm45686(), pins);
}

}  // namespace vek::device::palvine::host
