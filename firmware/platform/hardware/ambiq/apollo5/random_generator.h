#pragma once

// The firmware's random generator: a xorshift generator over three 64-bit
// words, seeded once from the true random number generator of the MCU's
// crypto block. Not for keys: it supplies identifiers (the boot UUID, data
// link session ids).
//
// The constructor seeds (it powers the crypto block and OTP for the time it
// takes, and may wait up to about 5 ms). A failed seeding logs why and keeps
// the state it had (all zero for a new generator: the generator still runs,
// from its fixed start). `Get` may be called from any task; the generator's
// mutex serialises it. Not from interrupts.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_sync/mutex.h"
#include "vek/hardware/random_generator.h"

namespace vek::hardware::ambiq::apollo5 {

class RandomGenerator : public vek::hardware::RandomGenerator {
 public:
  using State = std::array<uint64_t, 3>;

  // Seeds from the crypto block's generator.
  RandomGenerator();
  // Starts from `state` without touching the hardware (tests).
  explicit RandomGenerator(const State& state) : state_(state) {}

  // The next 64-bit output.
  uint64_t GetNextRandom();

  // Extra entropy is not mixed in.
  void InjectEntropy(pw::span<const std::byte>) {}

 private:
  void DoGet(pw::span<std::byte> dest) override;
  // Reads six entropy words into the state; false (after a log) when the
  // hardware does not deliver them.
  bool SeedFromHardware();

  pw::sync::Mutex mutex_;
  State state_{};
};

}  // namespace vek::hardware::ambiq::apollo5
