// Tilt to wake end to end: the simulated watch's accelerometer plays a
// generated wrist raise towards the face (VEK_SIM_IMU_SCRIPT), the image's
// reference model scores the tilt-to-wake window from the wrist's turn
// towards the face (no script), and an application-processor client of
// "TiltToWake" receives gaze on. It then reports the display on, as the
// display side does when the screen wakes, the wrist turns face down, and
// the client receives gaze off. With the display off again, the wrist is
// lowered to the side and held there, which gives no gaze on, and raised
// once more, which does.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "morvel/sensors/ttw/wrist_traces.h"
#include "sensor_stream.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using morvel::sensors::testing::kFaceDown;
using morvel::sensors::testing::kFacing;
using morvel::sensors::testing::kHanging;
using morvel::sensors::testing::WristTrace;
using vud_tool::ChannelClient;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr uint32_t kTiltToWakeType = 43;
// The hand's wobble while the watch faces the wearer (m/s² at 3 Hz).
constexpr float kUnsteady = 3.0f;

// The trace as the chip's script: seconds from its start and g on the
// chip's axes (the board's accelerometer axes are the chip's -y, -x, -z).
std::string ImuScript(const WristTrace& trace) {
  std::string out = "# seconds  x  y  z (g)\n";
  const int64_t t0 = trace.samples().front().t_ns;
  for (const auto& s : trace.samples()) {
    const float g = WristTrace::kGravity;
    out += std::to_string(static_cast<double>(s.t_ns - t0) * 1e-9) + ' ' +
           std::to_string(-s.accel[1] / g) + ' ' + std::to_string(-s.accel[0] / g) + ' ' +
           std::to_string(-s.accel[2] / g) + '\n';
  }
  return out;
}

class TiltToWakeE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  // Waits (bounded) until the client holds `n` tilt samples.
  static bool WaitForSamples(SampleCollector& tilts, size_t n) {
    for (int i = 0; i < 300; ++i) {
      if (tilts.samples().size() >= n) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Tells the tilt sensor the display's state (request 1001), as the
  // display side does.
  static void ReportDisplay(ChannelClient& client, int32_t tilt, vud::VudMsgDisplayStatus status) {
    flatbuffers::FlatBufferBuilder fbb(64);
    vud::VudMsgDisplayInfoEventBuilder display(fbb);
    display.add_status(status);
    fbb.Finish(display.Finish());
    const std::vector<uint8_t> payload(fbb.GetBufferPointer(),
                                       fbb.GetBufferPointer() + fbb.GetSize());
    EXPECT_EQ(client.Call(tilt, vud::kVudReqDisplayInfo, payload).err, vud::kErrNone);
  }
};

TEST_F(TiltToWakeE2eTest, ARaiseGivesGazeOnTurningFaceDownGazeOffAndALoweredWristNothing) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("ML reference models answer models 0 ")) << Output();

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t tilt = FindSensor(*client, "TiltToWake", "Norvale");
  ASSERT_NE(tilt, -1) << Output();
  ASSERT_NE(FindSensor(*client, "GazeSensor", "Norvale"), -1) << Output();

  SampleCollector tilts;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    if (batch.sensor_type == kTiltToWakeType) tilts.Add(batch);
  });
  vud_tool::SamplingRequest on_change{.period_ns = 0, .reporting_mode = 2};
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(tilt, on_change, &id), vud::kErrNone) << Output();

  // The arm hangs, then the watch is raised towards the face and held there,
  // never calm enough for the detector's heuristic: the gaze comes from the
  // model's score.
  WristTrace raise(100.0f);
  raise.Hold(kHanging, 2.0).Turn(kFacing, 0.4).Hold(kFacing, 30.0, kUnsteady);
  WriteInPlace(kImuScript, ImuScript(raise));
  ASSERT_TRUE(WaitForSamples(tilts, 1)) << Output();
  ASSERT_EQ(tilts.samples().front().values.at(0), 1.0f) << "gaze on";

  // The screen is on.
  ReportDisplay(*client, tilt, vud::kVudMsgDisplayStatusOn);

  // The wrist turns face down.
  WristTrace turn(100.0f);
  turn.Hold(kFacing, 0.5, kUnsteady).Turn(kFaceDown, 0.3).Hold(kFaceDown, 5.0);
  WriteInPlace(kImuScript, ImuScript(turn));
  ASSERT_TRUE(WaitForSamples(tilts, 2)) << Output();
  const std::vector<DecodedSample> samples = tilts.samples();
  EXPECT_EQ(samples[1].values.at(0), 0.0f) << "gaze off";
  EXPECT_GT(samples[1].timestamp_ns, samples[0].timestamp_ns);
  // The reason is logged after the sample is published: it may reach the
  // log after the sample reaches this process.
  EXPECT_TRUE(WaitForOutput("Non_Glanceable", std::chrono::seconds(10))) << "ended by the turn";
  EXPECT_EQ(Output().find("Heuristic Gaze Trigger"), std::string::npos) << "scored by the model";

  // The screen goes off; the wrist, face down, is lowered to the side and
  // hangs there for 6 s, then is raised again. Only the raise gives gaze on:
  // the next sample comes 6 s or more after the wrist was lowered.
  ReportDisplay(*client, tilt, vud::kVudMsgDisplayStatusOff);
  WristTrace lower(100.0f);
  lower.Hold(kFaceDown, 0.5)
      .Turn(kHanging, 0.5)
      .Hold(kHanging, 6.0)
      .Turn(kFacing, 0.4)
      .Hold(kFacing, 20.0, kUnsteady);
  WriteInPlace(kImuScript, ImuScript(lower));
  ASSERT_TRUE(WaitForSamples(tilts, 3)) << Output();
  const DecodedSample again = tilts.samples()[2];
  EXPECT_EQ(again.values.at(0), 1.0f) << "gaze on from the second raise";
  EXPECT_GE(again.timestamp_ns, samples[1].timestamp_ns + 6'500'000'000ull)
      << "no gaze on while the wrist was lowered";
  EXPECT_EQ(client->StopSampling(tilt, id), vud::kErrNone);
}

}  // namespace
}  // namespace vek::e2e
