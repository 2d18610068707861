#pragma once

// The simulated power-management IC: an I2C target at 0x10 on IOM1 with
// 16-bit register addresses (high byte first) and auto-incrementing 8-bit
// registers (host builds only). PowerOnReset puts it back to its reset
// values and on the bus.
//
// Beside the plain register file it models: writes to 0x4F14 clear those
// bits of the fuel gauge's interrupt status (0x4F18); the battery current
// limiter's configuration reads as the board programs it (mode 0, enable
// 0x80, conversion request 4, both intervals 6).
//
// Interrupts: the fuel gauge's main interrupt status (0x4F18) gains bit 2
// (data ready) at the end of each conversion (PmicXbgConversion) while the
// data-ready interrupt is configured (0x4F1A = 1) and enabled (0x4F15 bit
// 2). INT_I2C_INTR_STATUS4 (0x0553) bit 0 is set while an enabled fuel-gauge
// interrupt is pending. PMIC_IRQ_N, an open-drain active-low output on the
// pad set with PmicSetInterruptPin, is driven low while any of the ten
// status bytes (0x0550..0x0559) is not 0, and released otherwise.

#include <cstdint>
#include <functional>
#include <vector>

#include "am_sim/iom.h"

namespace am_sim {

inline constexpr uint32_t kPmicIomModule = 1;
inline constexpr uint8_t kPmicI2cAddress = 0x10;

// Puts the PMIC on its bus with its reset values, as PowerOnReset does (for
// programs that never call PowerOnReset).
void PmicConnect();
// The PMIC as its bus sees it, for tests that reach it through their own
// initiator.
I2cTargetModel& PmicTargetModel();

struct PmicRegulator {
  bool enabled = false;
  uint16_t millivolts = 0;
  uint8_t mode = 0;
};
// LDO24 and LDO26 (0xD8xx, 0xDAxx).
PmicRegulator PmicLdo(int number);
// Whether LDO21 is in its PBS-controlled mode (0xD549 bit 6).
bool PmicLdo21PbsMode();
// The output level of PMIC GPIO `pin` (0x8744 + pin * 0x100, bit 7).
bool PmicGpioLevel(uint32_t pin);
// Calls `watcher` at every write to that GPIO's output register with the
// new level (also when unchanged). One watcher per pin; empty removes it.
void PmicWatchGpio(uint32_t pin, std::function<void(bool level)> watcher);

// The MCU pad PMIC_IRQ_N is wired to (none until set; PowerOnReset keeps it).
void PmicSetInterruptPin(uint32_t pin);
// The fuel gauge ends a conversion: battery voltage, current and
// thermistor readings take the values last set (PmicSetBattery) and the
// data-ready interrupt is raised when configured and enabled.
void PmicXbgConversion();
// The battery the fuel gauge measures at its next conversion: voltage in mV,
// current in mA (negative: discharge), thermistor reading (of 16384; 8192
// is 25 degrees C), and the charger status bits (0x2607 bits 0-2).
struct PmicBattery {
  int32_t millivolts = 3850;
  int32_t milliamps = -20;
  uint16_t thermistor = 8192;
  uint8_t charger_status = 0;
};
void PmicSetBattery(const PmicBattery& battery);

uint8_t PmicRegister(uint16_t address);
void PmicSetRegister(uint16_t address, uint8_t value);
// A 16-bit value over two registers, low byte at `address`.
void PmicSetRegister16(uint16_t address, uint16_t value);

struct PmicWrite {
  uint16_t address;
  uint8_t value;
  bool operator==(const PmicWrite&) const = default;
};
// Every register written, in order (the latest 4096).
std::vector<PmicWrite> PmicWrites();
void PmicClearWrites();
// While set, the PMIC does not acknowledge its address.
void PmicSetAbsent(bool absent);
// While set, a read starting at `address` is not acknowledged (the rest of
// the bus works). Cleared by PowerOnReset.
void PmicSetReadFails(uint16_t address, bool fails);

}  // namespace am_sim
