// GATT notifications through the proxy to the simulated controller: one
// notification per write on the right handles, five channels at most,
// 28-byte payloads, and the reserved LE credits coming back with the
// controller's completions, which the host never sees.

#include "chre/bt/bt_gatt.h"

#include <memory>
#include <vector>

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

using bt_test::Bytes;

class BtGattTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    bench = std::make_unique<bt_test::OffloadBench>();
    gatt = std::make_unique<BtGatt>(bench->proxy);
    bench->PowerOn();
    ASSERT_TRUE(bench->SendFromHost({0x01, 0x02, 0x20, 0x00}));  // LE_Read_Buffer_Size
    bench->TakeHostPackets();
  }
  void TearDown() override {
    bench->Pump();
    gatt.reset();
    bench.reset();
  }
  std::unique_ptr<bt_test::OffloadBench> bench;
  std::unique_ptr<BtGatt> gatt;
};

TEST_F(BtGattTest, NotificationReachesTheControllerOnItsHandles) {
  Bytes payload(28);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(gatt->sendGattNotify(0x0041, 0x002A, payload), pw::OkStatus());
  EXPECT_EQ(bench->proxy.GetNumFreeLeAclPackets(), 1u);
  bench->Pump();
  const auto acl = bench->sim.controller().acl_log();
  ASSERT_EQ(acl.size(), 1u);
  // ACL length: L2CAP header, ATT opcode and handle, payload; L2CAP length
  // without its header; ATT channel 4.
  Bytes expected{0x02, 0x41, 0x00, 35, 0x00, 31, 0x00, 0x04, 0x00, 0x1B, 0x2A, 0x00};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(acl[0], expected);
  // The controller's completion gives the credit back and stays with the proxy.
  EXPECT_EQ(bench->proxy.GetNumFreeLeAclPackets(), 2u);
  for (const auto& packet : bench->TakeHostPackets()) {
    EXPECT_NE(packet.bytes[0], 0x13) << "the host saw the proxy's completion";
  }
}

TEST_F(BtGattTest, ChannelsAndPayloadsAreBounded) {
  const Bytes one{0x01};
  for (uint16_t attribute = 1; attribute <= BtGatt::kMaxChannels; ++attribute) {
    ASSERT_EQ(gatt->sendGattNotify(0x0041, attribute, one), pw::OkStatus());
    bench->Pump();
  }
  EXPECT_EQ(gatt->sendGattNotify(0x0041, 6, one), pw::Status::Unavailable());
  EXPECT_EQ(gatt->sendGattNotify(0x0041, 1, Bytes(29, 0xAA)), pw::Status::Unavailable());
  bench->Pump();
  EXPECT_EQ(bench->sim.controller().acl_log().size(), BtGatt::kMaxChannels);

  // Credits run out before the controller completes: the write is refused,
  // not queued or lost silently.
  bench->sim.controller().Sleep();
  EXPECT_EQ(gatt->sendGattNotify(0x0041, 1, one), pw::OkStatus());
  EXPECT_EQ(gatt->sendGattNotify(0x0041, 2, one), pw::OkStatus());
  EXPECT_EQ(gatt->sendGattNotify(0x0041, 3, one), pw::Status::Unavailable());
}

TEST_F(BtGattTest, AResetDeletesTheChannels) {
  ASSERT_EQ(gatt->sendGattNotify(0x0041, 1, Bytes{0x01}), pw::OkStatus());
  EXPECT_TRUE(gatt->hasChannel(0x0041, 1));
  bench->proxy.Reset();
  EXPECT_FALSE(gatt->hasChannel(0x0041, 1));
}

}  // namespace
}  // namespace chre
