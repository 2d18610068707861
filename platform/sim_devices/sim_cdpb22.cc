/*
 * Plays a barometer chip on the I2C bus in simulated time: register writes choose a mode,
 * AdvanceTo() takes the measurements that have come due, and register reads hand out the packed
 * results. Physical values come from a PressureScene and become raw words by running the
 * compensation formula backwards with the coefficients placed in the register map. One mutex
 * guards the chip's state, and the functions ending in Locked expect it to be held. The last part
 * builds the host image's chip, whose pressure follows a slow sine until a script file turns up.
 */
#include "sim_devices/sim_cdpb22.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "am_sim/iom.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "sim_devices/sim_i2c_chip.h"

namespace vek::device::palvine::host {
namespace {

// Raw counts per unit of scaled reading, picked by the low three bits of the oversampling setting.
// A reader has to divide by the entry that was in force when the word was measured.
constexpr double kScale[8] = {524288, 1572864, 3670016, 7864320, 253952, 516096, 1040384, 2088960};
constexpr uint32_t kEndWord = 0x800000;

// Stores `count` bits of `value` (two's complement) from bit `first` of
// byte `index`, most significant first.
void PackField(std::array<uint8_t, 0x30>& regs, int index, int first, int count, int32_t value) {
  // Bit 0 is the top bit of register 0x10. The field for kC1 (byte 1, bit 4, 12 bits) therefore
  // fills the low nibble of 0x11 and then 0x12. Neighbouring fields share a byte, so bits are
  // changed one at a time through a mask.
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < count; ++i) {
    const int bit = index * 8 + first + i;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    uint8_t& b = regs[static_cast<size_t>(0x10 + bit / 8)];
    if ((v >> (count - 1 - i)) & 1u) {
      b = static_cast<uint8_t>(b | mask);
    } else {
      b = static_cast<uint8_t>(b & ~mask);
    }
  }
}

// Rounds to the nearest count and clamps to the signed 24-bit range. The lower bound is -0x7FFFFF,
// not -0x800000, so the result itself never has the bit pattern of kEndWord.
int32_t To24(double v) {
  const long r = std::lround(v);
  return static_cast<int32_t>(std::clamp<long>(r, -0x7FFFFF, 0x7FFFFF));
}

}  // namespace

// Solves celsius = kC0 / 2 + kC1 * t_sc for t_sc, then scales it to counts.
int32_t Cdpb22Model::RawTemperature(double celsius, uint8_t osr) {
  const double t_sc = (celsius - kC0 / 2.0) / kC1;
  return To24(t_sc * kScale[osr & 7]);
}

// Solves Pa = kC00 + t_sc * kC01 + p_sc * kC10 for p_sc, after turning hPa into Pa. The
// temperature term uses the unscaled t_sc, so the result does not depend on the temperature
// channel's oversampling.
int32_t Cdpb22Model::RawPressure(double hpa, double celsius, uint8_t osr) {
  const double t_sc = (celsius - kC0 / 2.0) / kC1;
  const double p_sc = (hpa * 100.0 - kC00 - t_sc * kC01) / kC10;
  return To24(p_sc * kScale[osr & 7]);
}

Cdpb22Model::Cdpb22Model(PressureScene* scene) : scene_(scene) { PowerOnReset(); }

void Cdpb22Model::PowerOnReset() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

// Leaves the clock, the scene, presence and a pending StallAt() alone. It does end a stall already
// under way, so a soft reset brings a stalled chip back. With both next_ns_ empty nothing is
// measured until a mode is written.
void Cdpb22Model::ResetLocked() {
  regs_.fill(0);
  regs_[0x08] = 0xC0;  // coefficients and sensor ready
  regs_[0x0B] = 0x01;
  regs_[0x0D] = kProductId;
  PackField(regs_, 0, 0, 12, kC0);
  PackField(regs_, 1, 4, 12, kC1);
  PackField(regs_, 3, 0, 20, kC00);
  PackField(regs_, 5, 4, 20, kC10);
  PackField(regs_, 8, 0, 16, kC01);
  // serial = (b3 & 0x7F) | b2 << 7 | b1 << 15 | b0 << 23
  regs_[0x25] = static_cast<uint8_t>(kSerial >> 23);
  regs_[0x26] = static_cast<uint8_t>(kSerial >> 15);
  regs_[0x27] = static_cast<uint8_t>(kSerial >> 7);
  regs_[0x28] = static_cast<uint8_t>(kSerial & 0x7F);
  next_ns_[0].reset();
  next_ns_[1].reset();
  fifo_.clear();
  pointer_ = 0;
  stalled_ = false;
}

// Takes one measurement at time t, which may lie before the time AdvanceTo() is heading for. The
// temperature is fetched for a pressure reading too, because the raw pressure depends on it. The
// scene is called with the lock held, so it must not call back into the model.
void Cdpb22Model::MeasureLocked(bool pressure, uint64_t t) {
  const double celsius = scene_ != nullptr ? scene_->temperature(t) : 25.0;
  uint32_t word = 0;
  if (pressure) {
    const double hpa = scene_ != nullptr ? scene_->pressure(t) : 1013.25;
    word = static_cast<uint32_t>(RawPressure(hpa, celsius, regs_[0x06] & 0x0F)) & 0xFFFFFF;
  } else {
    word = static_cast<uint32_t>(RawTemperature(celsius, regs_[0x07] & 0x0F)) & 0xFFFFFF;
  }
  // With the FIFO on, the lowest bit of a word tells the channels apart: 1 for pressure, 0 for
  // temperature. The data registers and ready bits stay untouched in this mode.
  if (regs_[0x09] & 0x02) {
    word = pressure ? (word | 1u) : (word & ~1u);
    // A full FIFO drops the new word and keeps the old ones.
    if (fifo_.size() < kFifoWords) fifo_.push_back(word);
    regs_[0x0B] = static_cast<uint8_t>(fifo_.empty() ? 0x01 : 0x00);
    return;
  }
  const size_t at = pressure ? 0 : 3;
  regs_[at] = static_cast<uint8_t>(word >> 16);
  regs_[at + 1] = static_cast<uint8_t>(word >> 8);
  regs_[at + 2] = static_cast<uint8_t>(word);
  regs_[0x08] = static_cast<uint8_t>(regs_[0x08] | (pressure ? 0x10 : 0x20));
}

// Replays the due measurements in time order, so one long step gives the same result as many short
// ones. A time before the current one is ignored.
void Cdpb22Model::AdvanceTo(uint64_t time_ns) {
  std::lock_guard lock(mutex_);
  if (time_ns < now_ns_) return;
  while (true) {
    if (stall_at_ns_.has_value() && *stall_at_ns_ <= time_ns) {
      // Measurements before the stall still happen.
      const uint64_t at = *stall_at_ns_;
      bool earlier = false;
      // Strictly earlier: a measurement due at the very moment of the stall is already lost.
      for (const auto& next : next_ns_) earlier = earlier || (next.has_value() && *next < at);
      if (!earlier) {
        stalled_ = true;
        stall_at_ns_.reset();
      }
    }
    // The earlier of the two channels' next measurements.
    int which = -1;
    // On a tie the strict comparison leaves channel 0 in front, so pressure enters the FIFO before
    // the temperature of the same instant.
    for (int c = 0; c < 2; ++c) {
      if (next_ns_[c].has_value() && *next_ns_[c] <= time_ns &&
          (which < 0 || *next_ns_[c] < *next_ns_[which]))
        which = c;
    }
    if (which < 0) break;
    const uint64_t t = *next_ns_[which];
    // A stalled chip skips the measurement but its schedule still moves on, so no backlog is made
    // up when the stall ends. The period is read afresh each time, and a changed rate takes hold
    // after the measurement already scheduled.
    if (!stalled_) MeasureLocked(which == 0, t);
    next_ns_[which] = t + PeriodNs(regs_[which == 0 ? 0x06 : 0x07]);
  }
  now_ns_ = time_ns;
}

void Cdpb22Model::WriteRegisterLocked(uint8_t address, uint8_t value) {
  if (address >= regs_.size()) return;
  switch (address) {
    case 0x08: {
      // The ready bits in the upper half belong to the chip and survive the write. Mode 7 runs
      // both channels, mode 6 temperature alone, and other modes stop both. Writing the running
      // mode again restarts its periods.
      regs_[0x08] = static_cast<uint8_t>((regs_[0x08] & 0xF0) | (value & 0x07));
      const uint8_t mode = value & 0x07;
      // Measurements start one period after the mode change.
      next_ns_[0] =
          mode == 7 ? std::optional<uint64_t>(now_ns_ + PeriodNs(regs_[0x06])) : std::nullopt;
      next_ns_[1] = (mode == 6 || mode == 7)
                        ? std::optional<uint64_t>(now_ns_ + PeriodNs(regs_[0x07]))
                        : std::nullopt;
      return;
    }
    case 0x0C:
      if (value == 0x09) {
        ++soft_resets_;
        ResetLocked();
      } else if (value == 0x80) {
        fifo_.clear();
        regs_[0x0B] = 0x01;
      }
      return;
    case 0x0B:
    case 0x0D:
      return;  // read only
    default:
      if (address >= 0x10) return;  // coefficients and serial are read only
      regs_[address] = value;
  }
}

uint8_t Cdpb22Model::ReadRegisterLocked(uint8_t address) {
  if (address >= regs_.size()) return 0;
  // Reading register 0x00 takes a word off the FIFO and keeps it in fifo_word_. Registers 0x01 and
  // 0x02 serve the rest of that word, so a read must start at 0x00: 0x123456 comes out as 0x12,
  // 0x34, 0x56. An empty FIFO gives kEndWord.
  if (address <= 0x02 && (regs_[0x09] & 0x02)) {
    if (address == 0x00) {
      fifo_word_ = kEndWord;
      if (!fifo_.empty()) {
        fifo_word_ = fifo_.front();
        fifo_.pop_front();
      }
      regs_[0x0B] = static_cast<uint8_t>(fifo_.empty() ? 0x01 : 0x00);
    }
    return static_cast<uint8_t>(fifo_word_ >> (8 * (2 - address)));
  }
  const uint8_t v = regs_[address];
  // Reading the last byte of a result clears its ready bit; the first two bytes leave it set.
  if (address == 0x02) regs_[0x08] = static_cast<uint8_t>(regs_[0x08] & ~0x10);
  if (address == 0x05) regs_[0x08] = static_cast<uint8_t>(regs_[0x08] & ~0x20);
  return v;
}

// The first byte sets the register pointer and the others are stored from there upwards. The
// pointer stays for a following Read(). An absent chip returns false.
bool Cdpb22Model::Write(const uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  if (size == 0) return true;
  pointer_ = bytes[0];
  for (size_t i = 1; i < size; ++i) WriteRegisterLocked(pointer_++, bytes[i]);
  return true;
}

bool Cdpb22Model::Read(uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  for (size_t i = 0; i < size; ++i) bytes[i] = ReadRegisterLocked(pointer_++);
  return true;
}

void Cdpb22Model::SetScene(PressureScene* scene) {
  std::lock_guard lock(mutex_);
  scene_ = scene;
}

void Cdpb22Model::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

void Cdpb22Model::SetStalled(bool stalled) {
  std::lock_guard lock(mutex_);
  stalled_ = stalled;
}

void Cdpb22Model::StallAt(uint64_t time_ns) {
  std::lock_guard lock(mutex_);
  stall_at_ns_ = time_ns;
}

// Unlike a bus read, this neither clears ready bits nor takes from the FIFO.
uint8_t Cdpb22Model::Register(uint8_t address) const {
  std::lock_guard lock(mutex_);
  return address < regs_.size() ? regs_[address] : 0;
}

// Bypasses the read-only rules and the side effects of a bus write, so poking a mode into 0x08
// starts no measurements.
void Cdpb22Model::Poke(uint8_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  if (address < regs_.size()) regs_[address] = value;
}

size_t Cdpb22Model::fifo_level() const {
  std::lock_guard lock(mutex_);
  return fifo_.size();
}

uint32_t Cdpb22Model::soft_resets() const {
  std::lock_guard lock(mutex_);
  return soft_resets_;
}

// One bad line refuses the whole script, and so does a script without rows. Equal times are
// allowed and make a step; falling times are not.
std::optional<std::vector<PressureScriptRow>> ParsePressureScript(std::istream& in) {
  std::vector<PressureScriptRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    PressureScriptRow row{};
    if (!(fields >> row.t_s)) {
      if (line.find_first_not_of(" \t\r") != std::string::npos) return std::nullopt;
      continue;
    }
    std::string rest;
    // The extra read catches a third field as well as trailing characters, as in "1 1000x".
    if (!(fields >> row.hpa) || (fields >> rest)) return std::nullopt;
    // The pressure range is tested in the negated form so that a NaN fails it.
    if (!std::isfinite(row.t_s) || row.t_s < 0 || !(row.hpa >= 300.0 && row.hpa <= 1200.0)) {
      return std::nullopt;
    }
    if (!rows.empty() && row.t_s < rows.back().t_s) return std::nullopt;
    if (rows.size() == kMaxPressureScriptRows) return std::nullopt;
    rows.push_back(row);
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

double PressureScriptAt(const std::vector<PressureScriptRow>& rows, double t_s) {
  if (rows.empty()) return 1013.25;
  if (t_s <= rows.front().t_s) return rows.front().hpa;
  if (t_s >= rows.back().t_s) return rows.back().hpa;
  // Finds the first row later than t_s. With rows 1 s/1000 and 3 s/1002, 2 s gives 1001; where two
  // rows share a time, the later one holds from that instant.
  const auto after =
      std::upper_bound(rows.begin(), rows.end(), t_s,
                       [](double t, const PressureScriptRow& row) { return t < row.t_s; });
  const PressureScriptRow& b = *after;
  const PressureScriptRow& a = *(after - 1);
  if (b.t_s <= a.t_s) return b.hpa;
  return a.hpa + (b.hpa - a.hpa) * (t_s - a.t_s) / (b.t_s - a.t_s);
}

// --- the host image's chip ---------------------------------------------------

namespace {

// Swings 2 hPa around 1013.25 with a period of 20 minutes, so it reaches 1015.25 after 5 minutes.
double WeatherPressure(uint64_t t) {
  const double minutes = static_cast<double>(t) / 60e9;
  return 1013.25 + 2.0 * std::sin(minutes * 3.14159265358979 / 10.0);
}

// The pressure script of VEK_SIM_BARO_SCRIPT, looked for as the chip
// measures (the model asks the scene under its own lock, one thread at a
// time; the script's own lock keeps it whole all the same).
class PressureScriptPlayer {
 public:
  static constexpr uint64_t kPollNs = 100'000'000;

  PressureScriptPlayer() {
    if (const char* script = std::getenv("VEK_SIM_BARO_SCRIPT"); script != nullptr && *script) {
      path_ = script;
    }
  }

  // The scripted pressure at `t`, or nothing before a script has come.
  std::optional<double> PressureAt(uint64_t t) {
    if (path_.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    Poll(t);
    if (!playing_) return std::nullopt;
    const double s = t >= start_ns_ ? static_cast<double>(t - start_ns_) / 1e9 : 0.0;
    return PressureScriptAt(rows_, s);
  }

 private:
  // Needs the lock. The file is removed once read, whether it parses or not, so it is taken once.
  // A file that fails to parse leaves the current script playing, and a good one replaces it and
  // starts from its own zero at t.
  void Poll(uint64_t t) {
    if (t < next_poll_ns_) return;
    next_poll_ns_ = t + kPollNs;
    const std::string path = vek::pathroot::Resolve(path_);
    std::ifstream file(path);
    if (!file) return;
    auto rows = ParsePressureScript(file);
    file.close();
    std::remove(path.c_str());
    if (!rows.has_value()) {
      std::fprintf(stderr, "Barometer script %s: not a script, ignored\n", path_.c_str());
      return;
    }
    std::fprintf(stderr, "Barometer script %s: %zu rows, %.3f s, playing\n", path_.c_str(),
                 rows->size(), rows->back().t_s);
    rows_ = std::move(*rows);
    start_ns_ = t;
    playing_ = true;
  }

  std::string path_;
  std::mutex mutex_;
  uint64_t next_poll_ns_ = 0;
  std::vector<PressureScriptRow> rows_;
  uint64_t start_ns_ = 0;
  bool playing_ = false;
};

double SimulatedPressure(uint64_t t) {
  static PressureScriptPlayer player;
  return player.PressureAt(t).value_or(WeatherPressure(t));
}

}  // namespace

PressureScene& SimulatedPressureScene() {
  static PressureScene scene{SimulatedPressure, [](uint64_t) { return 30.0; }};
  return scene;
}

Cdpb22Model& SimulatedCdpb22() {
  static Cdpb22Model model(&SimulatedPressureScene());
  return model;
}

void AttachSimulatedCdpb22() {
  static PolledI2cChipOnIom<Cdpb22Model> chip(SimulatedCdpb22());
  SimulatedCdpb22().PowerOnReset();
  // The value is in seconds of simulated time. Text that is no number reads as 0 and stalls the
  // chip from the start.
  if (const char* stall = std::getenv("VEK_SIM_BARO_STALL_S"); stall != nullptr && *stall) {
    SimulatedCdpb22().StallAt(static_cast<uint64_t>(std::strtod(stall, nullptr) * 1e9));
  }
  am_sim::IomAttachI2cModel(kSimBaroIom, kSimBaroAddress, &chip);
}

}  // namespace vek::device::palvine::host
