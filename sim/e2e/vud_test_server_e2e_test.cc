// The sensor framework's test server end to end: the firmware's host image
// and the link driver run as two processes, and the application
// processor's sensor tool runs the transport bandwidth test over
// "/dev/pellak": 1000 test messages of 200 bytes to the MCU, whose result
// request reports no anomaly and the transport time; 1000 from the MCU,
// checked by the tool's own consumer; and the MCU's loopback.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <regex>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

// The number after `key` on the line of `series`, -1 when absent.
long long Field(const std::string& output, const std::string& series, const std::string& key) {
  const std::regex re(series + ": messages [0-9]+.* " + key + " ([0-9]+)");
  std::smatch m;
  if (!std::regex_search(output, m, re)) return -1;
  return std::stoll(m[1].str());
}

class VudTestServerE2eTest : public SimulatedWatchTest {};

TEST_F(VudTestServerE2eTest, BandwidthSeriesCrossTheLinkWhole) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForOutput("VUD test server online.", 20s));

  auto [status, output] = RunProgram(VEK_VUD_TOOL, "bandwidth --count 1000 --size 200");
  for (int i = 0; i < 3 && status != 0 && output.find("Test Services: ") != std::string::npos;
       ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "bandwidth --count 1000 --size 200");
  }
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("bandwidth: clean"), std::string::npos) << output;
  for (const char* series : {"to mcu", "from mcu", "loopback"}) {
    SCOPED_TRACE(series);
    EXPECT_NE(output.find(std::string(series) + ": messages 1000 "), std::string::npos) << output;
    for (const char* key :
         {"reordered", "duplicate", "gap", "timestamp_decrement", "size_mismatch", "corruption"}) {
      EXPECT_EQ(Field(output, series, key), 0) << key << "\n" << output;
    }
  }
  // The MCU measured the series it received: 999 intervals take time.
  EXPECT_GT(Field(output, "to mcu", "transport_time_ns"), 0) << output;
}

}  // namespace
}  // namespace vek::e2e
