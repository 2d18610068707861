// Nanoapp loading end to end: the firmware's host image and the link driver
// run as two processes; an application-processor program (chre_load_client)
// sends the signed lifecycle test nanoapp in two LoadNanoappRequest
// fragments over "/dev/pellak", gets a successful response for each, and
// finds the app in the nanoapp list. (The host image cannot run ARM code:
// the nanoapp's code is skipped there and it starts idle.)
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class ChreLoadE2eTest : public SimulatedWatchTest {};

TEST_F(ChreLoadE2eTest, ASignedNanoappSentInTwoFragmentsIsStartedAndListed) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  const std::string binary = std::string(CHRE_LOADER_FIXTURE_DIR) + "/lifecycle_nanoapp.so.signed";
  auto [status, output] =
      RunProgram(VEK_CHRE_LOAD_CLIENT, binary + " 0123456789ABCDEF 3 010C0000");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("ack load fragment 1: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("load response: txn=77 fragment=1 success=1 client=42"), std::string::npos)
      << output;
  EXPECT_NE(output.find("load response: txn=77 fragment=2 success=1 client=42"), std::string::npos)
      << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0123456789abcdef version 3 enabled=1"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace vek::e2e
