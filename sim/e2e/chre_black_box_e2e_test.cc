// The black-box nanoapp end to end: the firmware's host image and the link
// driver run as processes; once the context hub runs its built-in
// nanoapps, an application-processor program (chre_black_box_client) asks
// the black box for a snapshot and its first three fragments through
// "ChreMsg" and reads the replies with its own reader.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdio>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class ChreBlackBoxE2eTest : public SimulatedWatchTest {};

TEST_F(ChreBlackBoxE2eTest, TheApReadsASnapshotAndItsFirstFragments) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // Messages for a nanoapp that is not running yet are dropped: wait until
  // the last built-in nanoapp of the test image has started.
  ASSERT_TRUE(WaitForOutput("GNSS test nanoapp: location session requested", 20s));

  auto [status, output] = RunProgram(VEK_CHRE_BLACK_BOX_CLIENT, "");
  EXPECT_EQ(status, 0) << output;
  // At least 13 + 13 + 1 + 1 + 1 + 1 + 7 fragments (more once a ring has
  // wrapped its write index away from 0).
  unsigned fragments = 0;
  const size_t line = output.find("snapshot: bytes=68 fragments=");
  ASSERT_NE(line, std::string::npos) << output;
  ASSERT_EQ(std::sscanf(output.c_str() + line, "snapshot: bytes=68 fragments=%u", &fragments), 1);
  EXPECT_GE(fragments, 37u);
  EXPECT_NE(output.find("cookie=0 sensors=1,6,10,200,196,214,8", line), std::string::npos)
      << output;
  EXPECT_NE(output.find("fragment: sensor=1 cookie=0 ring=48000 offset=0 length=3986"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("fragment: sensor=1 cookie=0 ring=48000 offset=3986 length=3986"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("fragment: sensor=1 cookie=0 ring=48000 offset=7972 length=3986"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("echo: first=0 count=3"), std::string::npos) << output;
}

}  // namespace
}  // namespace vek::e2e
