// The health metrics library end to end: the host image's test
// configuration runs a nanoapp whose provider holds one heart-rate consumer;
// an application-processor program sends it SetHostId through "ChreMsg" as
// the health service's endpoint and decodes the capabilities it answers,
// then starts a workout's heart-rate tracking and decodes the updates and
// workout statistics of the three heart rates the nanoapp feeds.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_processes.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class HmoE2eTest : public SimulatedWatchTest {};

// protoc's text form of the hex bytes after "capabilities bytes:" in `output`.
std::string ProtocDecode(const std::string& output) {
  const size_t at = output.find("capabilities bytes:");
  if (at == std::string::npos) return "no bytes";
  std::istringstream hex(output.substr(at + 19, output.find('\n', at) - at - 19));
  const std::string path = ::testing::TempDir() + "/hmo_capabilities.bin";
  {
    std::ofstream out(path, std::ios::binary);
    unsigned value = 0;
    while (hex >> std::hex >> value) out.put(static_cast<char>(value));
  }
  const std::string command = std::string(VEK_PROTOC) +
                              " --decode=hmo.msg.CanonicalTypeCapabilities -I" HMO_PROTO_DIR " " +
                              HMO_PROTO_DIR "/hmo_msg.proto < " + path + " 2>&1";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char line[256];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) text += line;
  ::pclose(pipe);
  return text;
}

TEST_F(HmoE2eTest, TheHealthServiceGetsTheNanoappsCapabilities) {
  StartFirmware(VEK_HMO_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The built-in nanoapp starts after the context hub's other start-up work.
  ASSERT_TRUE(WaitForOutput("Health metrics test nanoapp started: 1", 20s));

  auto [status, output] = RunProgram(VEK_HMO_AP_CLIENT, "");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack set-host-id: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("nanoapp message: app=" + AppIdText(nanoapp_ids::kHmoTest) +
                        " type=4 endpoint=0x9026 bytes=6"),
            std::string::npos)
      << output;
  EXPECT_NE(
      output.find(
          "capabilities: CANONICAL_TYPE_HEART_RATE: EXERCISE_TYPE_RUNNING EXERCISE_TYPE_HIKING"),
      std::string::npos)
      << output;
  const std::string text = ProtocDecode(output);
  EXPECT_NE(text.find("canonical_type: CANONICAL_TYPE_HEART_RATE\n"
                      "exercise_types: EXERCISE_TYPE_RUNNING\n"
                      "exercise_types: EXERCISE_TYPE_HIKING"),
            std::string::npos)
      << text;
}

TEST_F(HmoE2eTest, AWorkoutsHeartRatesReachTheHealthServiceWithTheirStatistics) {
  StartFirmware(VEK_HMO_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Health metrics test nanoapp started: 1", 20s));

  auto [status, output] = RunProgram(VEK_HMO_AP_CLIENT, "workout");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack set-tracking: err=0"), std::string::npos) << output;
  for (const char* line : {"heart rate: 60\n", "heart rate: 80\n", "heart rate: 70\n",
                           "workout statistics: count=1 min=60 max=60 average=60\n",
                           "workout statistics: count=3 min=60 max=80 average=70\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
}

}  // namespace
}  // namespace vek::e2e
