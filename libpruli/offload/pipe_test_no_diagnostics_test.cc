// The peer's crash requests in a build without diagnostics: this program links
// the build switch compiled off (pipe_test_diagnostics.cc with
// PRULI_OFFLOAD_DIAGNOSTICS=0), as the MCU product build has it.
#include <gtest/gtest.h>

#include "android/glue_host.h"
#include "offload/pipe_test.h"
#include "offload/testing/offload_test_host.h"

namespace {

using pruli::offload_testing::OffloadTestHost;

// Every crash request is refused, from the current session and from session
// 0 alike, by either role; nothing is raised and no pipe test is left behind.
TEST(PipeTestWithoutDiagnostics, CrashRequestIsRefusedFromEverySession) {
  ASSERT_FALSE(pipe_test_crash_requests_allowed());
  struct Case {
    bool low_power_role;
    bool current_session;  // else session 0
  };
  for (Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "low power " << c.low_power_role << ", current session " << c.current_session);
    OffloadTestHost host;
    glue_host_take_exception(nullptr, 0);
    gluecontext* ctx = host.NewEngine(c.low_power_role);
    auto header = host.Header(ctx, TIVRO_PIPE_TEST_MSG, kPipeTestCrash);
    if (!c.current_session) tivro_put32(header.data() + kTivroSessionAt, 0);
    tivro_put32(header.data(), 4);
    host.Deliver(ctx, header, {0, 0, kPipeFlagCrash, 0});
    EXPECT_TRUE(host.Logged("pipe_test_message: crash request refused (diagnostics not built)"));
    EXPECT_FALSE(host.Logged("pipe_test_message: crash request received"));
    EXPECT_EQ(glue_host_take_exception(nullptr, 0), 0);
    EXPECT_EQ(glueGetPipeTest(ctx), 0u);
  }
}

}  // namespace
