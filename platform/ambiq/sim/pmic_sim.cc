// The power-management IC on IOM1 (am_sim/pmic.h).

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "am_sim/iom.h"
#include "am_sim/pmic.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

constexpr size_t kWriteLimit = 4096;
constexpr uint16_t kXbgIntClear = 0x4F14;
constexpr uint16_t kXbgIntStatus = 0x4F18;
constexpr uint16_t kGpioBase = 0x8744;
constexpr uint16_t kGpioStride = 0x100;
constexpr uint32_t kGpioCount = 16;

class PmicModel final : public I2cTargetModel {
 public:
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
  }

  bool Write(const uint8_t* bytes, uint32_t size, bool) override {
    std::vector<std::pair<std::function<void(bool)>, bool>> calls;
    {
      std::lock_guard lock(mutex_);
      if (absent_) return false;
      if (size < 2) return size == 0;
      pointer_ = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
      for (uint32_t i = 2; i < size; ++i) {
        const uint16_t address = pointer_++;
        Store(address, bytes[i]);
        const uint32_t offset = static_cast<uint32_t>(address) - kGpioBase;
        if (address >= kGpioBase && offset % kGpioStride == 0 && offset / kGpioStride < kGpioCount) {
          auto it = watchers_.find(offset / kGpioStride);
          if (it != watchers_.end()) calls.emplace_back(it->second, (bytes[i] & 0x80) != 0);
        }
      }
    }
    for (auto& [watcher, level] : calls) watcher(level);
    return true;
  }

  bool Read(uint8_t* bytes, uint32_t size) override {
    std::lock_guard lock(mutex_);
    if (absent_ || failing_reads_.count(pointer_) != 0) return false;
    for (uint32_t i = 0; i < size; ++i) bytes[i] = registers_[pointer_++];
    return true;
  }

  void Store(uint16_t address, uint8_t value) {
    if (writes_.size() >= kWriteLimit) writes_.erase(writes_.begin(), writes_.begin() + kWriteLimit / 2);
    writes_.push_back({address, value});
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

void PmicSetRegister(uint16_t address, uint8_t value) {
  std::lock_guard lock(Model().mutex_);
  Model().registers_[address] = value;
}

void PmicSetRegister16(uint16_t address, uint16_t value) {
  std::lock_guard lock(Model().mutex_);
  Model().registers_[address] = static_cast<uint8_t>(value & 0xFF);
  Model().registers_[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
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
