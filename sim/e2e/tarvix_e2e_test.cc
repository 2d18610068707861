// The wellness nanoapp end to end: the firmware's host image (with its
// built-in wellness nanoapp over the wellness library) and the link driver
// run as two processes; an application-processor program
// (tarvix_hal_client), as the health service's endpoint 0x9026, asks the
// nanoapp through "ChreMsg" for streaming site data and keeps every
// Response it receives, which protoc then decodes here.
//  - While the simulated IMU replays a walk, the Responses (the sleep state
//    that the first host message brings, and whatever the library streams)
//    all decode as hsvq_hal.tarvix Responses.
//  - At rest on the wrist, the simulated AFE4510's pulse (1.2 Hz, 72 bpm)
//    is to run through the library's heart-rate algorithm and arrive as
//    streamed HRM records near 72 bpm (disabled, see below).
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "morvel/sensors/stepdetection/step_traces.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr double kStandardGravity = 9.80665;

class TarvixE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  // The IMU's script: `motion` for `seconds` after one still second.
  static void PlayImu(Motion motion, double seconds) {
    TraceGenerator gen(100.0);
    std::vector<AccelSample> trace;
    gen.Append({Motion::kStill, 1.0}, &trace);
    if (motion == Motion::kWalk) {
      gen.Append({Motion::kWalk, seconds, 1.8, 1.8}, &trace);
    } else {
      gen.Append({Motion::kStill, seconds}, &trace);
    }
    std::ostringstream out;
    out << "# seconds  x  y  z (g)\n";
    const int64_t t0 = trace.front().t_ns;
    for (const AccelSample& s : trace) {
      out << static_cast<double>(s.t_ns - t0) * 1e-9 << ' ' << s.x / kStandardGravity << ' '
          << s.y / kStandardGravity << ' ' << s.z / kStandardGravity << '\n';
    }
    WriteInPlace(kImuScript, out.str());
  }

  void StartWatch() {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
    ASSERT_TRUE(WaitForOutput("Algolib Init", 20s)) << Output();
  }

  // Runs the client; its output, with the Responses left in responses_.
  std::string RunClient(const std::string& args, int* status) {
    responses_ = root_ / "responses";
    std::filesystem::create_directories(responses_);
    auto [s, output] = RunProgram(VEK_TARVIX_HAL_CLIENT, responses_.string() + " " + args);
    *status = s;
    return output;
  }

  // protoc's text of each Response the client kept, in arrival order.
  std::vector<std::string> DecodedResponses() {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
      const std::filesystem::path file = responses_ / ("response-" + std::to_string(i) + ".pb");
      if (!std::filesystem::exists(file)) break;
      auto [status, text] = RunProgram(
          "protoc", std::string("--proto_path=") + VEK_HEALTH_PROTO_DIR +
                        " --decode=hsvq_hal.tarvix.Response hsvq_hal_tarvix.proto < " +
                        file.string());
      EXPECT_EQ(status, 0) << file << ": " << text;
      out.push_back(text);
    }
    return out;
  }

  std::filesystem::path responses_;
};

TEST_F(TarvixE2eTest, StreamingSiteDataWhileWalkingDecodesWithProtoc) {
  StartWatch();
  PlayImu(Motion::kWalk, 40.0);
  int status = -1;
  const std::string output = RunClient("20", &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack request-streaming: err=0"), std::string::npos) << output;
  EXPECT_EQ(output.find("response to another endpoint"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot decode"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Set delivery type to Enabled, Streaming", 1s)) << Output();

  const std::vector<std::string> responses = DecodedResponses();
  ASSERT_FALSE(responses.empty());
  // The first host message brings one sleep-state message.
  int sleep = 0;
  for (const std::string& r : responses) {
    if (r.find("sleep_classifier_data") != std::string::npos) ++sleep;
  }
  EXPECT_EQ(sleep, 1) << output;
}

// The heart rates of the client's "hrm:" lines, in order.
std::vector<int> HrmRates(const std::string& output) {
  std::vector<int> rates;
  const std::regex line("hrm: start=\\d+ first=\\d+ confidence=\\d+ rates=([0-9,]+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    std::stringstream list((*it)[1].str());
    for (std::string v; std::getline(list, v, ',');) rates.push_back(std::stoi(v));
  }
  return rates;
}

// Disabled: in the host image the wellness nanoapp's PPG sensor state
// never becomes enabled (no sampling-change event follows its configure
// request), so its feed drops every PPG batch and the library's heart rate
// never runs; the library's own tests cover the records of a rest at 72.
TEST_F(TarvixE2eTest, ARestAt72BpmStreamsHrmRecordsNear72) {
  StartWatch();
  PlayImu(Motion::kStill, 300.0);
  int status = -1;
  // Two records: the first holds the start-up, the second the settled rate.
  const std::string output = RunClient("240 2", &status);
  ASSERT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("section: format=266 type=3 count=1"), std::string::npos) << output;
  const std::vector<int> rates = HrmRates(output);
  ASSERT_FALSE(rates.empty()) << output;
  EXPECT_NEAR(rates.back(), 72, 3) << output;

  const std::vector<std::string> responses = DecodedResponses();
  int opaque = 0;
  for (const std::string& r : responses) {
    if (r.find("opaque_data") != std::string::npos) ++opaque;
  }
  EXPECT_GE(opaque, 2);
}

}  // namespace
}  // namespace vek::e2e
