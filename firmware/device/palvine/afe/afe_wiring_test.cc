// The optical front end's board data and the board wiring of its PPG
// pipeline.

#include "vek/device/palvine/afe/afe_wiring.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "vek/device/palvine/afe/afe_device.h"

namespace vek::device::palvine::afe {
namespace {

TEST(AfeWiringTest, OperationsInTheirOrderWithTheFactoryOperation) {
  std::vector<uint16_t> ids;
  for (const ops::Operation& op : ops::DeviceOperationRegistry::GetOperations())
    ids.push_back(op.id);
  // The order is compared too, so an operation moved within the table fails here as well as one
  // added or dropped.
  EXPECT_THAT(ids, ::testing::ElementsAre(100, 101, 102, 103, 104, 105, 106, 110, 111, 113, 133,
                                          147, 148, 185, 554, 555, 558));
  EXPECT_EQ(OperationRegistry::GetFactoryOperation().id, 185);
  // The generated operations are the same ones, in the same order.
  DeviceMgr device_mgr(nullptr);
  const auto generated = device_mgr.operation_registry().GetOperations();
  // A shorter generated list must stop the test here, before the loop indexes it by the table's
  // size.
  ASSERT_EQ(generated.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(generated[i]->id(), ids[i]);
  EXPECT_EQ(device_mgr.operation_registry().GetFactoryOperation().id(), 185);
}

TEST(AfeWiringTest, PpgControllerGetsTheBoardsAlgorithms) {
  DeviceMgr device_mgr(nullptr);
  // Starts true, the opposite of what id 2 must report, so the check below proves that Create
  // wrote it.
  bool owned = true;
  sensors::afe::ti::clc::Algorithm* board = device_mgr.ppg_algo_factory().Create(2, owned);
  ASSERT_NE(board, nullptr);
  EXPECT_FALSE(owned);  // kept by the factory
  // Asking again gives the same object, so callers of id 2 share one algorithm and its state.
  EXPECT_EQ(device_mgr.ppg_algo_factory().Create(2, owned), board);
  sensors::afe::ti::clc::Algorithm* debug = device_mgr.ppg_algo_factory().Create(3, owned);
  ASSERT_NE(debug, nullptr);
  // The flag was false after the calls for id 2, so true here comes from this call; the caller
  // then has to return the object through Destroy.
  EXPECT_TRUE(owned);
  EXPECT_EQ(debug->id(), 3);
  device_mgr.ppg_algo_factory().Destroy(debug);
  EXPECT_EQ(device_mgr.ppg_algo_factory().Create(0, owned), nullptr);
  // Addresses are compared, not contents: the algorithm has to see the sensor's live configuration
  // rather than a copy. DeviceMgr therefore declares ppg_sensor_ before algorithm_, as members are
  // initialized in that order.
  EXPECT_EQ(&board->ppg_config(), &device_mgr.ppg_sensor().ppg_config());
}

TEST(AfeWiringTest, DeviceMgrQueuesThePpgEcgAndEdaSensorsForDeviceZero) {
  DeviceMgr device_mgr(nullptr);
  // The queue is filled by construction alone, before Init; the exact size also guards the
  // indexing below.
  ASSERT_EQ(device_mgr.GetDeviceSensors()[0].size(), 4u);
  EXPECT_EQ(device_mgr.GetDeviceSensors()[0].front(), &device_mgr.ppg_sensor());
  EXPECT_STREQ(device_mgr.ppg_sensor().sensor_name(), "PPG Sensor");
  EXPECT_STREQ(device_mgr.GetDeviceSensors()[0][1]->sensor_name(), "ECG Sensor");
  EXPECT_STREQ(device_mgr.GetDeviceSensors()[0][2]->sensor_name(), "ECG Lead Detector");
  EXPECT_STREQ(device_mgr.GetDeviceSensors()[0][3]->sensor_name(), "Galvanic Skin Response");
  // Without a power-management IC there is no LED supply and no controller.
  EXPECT_EQ(device_mgr.Init(), vud::kErrNotFound);
  EXPECT_EQ(device_mgr.GetController(), nullptr);
}

}  // namespace
}  // namespace vek::device::palvine::afe
