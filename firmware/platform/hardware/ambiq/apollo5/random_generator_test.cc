// The random generator: its xorshift sequence and its seeding from the
// simulated crypto block.

#include "hardware/ambiq/apollo5/random_generator.h"

#include <array>
#include <cstring>

#include "am_hal_pwrctrl_periph.h"
#include "am_sim/sim.h"
#include "am_sim/trng.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

using State = RandomGenerator::State;

// The simulated crypto block is shared by the whole process, so each test starts it from reset.
class RandomGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override { am_sim::PowerOnReset(); }
};

TEST_F(RandomGeneratorTest, AFixedStateGivesTheXorshiftSequence) {
  struct Case {
    State state;
    std::array<uint64_t, 3> outputs;
  };
  // The equal outputs in the last row are correct. From all ones, the second and third steps both
  // give a state word of all ones, and its product with the multiplier is 0xDABA0B6EB09322E3.
  const Case cases[] = {
      {{1, 2, 3}, {0x229ED9BA3A000000, 0x8D2281BFFD6CDD1D, 0x6D2AC2DCD8D9BA3A}},
      {{0x0123456789ABCDEF, 0x0FEDCBA987654321, 0x1111111122222222},
       {0xD51208EB475844E3, 0x8287E8EB8CC07C4A, 0x5ADF0A9FF0C9565F}},
      // Zero words run as all ones.
      {{0, 0, 0}, {0xF92CC9E5C6000000, 0xDABA0B6EB09322E3, 0xDABA0B6EB09322E3}},
  };
  for (const Case& c : cases) {
    RandomGenerator generator(c.state);
    for (uint64_t expected : c.outputs) EXPECT_EQ(generator.GetNextRandom(), expected);
  }
}

// Twelve bytes take all of the first output and the low four bytes of the second.
TEST_F(RandomGeneratorTest, BytesComeLeastSignificantFirstAndTheLastOutputIsCut) {
  RandomGenerator generator(State{1, 2, 3});
  std::array<std::byte, 12> bytes{};
  generator.Get(bytes);

  const uint64_t first = 0x229ED9BA3A000000, second = 0x8D2281BFFD6CDD1D;
  std::array<std::byte, 12> expected{};
  // Copying the integer's memory gives the low byte first only on a little-endian host, which this
  // comparison relies on.
  std::memcpy(expected.data(), &first, 8);
  std::memcpy(expected.data() + 8, &second, 4);
  EXPECT_EQ(bytes, expected);
  // The rest of the second output is not used later.
  EXPECT_EQ(generator.GetNextRandom(), 0x6D2AC2DCD8D9BA3Au);
}

TEST_F(RandomGeneratorTest, SeedsFromTheSixEntropyWordsAndPowersTheBlockDown) {
  // Each pair is high word then low word, so these six words seed the state {1, 2, 3}.
  am_sim::TrngSetEntropy(std::array<uint32_t, 6>{0x00000000, 0x00000001, 0x00000000, 0x00000002,
                                                 0x00000000, 0x00000003});
  RandomGenerator seeded;
  RandomGenerator expected(State{1, 2, 3});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seeded.GetNextRandom(), expected.GetNextRandom());

  const am_sim::TrngState trng = am_sim::GetTrngState();
  EXPECT_EQ(trng.collections, 1u);
  EXPECT_EQ(trng.resets, 1u);
  EXPECT_FALSE(trng.clock_enabled);
  EXPECT_FALSE(trng.source_enabled);
  // One enable together with no power at the end shows that each block was switched on once and
  // off again.
  EXPECT_EQ(am_sim::PeriphEnables(AM_HAL_PWRCTRL_PERIPH_CRYPTO), 1u);
  EXPECT_EQ(am_sim::PeriphEnables(AM_HAL_PWRCTRL_PERIPH_OTP), 1u);
  EXPECT_FALSE(am_sim::PeriphPowered(AM_HAL_PWRCTRL_PERIPH_CRYPTO));
  EXPECT_FALSE(am_sim::PeriphPowered(AM_HAL_PWRCTRL_PERIPH_OTP));
}

TEST_F(RandomGeneratorTest, ASeedingFailureLogsWhyAndKeepsTheZeroState) {
  struct Case {
    bool refuse_sample_count;
    const char* log;
  };
  const Case cases[] = {
      {true, "Unable to set RNG sample count"},
      {false, "Unable to generate a random seed from TRNG"},
  };
  for (const Case& c : cases) {
    am_sim::PowerOnReset();
    am_sim::TrngRefuseSampleCount(c.refuse_sample_count);
    // Set for both cases. When the sample count is refused, seeding returns before it polls for
    // valid data, so the first message is the one logged.
    am_sim::TrngNeverValid(true);
    pw::log_host::ScopedCapture logs;
    RandomGenerator generator;
    EXPECT_TRUE(logs.Contains(c.log)) << logs.Text();
    // A state of zeros given directly must run the same as one that seeding never filled.
    RandomGenerator zero(State{0, 0, 0});
    EXPECT_EQ(generator.GetNextRandom(), zero.GetNextRandom());
    EXPECT_FALSE(am_sim::PeriphPowered(AM_HAL_PWRCTRL_PERIPH_CRYPTO));
    EXPECT_FALSE(am_sim::PeriphPowered(AM_HAL_PWRCTRL_PERIPH_OTP));
  }
}

// No entropy is set here, so the simulator has to supply different words for each seeding.
TEST_F(RandomGeneratorTest, HardwareEntropyDiffersBetweenSeedings) {
  RandomGenerator a;
  RandomGenerator b;
  EXPECT_NE(a.GetNextRandom(), b.GetNextRandom());
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
