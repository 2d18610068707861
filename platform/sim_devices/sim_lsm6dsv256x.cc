/*
 * Models an LSM6DSV256X inertial sensor in simulated time: registers, sampling, FIFO and two
 * interrupt lines. AdvanceTo walks the ticks of a base clock and has each due slot turned into
 * FIFO words and motion events, while Transfer decodes bus bytes into register and FIFO accesses.
 * Register reads show the state at the last time advanced to, so the caller advances the model
 * before a transfer. One mutex guards the state; line changes are gathered under it and delivered
 * after it is released. The end of the code holds the host image's single chip and joins it to the
 * bus.
 */
#include "sim_devices/sim_lsm6dsv256x.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "hostsim/clock.h"
#include "lsm6dsv256x_reg.h"
#include "sim_devices/sim_i2c_chip.h"
#include "sim_imu_on_iom.h"

namespace vek::device::palvine::host {
namespace {

constexpr double kPi = 3.14159265358979323846;
// These are the rates at a divider of 1. Each lower rate code halves them, so code 3 of 12 runs at
// 7680 / 512 = 15 Hz.
constexpr double kNormalBaseHz = 7680.0;
constexpr double kHighAccuracyBaseHz = 6400.0;
constexpr uint32_t kHighestOdrCode = 12;
constexpr uint32_t kHighestHighGCode = 7;
// Bounds the log of sample times kept per sensor; beyond it the oldest entry goes.
constexpr size_t kKeptSampleTimes = 100000;
constexpr double kTemperatureC = 30.0;
constexpr uint8_t kReadBit = 0x80;

// The clamp comes before the cast, because converting a double outside the int16_t range is
// undefined. Full-scale overflow thus sticks at the nearest end instead of wrapping.
int16_t Saturate(double value) {
  const double r = std::round(value);
  return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

bool Finite(const Lsm6dsv256xModel::Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The value at `t` on the line from `va` at row `a` to `vb` at row `b`.
Lsm6dsv256xModel::Vec3 Lerp(const Lsm6dsv256xModel::ScriptRow& a,
                            const Lsm6dsv256xModel::ScriptRow& b, double t,
                            const Lsm6dsv256xModel::Vec3& va, const Lsm6dsv256xModel::Vec3& vb) {
  // The two rows must differ in time or this divides by zero. ValueLocked calls it only with `a`
  // before `t` and `b` after it.
  const double f = (t - a.t_s) / (b.t_s - a.t_s);
  return {va.x + f * (vb.x - va.x), va.y + f * (vb.y - va.y), va.z + f * (vb.z - va.z)};
}

}  // namespace

Lsm6dsv256xModel::Lsm6dsv256xModel() {
  // The traces are set here and not in ResetLocked, so a trace set by SetTrace survives a reset of
  // the chip.
  traces_[kAccel] = &DefaultAccelTrace;
  traces_[kGyro] = &DefaultGyroTrace;
  traces_[kHighG] = &DefaultAccelTrace;
  ResetLocked();
}

// In g: gravity on z and a sway of 0.5 g on x that repeats every 2 s.
Lsm6dsv256xModel::Vec3 Lsm6dsv256xModel::DefaultAccelTrace(uint64_t time_ns) {
  const double t = static_cast<double>(time_ns) * 1e-9;
  return {0.5 * std::sin(2 * kPi * 0.5 * t), 0.0, 1.0};
}

// In degrees per second: a swing about z of up to 20 that repeats every 4 s.
Lsm6dsv256xModel::Vec3 Lsm6dsv256xModel::DefaultGyroTrace(uint64_t time_ns) {
  const double t = static_cast<double>(time_ns) * 1e-9;
  return {0.0, 0.0, 20.0 * std::sin(2 * kPi * 0.25 * t)};
}

void Lsm6dsv256xModel::PowerOnReset() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

// The mutex must be held, except in the constructor, where nobody else can see the object yet. The
// clock position, traces, script and logs are kept, so sampling times run on across a reset.
void Lsm6dsv256xModel::ResetLocked() {
  regs_.fill(0);
  regs_[LSM6DSV256X_CTRL3] = LSM6DSV256X_CTRL3_IF_INC;
  fifo_.clear();
  fifo_byte_ = 0;
  overrun_ = false;
  slot_counter_ = 0;
  int1_ = false;
  last_accel_.reset();
  wake_latched_ = false;
  sleeping_ = false;
}

bool Lsm6dsv256xModel::HighAccuracy() const {
  return (regs_[LSM6DSV256X_HAODR_CFG] & LSM6DSV256X_HAODR_SEL_MASK) != 0;
}

// A tick is not a whole number of nanoseconds (about 130208.33 at 7680 Hz), hence the double. Slot
// times are made by multiplying the tick index, so rounding doesn't add up.
double Lsm6dsv256xModel::BaseTickNs() const {
  return 1e9 / (HighAccuracy() ? kHighAccuracyBaseHz : kNormalBaseHz);
}

// Base ticks between two samples, 0 when the sensor is off. For codes up to the highest, the
// dividers are powers of two, so the smallest one in use divides the others; AdvanceTo and
// NextEventTime step by it and rely on that.
uint32_t Lsm6dsv256xModel::Divider(Sensor sensor) const {
  if (sensor == kHighG) {
    const uint32_t code = (regs_[LSM6DSV256X_CTRL1_XL_HG] & LSM6DSV256X_XL_HG_ODR_MASK) >>
                          LSM6DSV256X_XL_HG_ODR_SHIFT;
    // The lower codes produce nothing here. Code 3 gives a divider of 16 and code 7 a divider of
    // 1.
    if (code < 3) return 0;
    return 1u << (kHighestHighGCode - code);
  }
  const uint8_t ctrl = regs_[sensor == kAccel ? LSM6DSV256X_CTRL1 : LSM6DSV256X_CTRL2];
  const uint32_t code = ctrl & LSM6DSV256X_ODR_MASK;
  if (code == 0) return 0;
  // Codes 1 and 2 (1.875 and 7.5 Hz) run as 15 Hz here.
  return 1u << (kHighestOdrCode - std::max<uint32_t>(code, 3));
}

// Only tests that the batching field is not zero. The rate coded in it has no effect: ProduceSlot
// stores each sample of a batched sensor at the sensor's own rate.
bool Lsm6dsv256xModel::Batched(Sensor sensor) const {
  switch (sensor) {
    case kAccel:
      return (regs_[LSM6DSV256X_FIFO_CTRL3] & 0x0F) != 0;
    case kGyro:
      return (regs_[LSM6DSV256X_FIFO_CTRL3] & 0xF0) != 0;
    case kHighG:
      return (regs_[LSM6DSV256X_COUNTER_BDR_REG1] & LSM6DSV256X_XL_HG_BATCH_EN) != 0;
  }
  return false;
}

// Any nonzero code counts as active, and ValueLocked adds the same offset for each.
bool Lsm6dsv256xModel::SelfTestActive(Sensor sensor) const {
  switch (sensor) {
    case kAccel:
      return (regs_[LSM6DSV256X_CTRL10] & 0x03) != 0;
    case kGyro:
      return (regs_[LSM6DSV256X_CTRL10] & 0x0C) != 0;
    case kHighG:
      return (regs_[LSM6DSV256X_CTRL2_XL_HG] & 0x03) != 0;
  }
  return false;
}

// Counts per g, or per degree per second for the gyroscope, from the full-scale bits. For example,
// accelerometer code 0 gives 1000 / 0.061, about 16393 counts per g, and each higher code halves
// that.
double Lsm6dsv256xModel::LsbPerUnit(Sensor sensor) const {
  switch (sensor) {
    case kAccel: {
      const uint32_t fs = regs_[LSM6DSV256X_CTRL8] & 0x03;
      return 1000.0 / (0.061 * (1u << fs));
    }
    case kGyro: {
      const uint32_t fs = regs_[LSM6DSV256X_CTRL6] & 0x0F;
      const double mdps = fs >= 12 ? 140.0 : 4.375 * (1u << std::min<uint32_t>(fs, 4));
      return 1000.0 / mdps;
    }
    case kHighG: {
      const uint32_t fs = regs_[LSM6DSV256X_CTRL1_XL_HG] & LSM6DSV256X_XL_HG_FS_MASK;
      return 1000.0 / (0.976 * (1u << std::min<uint32_t>(fs, 3)));
    }
  }
  return 1.0;
}

// A row is a time in seconds and three accelerations in g, optionally followed by three rates.
// Text after '#' and blank lines are skipped. One bad row refuses the whole script, and a returned
// script has at least one row, so callers may use back().
std::optional<std::vector<Lsm6dsv256xModel::ScriptRow>> Lsm6dsv256xModel::ParseScript(
    std::istream& in) {
  std::vector<ScriptRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    ScriptRow row;
    if (!(fields >> row.t_s)) {
      if (line.find_first_not_of(" \t\r") != std::string::npos) return std::nullopt;
      continue;
    }
    if (!(fields >> row.g.x >> row.g.y >> row.g.z)) return std::nullopt;
    // Three more columns are the gyroscope's; anything else is not a row.
    Vec3 rate;
    std::string rest;
    if (fields >> rate.x) {
      // Once a fifth column is there, the rate must be complete, and an eighth column is refused.
      if (!(fields >> rate.y >> rate.z) || (fields >> rest)) return std::nullopt;
      if (!Finite(rate)) return std::nullopt;
      row.dps = rate;
    } else if (!fields.eof()) {
      return std::nullopt;
    }
    if (!std::isfinite(row.t_s) || row.t_s < 0 || !Finite(row.g)) return std::nullopt;
    // Equal times are allowed and make a step: the first of the two rows holds at that instant,
    // and interpolation goes on from the last.
    if (!rows.empty() && row.t_s < rows.back().t_s) return std::nullopt;
    if (rows.size() == kMaxScriptRows) return std::nullopt;
    rows.push_back(row);
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

// Replaces a script that is still playing. Row times count from `start_ns`.
void Lsm6dsv256xModel::PlayScript(std::vector<ScriptRow> rows, uint64_t start_ns) {
  std::lock_guard lock(mutex_);
  script_ = std::move(rows);
  script_start_ns_ = start_ns;
}

bool Lsm6dsv256xModel::script_playing(uint64_t time_ns) const {
  std::lock_guard lock(mutex_);
  return !script_.empty() && time_ns >= script_start_ns_ &&
         static_cast<double>(time_ns - script_start_ns_) * 1e-9 <= script_.back().t_s;
}

// Starts from the trace, lets a playing script override it, then adds the self-test offset. The
// mutex must be held.
Lsm6dsv256xModel::Vec3 Lsm6dsv256xModel::ValueLocked(Sensor sensor, uint64_t time_ns) const {
  Vec3 v = traces_[sensor] ? traces_[sensor](time_ns) : Vec3{};
  if (!script_.empty() && time_ns >= script_start_ns_) {
    const double t = static_cast<double>(time_ns - script_start_ns_) * 1e-9;
    // Past the last row the trace takes over again, although the script stays stored.
    if (t <= script_.back().t_s) {
      // The first row at or after t, and the one before it.
      const auto after =
          std::lower_bound(script_.begin(), script_.end(), t,
                           [](const ScriptRow& row, double value) { return row.t_s < value; });
      // A time before the first row takes that row's value: with a first row at 2 s, the value at
      // 0.5 s is already that of the row.
      const bool on_row = after == script_.begin() || after->t_s == t;
      if (sensor != kGyro) {
        v = on_row ? after->g : Lerp(*(after - 1), *after, t, (after - 1)->g, after->g);
      } else if (on_row) {
        if (after->dps.has_value()) v = *after->dps;
      } else if ((after - 1)->dps.has_value() && after->dps.has_value()) {
        v = Lerp(*(after - 1), *after, t, *(after - 1)->dps, *after->dps);
      }
    }
  }
  if (SelfTestActive(sensor)) {
    const double offset = sensor == kGyro    ? st_gyro_dps_
                          : sensor == kAccel ? st_accel_mg_ / 1000.0
                                             : st_high_g_mg_ / 1000.0;
    v.x += offset;
    v.y += offset;
    v.z += offset;
  }
  return v;
}

void Lsm6dsv256xModel::EncodeAxes(Sensor sensor, uint64_t time_ns, uint8_t* out) const {
  const Vec3 v = ValueLocked(sensor, time_ns);
  const double lsb = LsbPerUnit(sensor);
  const int16_t axes[3] = {Saturate(v.x * lsb), Saturate(v.y * lsb), Saturate(v.z * lsb)};
  // Two bytes per axis, low byte first.
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = static_cast<uint8_t>(axes[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(axes[i]) >> 8) & 0xFF);
  }
}

void Lsm6dsv256xModel::PushWordLocked(uint8_t tag, const uint8_t* data) {
  std::array<uint8_t, 7> word{};
  // The tag sits in the upper five bits and the slot counter's low two bits below it. Tag 2 in
  // slot 5 gives 16 | (1 << 1) = 18.
  word[0] = static_cast<uint8_t>((tag << 3) | ((slot_counter_ & 3u) << 1));
  std::copy_n(data, 6, word.begin() + 1);
  if (fifo_.size() >= kFifoWords) {
    fifo_.pop_front();
    // The dropped word may be half read. Without this the reader would go on in the middle of the
    // next word.
    fifo_byte_ = 0;
    overrun_ = true;
  }
  fifo_.push_back(word);
}

// The caller sets now_ns_ to the slot's time first, because UpdateInt1 stamps its event with it.
void Lsm6dsv256xModel::ProduceSlot(uint64_t tick, uint64_t time_ns,
                                   std::vector<LineEvent>* events) {
  bool due[3] = {};
  bool any_batched = false;
  for (int s = 0; s < 3; ++s) {
    const uint32_t div = Divider(static_cast<Sensor>(s));
    // With dividers 16 and 64, tick 80 is due for the first sensor only, tick 128 for both.
    due[s] = div != 0 && tick % div == 0;
    if (!due[s]) continue;
    auto& times = sample_times_[s];
    times.push_back(time_ns);
    if (times.size() > kKeptSampleTimes) times.pop_front();
    if (Batched(static_cast<Sensor>(s))) any_batched = true;
  }
  // Runs before the FIFO checks, so wake-up works with the FIFO in bypass.
  if (due[kAccel]) DetectMotion(time_ns, events);
  const uint8_t mode = regs_[LSM6DSV256X_FIFO_CTRL4] & LSM6DSV256X_FIFO_MODE_MASK;
  if (mode == LSM6DSV256X_BYPASS_MODE || !any_batched) return;
  // Moves once per slot, so the words of one slot carry the same counter bits.
  ++slot_counter_;
  const uint8_t ts_decimation = regs_[LSM6DSV256X_FIFO_CTRL4] >> LSM6DSV256X_DEC_TS_SHIFT;
  if (ts_decimation != 0) {
    // Code 1 stamps every slot, code 2 every eighth and code 3 every 32nd.
    const uint32_t every = ts_decimation == 1 ? 1 : ts_decimation == 2 ? 8 : 32;
    if (slot_counter_ % every == 0 || every == 1) {
      const bool counting = (regs_[LSM6DSV256X_FUNCTIONS_ENABLE] & LSM6DSV256X_TIMESTAMP_EN) != 0;
      const uint32_t ts =
          counting ? static_cast<uint32_t>(time_ns / LSM6DSV256X_TIMESTAMP_TICK_NS) : 0;
      const uint8_t data[6] = {static_cast<uint8_t>(ts),
                               static_cast<uint8_t>(ts >> 8),
                               static_cast<uint8_t>(ts >> 16),
                               static_cast<uint8_t>(ts >> 24),
                               0,
                               0};
      PushWordLocked(LSM6DSV256X_TIMESTAMP_TAG, data);
    }
  }
  constexpr struct {
    Sensor sensor;
    uint8_t tag;
  } kOrder[] = {{kGyro, LSM6DSV256X_GY_NC_TAG},
                {kAccel, LSM6DSV256X_XL_NC_TAG},
                {kHighG, LSM6DSV256X_XL_HG_TAG}};
  for (const auto& entry : kOrder) {
    if (!due[entry.sensor] || !Batched(entry.sensor)) continue;
    uint8_t data[6];
    EncodeAxes(entry.sensor, time_ns, data);
    PushWordLocked(entry.tag, data);
  }
  // Called after the slot's last word, so a slot that crosses the watermark raises the line once.
  UpdateInt1(events);
}

void Lsm6dsv256xModel::DetectMotion(uint64_t time_ns, std::vector<LineEvent>* events) {
  const Vec3 a = ValueLocked(kAccel, time_ns);
  const std::optional<Vec3> previous = last_accel_;
  // Stored even while interrupts are off, so the first slope after enabling is taken against the
  // sample just before and not a stale one.
  last_accel_ = a;
  if ((regs_[LSM6DSV256X_FUNCTIONS_ENABLE] & LSM6DSV256X_INTERRUPTS_ENABLE) == 0) return;
  const uint8_t md2 = regs_[LSM6DSV256X_MD2_CFG];
  // Both edges carry the same time. Pin 2 is pulsed and never held.
  auto pulse = [&] {
    events->push_back({2, true, time_ns});
    events->push_back({2, false, time_ns});
  };
  double slope = 0;
  // The first sample after a reset has nothing to compare with; its slope stays 0 and can't wake
  // the chip.
  if (previous.has_value()) {
    slope = std::max(
        {std::fabs(a.x - previous->x), std::fabs(a.y - previous->y), std::fabs(a.z - previous->z)});
  }
  const double fs_g = 2.0 * (1u << (regs_[LSM6DSV256X_CTRL8] & 0x03));
  const double weight = (regs_[LSM6DSV256X_WAKE_UP_DUR] & 0x10) != 0 ? fs_g / 256 : fs_g / 64;
  // At a full scale of 2 g with the finer weight, a register value of 2 means 2 * 2 / 256 =
  // 0.015625 g. The coarser weight makes it 0.0625 g.
  const double threshold = (regs_[LSM6DSV256X_WAKE_UP_THS] & 0x3F) * weight;
  const uint32_t div = Divider(kAccel);
  const double period_ns = BaseTickNs() * div;
  // Zero counts as one unit of 512 sample periods. At 15 Hz one unit is about 34 s.
  const uint32_t sleep_units = std::max<uint32_t>(regs_[LSM6DSV256X_WAKE_UP_DUR] & 0x0F, 1);
  const auto sleep_ns = static_cast<uint64_t>(sleep_units * 512.0 * period_ns);
  if (threshold > 0 && slope > threshold) {
    wake_latched_ = true;
    last_wake_ns_ = time_ns;
    // Leaving sleep is a sleep change too, so either routing bit can give the pulse, and both
    // together still give one.
    const bool was_sleeping = sleeping_;
    sleeping_ = false;
    if ((md2 & LSM6DSV256X_INT2_WU) != 0 ||
        (was_sleeping && (md2 & LSM6DSV256X_INT2_SLEEP_CHANGE) != 0)) {
      pulse();
    }
  } else if (!sleeping_ && time_ns - last_wake_ns_ >= sleep_ns) {
    sleeping_ = true;
    if ((md2 & LSM6DSV256X_INT2_SLEEP_CHANGE) != 0) pulse();
  }
}

void Lsm6dsv256xModel::UpdateInt1(std::vector<LineEvent>* events) {
  const uint8_t wtm = regs_[LSM6DSV256X_FIFO_CTRL1];
  const bool routed = (regs_[LSM6DSV256X_INT1_CTRL] & LSM6DSV256X_INT1_FIFO_TH) != 0;
  const bool on = (regs_[LSM6DSV256X_FIFO_CTRL4] & LSM6DSV256X_FIFO_MODE_MASK) != 0;
  // A watermark of 0 never raises the line.
  const bool asserted = routed && on && wtm != 0 && fifo_.size() >= wtm;
  if (asserted == int1_) return;
  int1_ = asserted;
  events->push_back({1, asserted, now_ns_});
}

void Lsm6dsv256xModel::AdvanceTo(uint64_t time_ns) {
  std::vector<LineEvent> events;
  {
    std::lock_guard lock(mutex_);
    if (time_ns <= now_ns_) return;
    uint32_t step = 0;
    for (int s = 0; s < 3; ++s) {
      const uint32_t div = Divider(static_cast<Sensor>(s));
      if (div != 0) step = step == 0 ? div : std::min(step, div);
    }
    const double tick_ns = BaseTickNs();
    // The tick is first rounded up to a multiple of the step: from 70 with step 64 it goes to 128.
    if (step != 0) {
      // Ticks of the base clock at which the fastest sensor samples.
      if (next_tick_ % step != 0) next_tick_ += step - next_tick_ % step;
      while (true) {
        const auto t = static_cast<uint64_t>(std::llround(next_tick_ * tick_ns));
        if (t > time_ns) break;
        now_ns_ = t;
        ProduceSlot(next_tick_, t, &events);
        next_tick_ += step;
      }
    } else {
      // With all sensors off the tick jumps ahead, so a sensor enabled later doesn't produce
      // samples for the idle stretch.
      next_tick_ = static_cast<uint64_t>(std::ceil(time_ns / tick_ns));
    }
    now_ns_ = time_ns;
  }
  Fire(events);
}

// Repeats AdvanceTo's step and rounding without changing state. The two must agree, or an alarm
// set for this time would find no slot due.
std::optional<uint64_t> Lsm6dsv256xModel::NextEventTime() const {
  std::lock_guard lock(mutex_);
  uint32_t step = 0;
  for (int s = 0; s < 3; ++s) {
    const uint32_t div = Divider(static_cast<Sensor>(s));
    if (div != 0) step = step == 0 ? div : std::min(step, div);
  }
  if (step == 0) return std::nullopt;
  uint64_t tick = next_tick_;
  if (tick % step != 0) tick += step - tick % step;
  return static_cast<uint64_t>(std::llround(tick * BaseTickNs()));
}

uint8_t Lsm6dsv256xModel::ReadRegisterLocked(uint8_t address) {
  address &= 0x7F;
  switch (address) {
    case LSM6DSV256X_WHO_AM_I:
      return who_am_i_;
    case LSM6DSV256X_FIFO_STATUS1:
      return static_cast<uint8_t>(fifo_.size() & 0xFF);
    case LSM6DSV256X_FIFO_STATUS2: {
      const uint8_t wtm = regs_[LSM6DSV256X_FIFO_CTRL1];
      uint8_t v = static_cast<uint8_t>((fifo_.size() >> 8) & 0x01);
      if (wtm != 0 && fifo_.size() >= wtm) v |= LSM6DSV256X_FIFO_WTM_IA;
      if (overrun_) v |= LSM6DSV256X_FIFO_OVR_IA;
      if (fifo_.size() >= kFifoWords) v |= LSM6DSV256X_FIFO_FULL_IA;
      return v;
    }
    case LSM6DSV256X_WAKE_UP_SRC: {
      const uint8_t v = static_cast<uint8_t>((wake_latched_ ? LSM6DSV256X_WU_IA : 0) |
                                             (sleeping_ ? LSM6DSV256X_SLEEP_STATE : 0));
      // Reading clears the wake flag but leaves the sleep state, which only motion detection,
      // enabling interrupts or a reset changes.
      wake_latched_ = false;
      return v;
    }
    default:
      break;
  }
  if (address >= LSM6DSV256X_OUT_TEMP_L && address < LSM6DSV256X_OUTX_L_A + 6) {
    // Temperature, gyroscope and accelerometer lie in a row, and the whole block is built anew for
    // each byte read. The bytes of one axis match as long as now_ns_ stands still between their
    // reads. The temperature is (30 - 25) * 256 = 1280.
    uint8_t out[14] = {};
    const auto temp = static_cast<int16_t>((kTemperatureC - 25.0) * 256.0);
    out[0] = static_cast<uint8_t>(temp & 0xFF);
    out[1] = static_cast<uint8_t>((static_cast<uint16_t>(temp) >> 8) & 0xFF);
    EncodeAxes(kGyro, now_ns_, out + 2);
    EncodeAxes(kAccel, now_ns_, out + 8);
    return out[address - LSM6DSV256X_OUT_TEMP_L];
  }
  if (address >= LSM6DSV256X_UI_OUTX_L_A_OIS_HG && address < LSM6DSV256X_UI_OUTX_L_A_OIS_HG + 6) {
    uint8_t out[6] = {};
    EncodeAxes(kHighG, now_ns_, out);
    return out[address - LSM6DSV256X_UI_OUTX_L_A_OIS_HG];
  }
  if (address >= LSM6DSV256X_TIMESTAMP0 && address < LSM6DSV256X_TIMESTAMP0 + 4) {
    const auto ts = static_cast<uint32_t>(now_ns_ / LSM6DSV256X_TIMESTAMP_TICK_NS);
    return static_cast<uint8_t>(ts >> (8 * (address - LSM6DSV256X_TIMESTAMP0)));
  }
  return regs_[address];
}

void Lsm6dsv256xModel::WriteRegisterLocked(uint8_t address, uint8_t value) {
  address &= 0x7F;
  // Logged before any effect, so TakeWrites also shows writes to read-only registers and resets.
  writes_.emplace_back(address, value);
  switch (address) {
    case LSM6DSV256X_WHO_AM_I:
    case LSM6DSV256X_FIFO_STATUS1:
    case LSM6DSV256X_FIFO_STATUS2:
    case LSM6DSV256X_WAKE_UP_SRC:
      return;  // read-only
    case LSM6DSV256X_CTRL3:
      if ((value & LSM6DSV256X_CTRL3_SW_RESET) != 0) {
        // The written value is not stored, so the reset bit reads back as 0 at once.
        ResetLocked();
        return;
      }
      break;
    case LSM6DSV256X_FIFO_CTRL4:
      if ((value & LSM6DSV256X_FIFO_MODE_MASK) == LSM6DSV256X_BYPASS_MODE) {
        fifo_.clear();
        fifo_byte_ = 0;
        overrun_ = false;
      }
      break;
    case LSM6DSV256X_FUNCTIONS_ENABLE:
      if ((value & LSM6DSV256X_INTERRUPTS_ENABLE) != 0 &&
          (regs_[address] & LSM6DSV256X_INTERRUPTS_ENABLE) == 0) {
        // The time to sleep counts from the moment interrupts are switched on, not from an old
        // wake-up.
        last_wake_ns_ = now_ns_;
        sleeping_ = false;
      }
      break;
    case LSM6DSV256X_HAODR_CFG: {
      // The base clock changes: continue from the next tick of the new one.
      regs_[address] = value;
      // The tick index is recounted in ticks of the new length. The register is stored first
      // because BaseTickNs reads it.
      next_tick_ = static_cast<uint64_t>(std::ceil(now_ns_ / BaseTickNs())) + 1;
      return;
    }
    default:
      break;
  }
  regs_[address] = value;
}

// A session can span several calls until `end`; its first byte carries the direction and the
// address. A null `tx` sends zeros, and a null `rx` drops the answer.
void Lsm6dsv256xModel::Transfer(const uint8_t* tx, uint8_t* rx, size_t size, bool end) {
  std::vector<LineEvent> events;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < size; ++i) {
      const uint8_t in = tx != nullptr ? tx[i] : 0;
      uint8_t out = 0;
      if (!in_session_) {
        in_session_ = true;
        reading_ = (in & kReadBit) != 0;
        address_ = in & 0x7F;
      } else if (reading_ && address_ == LSM6DSV256X_FIFO_DATA_OUT_TAG) {
        // The output port walks the oldest word's seven bytes and wraps; the
        // word leaves the FIFO once its last byte is read.
        if (!fifo_.empty()) {
          out = fifo_.front()[fifo_byte_];
          if (fifo_byte_ == 6) fifo_.pop_front();
        }
        // The address isn't advanced in this branch, so one long read drains word after word.
        fifo_byte_ = (fifo_byte_ + 1) % 7;
      } else if (reading_) {
        out = ReadRegisterLocked(address_);
        if ((regs_[LSM6DSV256X_CTRL3] & LSM6DSV256X_CTRL3_IF_INC) != 0) ++address_;
      } else {
        WriteRegisterLocked(address_, in);
        if ((regs_[LSM6DSV256X_CTRL3] & LSM6DSV256X_CTRL3_IF_INC) != 0) ++address_;
      }
      address_ &= 0x7F;
      if (rx != nullptr) rx[i] = out;
    }
    if (end) in_session_ = false;
    // Reads that drain the FIFO and writes to its settings can both move the line.
    UpdateInt1(&events);
  }
  Fire(events);
}

// The callback is copied under the lock and called without it, so it may use the model's own
// locking methods.
void Lsm6dsv256xModel::Fire(const std::vector<LineEvent>& events) {
  if (events.empty()) return;
  Line line;
  {
    std::lock_guard lock(mutex_);
    line = line_;
  }
  if (!line) return;
  for (const LineEvent& e : events) line(e.pin, e.asserted, e.time_ns);
}

void Lsm6dsv256xModel::SetLine(Line line) {
  std::lock_guard lock(mutex_);
  line_ = std::move(line);
}

void Lsm6dsv256xModel::SetTrace(Sensor sensor, Trace trace) {
  std::lock_guard lock(mutex_);
  traces_[sensor] = std::move(trace);
}

void Lsm6dsv256xModel::SetWhoAmI(uint8_t id) {
  std::lock_guard lock(mutex_);
  who_am_i_ = id;
}

void Lsm6dsv256xModel::SetSelfTestOffsets(double accel_mg, double gyro_dps, double high_g_mg) {
  std::lock_guard lock(mutex_);
  st_accel_mg_ = accel_mg;
  st_gyro_dps_ = gyro_dps;
  st_high_g_mg_ = high_g_mg;
}

uint8_t Lsm6dsv256xModel::Register(uint8_t address) const {
  std::lock_guard lock(mutex_);
  return regs_[address & 0x7F];
}

// Stores the byte with none of the effects of a bus write: no log entry, no reset, no FIFO
// clearing.
void Lsm6dsv256xModel::SetRegister(uint8_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  regs_[address & 0x7F] = value;
}

size_t Lsm6dsv256xModel::fifo_words() const {
  std::lock_guard lock(mutex_);
  return fifo_.size();
}

// Takes the word as given, tag byte included, and updates the watermark line as a sampled word
// would.
void Lsm6dsv256xModel::PushFifoWord(const std::array<uint8_t, 7>& word) {
  std::vector<LineEvent> events;
  {
    std::lock_guard lock(mutex_);
    if (fifo_.size() >= kFifoWords) fifo_.pop_front();
    fifo_.push_back(word);
    UpdateInt1(&events);
  }
  Fire(events);
}

bool Lsm6dsv256xModel::line_asserted(int pin) const {
  std::lock_guard lock(mutex_);
  return pin == 1 && int1_;
}

uint64_t Lsm6dsv256xModel::now_ns() const {
  std::lock_guard lock(mutex_);
  return now_ns_;
}

std::vector<uint64_t> Lsm6dsv256xModel::SampleTimes(Sensor sensor) const {
  std::lock_guard lock(mutex_);
  return {sample_times_[sensor].begin(), sample_times_[sensor].end()};
}

// Hands over the log and leaves it empty, so the next call returns only later writes.
std::vector<std::pair<uint8_t, uint8_t>> Lsm6dsv256xModel::TakeWrites() {
  std::lock_guard lock(mutex_);
  return std::exchange(writes_, {});
}

// --- the host image's chip ------------------------------------------------------

namespace {

// Active low when IF_CFG says so (both pins).
bool ImuLineActiveLow(const Lsm6dsv256xModel& model, int) {
  // Register takes the model's mutex, so this must not run while that is held.
  return (model.Register(LSM6DSV256X_IF_CFG) & LSM6DSV256X_IF_CFG_H_LACTIVE) != 0;
}

}  // namespace

Lsm6dsv256xModel& SimulatedLsm6dsv256x() {
  static Lsm6dsv256xModel model;
  return model;
}

void AttachSimulatedLsm6dsv256x(const SimImuPins& pins) {
  // Static because the clock's alarm and the IOM keep pointers to it. With `false` the alarm
  // doesn't wake for script polls alone: a script is looked for when an alarm set for a sample or
  // a line change fires.
  static ImuOnIom<Lsm6dsv256xModel> chip(SimulatedLsm6dsv256x(), &ImuLineActiveLow, false);
  AttachImuOnIom(chip, SimulatedLsm6dsv256x(), pins);
}

}  // namespace vek::device::palvine::host
