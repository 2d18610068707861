// The simulated watch's debug UART, end to end: the firmware's host image
// runs as a process whose standard input is the UART's receive line and
// whose standard output carries what the UART sends. The image announces its
// start-up ("BOOT", then "PostSchedulerInit") and the debug shell answers a
// line typed on the UART.
//
// The image runs on the wall clock (real-time mode), so the waits here only
// bound how long a broken system may take to fail.

#include <signal.h>

#include <string>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

// One framed JSON line as the UART carries it.
std::string Framed(const std::string& json) { return "\x02" + json + "\r\n\x03"; }

class DebugUartShellE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    // A write to an image that has gone fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    SimulatedWatchTest::SetUp();
  }
};

TEST_F(DebugUartShellE2eTest, StartUpEventsThenTheShellAnswersALineTypedOnTheUart) {
  const std::string boot = Framed(R"({"type": "event", "name": "BOOT"})");
  const std::string post = Framed(R"({"type": "event", "name": "PostSchedulerInit"})");
  const std::string ack = Framed(R"({"type": "ack", "name": "help", "status": 0})");
  const std::string listed = Framed(
      R"({"type": "stream", "name": "help", "value": {"name": "help", "args": 0, "doc": "List available RPCs"}})");
  const std::string reply =
      Framed(R"({"type": "rpc", "name": "help", "status": 0, "value": null})");

  // Standard input and output are the UART's lines.
  PipedProcess image(VEK_MCU_FIRMWARE, root_.string());
  ASSERT_TRUE(image.started());
  const size_t after_boot = image.WaitFor(boot);
  ASSERT_NE(after_boot, std::string::npos) << "no BOOT event in:\n" << image.output();
  const size_t after_post = image.WaitFor(post, after_boot);
  ASSERT_NE(after_post, std::string::npos) << "no PostSchedulerInit after BOOT in:\n"
                                           << image.output();

  ASSERT_TRUE(image.Type("help\r\n"));
  const size_t after_ack = image.WaitFor(ack, after_post);
  ASSERT_NE(after_ack, std::string::npos) << "no acknowledgement in:\n" << image.output();
  const size_t after_listed = image.WaitFor(listed, after_ack);
  EXPECT_NE(after_listed, std::string::npos) << "help lists no help in:\n" << image.output();
  EXPECT_NE(image.WaitFor(reply, after_ack), std::string::npos) << "no reply in:\n"
                                                                << image.output();

  // Built with the sanitizers, the image reports what it caught here.
  ExpectNoSanitizerReports(image.output(), "the image");
}

}  // namespace
}  // namespace vek::e2e
