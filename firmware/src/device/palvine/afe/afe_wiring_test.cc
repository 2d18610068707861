// The optical front end's operation registry and golden table, and the
// board wiring over its device layer.

#include "vek/device/palvine/afe/afe_wiring.h"

#include "pw_log/host_sink.h"
#include "vek/device/palvine/afe/afe_device.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace vek::device::palvine::afe {
namespace {

TEST(AfeWiringTest, OperationsInTheirOrderWithTheFactoryOperation) {
  std::vector<uint16_t> ids;
  for (const ops::Operation& op : ops::DeviceOperationRegistry::GetOperations())
    ids.push_back(op.id);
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

TEST(AfeWiringTest, OperationManagerFindsTheRegistrysOperationsById) {
  const ops::OperationManager manager = CreateOperationManager();
  EXPECT_EQ(manager.GetOperationRegistry().data(),
            ops::DeviceOperationRegistry::GetOperations().data());
  const ops::Operation* factory = manager.GetOperationById(185);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory, &OperationRegistry::GetFactoryOperation());
  const auto [exercise, exercise_gsr] = manager.matcher().GetExerciseOperationIds();
  ASSERT_NE(manager.GetOperationById(exercise), nullptr);
  ASSERT_NE(manager.GetOperationById(exercise_gsr), nullptr);

  pw::log_host::ScopedCapture log;
  EXPECT_EQ(manager.GetOperationById(186), nullptr);
  EXPECT_TRUE(log.Contains("Got invalid operation id: 186"));
}

TEST(AfeWiringTest, PpgControllerGetsTheBoardsLedAlgorithm) {
  DeviceMgr device_mgr(GetLedAlgorithmFactory(), nullptr);
  ASSERT_EQ(device_mgr.ppg_algo_factory(), &GetLedAlgorithmFactory());
  clc::Algorithm* algorithm = device_mgr.ppg_algo_factory()->Create(2);
  ASSERT_NE(algorithm, nullptr);
  EXPECT_EQ(algorithm->id(), 2);
  // The board keeps one algorithm: asking again gives the same one.
  EXPECT_EQ(GetLedAlgorithmFactory().Create(2), algorithm);
  // No debug algorithm in this image, and nothing for unknown ids.
  EXPECT_EQ(GetLedAlgorithmFactory().Create(3), nullptr);
  EXPECT_EQ(GetLedAlgorithmFactory().Create(0), nullptr);
  EXPECT_EQ(device_mgr.GetDeviceSensors().size(), 1u);
}

TEST(AfeWiringTest, DeviceMgrQueuesTheTestSensorForDeviceZero) {
  DeviceMgr device_mgr(GetLedAlgorithmFactory(), nullptr);
  ASSERT_EQ(device_mgr.GetDeviceSensors()[0].size(), 1u);
  EXPECT_EQ(device_mgr.GetDeviceSensors()[0].front(), &device_mgr.test_sensor());
  EXPECT_EQ(device_mgr.test_sensor().sensor_type(), sensors::afe::ti::SensorType::kPpg);
  // Without a power-management IC there is no LED supply and no controller.
  DeviceMgr no_pmic(GetLedAlgorithmFactory(), nullptr);
  EXPECT_EQ(no_pmic.Init(), vud::kErrNotFound);
  EXPECT_EQ(no_pmic.GetController(), nullptr);
}

}  // namespace
}  // namespace vek::device::palvine::afe
