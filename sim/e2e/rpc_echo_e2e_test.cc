// The application processor's first call to the MCU, end to end: the
// firmware's host image and the link driver run as processes joined by the
// simulated wire; this program opens "RPC0" through a scoped connection of
// the link pool and calls the firmware's echo service. The firmware is then
// killed and started again: the link comes back, a new data-link session
// forms and the call succeeds again.
//
// Both processes run on the wall clock (the firmware in real-time mode), so
// the waits here only bound how long a broken system may take to fail.

#include <signal.h>

#include <chrono>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using shared::data_link::VekDataLink;

using RpcEchoE2eTest = SimulatedWatchTest;

TEST_F(RpcEchoE2eTest, TheApCallsTheFirmwaresEchoAndAgainAfterTheFirmwareRestarts) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";
  DataLinkPool pool({VekDataLink::kRpc0});

  EXPECT_EQ(Echo(pool, "hello watch", 30s), "hello watch");
  EXPECT_EQ(Echo(pool, "second call", 30s), "second call");

  // The firmware dies and boots again; the driver joins its wire again.
  firmware_->Kill(SIGKILL);
  StartFirmware(VEK_MCU_FIRMWARE);
  EXPECT_EQ(Echo(pool, "after restart", 30s), "after restart");
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
