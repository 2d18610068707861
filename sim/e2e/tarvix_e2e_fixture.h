// The wellness nanoapp's end-to-end fixture: the host image and the link
// driver as two processes, the IMU model's script, and the application
// processor's health-service program (tarvix_hal_client) whose Responses
// protoc decodes.

#ifndef VEK_SIM_E2E_TARVIX_E2E_FIXTURE_H_
#define VEK_SIM_E2E_TARVIX_E2E_FIXTURE_H_

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "morvel/sensors/stepdetection/step_traces.h"

namespace vek::e2e {

using namespace std::chrono_literals;
using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr char kWellnessMlScript[] = "/wellness_ml_script.txt";
constexpr double kStandardGravity = 9.80665;

// The heart-rate nanoapp's model (3), scripted: a resting rate from the
// first window, whatever the light, for the tests of the records' other
// contents (the image's reference model reads the light, as the rest test
// has it do): the distribution's bin 20 (71 bpm; bin 0 is output 133) at
// 0.2.
inline std::string RestingHeartRateModelScript() {
  std::string line = "3";
  for (int i = 0; i < 133 + 20; ++i) line += " 0";
  return "# model 3: heart rate at rest\n" + line + " 0.2\n";
}

class TarvixE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
    WriteInPlace(kWellnessMlScript, RestingHeartRateModelScript());
    ::setenv("VEK_SIM_ML_SCRIPT", kWellnessMlScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_ML_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  // The IMU's script: `motion` for `seconds`, after one still second unless
  // `still_first` is false.
  static void PlayImu(Motion motion, double seconds, bool still_first = true) {
    TraceGenerator gen(100.0);
    std::vector<AccelSample> trace;
    if (still_first) gen.Append({Motion::kStill, 1.0}, &trace);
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

  // protoc's text of each Response the client kept, in arrival order
  // (`message` of `proto`: the wellness nanoapp's by default).
  std::vector<std::string> DecodedResponses(const std::string& message = "hsvq_hal.tarvix.Response",
                                            const std::string& proto = "hsvq_hal_tarvix.proto") {
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
      const std::filesystem::path file = responses_ / ("response-" + std::to_string(i) + ".pb");
      if (!std::filesystem::exists(file)) break;
      auto [status, text] =
          RunProgram("protoc", std::string("--proto_path=") + VEK_HEALTH_PROTO_DIR +
                                   " --decode=" + message + " " + proto + " < " + file.string());
      EXPECT_EQ(status, 0) << file << ": " << text;
      out.push_back(text);
    }
    return out;
  }

  std::filesystem::path responses_;
};

}  // namespace vek::e2e

#endif  // VEK_SIM_E2E_TARVIX_E2E_FIXTURE_H_
