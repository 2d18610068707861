#pragma once

// Shared by the simulator's ADC, random generator, peripheral power domains
// and register access.

#include <cstdint>

namespace am_sim::internal {

// Power-on state of the ADC, the random generator and the power domains.
void ResetSmallPeripherals();
void ResetAdc();
void ResetTrng();
void ResetPeriphPower();

// The ADC's FIFO register.
uint32_t AdcFifoRegister();
// The random generator's registers, by offset from its base.
uint32_t TrngRead(uint32_t offset);
void TrngWrite(uint32_t offset, uint32_t value);
// The crypto block lost power: its registers return to their reset values.
void TrngPowerLost();

bool PeriphPoweredNow(uint32_t peripheral);

}  // namespace am_sim::internal
