// The golden data the PPG sensor is given, per image: built once with each
// board's "nff1"/"p1" table and once with its "evt1" tables (VEK_GOLDEN_EVT1;
// VEK_GOLDEN_CORVATH for the second board).

#include <array>

#include "gtest/gtest.h"
#include "vek/device/palvine/afe/afe_device.h"

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::ti::OpticsVendor;

struct Expected {
  uint8_t vendor;
  std::array<float, 3> first;
};

#if VEK_GOLDEN_EVT1 && VEK_GOLDEN_CORVATH
constexpr std::array<float, 3> kOsram = {1528257.375f, 1510853.75f, 1486889.125f};
constexpr std::array<float, 3> kLextar = {1218108.125f, 1259139.25f, 1269048.875f};
#elif VEK_GOLDEN_EVT1
constexpr std::array<float, 3> kOsram = {1506941.25f, 1505682.5f, 1496079.625f};
constexpr std::array<float, 3> kLextar = {1218855.25f, 1271604.875f, 1300642.125f};
#elif VEK_GOLDEN_CORVATH
constexpr std::array<float, 3> kOsram = {1361957.25f, 1354621.0f, 1322717.875f};
#else
constexpr std::array<float, 3> kOsram = {1366883.625f, 1361738.125f, 1342334.0f};
#endif
#if VEK_GOLDEN_EVT1
// Vendor 0 the Osram table, any other the Lextar table.
constexpr Expected kCases[] = {{0, kOsram}, {1, kLextar}, {7, kLextar}};
#else
// One table for every vendor.
constexpr Expected kCases[] = {{0, kOsram}, {1, kOsram}, {7, kOsram}};
#endif

TEST(AfeGoldenDataTest, EachVendorGetsItsTableOf52Values) {
  for (const Expected& c : kCases) {
    SCOPED_TRACE(c.vendor);
    const pw::span<const float> table = GetRlpGoldenData(static_cast<OpticsVendor>(c.vendor));
    ASSERT_EQ(table.size(), 52u);
    EXPECT_EQ(table[0], c.first[0]);
    EXPECT_EQ(table[1], c.first[1]);
    EXPECT_EQ(table[2], c.first[2]);
    for (float value : table) EXPECT_GT(value, 0.0f);
  }
  // The same table object for vendors of the same table.
  EXPECT_EQ(GetRlpGoldenData(OpticsVendor::kOsram).data(),
            GetRlpGoldenData(static_cast<OpticsVendor>(kCases[0].vendor)).data());
  EXPECT_EQ(GetRlpGoldenData(OpticsVendor::kLextar).data(),
            GetRlpGoldenData(static_cast<OpticsVendor>(kCases[2].vendor)).data());
}

}  // namespace
}  // namespace vek::device::palvine::afe
