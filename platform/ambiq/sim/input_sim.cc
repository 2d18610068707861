// The side button's motion sensor and the touch controller on IOM0
// (am_sim/input.h).

#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/input.h"
#include "am_sim/iom.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Simulates two I2C register chips on one bus, a motion sensor and a touch controller, for
// firmware on one side and tests on the other. Bus transfers enter through Write and Read, while
// the free functions at the end change or inspect the same registers directly. One mutex guards
// both chips and the shared write log. ResetInputChips clears that state and attaches the chips to
// the bus. New motion or a new touch report is stored under the lock first, then signalled by a
// pulse on the interrupt pin.
constexpr size_t kWriteLimit = 4096;
constexpr uint8_t kMotionStat = 0x02;
constexpr uint8_t kDxLow = 0x03;
constexpr uint8_t kDxHigh = 0x04;

std::recursive_mutex& Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::vector<InputWrite>& Writes() {
  static std::vector<InputWrite> writes;
  return writes;
}

class RegisterChip : public I2cTargetModel {
 public:
  explicit RegisterChip(uint8_t address) : address_(address) {}

  // Also forgets the interrupt pin, so it has to be set again after a reset before Pulse has an
  // effect.
  virtual void Reset() {
    registers_.fill(0);
    pointer_ = 0;
    absent_ = false;
    failing_reads_ = 0;
    interrupt_pin_.reset();
  }

  // The first byte selects the register and the rest are stored from there on. A one-byte write
  // therefore only positions the next read and is not logged. The 8-bit pointer wraps from 255 to
  // 0, which keeps the index inside the array.
  bool Write(const uint8_t* bytes, uint32_t size, bool) override {
    std::lock_guard lock(Mutex());
    if (absent_) return false;
    if (size == 0) return true;
    pointer_ = bytes[0];
    if (size > 1) {
      auto& writes = Writes();
      // At 4096 entries the oldest 2048 go at once, so the log is not shifted on every further
      // write.
      if (writes.size() >= kWriteLimit)
        writes.erase(writes.begin(), writes.begin() + kWriteLimit / 2);
      writes.push_back({address_, bytes[0], std::vector<uint8_t>(bytes + 1, bytes + size)});
      for (uint32_t i = 1; i < size; ++i) registers_[pointer_++] = bytes[i];
    }
    return true;
  }

  bool Read(uint8_t* bytes, uint32_t size) override {
    std::lock_guard lock(Mutex());
    if (absent_) return false;
    // A failed read leaves the pointer alone, so a retry starts at the same register.
    if (failing_reads_ > 0) {
      --failing_reads_;
      return false;
    }
    ReadFrom(bytes, size);
    return true;
  }

  virtual void ReadFrom(uint8_t* bytes, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) bytes[i] = registers_[pointer_++];
  }

  void Pulse() {
    std::optional<uint32_t> pin;
    {
      // The pin is copied so that the lock is released before GpioDrive runs; code reacting to the
      // edge may need this chip from another thread.
      std::lock_guard lock(Mutex());
      pin = interrupt_pin_;
    }
    if (pin.has_value()) {
      GpioDrive(*pin, false);
      GpioDrive(*pin, true);
    }
  }

  const uint8_t address_;
  std::array<uint8_t, 256> registers_{};
  uint8_t pointer_ = 0;
  bool absent_ = false;
  uint32_t failing_reads_ = 0;
  std::optional<uint32_t> interrupt_pin_;
};

class RsbChip final : public RegisterChip {
 public:
  RsbChip() : RegisterChip(kRsbI2cAddress) {}
  void ReadFrom(uint8_t* bytes, uint32_t size) override {
    for (uint32_t i = 0; i < size; ++i) {
      const uint8_t reg = pointer_++;
      bytes[i] = registers_[reg];
      // Reading the high byte consumes the motion. A 3-byte read from 0x02 returns status, low and
      // high, then clears them; a read ending at 0x03 keeps the motion pending.
      if (reg == kDxHigh) {
        registers_[kMotionStat] &= 0x7F;
        registers_[kDxLow] = 0;
        registers_[kDxHigh] = 0;
      }
    }
  }
};

class TouchChip final : public RegisterChip {
 public:
  TouchChip() : RegisterChip(kTouchI2cAddress) {}
  void Reset() override {
    RegisterChip::Reset();
    report_.fill(0);
  }
  void ReadFrom(uint8_t* bytes, uint32_t size) override {
    // A read from register 0 returns the report, zero-padded, and does not advance the pointer, so
    // repeated reads start at its first byte again.
    if (pointer_ != 0) return RegisterChip::ReadFrom(bytes, size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = i < report_.size() ? report_[i] : 0;
  }
  std::array<uint8_t, kTouchReportBytes> report_{};
};

RsbChip& Rsb() {
  static RsbChip chip;
  return chip;
}

TouchChip& Touch() {
  static TouchChip chip;
  return chip;
}

RegisterChip* Chip(uint8_t address) {
  if (address == kRsbI2cAddress) return &Rsb();
  if (address == kTouchI2cAddress) return &Touch();
  return nullptr;
}

}  // namespace

namespace internal {
void ResetInputChips() {
  {
    std::lock_guard lock(Mutex());
    Rsb().Reset();
    Touch().Reset();
    Writes().clear();
  }
  IomAttachI2cModel(kInputIomModule, kRsbI2cAddress, &Rsb());
  IomAttachI2cModel(kInputIomModule, kTouchI2cAddress, &Touch());
}
}  // namespace internal

void InputChipsConnect() { internal::ResetInputChips(); }

std::vector<InputWrite> InputWrites() {
  std::lock_guard lock(Mutex());
  return Writes();
}

void InputClearWrites() {
  std::lock_guard lock(Mutex());
  Writes().clear();
}

void InputSetAbsent(uint8_t address, bool absent) {
  std::lock_guard lock(Mutex());
  if (RegisterChip* chip = Chip(address)) chip->absent_ = absent;
}

// Replaces any count still pending, so 0 cancels it; an unknown address is ignored.
void InputFailNextReads(uint8_t address, uint32_t count) {
  std::lock_guard lock(Mutex());
  if (RegisterChip* chip = Chip(address)) chip->failing_reads_ = count;
}

uint8_t RsbRegister(uint8_t reg) {
  std::lock_guard lock(Mutex());
  return Rsb().registers_[reg];
}

void RsbSetRegister(uint8_t reg, uint8_t value) {
  std::lock_guard lock(Mutex());
  Rsb().registers_[reg] = value;
}

void RsbSetInterruptPin(uint32_t pin) {
  std::lock_guard lock(Mutex());
  Rsb().interrupt_pin_ = pin;
}

void RsbAddMotion(int16_t dx) {
  {
    std::lock_guard lock(Mutex());
    auto& r = Rsb().registers_;
    // Motion adds up until it is read, as a signed 16-bit value that wraps. With 0xFFFE (-2)
    // stored, a dx of 5 gives 3, so the low byte becomes 3 and the high byte 0.
    const auto total =
        static_cast<uint16_t>(static_cast<int16_t>(r[kDxLow] | (r[kDxHigh] << 8)) + dx);
    r[kDxLow] = static_cast<uint8_t>(total & 0xFF);
    r[kDxHigh] = static_cast<uint8_t>(total >> 8);
    r[kMotionStat] |= 0x80;
  }
  Rsb().Pulse();
}

void TouchSetInterruptPin(uint32_t pin) {
  std::lock_guard lock(Mutex());
  Touch().interrupt_pin_ = pin;
}

// Short reports are padded with zeros and long ones cut to kTouchReportBytes. The pulse follows
// even when the content is unchanged.
void TouchSetReport(const std::vector<uint8_t>& report) {
  {
    std::lock_guard lock(Mutex());
    Touch().report_.fill(0);
    for (size_t i = 0; i < report.size() && i < kTouchReportBytes; ++i)
      Touch().report_[i] = report[i];
  }
  Touch().Pulse();
}

uint8_t TouchRegister(uint8_t reg) {
  std::lock_guard lock(Mutex());
  return Touch().registers_[reg];
}

void TouchSetRegister(uint8_t reg, uint8_t value) {
  std::lock_guard lock(Mutex());
  Touch().registers_[reg] = value;
}

}  // namespace am_sim
