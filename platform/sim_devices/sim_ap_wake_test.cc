// The wake line's input file: what parses, what is refused, and the file
// applied to the pad once and then gone.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "sim_devices/sim_ap_wake.h"

namespace vek::device::palvine::host {
namespace {

TEST(ApWakeLevelTest, NamesTheLevelOrNothing) {
  struct Case {
    std::string text;
    std::optional<bool> level;
  };
  const Case cases[] = {
      {"awake", true},
      {"asleep", false},
      {"awake\n", true},
      {" \tasleep\r\n", false},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"Awake", std::nullopt},
      {"awake asleep", std::nullopt},
      {"1", std::nullopt},
      {"awak", std::nullopt},
      {std::string("awake\0", 6), std::nullopt},
      {"awake" + std::string(kMaxApWakeFileBytes, ' '), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseApWakeLevel(c.text), c.level) << c.text;
}

class ApWakeLineInputTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPin = 78;
  void SetUp() override { am_sim::PowerOnReset(); }
  void TearDown() override {
    am_sim::GpioRelease(kPin);
    std::filesystem::remove(path_);
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  const std::string path_ =
      (std::filesystem::temp_directory_path() / ("ap_wake_" + std::to_string(::getpid()))).string();
  ApWakeLineInput input_{path_, kPin};
};

TEST_F(ApWakeLineInputTest, DrivesThePadOncePerFileAndRemovesIt) {
  EXPECT_EQ(input_.Poll(), std::nullopt);  // no file yet
  EXPECT_FALSE(am_sim::GpioPadLevel(kPin));

  Write("awake\n");
  EXPECT_EQ(input_.Poll(), true);
  EXPECT_TRUE(am_sim::GpioPadLevel(kPin));
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(input_.Poll(), std::nullopt);  // consumed: the level stays
  EXPECT_TRUE(am_sim::GpioPadLevel(kPin));

  // A file that names no level is removed and leaves the line as it was,
  // an over-long one too (only its first bytes are read).
  Write("sleepy\n");
  EXPECT_EQ(input_.Poll(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path_));
  Write(std::string(1 << 20, ' ') + "asleep");
  EXPECT_EQ(input_.Poll(), std::nullopt);
  EXPECT_TRUE(am_sim::GpioPadLevel(kPin));

  Write("asleep");
  EXPECT_EQ(input_.Poll(), false);
  EXPECT_FALSE(am_sim::GpioPadLevel(kPin));
}

}  // namespace
}  // namespace vek::device::palvine::host
