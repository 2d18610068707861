// The power-management IC on IOM1 (am_sim/pmic.h).

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "am_sim/pmic.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Simulates the chip as a 64 KiB register array that I2C transfers reach through one
// auto-incrementing pointer, with side effects at a few addresses. PmicModel holds the state
// behind its mutex, and the Pmic functions let simulator code inspect registers, inject values and
// failures, or run a battery measurement. Code that changes registers calls UpdateStatus under the
// lock to get the interrupt level, releases the lock, and passes that level to ApplyLine. GPIO
// watchers run after that, also unlocked.
constexpr size_t kWriteLimit = 4096;
constexpr uint16_t kXbgIntClear = 0x4F14;
constexpr uint16_t kXbgIntEnable = 0x4F15;
constexpr uint16_t kXbgIntStatus = 0x4F18;
constexpr uint16_t kXbgDataReadyConfig = 0x4F1A;
constexpr uint8_t kXbgDataReady = 0x04;
constexpr uint16_t kIntStatusFirst = 0x0550;
constexpr uint16_t kIntStatusCount = 10;
constexpr uint16_t kIntStatus4 = kIntStatusFirst + 3;
constexpr uint16_t kBatteryVoltage = 0x4F76;
constexpr uint16_t kBatteryCurrent = 0x4F7A;
constexpr uint16_t kBatteryBurstCurrent = 0x4FA4;
constexpr uint16_t kBatteryThermistor = 0x4F7C;
constexpr uint16_t kChargerStatus = 0x2607;
constexpr double kVoltsPerUnit = 0.000194636668;
constexpr double kMicroampsPerUnit = 61.0355;
constexpr uint16_t kGpioBase = 0x8744;
constexpr uint16_t kGpioStride = 0x100;
constexpr uint32_t kGpioCount = 16;

class PmicModel final : public I2cTargetModel {
 public:
  // Leaves interrupt_pin_ and line_low_ alone, so ResetPmic can still tell that the pad is low and
  // release it.
  void Reset() {
    std::lock_guard lock(mutex_);
    registers_.fill(0);
    registers_[0x4746] = 0x80;
    registers_[0x4782] = 4;
    registers_[0x4783] = 6;
    registers_[0x4784] = 6;
    pointer_ = 0;
    writes_.clear();
    watchers_.clear();
    absent_ = false;
    failing_reads_.clear();
    battery_ = {};
  }

  // Status 4 bit 0 follows the enabled, pending fuel-gauge interrupts; the
  // level PMIC_IRQ_N should have now (true: low), to be applied with
  // ApplyLine outside the lock.
  bool UpdateStatus() {
    const bool xbg = (registers_[kXbgIntStatus] & registers_[kXbgIntEnable]) != 0;
    // Status 4 lies inside the range scanned below, so it must be updated first. The other seven
    // bits stay: 0x06 becomes 0x07 when a fuel-gauge interrupt is active.
    registers_[kIntStatus4] = static_cast<uint8_t>((registers_[kIntStatus4] & ~1u) | (xbg ? 1 : 0));
    bool any = false;
    for (uint16_t i = 0; i < kIntStatusCount; ++i) any |= registers_[kIntStatusFirst + i] != 0;
    return any;
  }

  // Drives or releases the pad when the level changes; called without the
  // lock held (the pad's interrupt runs on this thread).
  void ApplyLine(bool low) {
    std::optional<uint32_t> pin;
    {
      std::lock_guard lock(mutex_);
      if (low == line_low_ || !interrupt_pin_.has_value()) return;
      // Recorded before the pad moves, so that an interrupt handler that ends up here again
      // compares with the new level.
      line_low_ = low;
      pin = interrupt_pin_;
    }
    if (low) {
      GpioDrive(*pin, false);
    } else {
      GpioRelease(*pin);
    }
  }

  bool Write(const uint8_t* bytes, uint32_t size, bool) override {
    std::vector<std::pair<std::function<void(bool)>, bool>> calls;
    bool line_low = false;
    {
      std::lock_guard lock(mutex_);
      if (absent_) return false;
      // An empty write succeeds as a bare address probe; a single byte is half a register address
      // and fails with the pointer unchanged.
      if (size < 2) return size == 0;
      pointer_ = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
      for (uint32_t i = 2; i < size; ++i) {
        const uint16_t address = pointer_++;
        Store(address, bytes[i]);
        // Below kGpioBase the subtraction wraps to a huge value, hence the address test first. For
        // 0x8944 the offset is 0x200, which gives pin 2.
        const uint32_t offset = static_cast<uint32_t>(address) - kGpioBase;
        if (address >= kGpioBase && offset % kGpioStride == 0 &&
            offset / kGpioStride < kGpioCount) {
          auto it = watchers_.find(offset / kGpioStride);
          // The watcher is copied so that it can run after the lock is released. It is queued for
          // each write, even one that repeats the level.
          if (it != watchers_.end()) calls.emplace_back(it->second, (bytes[i] & 0x80) != 0);
        }
      }
      line_low = UpdateStatus();
    }
    ApplyLine(line_low);
    for (auto& [watcher, level] : calls) watcher(level);
    return true;
  }

  // Starts where the last transfer left the pointer, so reading a chosen register takes a two-byte
  // write first. A refused read does not move the pointer.
  bool Read(uint8_t* bytes, uint32_t size) override {
    std::lock_guard lock(mutex_);
    if (absent_ || failing_reads_.count(pointer_) != 0) return false;
    for (uint32_t i = 0; i < size; ++i) bytes[i] = registers_[pointer_++];
    return true;
  }

  void Store(uint16_t address, uint8_t value) {
    // At 4096 entries the oldest 2048 go at once, so the log keeps recent writes without shifting
    // the vector on every store.
    if (writes_.size() >= kWriteLimit)
      writes_.erase(writes_.begin(), writes_.begin() + kWriteLimit / 2);
    writes_.push_back({address, value});
    // Writing ones clears pending bits: 0x04 here drops the data-ready bit. The value is logged
    // but not stored in the clear register.
    if (address == kXbgIntClear) {
      registers_[kXbgIntStatus] &= static_cast<uint8_t>(~value);
      return;
    }
    registers_[address] = value;
  }

  std::recursive_mutex mutex_;
  std::array<uint8_t, 0x10000> registers_{};
  uint16_t pointer_ = 0;
  std::vector<PmicWrite> writes_;
  std::map<uint32_t, std::function<void(bool)>> watchers_;
  bool absent_ = false;
  std::set<uint16_t> failing_reads_;
  PmicBattery battery_;
  std::optional<uint32_t> interrupt_pin_;
  bool line_low_ = false;
};

PmicModel& Model() {
  static PmicModel model;
  return model;
}

uint16_t Read16(uint16_t address) {
  auto& r = Model().registers_;
  return static_cast<uint16_t>(r[address] | (r[static_cast<uint16_t>(address + 1)] << 8));
}

}  // namespace

namespace internal {
void ResetPmic() {
  Model().Reset();
  Model().ApplyLine(false);
  IomAttachI2cModel(kPmicIomModule, kPmicI2cAddress, &Model());
}
}  // namespace internal

void PmicConnect() { internal::ResetPmic(); }

I2cTargetModel& PmicTargetModel() { return Model(); }

PmicRegulator PmicLdo(int number) {
  std::lock_guard lock(Model().mutex_);
  const uint16_t base = number == 24 ? 0xD800 : number == 26 ? 0xDA00 : 0;
  if (base == 0) return {};
  return {(Model().registers_[base + 0x46] & 0x80) != 0, Read16(base + 0x40),
          Model().registers_[base + 0x45]};
}

bool PmicLdo21PbsMode() { return (PmicRegister(0xD549) & 0x40) != 0; }

bool PmicGpioLevel(uint32_t pin) {
  if (pin >= kGpioCount) return false;
  return (PmicRegister(static_cast<uint16_t>(kGpioBase + pin * kGpioStride)) & 0x80) != 0;
}

// One watcher per pin: a new one replaces the old, an empty one removes it. I2C writes trigger it,
// PmicSetRegister does not.
void PmicWatchGpio(uint32_t pin, std::function<void(bool level)> watcher) {
  std::lock_guard lock(Model().mutex_);
  if (watcher) {
    Model().watchers_[pin] = std::move(watcher);
  } else {
    Model().watchers_.erase(pin);
  }
}

uint8_t PmicRegister(uint16_t address) {
  std::lock_guard lock(Model().mutex_);
  return Model().registers_[address];
}

namespace {
void Store16(uint16_t address, uint16_t value) {
  Model().registers_[address] = static_cast<uint8_t>(value & 0xFF);
  Model().registers_[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

// Clamps before the cast, because converting an out-of-range double to int16_t is undefined. A
// result of -1638 is stored as 0xF99A.
uint16_t Raw16(double value) {
  const double clamped = std::fmax(-32768.0, std::fmin(32767.0, std::round(value)));
  return static_cast<uint16_t>(static_cast<int16_t>(clamped));
}
}  // namespace

// Goes around Store: the write is not logged, and a value put at kXbgIntClear is stored instead of
// clearing status.
void PmicSetRegister(uint16_t address, uint8_t value) {
  bool low = false;
  {
    std::lock_guard lock(Model().mutex_);
    Model().registers_[address] = value;
    low = Model().UpdateStatus();
  }
  Model().ApplyLine(low);
}

void PmicSetRegister16(uint16_t address, uint16_t value) {
  bool low = false;
  {
    std::lock_guard lock(Model().mutex_);
    Store16(address, value);
    low = Model().UpdateStatus();
  }
  Model().ApplyLine(low);
}

void PmicSetInterruptPin(uint32_t pin) {
  bool low = false;
  {
    std::lock_guard lock(Model().mutex_);
    Model().interrupt_pin_ = pin;
    low = Model().UpdateStatus();
    Model().line_low_ = !low;  // so that the pad is set either way below
  }
  Model().ApplyLine(low);
}

// Reaches the registers at the next PmicXbgConversion.
void PmicSetBattery(const PmicBattery& battery) {
  std::lock_guard lock(Model().mutex_);
  Model().battery_ = battery;
}

void PmicXbgConversion() {
  bool low = false;
  {
    std::lock_guard lock(Model().mutex_);
    auto& m = Model();
    const PmicBattery& b = m.battery_;
    // 3800 mV is 3.8 / 0.000194636668 = 19523.56, rounded to 19524.
    Store16(kBatteryVoltage, Raw16(b.millivolts / 1000.0 / kVoltsPerUnit));
    Store16(kBatteryCurrent, Raw16(b.milliamps * 1000.0 / kMicroampsPerUnit));
    Store16(kBatteryBurstCurrent, Raw16(b.milliamps * 1000.0 / kMicroampsPerUnit));
    Store16(kBatteryThermistor, b.thermistor);
    m.registers_[kChargerStatus] =
        static_cast<uint8_t>((m.registers_[kChargerStatus] & ~7u) | (b.charger_status & 7u));
    // The measurements are stored either way, but data-ready is set just when the configuration
    // register holds 1, and it reaches the pad if its bit in kXbgIntEnable is set too.
    if (m.registers_[kXbgDataReadyConfig] == 1) m.registers_[kXbgIntStatus] |= kXbgDataReady;
    low = m.UpdateStatus();
  }
  Model().ApplyLine(low);
}

std::vector<PmicWrite> PmicWrites() {
  std::lock_guard lock(Model().mutex_);
  return Model().writes_;
}

void PmicClearWrites() {
  std::lock_guard lock(Model().mutex_);
  Model().writes_.clear();
}

void PmicSetAbsent(bool absent) {
  std::lock_guard lock(Model().mutex_);
  Model().absent_ = absent;
}

void PmicSetReadFails(uint16_t address, bool fails) {
  std::lock_guard lock(Model().mutex_);
  if (fails) {
    Model().failing_reads_.insert(address);
  } else {
    Model().failing_reads_.erase(address);
  }
}

}  // namespace am_sim
