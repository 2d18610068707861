#pragma once

// The FIFO fuzz target's input layout, shared by the target and its seed
// program: byte 0 selects the reader's set-up (bits 0-1 the FIFO mode, bit 2
// the mixed state, bit 3 the ambient-saturation tag); the rest is one FIFO
// batch as the chip sends it over the wire (most significant byte first,
// three bytes a word in mode 0, four otherwise).

#include <cstdint>

namespace vek::sensors::afe::ti::testing {

inline constexpr uint8_t kFuzzModeMask = 0x3;
inline constexpr uint8_t kFuzzMixedState = 0x4;
inline constexpr uint8_t kFuzzAmbientTag = 0x8;

}  // namespace vek::sensors::afe::ti::testing
