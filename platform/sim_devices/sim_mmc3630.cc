/*
 * Simulates two magnetometer chips and the magnetic scene around them, in simulated time. A
 * register write starts a measurement that falls due a fixed time later; AdvanceTo moves the clock
 * and, once that time is reached, stores the result, sets its done flag and reports a change of
 * the interrupt line. The field comes from a callback, which the attach function points at one
 * shared MagScene. Methods ending in Locked expect mutex_ to be held; line changes are gathered
 * under it and delivered after its release. Advance the model before writing to it, because a
 * trigger counts from the last time given.
 */
#include "sim_devices/sim_mmc3630.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "chip_regs/mmc3630.h"
#include "hostsim/clock.h"
#include "sim_devices/sim_i2c_chip.h"
#include "sim_devices/sim_lsm6dsv256x.h"

namespace vek::device::palvine::host {
namespace {

using chip_regs::mmc3630::kCtrl0Mag;
using chip_regs::mmc3630::kCtrl0Reset;
using chip_regs::mmc3630::kCtrl0Set;
using chip_regs::mmc3630::kCtrl0Temp;
using chip_regs::mmc3630::kCtrl2DoneInterrupt;
using chip_regs::mmc3630::kRegCtrl0;
using chip_regs::mmc3630::kRegCtrl2;
using chip_regs::mmc3630::kRegProductId;
using chip_regs::mmc3630::kRegStatus;
using chip_regs::mmc3630::kRegTout;
using chip_regs::mmc3630::kRegTrim0;
using chip_regs::mmc3630::kRegTrim1;
using chip_regs::mmc3630::kRegXout;
using chip_regs::mmc3630::kStatusMagDone;
using chip_regs::mmc3630::kStatusTempDone;
constexpr double kCountsPerUt = 1024.0 / 100.0;

// Offset-binary counts around 0, saturated to the 16-bit range.
int32_t Counts(double ut) {
  const double c = std::round(ut * kCountsPerUt);
  return static_cast<int32_t>(std::clamp(c, -32768.0, 32767.0));
}

// Sign and magnitude in six bits: 5 gives 5, 33 gives -1 and 63 gives -31, while 0 and 32 both
// give 0.
int SignedTrimCode(int code) { return code < 32 ? code : 32 - code; }

// Uses Rodrigues' formula, v cos + (u x v) sin + u (u . v)(1 - cos), about the unit axis u. With
// gravity (1, 0, 0) the axis is y, cos is 0 and sin is 1, so v = (0, 0, 1) becomes (1, 0, 0).
MagScene::Vec3 Rotate(const MagScene::Vec3& v, const MagScene::Vec3& gravity) {
  // The rotation taking the flat attitude's up (0, 0, 1) to `gravity`.
  const double n = std::sqrt(gravity.x * gravity.x + gravity.y * gravity.y + gravity.z * gravity.z);
  // A zero vector has no direction and would divide by zero below, so it counts as the flat
  // attitude.
  if (n < 1e-9) return v;
  const double gx = gravity.x / n, gy = gravity.y / n, gz = gravity.z / n;
  // Axis k = up x g, cos = up . g.
  const double kx = -gy, ky = gx, kz = 0.0;
  const double s = std::sqrt(kx * kx + ky * ky);
  const double c = gz;
  // Here the axis has no length to normalise. Upright needs no turn; for upside down many axes
  // would do, and the half turn is taken about x.
  if (s < 1e-12) return c > 0 ? v : MagScene::Vec3{v.x, -v.y, -v.z};
  const double ux = kx / s, uy = ky / s, uz = kz / s;
  const double dot = ux * v.x + uy * v.y + uz * v.z;
  const double cx = uy * v.z - uz * v.y, cy = uz * v.x - ux * v.z, cz = ux * v.y - uy * v.x;
  return {v.x * c + cx * s + ux * dot * (1 - c), v.y * c + cy * s + uy * dot * (1 - c),
          v.z * c + cz * s + uz * dot * (1 - c)};
}

}  // namespace

// Only the earth's field turns with the attitude. The magnet, battery current and haptics are
// added afterwards, in the watch's own axes. Without a gravity callback the watch lies flat.
MagScene::Vec3 MagScene::FieldAt(uint64_t time_ns) const {
  Vec3 b = gravity ? Rotate(earth_ut, gravity(time_ns)) : earth_ut;
  const Magnet placed = magnet ? magnet(time_ns) : Magnet{magnet_distance_cm, 0.0};
  // A distance of zero or less means no magnet, which also keeps r above zero. On the axis at 2
  // cm, k is the 1 cm field / 16, so z gains 2k, an eighth of that field, and x gains nothing.
  if (placed.distance_cm > 0) {
    // A dipole along z: on its axis B = 2k / d^3 (the field at 1 cm given);
    // off it B = k (3 (m.r) r - m) / r^3 with r from the magnet to the watch.
    const double d = placed.distance_cm, x = -placed.offset_cm;
    const double r = std::sqrt(d * d + x * x);
    const double k = magnet_ut_at_1cm / 2.0 / (r * r * r);
    b.x += k * 3.0 * (d / r) * (x / r);
    b.z += k * (3.0 * (d / r) * (d / r) - 1.0);
  }
  if (battery_current_ma) {
    const double ma = battery_current_ma(time_ns);
    b.x += ma * current_ut_per_ma.x;
    b.y += ma * current_ut_per_ma.y;
    b.z += ma * current_ut_per_ma.z;
  }
  if (haptics_active && haptics_active(time_ns)) {
    b.x += haptics_ut.x;
    b.y += haptics_ut.y;
    b.z += haptics_ut.z;
  }
  return b;
}

// The Z code straddles both bytes: its upper four bits are the low bits of r1, its lower two the
// top bits of r0. For r0 = 0x45 and r1 = 0x08, Y has code 5 and scale 1.03; Z has code 33, that is
// -1, and scale 0.994 * 1.35 = 1.3419.
MagScene::Vec3 Mmc3630TrimScale(uint8_t r0, uint8_t r1) {
  const int y = SignedTrimCode(r0 & 0x3F);
  const int z = SignedTrimCode(((r1 & 0x0F) << 2) | (r0 >> 6));
  return {1.0, 1.0 + y * 0.006, (1.0 + z * 0.006) * 1.35};
}

Mmc3630Model::Mmc3630Model() { PowerOnReset(); }

// Drops a pending measurement, but keeps the clock, the trim bytes, the bridge offset, the
// callbacks and the counters. The line goes low without a call to the line callback, so whoever
// mirrors it on a pad must lower that pad too.
void Mmc3630Model::PowerOnReset() {
  std::lock_guard lock(mutex_);
  regs_.fill(0);
  regs_[kRegProductId] = kProductId;
  regs_[kRegTrim0] = trim_r0_;
  regs_[kRegTrim1] = trim_r1_;
  for (uint8_t i = 0; i < 6; i += 2) regs_[kRegXout + i + 1] = 0x80;
  pointer_ = 0;
  done_at_.reset();
  polarity_ = 1;
  line_ = false;
}

void Mmc3630Model::SetLine(Line line) {
  std::lock_guard lock(mutex_);
  line_fn_ = std::move(line);
}

void Mmc3630Model::SetField(Field field) {
  std::lock_guard lock(mutex_);
  field_ = std::move(field);
}

// The offset adds to the reading after the polarity is applied, so it doesn't flip with the field.
// For 20 uT on X and an offset of 40, polarity 1 reads 60 uT (614 counts) and polarity -1 reads 20
// uT (205); half the difference gives the field back. The y and z parts act on the Y - Z and Y + Z
// channels.
void Mmc3630Model::SetBridgeOffset(const Vec3& offset_ut) {
  std::lock_guard lock(mutex_);
  offset_ = offset_ut;
}

void Mmc3630Model::SetTemperature(double celsius) {
  std::lock_guard lock(mutex_);
  temperature_c_ = celsius;
}

void Mmc3630Model::SetTrimBytes(uint8_t r0, uint8_t r1) {
  std::lock_guard lock(mutex_);
  trim_r0_ = r0;
  trim_r1_ = r1;
  regs_[kRegTrim0] = r0;
  regs_[kRegTrim1] = r1;
}

void Mmc3630Model::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

bool Mmc3630Model::LineLocked() const {
  return (regs_[kRegCtrl2] & kCtrl2DoneInterrupt) != 0 &&
         (regs_[kRegStatus] & (kStatusMagDone | kStatusTempDone)) != 0;
}

// The callback is copied under the lock and called outside it, so it can call the model's locking
// methods without deadlock.
void Mmc3630Model::Fire(const std::vector<bool>& line, uint64_t time_ns) {
  Line fn;
  {
    std::lock_guard lock(mutex_);
    fn = line_fn_;
  }
  if (!fn) return;
  for (bool asserted : line) fn(asserted, time_ns);
}

// The first byte sets the register pointer, and each further byte goes to the next register up. An
// empty write is just acknowledged; an absent chip refuses everything.
bool Mmc3630Model::Write(const uint8_t* bytes, size_t size) {
  std::vector<bool> line;
  uint64_t now = 0;
  {
    std::lock_guard lock(mutex_);
    if (!present_) return false;
    if (size == 0) return true;
    pointer_ = bytes[0];
    for (size_t i = 1; i < size; ++i) {
      WriteRegisterLocked(pointer_, bytes[i], &line);
      ++pointer_;
    }
    now = now_ns_;
  }
  Fire(line, now);
  return true;
}

// Starts at the pointer left by the last access and moves it along, so a second read goes on where
// the first stopped. Reading doesn't clear the done flags.
bool Mmc3630Model::Read(uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  for (size_t i = 0; i < size; ++i) bytes[i] = regs_[pointer_++];
  return true;
}

void Mmc3630Model::WriteRegisterLocked(uint8_t address, uint8_t value, std::vector<bool>* line) {
  switch (address) {
    case kRegStatus:
      // Writing a 1 clears that done flag, and a 0 leaves it alone. This is what releases the
      // interrupt line.
      regs_[kRegStatus] &= static_cast<uint8_t>(~(value & (kStatusMagDone | kStatusTempDone)));
      break;
    case kRegCtrl0:
      if ((value & (kCtrl0Set | kCtrl0Reset)) != 0) {
        // Set wins if both strap bits are written.
        polarity_ = (value & kCtrl0Set) != 0 ? 1 : -1;
        ++pulses_;
      }
      if ((value & (kCtrl0Mag | kCtrl0Temp)) != 0) {
        // The field wins if both triggers are written. A new trigger replaces a pending
        // measurement, whose result is then never stored.
        measuring_temperature_ = (value & kCtrl0Mag) == 0;
        done_at_ = now_ns_ + (measuring_temperature_ ? kTempMeasurementNs : kMagMeasurementNs);
      }
      // The trigger and strap bits clear themselves; bit 7 stays.
      regs_[kRegCtrl0] = value & 0x80;
      break;
    case kRegXout:
    case kRegXout + 1:
    case kRegXout + 2:
    case kRegXout + 3:
    case kRegXout + 4:
    case kRegXout + 5:
    case kRegTout:
    case kRegProductId:
      break;  // read only
    default:
      regs_[address] = value;
      break;
  }
  // Checked after each register, so one burst can record several edges, in order.
  const bool asserted = LineLocked();
  if (asserted != line_) {
    line_ = asserted;
    line->push_back(asserted);
  }
}

void Mmc3630Model::EncodeFieldLocked(uint64_t time_ns) {
  const Vec3 b = field_ ? field_(time_ns) : Vec3{};
  const Vec3 scale = Mmc3630TrimScale(trim_r0_, trim_r1_);
  const double p = polarity_;
  const int32_t x = Counts(p * b.x / scale.x + offset_.x);
  const int32_t a = Counts(p * b.y / scale.y + offset_.y);  // Y - Z
  int32_t c = Counts(p * b.z / scale.z + offset_.z);        // Y + Z
  // Equal parity makes both halvings exact, so that y - z = a and y + z = c hold. With a = 3 and c
  // = 6, c becomes 7, y is 5 and z is 2. At 32767 the step goes down to stay in range.
  if (((a ^ c) & 1) != 0) c += c < 32767 ? 1 : -1;          // same parity
  const auto y = static_cast<uint16_t>((a + c) / 2);
  const auto z = static_cast<uint16_t>((c - a) / 2);
  const auto xr = static_cast<uint16_t>(x + 32768);
  const uint16_t out[3] = {xr, y, z};
  for (int i = 0; i < 3; ++i) {
    regs_[kRegXout + 2 * i] = static_cast<uint8_t>(out[i] & 0xFF);
    regs_[kRegXout + 2 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
  }
}

void Mmc3630Model::FinishLocked(uint64_t time_ns, std::vector<bool>* line) {
  if (measuring_temperature_) {
    // One count is 0.8 degrees, starting at -75: 25 degrees gives 125.
    const double raw = std::round((temperature_c_ + 75.0) / 0.8);
    regs_[kRegTout] = static_cast<uint8_t>(std::clamp(raw, 0.0, 255.0));
    regs_[kRegStatus] |= kStatusTempDone;
  } else {
    EncodeFieldLocked(time_ns);
    regs_[kRegStatus] |= kStatusMagDone;
  }
  ++measurements_;
  done_at_.reset();
  const bool asserted = LineLocked();
  if (asserted != line_) {
    line_ = asserted;
    line->push_back(asserted);
  }
}

void Mmc3630Model::AdvanceTo(uint64_t time_ns) {
  std::vector<bool> line;
  uint64_t at = 0;
  {
    std::lock_guard lock(mutex_);
    if (time_ns < now_ns_) return;
    if (done_at_.has_value() && *done_at_ <= time_ns) {
      // The field is sampled when the measurement falls due, not at the possibly much later
      // time_ns, so the size of the caller's steps doesn't change the result.
      at = *done_at_;
      FinishLocked(at, &line);
    }
    now_ns_ = time_ns;
  }
  Fire(line, at);
}

std::optional<uint64_t> Mmc3630Model::NextEventTime() const {
  std::lock_guard lock(mutex_);
  return done_at_;
}

uint8_t Mmc3630Model::Register(uint8_t address) const {
  std::lock_guard lock(mutex_);
  return regs_[address];
}

bool Mmc3630Model::line_asserted() const {
  std::lock_guard lock(mutex_);
  return line_;
}

uint64_t Mmc3630Model::now_ns() const {
  std::lock_guard lock(mutex_);
  return now_ns_;
}

int Mmc3630Model::polarity() const {
  std::lock_guard lock(mutex_);
  return polarity_;
}

uint32_t Mmc3630Model::measurements() const {
  std::lock_guard lock(mutex_);
  return measurements_;
}

uint32_t Mmc3630Model::pulses() const {
  std::lock_guard lock(mutex_);
  return pulses_;
}

// --- the host image's chips -------------------------------------------------

MagScene& SimulatedMagScene() {
  // Both chips look the scene up at each measurement, so changes made through this reference reach
  // them without attaching again.
  static MagScene scene = [] {
    MagScene s;
    s.gravity = [](uint64_t t) {
      const auto g = Lsm6dsv256xModel::DefaultAccelTrace(t);
      return MagScene::Vec3{g.x, g.y, g.z};
    };
    return s;
  }();
  return scene;
}

Mmc3630Model& SimulatedMmc3630(size_t index) {
  static Mmc3630Model models[2];
  return models[index < 2 ? index : 1];
}

void AttachSimulatedMmc3630(const std::array<uint32_t, 2>& drdy_pins) {
  // Static because the bus is handed their addresses.
  static I2cChipOnIom<Mmc3630Model> chips[2] = {{SimulatedMmc3630(0), drdy_pins[0]},
                                                {SimulatedMmc3630(1), drdy_pins[1]}};
  for (size_t i = 0; i < 2; ++i) {
    Mmc3630Model& model = SimulatedMmc3630(i);
    model.SetField([](uint64_t t) { return SimulatedMagScene().FieldAt(t); });
    model.PowerOnReset();
    am_sim::GpioDrive(drdy_pins[i], false);
    am_sim::IomAttachI2cModel(kSimMagIom, kSimMagAddresses[i], &chips[i]);
  }
  SimulatedMmc3630(0).SetBridgeOffset({40.0, 40.0, 40.0});
}

}  // namespace vek::device::palvine::host
