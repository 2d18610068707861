#pragma once

// Inputs of vek_apollo5_bt_debug_collector_fuzz: one byte per event on the
// controller's debug channel. A byte below kPauseFirst clocks in one bit (its
// lowest bit) with one clock edge; a byte from kPauseFirst on lets the clock
// rest for (byte - kPauseFirst + 1) x kPauseUnitTicks steady-clock ticks.

#include <cstdint>
#include <vector>

namespace vek::hardware::ambiq::apollo5::fuzz {

inline constexpr uint8_t kPauseFirst = 0xF0;
inline constexpr uint64_t kPauseUnitTicks = 128;

// The events that clock `bytes` out, most significant bit first.
inline std::vector<uint8_t> BitEvents(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> events;
  for (uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) events.push_back(static_cast<uint8_t>((byte >> bit) & 1));
  }
  return events;
}

// A rest of at least `ticks` (at most 16 units).
inline uint8_t Pause(uint64_t ticks) {
  uint64_t units = (ticks + kPauseUnitTicks - 1) / kPauseUnitTicks;
  if (units < 1) units = 1;
  if (units > 16) units = 16;
  return static_cast<uint8_t>(kPauseFirst + units - 1);
}

}  // namespace vek::hardware::ambiq::apollo5::fuzz
