/*
 * Simulates the TCS3701 light sensor as a register file behind I2C, driven by a simulated clock
 * rather than by real time. Register writes start and configure integrations; AdvanceTo finishes
 * those that are due, turning the light scene into six channel counts that go to the data
 * registers or the FIFO. Interrupt line changes are collected while mutex_ is held and handed to
 * the callback by Fire after it is released. Methods with the suffix Locked expect the caller to
 * hold mutex_. The end of the file holds the shared chip and scene of the host image and ties them
 * to the simulated bus.
 */
#include "sim_devices/sim_tcs3701.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "hostsim/clock.h"
#include "sim_devices/sim_i2c_chip.h"

namespace vek::device::palvine::host {
namespace {

using chip_regs::tcs3701::kEnableAls;
using chip_regs::tcs3701::kEnablePower;
using chip_regs::tcs3701::kFifoThresholdWords;
using chip_regs::tcs3701::kRegAdata;
using chip_regs::tcs3701::kRegAilt;
using chip_regs::tcs3701::kRegAstep;
using chip_regs::tcs3701::kRegCfg1;
using chip_regs::tcs3701::kRegCfg8;
using chip_regs::tcs3701::kRegControl;
using chip_regs::tcs3701::kRegDelay;
using chip_regs::tcs3701::kRegEnable;
using chip_regs::tcs3701::kRegFdata;
using chip_regs::tcs3701::kRegFifoCfg0;
using chip_regs::tcs3701::kRegFifoLevel;
using chip_regs::tcs3701::kRegId;
using chip_regs::tcs3701::kRegIntEnable;
using chip_regs::tcs3701::kRegStatus;
using chip_regs::tcs3701::kRegStatus6;
using chip_regs::tcs3701::kRegVsync;
using chip_regs::tcs3701::kStatusAls;
using chip_regs::tcs3701::kStatusFifo;

uint16_t U16(const std::array<uint8_t, 256>& r, uint8_t a) {
  return static_cast<uint16_t>(r[a] | (r[a + 1] << 8));
}

// Length of the overlap of [a0, a1) with the emission windows
// [k * frame, k * frame + on) of the display.
double EmissionOverlapNs(uint64_t a0, uint64_t a1, uint64_t frame, uint64_t on) {
  // With frame 100 and on 30, the interval 20 to 230 overlaps by 10, 30 and 30, so the result is
  // 70. Starting at a0 / frame misses no window as long as on is not longer than frame.
  if (frame == 0 || on == 0 || a1 <= a0) return 0;
  double total = 0;
  for (uint64_t k = a0 / frame; k * frame < a1; ++k) {
    const uint64_t s = std::max(a0, k * frame);
    const uint64_t e = std::min(a1, k * frame + on);
    if (e > s) total += static_cast<double>(e - s);
  }
  return total;
}

}  // namespace

Tcs3701Model::Tcs3701Model(LightScene* scene) : scene_(scene) { PowerOnReset(); }

// Keeps the scene, the callback, the clock, the integration count and the presence. The line is
// cleared without calling the callback, so whoever mirrors the line must release it too.
void Tcs3701Model::PowerOnReset() {
  std::lock_guard lock(mutex_);
  regs_.fill(0);
  regs_[kRegId] = kId;
  regs_[kRegCfg1] = 9;
  regs_[kRegAstep] = 0xE7;  // 999 steps
  regs_[kRegAstep + 1] = 0x03;
  pointer_ = 0;
  start_ns_.reset();
  fifo_.clear();
  fdata_high_ = false;
  line_ = false;
}

// Only the pointer is kept, so the scene must outlive its use here. With null the integrations
// still run, but they count zero and do not wait for a vsync.
void Tcs3701Model::SetScene(LightScene* scene) {
  std::lock_guard lock(mutex_);
  scene_ = scene;
}

void Tcs3701Model::SetLine(Line line) {
  std::lock_guard lock(mutex_);
  line_fn_ = std::move(line);
}

void Tcs3701Model::SetPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

void Tcs3701Model::OverrideNextRead(uint8_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  override_ = std::make_pair(address, value);
}

bool Tcs3701Model::RunningLocked() const {
  constexpr uint8_t kRunning = kEnablePower | kEnableAls;
  return (regs_[kRegEnable] & kRunning) == kRunning;
}

uint64_t Tcs3701Model::IntegrationNsLocked() const {
  return (uint64_t{U16(regs_, kRegAstep)} + 1) * kStepNs;
}

// With a frame of 1000 ns and a delay of 300 ns, a start asked for at 1200 falls at 1300, while
// one asked for at 1400 has missed that and falls at 2300. Without vsync mode or a frame time the
// start is immediate.
uint64_t Tcs3701Model::NextStartLocked(uint64_t from) const {
  const uint64_t frame = scene_ != nullptr ? scene_->frame_ns() : 0;
  if ((regs_[kRegVsync] & 1) == 0 || frame == 0) return from;
  const uint64_t delay = (uint64_t{U16(regs_, kRegDelay)} + 1) * kStepNs;
  // The first vsync at or after `from` whose delayed start is not before it.
  uint64_t k = from / frame;
  while (k * frame + delay < from) ++k;
  return k * frame + delay;
}

void Tcs3701Model::StartLocked(uint64_t from) {
  if (!RunningLocked()) {
    start_ns_.reset();
    return;
  }
  start_ns_ = NextStartLocked(from);
  end_ns_ = *start_ns_ + IntegrationNsLocked();
}

void Tcs3701Model::FinishLocked(std::vector<bool>* line) {
  const uint64_t a0 = *start_ns_;
  const uint64_t a1 = end_ns_;
  last_ = {a0, a1};
  ++integrations_;
  const uint16_t astep = U16(regs_, kRegAstep);
  // Gain codes are powers of two around code 9, which is a gain of 1: code 12 gives 8 and code 0
  // gives 1/512. Higher codes are held at 12.
  const uint8_t again = std::min<uint8_t>(regs_[kRegCfg1] & 0x1F, 12);
  const double gain = std::ldexp(1.0, static_cast<int>(again) - 9);
  const double ms = static_cast<double>(a1 - a0) / 1e6;
  double lux = 0;
  double display_ms = 0;
  std::array<double, 6> per_lux{};
  std::array<double, 6> per_display{};
  if (scene_ != nullptr) {
    // The ambient light is sampled once, at the middle of the integration, and taken as constant
    // over it. The display's share is instead the exact time its emission overlaps the
    // integration.
    lux = scene_->lux((a0 + a1) / 2);
    const uint64_t frame = scene_->frame_ns();
    const uint64_t on =
        static_cast<uint64_t>(static_cast<double>(frame) * scene_->emission_fraction);
    display_ms = EmissionOverlapNs(a0, a1, frame, on) / 1e6 * scene_->brightness * scene_->content;
    per_lux = scene_->ambient_counts_per_lux_ms;
    per_display = scene_->display_counts_per_ms;
  }
  std::array<uint16_t, 6> ch{};
  for (size_t i = 0; i < 6; ++i) {
    const double counts = (lux * ms * per_lux[i] + display_ms * per_display[i]) * gain;
    // A channel saturates at the ASTEP value, so with the reset value of 999 no count exceeds 999,
    // however bright the scene.
    ch[i] = static_cast<uint16_t>(std::clamp(std::floor(counts), 0.0, static_cast<double>(astep)));
  }
  const bool fifo_mode = (regs_[kRegFifoCfg0] & 0x40) != 0;
  if (fifo_mode) {
    // The six channels go in together or not at all. A set that does not fit is dropped, the
    // queued words stay, and bit 0x80 records the overflow until the FIFO is cleared through the
    // control register.
    if (fifo_.size() + 6 > kFifoWords) {
      regs_[kRegStatus6] |= 0x80;
    } else {
      fifo_.insert(fifo_.end(), ch.begin(), ch.end());
    }
    const size_t threshold = kFifoThresholdWords[(regs_[kRegCfg8] >> 6) & 3];
    // The flag is latched: draining the FIFO does not lower it. If the host clears it while the
    // level is still at the threshold, the next finished integration sets it again.
    if (fifo_.size() >= threshold) regs_[kRegStatus] |= kStatusFifo;
  } else {
    for (size_t i = 0; i < 6; ++i) {
      regs_[kRegAdata + 2 * i] = static_cast<uint8_t>(ch[i] & 0xFF);
      regs_[kRegAdata + 2 * i + 1] = static_cast<uint8_t>(ch[i] >> 8);
    }
    const uint16_t low = U16(regs_, kRegAilt);
    const uint16_t high = U16(regs_, kRegAilt + 2);
    // Only the first channel is compared, and a count equal to a limit does not trip it. With both
    // limits at their reset value of 0, any count above 0 does.
    if (ch[0] < low || ch[0] > high) regs_[kRegStatus] |= kStatusAls;
  }
  regs_[kRegFifoLevel] = static_cast<uint8_t>(fifo_.size());
  UpdateLineLocked(line);
}

bool Tcs3701Model::LineLocked() const {
  const uint8_t en = regs_[kRegIntEnable];
  const uint8_t st = regs_[kRegStatus];
  return ((en & 0x08) && (st & kStatusAls)) || ((en & 0x04) && (st & kStatusFifo));
}

// Records changes only, so a second cause arising while the line is already asserted adds no edge.
void Tcs3701Model::UpdateLineLocked(std::vector<bool>* line) {
  const bool l = LineLocked();
  if (l != line_) {
    line_ = l;
    if (line != nullptr) line->push_back(l);
  }
}

void Tcs3701Model::WriteRegisterLocked(uint8_t a, uint8_t v, std::vector<bool>* line) {
  switch (a) {
    case kRegId:
    case kRegFifoLevel:
    case kRegStatus6:
      return;
    case kRegStatus:
      // Writing a 1 clears that flag and writing a 0 leaves it. The line is released only if no
      // other enabled flag is still set.
      regs_[a] = static_cast<uint8_t>(regs_[a] & ~v);
      UpdateLineLocked(line);
      return;
    case kRegControl:
      // The control register acts at once and stores nothing; only the FIFO clear bit has an
      // effect. Resetting fdata_high_ makes the next word read begin with its low byte.
      if (v & 0x02) {
        fifo_.clear();
        fdata_high_ = false;
        regs_[kRegFifoLevel] = 0;
        regs_[kRegStatus6] = static_cast<uint8_t>(regs_[kRegStatus6] & 0x7F);
        regs_[kRegStatus] = static_cast<uint8_t>(regs_[kRegStatus] & ~kStatusFifo);
        UpdateLineLocked(line);
      }
      return;
    case kRegEnable: {
      const bool was = RunningLocked();
      regs_[a] = v;
      // Only the change from stopped to running starts an integration, so writing the same enable
      // value again does not disturb the current one. The start counts from the last AdvanceTo, so
      // the clock must be brought up to date before the write.
      if (RunningLocked() && !was) StartLocked(now_ns_);
      // Stopping drops the unfinished integration without a result.
      if (!RunningLocked()) start_ns_.reset();
      return;
    }
    default:
      regs_[a] = v;
      if (a == kRegIntEnable) UpdateLineLocked(line);
      return;
  }
}

// The first byte sets the register pointer and the following bytes are stored at successive
// addresses. False means the chip is absent.
bool Tcs3701Model::Write(const uint8_t* bytes, size_t size) {
  std::vector<bool> line;
  {
    std::lock_guard lock(mutex_);
    if (!present_) return false;
    if (size == 0) return true;
    pointer_ = bytes[0];
    for (size_t i = 1; i < size; ++i) {
      WriteRegisterLocked(pointer_, bytes[i], &line);
      ++pointer_;
    }
  }
  // Fire takes mutex_ itself, so the locked scope has to end first.
  Fire(line);
  return true;
}

bool Tcs3701Model::Read(uint8_t* bytes, size_t size) {
  std::lock_guard lock(mutex_);
  if (!present_) return false;
  for (size_t i = 0; i < size; ++i) {
    // The override replaces a single byte and is then used up; the register keeps its own value.
    if (override_.has_value() && override_->first == pointer_) {
      bytes[i] = override_->second;
      override_.reset();
      ++pointer_;
      continue;
    }
    if (pointer_ == kRegFdata) {
      // Two bytes a word, low byte first; the pointer stays.
      bool& high = fdata_high_;
      if (fifo_.empty()) {
        bytes[i] = 0;
        continue;
      }
      bytes[i] = high ? static_cast<uint8_t>(fifo_.front() >> 8)
                      : static_cast<uint8_t>(fifo_.front() & 0xFF);
      // A word leaves the FIFO only after its high byte is read. Since fdata_high_ outlives the
      // call, a read that ends after a low byte is continued by the next one.
      if (high) {
        fifo_.erase(fifo_.begin());
        regs_[kRegFifoLevel] = static_cast<uint8_t>(fifo_.size());
      }
      high = !high;
      continue;
    }
    bytes[i] = regs_[pointer_];
    ++pointer_;
  }
  return true;
}

void Tcs3701Model::AdvanceTo(uint64_t time_ns) {
  std::vector<bool> line;
  {
    std::lock_guard lock(mutex_);
    // One call may finish several integrations. Each next one is scheduled from the end of the
    // last, not from time_ns, so a large step yields the same integrations as many small ones.
    while (start_ns_.has_value() && end_ns_ <= time_ns) {
      FinishLocked(&line);
      const uint64_t end = end_ns_;
      StartLocked(end);
    }
    now_ns_ = std::max(now_ns_, time_ns);
  }
  Fire(line);
}

std::optional<uint64_t> Tcs3701Model::NextEventTime() const {
  std::lock_guard lock(mutex_);
  if (!start_ns_.has_value()) return std::nullopt;
  return end_ns_;
}

void Tcs3701Model::Fire(const std::vector<bool>& line) {
  Line fn;
  uint64_t now = 0;
  {
    std::lock_guard lock(mutex_);
    fn = line_fn_;
    now = now_ns_;
  }
  if (!fn) return;
  // All edges of one call carry the model's current time.
  for (bool l : line) fn(l, now);
}

uint8_t Tcs3701Model::Register(uint8_t address) const {
  std::lock_guard lock(mutex_);
  return regs_[address];
}

bool Tcs3701Model::line_asserted() const {
  std::lock_guard lock(mutex_);
  return line_;
}

uint32_t Tcs3701Model::integrations() const {
  std::lock_guard lock(mutex_);
  return integrations_;
}

size_t Tcs3701Model::fifo_level() const {
  std::lock_guard lock(mutex_);
  return fifo_.size();
}

std::pair<uint64_t, uint64_t> Tcs3701Model::last_integration() const {
  std::lock_guard lock(mutex_);
  return last_;
}

// --- the host image's chip ---------------------------------------------------

double SimulatedAmbientLux(uint64_t time_ns) {
  // Each level lasts 10 s and the cycle repeats after 40 s; at 25 s the index is 2, giving 500
  // lux.
  static constexpr double kSteps[4] = {5, 50, 500, 5000};
  return kSteps[(time_ns / 10'000'000'000ull) % 4];
}

namespace {
// The held level, or NaN while the steps run.
std::atomic<double> held_lux{std::numeric_limits<double>::quiet_NaN()};
}  // namespace

// Passing NaN lets the steps run again.
void HoldSimulatedAmbientLux(double lux) { held_lux.store(lux); }

LightScene& SimulatedLightScene() {
  static LightScene scene = [] {
    LightScene s;
    s.ambient_lux = [](uint64_t time_ns) {
      const double held = held_lux.load();
      return std::isnan(held) ? SimulatedAmbientLux(time_ns) : held;
    };
    s.refresh_hz = 180;
    return s;
  }();
  return scene;
}

Tcs3701Model& SimulatedTcs3701() {
  static Tcs3701Model model(&SimulatedLightScene());
  return model;
}

void AttachSimulatedTcs3701(uint32_t int_pin) {
  // The chip's INT output is open drain and active low; its model runs on the
  // MCU's clock, so a sample's time stamp is the scene's time.
  static I2cChipOnIom<Tcs3701Model> chip(SimulatedTcs3701(), int_pin, SimLinePolarity::kActiveLow,
                                         SimChipClock::kMcu);
  SimulatedTcs3701().PowerOnReset();
  am_sim::GpioDrive(int_pin, true);  // released
  am_sim::IomAttachI2cModel(kSimAlsIom, kSimAlsAddress, &chip);
}

}  // namespace vek::device::palvine::host
