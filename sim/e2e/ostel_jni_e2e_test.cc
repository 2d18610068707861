// libostel's Java host on the simulated watch: the firmware's host image,
// the link driver, and a Java VM running libostel with a relay program
// between them on the "Renderer" link, each its own process. The host
// starts the engine on the face its initial views name and offloads it; the
// MCU's Ostel session rebuilds it and the engine's LOPOWER_READY brings the
// host's engine to state 9 (OffloadReady).
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <string>

#include "gtest/gtest.h"
#include "ostel_host_watch.h"

namespace vek::e2e {
namespace {

// The Java host's engine offloads the face its initial views name: its
// offloadSendMessage up-calls carry version 0x00150014 headers through the
// relay to the MCU's session, whose low-power machine reaches
// readyToRender; the answer comes back to the host through the bridge and
// the host is told state 9.
TEST_F(OstelHostWatchTest, JavaHostOffloadsItsInitialViewToTheOstelSession) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const auto [status, output] = RunHost();
  EXPECT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("session 11 status SUCCESS\n"), std::string::npos) << output;
  EXPECT_NE(output.find("view loaded\n"), std::string::npos) << output;
  // Every message the engine sent carries the offload header version.
  size_t sends = 0, versioned = 0;
  for (size_t at = output.find("\nsend "); at != std::string::npos;
       at = output.find("\nsend ", at + 1)) {
    ++sends;
    const std::string line = output.substr(at + 1, output.find('\n', at + 1) - at - 1);
    if (line.size() > 19 && line.compare(line.size() - 19, 19, " version 0x00150014") == 0)
      ++versioned;
  }
  EXPECT_GT(sends, 2u) << output;
  EXPECT_EQ(versioned, sends) << output;
  EXPECT_NE(output.find("from the MCU: "), std::string::npos) << output;
  EXPECT_NE(output.find("\nstate 9\n"), std::string::npos) << output;
  EXPECT_NE(output.find("offload ready\n"), std::string::npos) << output;
  EXPECT_NE(output.find("relay done\n"), std::string::npos) << output;

  EXPECT_TRUE(WaitForOutput("[11]: OstelRenderSession::start()")) << Tail(Output());
  const std::string log = Output();
  size_t at = 0;
  for (const char* state : {"NoView", "ReceivingView", "readyToRender"}) {
    at = log.find(std::string("Lopower offload state: ") + state, at);
    EXPECT_NE(at, std::string::npos) << state << "\n" << Tail(log);
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(log.find("Render session (id: 11) beginReceiveMessage failed"), std::string::npos)
      << Tail(log);
  EXPECT_TRUE(WaitForOutput("Removing render session with ID 11")) << Tail(Output());
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
