// The IMU chip model's motion scripts: the rows it reads, and what its
// accelerometer and gyroscope output while a script plays.

#include "sim_devices/sim_lsm6dsv256x.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lsm6dsv256x_reg.h"

namespace vek::device::palvine::host {
namespace {

using Vec3 = Lsm6dsv256xModel::Vec3;

constexpr uint64_t kMs = 1'000'000;
// The reset full scales: 125 dps and 2 g.
constexpr double kDpsPerLsb = 4.375e-3;
constexpr double kGPerLsb = 0.061e-3;

std::optional<std::vector<Lsm6dsv256xModel::ScriptRow>> Parse(const std::string& text) {
  std::istringstream in(text);
  return Lsm6dsv256xModel::ParseScript(in);
}

// The gyroscope's and the accelerometer's output registers at `time_ns`.
struct Output {
  Vec3 dps;
  Vec3 g;
};
Output ReadAt(Lsm6dsv256xModel& model, uint64_t time_ns) {
  model.AdvanceTo(time_ns);
  std::array<uint8_t, 13> tx{};
  std::array<uint8_t, 13> rx{};
  tx[0] = LSM6DSV256X_OUTX_L_G | 0x80;
  model.Transfer(tx.data(), rx.data(), tx.size(), true);
  auto axis = [&](int i) {
    return static_cast<int16_t>(static_cast<uint16_t>(rx[1 + 2 * i]) |
                                static_cast<uint16_t>(rx[2 + 2 * i] << 8));
  };
  return {{axis(0) * kDpsPerLsb, axis(1) * kDpsPerLsb, axis(2) * kDpsPerLsb},
          {axis(3) * kGPerLsb, axis(4) * kGPerLsb, axis(5) * kGPerLsb}};
}

void ExpectNear(const Vec3& got, const Vec3& want, double tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(Lsm6dsv256xScriptTest, RowsCarryTheAccelerometerAndOptionallyTheGyroscope) {
  const auto rows = Parse(
      "# seconds  x y z (g)  [x y z (dps)]\n"
      "0 0 0 1\n"
      "\n"
      "  0.5 0.1 -0.2 0.9   # accelerometer only\n"
      "1 0 0 1 0 0 30\r\n"
      "1 0 0 1 1.5 -2 30.25\n");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[1].t_s, 0.5);
  EXPECT_EQ((*rows)[1].g.y, -0.2);
  EXPECT_FALSE((*rows)[0].dps.has_value());
  EXPECT_FALSE((*rows)[1].dps.has_value());
  ASSERT_TRUE((*rows)[2].dps.has_value());
  EXPECT_EQ((*rows)[2].dps->z, 30.0);
  ASSERT_TRUE((*rows)[3].dps.has_value());
  EXPECT_EQ((*rows)[3].dps->x, 1.5);
  EXPECT_EQ((*rows)[3].dps->y, -2.0);
  EXPECT_EQ((*rows)[3].dps->z, 30.25);
}

TEST(Lsm6dsv256xScriptTest, RefusesWhatIsNotAScript) {
  const char* const kBad[] = {
      "",                            // no rows
      "# only a comment\n",          // no rows
      "0 0 0\n",                     // too few columns
      "0 0 0 1 5\n",                 // a gyroscope needs three
      "0 0 0 1 5 5\n",               //
      "0 0 0 1 0 0 30 7\n",          // too many
      "0 0 0 1 x\n",                 // not a number
      "0 0 0 1 0 0 30x\n",           //
      "0 0 0 1 nan 0 0\n",           // not finite
      "0 0 0 1 0 0 inf\n",           //
      "0 0 0 inf\n",                 //
      "-1 0 0 1\n",                  // before the start
      "1 0 0 1\n0.5 0 0 1 0 0 1\n",  // time going back
      "zero 0 0 1\n",                // no time
  };
  for (const char* text : kBad) EXPECT_FALSE(Parse(text).has_value()) << '"' << text << '"';
}

TEST(Lsm6dsv256xScriptTest, GyroscopeFollowsTheRowsThatCarryARate) {
  Lsm6dsv256xModel model;
  model.SetTrace(Lsm6dsv256xModel::kGyro, [](uint64_t) { return Vec3{1, 2, 3}; });
  model.SetTrace(Lsm6dsv256xModel::kAccel, [](uint64_t) { return Vec3{0, 0, -1}; });
  // A turn about z that speeds up from 0 to 40 dps over 2 s, then rows
  // without a rate, then the script's end.
  const auto rows = Parse(
      "0 0 0 1 0 0 0\n"
      "2 0 0 1 0 0 40\n"
      "3 0.5 0 1 0 0 40\n"
      "4 0.5 0 1\n"
      "5 0 0 1\n");
  ASSERT_TRUE(rows.has_value());
  constexpr uint64_t kStart = 100 * kMs;
  model.PlayScript(*rows, kStart);

  struct Case {
    uint64_t t_ms;
    Vec3 dps;
    Vec3 g;
  };
  const Case kCases[] = {
      {50, {1, 2, 3}, {0, 0, -1}},       // before the script: the traces
      {100, {0, 0, 0}, {0, 0, 1}},       // its first row
      {1100, {0, 0, 20}, {0, 0, 1}},     // halfway up the ramp
      {2600, {0, 0, 40}, {0.25, 0, 1}},  // between two rows with rates
      {3600, {1, 2, 3}, {0.5, 0, 1}},    // towards a row without one: the trace
      {4600, {1, 2, 3}, {0.25, 0, 1}},   // accelerometer-only rows
      {5200, {1, 2, 3}, {0, 0, -1}},     // past its end: the traces again
  };
  for (const Case& c : kCases) {
    const Output out = ReadAt(model, c.t_ms * kMs);
    const std::string at = std::to_string(c.t_ms) + " ms";
    ExpectNear(out.dps, c.dps, 0.01, ("gyroscope at " + at).c_str());
    ExpectNear(out.g, c.g, 0.001, ("accelerometer at " + at).c_str());
  }
}

TEST(Lsm6dsv256xScriptTest, AnAccelerometerScriptLeavesTheGyroscopeOnItsTrace) {
  Lsm6dsv256xModel model;
  const auto rows = Parse("0 0 0 1\n10 0 0 1\n");
  ASSERT_TRUE(rows.has_value());
  model.PlayScript(*rows, 0);
  for (uint64_t t_ms : {0u, 1300u, 7700u}) {
    const Output out = ReadAt(model, t_ms * kMs);
    ExpectNear(out.dps, Lsm6dsv256xModel::DefaultGyroTrace(t_ms * kMs), 0.01, "gyroscope");
    ExpectNear(out.g, {0, 0, 1}, 0.001, "accelerometer");
  }
}

}  // namespace
}  // namespace vek::device::palvine::host
