// A program on the application processor floods "RPC0" with data-link INITs
// and never reads, end to end: the firmware's host image and the link
// driver run as processes joined by the simulated wire. The firmware takes
// every INIT; its answers fill the channel's bounded send queue, the rest
// are refused and counted, and the firmware keeps running: once the program
// goes, an RPC call over the same channel succeeds.
//
// Both processes run on the wall clock (the firmware in real-time mode), so
// the waits here only bound how long a broken system may take to fail.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using shared::data_link::VekDataLink;

constexpr int kInits = 10000;

class InitFloodE2eTest : public SimulatedWatchTest {
 protected:
  void StartWatch() {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";
  }

  // Waits (bounded) until the processes' output holds one of `texts`.
  bool WaitForAnyOutput(std::initializer_list<std::string_view> texts) {
    for (int i = 0; i < 600; ++i) {
      const std::string output = Output();
      for (std::string_view text : texts) {
        if (output.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

TEST_F(InitFloodE2eTest, TenThousandInitsFromAProgramThatNeverReadsLeaveTheFirmwareRunning) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const int fd = OpenNode("/dev/pellak_rpc0");
  ASSERT_GE(fd, 0);
  for (int n = 0; n < kInits; ++n) {
    // INIT: session id, receive window 5, largest packet 750.
    const uint8_t init[] = {0xF1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 5, 0xEE,
                            0x02};
    ASSERT_EQ(::send(fd, init, sizeof(init), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(init)))
        << n;
  }
  // The answers fill the channel's send queue; the firmware refuses the rest.
  // The flood floods the firmware's log as well, whose sink then drops
  // entries, so any of the lines that tell of refusals will do.
  EXPECT_TRUE(WaitForAnyOutput({"channel 22 send queue full", "refused by the transport",
                                "channel 22 takes messages again"}));
  EXPECT_TRUE(firmware_->running());
  ::close(fd);

  DataLinkPool pool({VekDataLink::kRpc0});
  // A first session that finds no connection while the firmware still
  // works through the flood's log is tried once more.
  std::string answer = Echo(pool, "after the flood", 30s);
  if (answer == "no connection") answer = Echo(pool, "after the flood", 30s);
  EXPECT_EQ(answer, "after the flood");
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
