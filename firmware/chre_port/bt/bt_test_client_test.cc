// The controller test client: argument checks, reset, version, baud rate
// and a loopback run through the simulated controller.

#include "chre/bt/bt_test_client.h"

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

class TestClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    bench_ = std::make_unique<bt_test::OffloadBench>();
    bench_->PowerOn();
  }
  void TearDown() override { bench_.reset(); }

  bt_test::OffloadBench& bench() { return *bench_; }
  std::unique_ptr<bt_test::OffloadBench> bench_;
};

TEST_F(TestClientTest, ArgumentsOutsideTheLimitsAreRefused) {
  EXPECT_EQ(bench().testClient.LatencyProbe(1).status(), pw::Status::InvalidArgument());
  EXPECT_EQ(bench().testClient.LoopbackThroughput(10, 2761).status(),
            pw::Status::InvalidArgument());
  EXPECT_EQ(bench().testClient.LoopbackThroughput(0, 10).status(), pw::Status::InvalidArgument());
  EXPECT_EQ(bench().testClient.LoopbackThroughput(65536, 10).status(),
            pw::Status::InvalidArgument());
  EXPECT_EQ(bench().sim.controller().commands(), 0u);
}

TEST_F(TestClientTest, CommandsGetTheirAnswers) {
  pw::Status reset;
  bench().RunWhile([&] { reset = bench().testClient.HciReset(); });
  EXPECT_EQ(reset, pw::OkStatus());

  pw::Result<std::array<uint8_t, 14>> version = pw::Status::Unknown();
  bench().RunWhile([&] { version = bench().testClient.ReadLocalVersion(); });
  ASSERT_TRUE(version.ok());
  EXPECT_EQ((*version)[0], 0x0E);
  EXPECT_EQ((*version)[3], 0x01);

  pw::Status baud;
  bench().RunWhile([&] { baud = bench().testClient.ChangeBaudRate(3000000); });
  EXPECT_EQ(baud, pw::OkStatus());
  EXPECT_EQ(bench().sim.controller().baud(), 3000000u);
  EXPECT_EQ(bench().uart.getBaudRate(), 3000000);
  EXPECT_TRUE(bench().TakeHostPackets().empty());  // none of it reached the host
}

TEST_F(TestClientTest, LoopbackLoopsEveryPacketBack) {
  pw::Result<std::pair<uint32_t, uint32_t>> result = pw::Status::Unknown();
  bench().RunWhile([&] { result = bench().testClient.LoopbackThroughput(10, 1021); });
  ASSERT_TRUE(result.ok()) << result.status().str();
  EXPECT_FALSE(bench().sim.controller().loopback());  // ended with a reset
  EXPECT_EQ(bench().sim.controller().opcodes(), (std::vector<uint16_t>{0x1802, 0x0C03}));
}

}  // namespace
}  // namespace chre
