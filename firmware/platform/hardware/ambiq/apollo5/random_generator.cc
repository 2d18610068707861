// Fills a three-word xorshift state from the TRNG registers and stretches it into bytes. The
// constructor powers the block, seeds once and powers it down whatever the outcome. DoGet then
// draws 64-bit outputs from GetNextRandom while holding the mutex; GetNextRandom itself takes no
// lock.
#define PW_LOG_MODULE_NAME "RNG"

#include "hardware/ambiq/apollo5/random_generator.h"

#include <mutex>

#include "am_hal_pwrctrl_periph.h"
#include "am_hal_reg.h"
#include "am_hal_trng.h"
#include "am_util_delay.h"
#include "pw_log/log.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

constexpr uint32_t kSampleCount = 100;
constexpr int kSampleCountAttempts = 5;
constexpr uint32_t kSampleCountRetryUs = 10;
constexpr int kValidAttempts = 5;
constexpr uint32_t kValidRetryUs = 1000;
constexpr uint32_t kEnableBit = 1;
constexpr uint64_t kMultiplier = 0x2545F4914F6CDD1D;

uint32_t Read(uint32_t offset) { return am_hal_reg_read(AM_REG_TRNG_BASE + offset); }
void Write(uint32_t offset, uint32_t value) { am_hal_reg_write(AM_REG_TRNG_BASE + offset, value); }
void SetBits(uint32_t offset, uint32_t bits) { Write(offset, Read(offset) | bits); }
void ClearBits(uint32_t offset, uint32_t bits) { Write(offset, Read(offset) & ~bits); }

// The first register becomes the high half: first = 2 reads the words at byte offsets 8 and 12.
uint64_t EntropyPair(int first) {
  const uint32_t offset = AM_REG_TRNG_EHR_DATA0_OFFSET + 4 * static_cast<uint32_t>(first);
  return uint64_t{Read(offset)} << 32 | Read(offset + 4);
}

}  // namespace

// The seeding result is ignored so that a failure still reaches the shutdown. The source and clock
// bits are cleared while the block still has power.
RandomGenerator::RandomGenerator() {
  am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_OTP);
  am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_CRYPTO);
  SeedFromHardware();
  ClearBits(AM_REG_TRNG_SOURCE_ENABLE_OFFSET, kEnableBit);
  ClearBits(AM_REG_TRNG_CLK_ENABLE_OFFSET, kEnableBit);
  am_hal_pwrctrl_periph_disable(AM_HAL_PWRCTRL_PERIPH_CRYPTO);
  am_hal_pwrctrl_periph_disable(AM_HAL_PWRCTRL_PERIPH_OTP);
}

bool RandomGenerator::SeedFromHardware() {
  SetBits(AM_REG_TRNG_CLK_ENABLE_OFFSET, kEnableBit);
  Write(AM_REG_TRNG_SW_RESET_OFFSET, 1);
  ClearBits(AM_REG_TRNG_SOURCE_ENABLE_OFFSET, kEnableBit);

  // The reset takes a while: the sample count holds once it is over.
  bool counting = false;
  for (int attempt = 0; attempt < kSampleCountAttempts && !counting; ++attempt) {
    // Repeated on each attempt, as settings written during the reset may not hold.
    SetBits(AM_REG_TRNG_CLK_ENABLE_OFFSET, kEnableBit);
    Write(AM_REG_TRNG_SAMPLE_CNT_OFFSET, kSampleCount);
    counting = Read(AM_REG_TRNG_SAMPLE_CNT_OFFSET) == kSampleCount;
    if (!counting) am_util_delay_us(kSampleCountRetryUs);
  }
  if (!counting) {
    PW_LOG_ERROR("Unable to set RNG sample count");
    return false;
  }

  Write(AM_REG_TRNG_CONFIG_OFFSET, 0);
  // Clears old interrupt flags and masks all interrupts before the source starts, because
  // completion is polled below.
  Write(AM_REG_TRNG_ICR_OFFSET, 0xFFFFFFFF);
  Write(AM_REG_TRNG_IMR_OFFSET, 0xFFFFFFFF);
  SetBits(AM_REG_TRNG_SOURCE_ENABLE_OFFSET, kEnableBit);

  bool valid = false;
  for (int attempt = 0; attempt < kValidAttempts && !valid; ++attempt) {
    valid = (Read(AM_REG_TRNG_VALID_OFFSET) & kEnableBit) != 0;
    if (!valid) am_util_delay_us(kValidRetryUs);
  }
  if (!valid) {
    PW_LOG_ERROR("Unable to generate a random seed from TRNG");
    return false;
  }

  // Locked only for the assignment, not while polling. The failure returns above leave the state
  // as it was.
  std::lock_guard lock(mutex_);
  state_ = {EntropyPair(0), EntropyPair(2), EntropyPair(4)};
  return true;
}

uint64_t RandomGenerator::GetNextRandom() {
  // With three zero words each output would be zero for good, so zero is replaced by all ones.
  for (uint64_t& word : state_) {
    if (word == 0) word = ~uint64_t{0};
  }
  uint64_t x = state_[0];
  state_[0] = state_[1];
  state_[1] = state_[2];
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // From {1, 2, 3}, x becomes 0x2000001, next is 0x2000000 and the state becomes {2, 3,
  // 0x2000000}. The multiplier shapes only the returned value.
  const uint64_t next = x ^ state_[0] ^ state_[1];
  state_[2] = next;
  return next * kMultiplier;
}

void RandomGenerator::DoGet(pw::span<std::byte> dest) {
  // Held for the whole fill, so one buffer gets consecutive outputs. An empty buffer draws none.
  std::lock_guard lock(mutex_);
  size_t filled = 0;
  while (filled < dest.size()) {
    uint64_t value = GetNextRandom();
    for (int i = 0; i < 8 && filled < dest.size(); ++i, value >>= 8) {
      dest[filled++] = static_cast<std::byte>(value & 0xFF);
    }
  }
}

}  // namespace vek::hardware::ambiq::apollo5
