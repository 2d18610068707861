// The crypto block's random generator: its registers and entropy collection
// on the virtual clock.

#include <array>
#include <mutex>
#include <optional>
#include <random>

#include "am_hal_pwrctrl_periph.h"
#include "am_hal_trng.h"
#include "am_sim/trng.h"
#include "hostsim/clock.h"
#include "small_peripherals_internal.h"

namespace am_sim {
namespace {

// The whole state of the block, guarded by the mutex. The state member is what GetTrngState
// reports; the other members hold the test controls and the current collection.
struct Trng {
  std::mutex mutex;
  TrngState state;
  // When set, each collection yields these same six words. When empty, the words come from
  // std::random_device.
  std::optional<std::array<uint32_t, 6>> entropy_source;
  bool refuse_sample_count = false;
  bool never_valid = false;
  std::array<uint32_t, 6> words = {};
  uint64_t valid_at = 0;  // virtual-clock tick at which the words are ready
};

Trng& T() {
  static Trng trng;
  return trng;
}

uint64_t Now() { return hostsim::VirtualClock::Get().Now(); }

std::array<uint32_t, 6> NextWords(const Trng& t) {
  if (t.entropy_source) return *t.entropy_source;
  std::random_device device;
  std::array<uint32_t, 6> words;
  for (uint32_t& word : words) word = device();
  return words;
}

// Call with the mutex held. Readiness is worked out on each read from the clock, so no event is
// scheduled: a source enabled at tick 100 becomes valid at 100 + kTrngCollectTicks.
bool Valid(const Trng& t) {
  return t.state.source_enabled && !t.never_valid && Now() >= t.valid_at;
}

}  // namespace

namespace internal {

void ResetTrng() {
  // The fields are reset one by one because the struct holds a mutex and cannot be assigned as a
  // whole.
  std::lock_guard lock(T().mutex);
  T().state = TrngState{};
  T().entropy_source.reset();
  T().refuse_sample_count = false;
  T().never_valid = false;
  T().words = {};
  T().valid_at = 0;
}

// The reset and collection counters outlive a power loss, so a test can count across power cycles.
// The test controls are left alone too.
void TrngPowerLost() {
  std::lock_guard lock(T().mutex);
  const uint32_t resets = T().state.resets;
  const uint32_t collections = T().state.collections;
  T().state = TrngState{};
  T().state.resets = resets;
  T().state.collections = collections;
}

uint32_t TrngRead(uint32_t offset) {
  // An unpowered block reads as 0, and TrngWrite drops writes to it.
  if (!PeriphPoweredNow(AM_HAL_PWRCTRL_PERIPH_CRYPTO)) return 0;
  std::lock_guard lock(T().mutex);
  const Trng& t = T();
  switch (offset) {
    case AM_REG_TRNG_IMR_OFFSET:
      return t.state.interrupt_mask;
    case AM_REG_TRNG_CONFIG_OFFSET:
      return t.state.config;
    case AM_REG_TRNG_VALID_OFFSET:
      return Valid(t) ? 1 : 0;
    case AM_REG_TRNG_SOURCE_ENABLE_OFFSET:
      return t.state.source_enabled ? 1 : 0;
    case AM_REG_TRNG_SAMPLE_CNT_OFFSET:
      return t.state.sample_count;
    case AM_REG_TRNG_CLK_ENABLE_OFFSET:
      return t.state.clock_enabled ? 1 : 0;
    default:
      break;
  }
  if (offset >= AM_REG_TRNG_EHR_DATA0_OFFSET &&
      offset < AM_REG_TRNG_EHR_DATA0_OFFSET + 4 * AM_REG_TRNG_EHR_DATA_COUNT && offset % 4 == 0) {
    // Each data register is one 32-bit word, so DATA0 + 8 returns words[2]. Until the collection
    // is valid, all of them read 0.
    return Valid(t) ? t.words[(offset - AM_REG_TRNG_EHR_DATA0_OFFSET) / 4] : 0;
  }
  return 0;
}

void TrngWrite(uint32_t offset, uint32_t value) {
  if (!PeriphPoweredNow(AM_HAL_PWRCTRL_PERIPH_CRYPTO)) return;
  std::lock_guard lock(T().mutex);
  Trng& t = T();
  switch (offset) {
    case AM_REG_TRNG_IMR_OFFSET:
      t.state.interrupt_mask = value;
      break;
    case AM_REG_TRNG_ICR_OFFSET:
      t.state.interrupt_clears = value;
      break;
    case AM_REG_TRNG_CONFIG_OFFSET:
      t.state.config = value;
      break;
    case AM_REG_TRNG_SOURCE_ENABLE_OFFSET: {
      const bool enable = (value & 1) != 0;
      // Only a change from off to on, with the clock running, starts a collection. Writing 1 again
      // neither renews the words nor restarts the wait; for fresh words, write 0 and then 1.
      if (enable && !t.state.source_enabled && t.state.clock_enabled) {
        t.words = NextWords(t);
        t.valid_at = Now() + kTrngCollectTicks;
        ++t.state.collections;
      }
      t.state.source_enabled = enable && t.state.clock_enabled;
      break;
    }
    case AM_REG_TRNG_SAMPLE_CNT_OFFSET:
      // A dropped write gives no error, so a driver can notice it only by reading the register
      // back.
      if (t.state.clock_enabled && !t.refuse_sample_count) t.state.sample_count = value;
      break;
    case AM_REG_TRNG_SW_RESET_OFFSET:
      // The reset also turns the clock off, so the clock must be enabled again before a sample
      // count or source enable takes effect. The interrupt mask is kept.
      if (value & 1) {
        t.state.clock_enabled = false;
        t.state.source_enabled = false;
        t.state.sample_count = 0;
        t.state.config = 0;
        ++t.state.resets;
      }
      break;
    case AM_REG_TRNG_CLK_ENABLE_OFFSET:
      t.state.clock_enabled = (value & 1) != 0;
      // Turning the clock back on does not restart the source; it needs a new enable, which begins
      // a new collection.
      if (!t.state.clock_enabled) t.state.source_enabled = false;
      break;
    default:
      break;
  }
}

}  // namespace internal

// Takes effect at the next collection; words already collected stay as they are.
void TrngSetEntropy(std::optional<std::array<uint32_t, 6>> words) {
  std::lock_guard lock(T().mutex);
  T().entropy_source = words;
}

void TrngRefuseSampleCount(bool refuse) {
  std::lock_guard lock(T().mutex);
  T().refuse_sample_count = refuse;
}

// Checked on each read, so it also affects a collection already under way.
void TrngNeverValid(bool never) {
  std::lock_guard lock(T().mutex);
  T().never_valid = never;
}

TrngState GetTrngState() {
  std::lock_guard lock(T().mutex);
  return T().state;
}

}  // namespace am_sim
