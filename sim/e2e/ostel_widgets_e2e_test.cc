// The widgets of the MCU's UI engine as its Ostel renderer announces them on
// the simulated watch: the relay that carries libostel's Java host over the
// "Renderer" link prints each renderer capability the MCU offers, here with
// no host behind it (its input ends at once, so it opens and closes its
// session).
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <string>

#include "gtest/gtest.h"
#include "ostel_host_watch.h"

namespace vek::e2e {
namespace {

// The renderer's "widgetVersions" capability is built from the Ostel
// session's getWidgetVersionString over the firmware engine's widget
// table: the complication widget is 1.3, beside the clock's.
TEST_F(OstelHostWatchTest, OstelRendererAnnouncesItsWidgetVersions) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const auto [status, output] = RunProgram(OSTEL_RELAY, "< /dev/null");
  EXPECT_EQ(status, 0) << output << Tail(Output());
  const std::string prefix = "renderer RENDERER_TYPE_OSTEL capability widgetVersions=";
  const size_t at = output.find(prefix);
  ASSERT_NE(at, std::string::npos) << output << Tail(Output());
  const size_t from = at + prefix.size();
  const std::string versions = output.substr(from, output.find('\n', from) - from);
  EXPECT_NE((", " + versions + ",").find(", Complication=1.3,"), std::string::npos) << versions;
  EXPECT_NE(versions.find("Clock="), std::string::npos) << versions;
  EXPECT_EQ(Output().find("Cannot set Tivro/Ostel capabilities"), std::string::npos)
      << Tail(Output());
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
