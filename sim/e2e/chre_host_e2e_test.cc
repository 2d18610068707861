// The context hub's host link end to end: the firmware's host image and the
// link driver run as two processes; once the sensor framework is ready, an
// application-processor program (chre_host_client) opens "/dev/pellak",
// finds "ChreMsg" by its identifier and sends hub-info, nanoapp-list and
// debug-dump requests in requests of type 6. Each is acknowledged with an
// empty response first; the answers come as top-level messages of type 6,
// the debug dump ending with its completing response.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class ChreHostE2eTest : public SimulatedWatchTest {};

TEST_F(ChreHostE2eTest, HostRequestsAreAcknowledgedThenAnswered) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  auto [status, output] = RunProgram(VEK_CHRE_HOST_CLIENT, "");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("ack hub-info: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("hub-info: name=CHRE on VEK vendor=Norvale max=4000 client=42"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("ack nanoapp-list: err=0 type=6 bytes=0"), std::string::npos) << output;
  // The image's built-in nanoapps that started are listed (their number
  // follows the image's list).
  EXPECT_NE(output.find("nanoapp-list: count="), std::string::npos) << output;
  EXPECT_NE(output.find(" client=42"), std::string::npos) << output;
  EXPECT_NE(output.find("ack debug-dump: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("success=1 complete"), std::string::npos) << output;
  EXPECT_NE(output.find("debug-dump text has framework part: 1"), std::string::npos) << output;
}

}  // namespace
}  // namespace vek::e2e
