#pragma once

// The simulated random number generator of the crypto block (host builds
// only).
//
// Registers (am_hal_trng.h) answer only while the crypto block is powered
// (am_hal_pwrctrl_periph_enable); otherwise they read 0 and ignore writes.
// The software reset stops the generator's clock and the noise source and
// clears the sample count; the sample count takes a write only while the
// clock runs. Starting the noise source collects six entropy words, valid
// kTrngCollectTicks ticks of the virtual clock later. The words are the ones
// a test set, else fresh ones from the host's random device.

#include <array>
#include <cstdint>
#include <optional>

namespace am_sim {

inline constexpr uint64_t kTrngCollectTicks = 10;

// The entropy words of every later collection (nullopt: the host's random
// device).
void TrngSetEntropy(std::optional<std::array<uint32_t, 6>> words);
// The sample-count register ignores writes (a generator that cannot be set up).
void TrngRefuseSampleCount(bool refuse);
// The entropy never becomes valid.
void TrngNeverValid(bool never);

struct TrngState {
  bool clock_enabled = false;
  bool source_enabled = false;
  uint32_t sample_count = 0;
  uint32_t config = 0;
  uint32_t interrupt_mask = 0;
  uint32_t interrupt_clears = 0;  // the last value written to the clear register
  uint32_t resets = 0;
  uint32_t collections = 0;
};
TrngState GetTrngState();

// Whether the power domain `peripheral` (am_hal_pwrctrl_periph_e) is on, and
// how often it was switched on.
bool PeriphPowered(uint32_t peripheral);
uint32_t PeriphEnables(uint32_t peripheral);

}  // namespace am_sim
