// The optical front end's operation registry and golden table.

#include "vek/device/palvine/afe/afe_wiring.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace vek::device::palvine::afe {
namespace {

TEST(AfeWiringTest, OperationsInTheirOrderWithTheFactoryOperation) {
  std::vector<uint16_t> ids;
  for (const ops::Operation& op : ops::DeviceOperationRegistry::GetOperations()) ids.push_back(op.id);
  EXPECT_THAT(ids, ::testing::ElementsAre(100, 101, 102, 103, 104, 105, 106, 110, 111, 113, 133,
                                          147, 148, 185, 554, 555, 558));
  EXPECT_EQ(OperationRegistry::GetFactoryOperation().id, 185);
}

TEST(AfeWiringTest, GoldenTableHas52EntriesForEveryVendor) {
  const auto table = RlpGoldenDataRegistry::GetData(0);
  ASSERT_EQ(table.size(), 52u);
  EXPECT_EQ(RlpGoldenDataRegistry::GetData(3).data(), table.data());
  EXPECT_EQ(table.back().led, 0xFF);  // the dark readings close the table
}

}  // namespace
}  // namespace vek::device::palvine::afe
