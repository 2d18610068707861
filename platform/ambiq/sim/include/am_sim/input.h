#pragma once

// The simulated input chips on the touch I2C bus (IOM0), host builds only:
// the rotating side button's motion sensor at 0x75 and the touch controller
// at 0x39. Both have 8-bit register addresses and auto-incrementing
// registers. PowerOnReset puts them back to their reset values and on the
// bus.
//
// Side button: MotionStat (0x02) bit 7 while motion is pending, the
// movement in dX_l / dX_h (0x03 / 0x04); reading dX_h takes the motion.
// Touch controller: a read from register 0 returns the current 216-byte
// report; register 0x06 holds the firmware information (4 bytes).
// Each chip pulses its interrupt pin low (when one is set) on new data.

#include <cstdint>
#include <vector>

namespace am_sim {

inline constexpr uint32_t kInputIomModule = 0;
inline constexpr uint8_t kRsbI2cAddress = 0x75;
inline constexpr uint8_t kTouchI2cAddress = 0x39;
inline constexpr size_t kTouchReportBytes = 216;

// For programs that never call PowerOnReset.
void InputChipsConnect();

struct InputWrite {
  uint8_t address;  // I2C address
  uint8_t reg;
  std::vector<uint8_t> data;
  bool operator==(const InputWrite&) const = default;
};
// Every register write to either chip, in order (the latest 4096).
std::vector<InputWrite> InputWrites();
void InputClearWrites();
// While set, the chip does not acknowledge its address.
void InputSetAbsent(uint8_t address, bool absent);
// The next `count` reads of the chip are not acknowledged.
void InputFailNextReads(uint8_t address, uint32_t count);

uint8_t RsbRegister(uint8_t reg);
void RsbSetRegister(uint8_t reg, uint8_t value);
void RsbSetInterruptPin(uint32_t pin);
// Adds movement: MotionStat bit 7, dX accumulates, the line pulses.
void RsbAddMotion(int16_t dx);

void TouchSetInterruptPin(uint32_t pin);
// The report the next reads of register 0 return (padded with zeros to 216
// bytes); the line pulses.
void TouchSetReport(const std::vector<uint8_t>& report);
uint8_t TouchRegister(uint8_t reg);
void TouchSetRegister(uint8_t reg, uint8_t value);

}  // namespace am_sim
