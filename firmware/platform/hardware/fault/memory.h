#pragma once

// Reading device memory by address in the crash path: on the MCU a plain
// load, on the host the simulated memories (an unmapped address reads as
// nothing instead of faulting).

#include <cstdint>

namespace vek::crash {

// Code: the MRAM code, the ITCM code and the PSRAM text.
bool IsAddressValidForCode(uint32_t address);
// Stacks: PSRAM data and bss, the main stack and DTCM, shared SRAM.
bool IsAddressValidForStack(uint32_t address);
// A stack pointer that lies in a stack region and is word aligned.
bool CheckSP(uint32_t sp);

bool ReadHalfword(uint32_t address, uint16_t& value);
bool ReadWord(uint32_t address, uint32_t& value);

}  // namespace vek::crash
