// Glanceability and one-handed gestures end to end: the simulated watch is
// worn (the developer settings' forced on-body state) and off the charger,
// its arm hangs still, and the image's scripted models (VEK_SIM_ML_SCRIPT)
// answer the glanceability model, model 19, with low scores: an
// application-processor client of "Glanceable State Sensor" receives not
// glanceable (3.0). Then the IMU model (VEK_SIM_IMU_SCRIPT) turns the wrist
// up, face to the sky, with a jolt halfway; the rotation moves, the sensor
// scores again, the script's next answers are high and the client receives
// glanceable (2.0). The same client samples "One Handed Gestures": the
// gesture model, model 13, answers in signed bytes with a wrist-turn score,
// and the client receives a wrist turn (2.0) with the display not
// interactive (0.0).
//
// While the arm hangs still the glanceability algorithm skips rotation
// samples too close to the last one scored and the gesture algorithm skips
// windows without motion, so the high answers are only reached once the wrist
// turns.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"
#include "wrist_scripts.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr char kMlScript[] = "/ml_script.txt";
constexpr uint32_t kGssType = 89;
constexpr uint32_t kOhgType = 80;
constexpr float kWristTurn = 2.0f;
constexpr uint64_t kMs = 1'000'000;
constexpr float kGlanceable = 2.0f;
constexpr float kNonGlanceable = 3.0f;
constexpr double kPi = 3.14159265358979323846;
// The algorithm scores at 10 Hz and turns not glanceable on the 11th low
// score in a row.
constexpr int kLowScores = 11;

// As TurnUpScript, without the jolt, the other way about the chip's y: the
// chip's z ends pointing down, which on this board (the chip mounted with
// its z along the watch's -z) turns the watch's display to the sky.
std::string FaceUpScript() {
  std::string out = "# seconds  x y z (g)  x y z (dps)\n0 1 0 0 0 0 0\n0.5 1 0 0 0 0 0\n";
  constexpr int kSteps = 20;
  char row[128];
  for (int i = 0; i <= kSteps; ++i) {
    const double a = kPi / 2 * i / kSteps;
    std::snprintf(row, sizeof(row), "%.3f %.6f 0 %.6f 0 -90 0\n", 0.501 + 1.0 * i / kSteps,
                  std::cos(a), -std::sin(a));
    out += row;
  }
  out += "1.502 0 0 -1 0 0 0\n60 0 0 -1 0 0 0\n";
  return out;
}

// The angle (degrees) between two rotation quaternions (x, y, z, w).
double AngleDeg(const std::vector<float>& a, const std::vector<float>& b) {
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  return 2 * std::acos(std::fmin(1.0, std::fabs(dot))) * 180.0 / kPi;
}

class GlanceAndGesturesE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
    ::setenv("VEK_SIM_ML_SCRIPT", kMlScript, 1);
  }
  void TearDown() override {
    client_.reset();
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_ML_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  // The watch with its arm hanging, off the charger, scored at 10 Hz; the
  // AP client samples the game rotation, glanceability and the gestures;
  // then forced on the body. `models_line` is the image's line that says
  // how the models are answered.
  void StartWornAndHanging(const char* models_line) {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
    ASSERT_TRUE(WaitForOutput(models_line)) << Output();
    WriteInPlace(kImuScript, kHangingScript);

    std::string error;
    client_ = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
    ASSERT_NE(client_, nullptr) << error;
    gss_ = FindSensor(*client_, "Glanceable State Sensor", "Norvale");
    ASSERT_NE(gss_, -1) << Output();
    vud_tool::SensorInfo info;
    ASSERT_EQ(client_->GetSensorInfo(gss_, &info), vud::kErrNone);
    EXPECT_EQ(info.type, static_cast<int32_t>(kGssType));
    ohg_ = FindSensor(*client_, "One Handed Gestures", "Norvale");
    ASSERT_NE(ohg_, -1) << Output();
    vud_tool::SensorInfo ohg_info;
    ASSERT_EQ(client_->GetSensorInfo(ohg_, &ohg_info), vud::kErrNone);
    EXPECT_EQ(ohg_info.type, static_cast<int32_t>(kOhgType));
    game_ = FindSensor(*client_, "Game Rotation Vector Sensor", "Norvale");
    ASSERT_NE(game_, -1) << Output();
    vud_tool::SensorInfo game_info;
    ASSERT_EQ(client_->GetSensorInfo(game_, &game_info), vud::kErrNone);
    const int32_t game_type = game_info.type;
    client_->SetSampleHandler([this, game_type](const vud_tool::SampleBatch& batch) {
      if (batch.sensor_type == kGssType) states_.Add(batch);
      if (batch.sensor_type == kOhgType) gestures_.Add(batch);
      if (static_cast<int32_t>(batch.sensor_type) == game_type) quaternions_.Add(batch);
    });
    // Off the charger, scored at 10 Hz.
    ASSERT_EQ(client_->RegistrySet("/settings", {{"charger_online", "0"}}), vud::kErrNone);
    ASSERT_EQ(client_->RegistrySet("/algo/gss", {{"rotation_sample_frequency_hz", "10"}}),
              vud::kErrNone);
    // The orientation as the AP sees it, settled on the hanging arm.
    ASSERT_EQ(client_->StartSampling(game_, {.period_ns = 100 * kMs}, &game_id_), vud::kErrNone)
        << Output();
    ASSERT_TRUE(quaternions_.WaitForSpan(3000 * kMs)) << Output();
    vud_tool::SamplingRequest on_change{.period_ns = 0, .reporting_mode = 2};
    ASSERT_EQ(client_->StartSampling(gss_, on_change, &gss_id_), vud::kErrNone) << Output();
    ASSERT_EQ(client_->StartSampling(ohg_, on_change, &ohg_id_), vud::kErrNone) << Output();
    // Worn: forced on the body.
    ASSERT_EQ(client_->RegistrySet("/algo/obd", {{"forced_state", "2"}}), vud::kErrNone);
  }

  std::unique_ptr<ChannelClient> client_;
  int32_t gss_ = -1, ohg_ = -1, game_ = -1;
  uint32_t gss_id_ = 0, ohg_id_ = 0, game_id_ = 0;
  SampleCollector states_;
  SampleCollector gestures_;
  SampleCollector quaternions_;

  // Waits (bounded) until the client holds a sample of `value`; its index.
  static int WaitForValue(SampleCollector& states, float value, size_t from = 0) {
    for (int i = 0; i < 300; ++i) {
      const std::vector<DecodedSample> samples = states.samples();
      for (size_t j = from; j < samples.size(); ++j) {
        if (!samples[j].values.empty() && samples[j].values[0] == value) return static_cast<int>(j);
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }
};

TEST_F(GlanceAndGesturesE2eTest,
       WornAndOffTheChargerTurningTheWristUpGivesGlanceableAndAWristTurn) {
  std::string ml_script = "# model 19: glanceability, low while the arm hangs, then high\n";
  for (int i = 0; i < kLowScores; ++i) ml_script += "19 0.05\n";
  ml_script += "19 0.95\n";
  // Quantised scores of none, double pinch and wrist turn (0.0, 0.0, 0.996).
  ml_script += "# model 13: one-handed gestures\n13 s8 -128 -128 127\n";
  WriteInPlace(kMlScript, ml_script);
  ASSERT_NO_FATAL_FAILURE(StartWornAndHanging("models scripted"));
  ChannelClient* client = client_.get();
  const int32_t gss = gss_, ohg = ohg_, game = game_;
  const uint32_t gss_id = gss_id_, ohg_id = ohg_id_, game_id = game_id_;
  SampleCollector& states = states_;
  SampleCollector& gestures = gestures_;
  SampleCollector& quaternions = quaternions_;
  // The low scores give not glanceable.
  const int non_glanceable = WaitForValue(states, kNonGlanceable);
  ASSERT_NE(non_glanceable, -1) << Output();
  // Still hanging: nothing more is scored.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(states.samples().size(), static_cast<size_t>(non_glanceable) + 1) << Output();
  EXPECT_TRUE(gestures.samples().empty()) << "no gesture without motion";
  const std::vector<float> hanging = quaternions.samples().back().values;

  // The wrist turns up.
  WriteInPlace(kImuScript, TurnUpScript(60));
  const int glanceable = WaitForValue(states, kGlanceable, static_cast<size_t>(non_glanceable));
  ASSERT_NE(glanceable, -1) << Output();
  const std::vector<DecodedSample> samples = states.samples();
  const uint64_t glanceable_ns = samples[static_cast<size_t>(glanceable)].timestamp_ns;
  EXPECT_GT(glanceable_ns, samples[static_cast<size_t>(non_glanceable)].timestamp_ns);

  // The AP's rotation has turned a quarter turn with it.
  std::this_thread::sleep_for(2s);
  ASSERT_GE(hanging.size(), 4u);
  ASSERT_GE(quaternions.samples().back().values.size(), 4u);
  EXPECT_NEAR(AngleDeg(hanging, quaternions.samples().back().values), 90.0, 10.0);
  // Glanceable came with the turn: no earlier than the AP's first rotation
  // sample a degree off the hanging arm, less the sensors' 100 ms period.
  uint64_t turned_ns = 0;
  for (const DecodedSample& q : quaternions.samples()) {
    if (q.values.size() >= 4 && AngleDeg(hanging, q.values) > 1.0) {
      turned_ns = q.timestamp_ns;
      break;
    }
  }
  ASSERT_NE(turned_ns, 0u) << "the rotation never turned";
  EXPECT_GE(glanceable_ns + 100 * kMs, turned_ns);

  // The wrist turn, scored in the turn's jolt, the display not interactive.
  ASSERT_NE(WaitForValue(gestures, kWristTurn), -1) << Output();
  const DecodedSample turn = gestures.samples().front();
  ASSERT_EQ(turn.values.size(), 2u);
  EXPECT_EQ(turn.values[0], kWristTurn);
  EXPECT_EQ(turn.values[1], 0.0f) << "not interactive";
  EXPECT_GT(turn.timestamp_ns, turned_ns) << "scored in the jolt, half a second into the turn";
  EXPECT_EQ(Output().find("OHG inference failed"), std::string::npos) << "model 13 answered";
  EXPECT_EQ(Output().find("GSS inference failed"), std::string::npos) << "model 19 answered";
  EXPECT_EQ(client->StopSampling(gss, gss_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(ohg, ohg_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(game, game_id), vud::kErrNone);
}

// No script for glanceability: the image's reference model scores the game
// rotation itself. The hanging arm's display faces sideways (not
// glanceable); turned to the sky it is glanceable.
TEST_F(GlanceAndGesturesE2eTest, WithoutAScriptTheHangingArmIsNotGlanceableAndAFaceUpWristIs) {
  ::unsetenv("VEK_SIM_ML_SCRIPT");
  ASSERT_NO_FATAL_FAILURE(StartWornAndHanging("ML reference models answer models"));
  const int non_glanceable = WaitForValue(states_, kNonGlanceable);
  ASSERT_NE(non_glanceable, -1) << Output();
  for (int i = 0; i < non_glanceable; ++i) {
    EXPECT_NE(states_.samples()[static_cast<size_t>(i)].values.at(0), kGlanceable);
  }
  WriteInPlace(kImuScript, FaceUpScript());
  const int glanceable = WaitForValue(states_, kGlanceable, static_cast<size_t>(non_glanceable));
  ASSERT_NE(glanceable, -1) << Output();
  EXPECT_EQ(Output().find("GSS inference failed"), std::string::npos) << "model 19 answered";
  EXPECT_EQ(client_->StopSampling(gss_, gss_id_), vud::kErrNone);
  EXPECT_EQ(client_->StopSampling(ohg_, ohg_id_), vud::kErrNone);
  EXPECT_EQ(client_->StopSampling(game_, game_id_), vud::kErrNone);
}

}  // namespace
}  // namespace vek::e2e
