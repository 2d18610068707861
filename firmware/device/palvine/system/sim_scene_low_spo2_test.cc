// A night scene's desaturation through the front end's light into the
// low-SpO2 nanoapp: the wearer of sim/scenes/night-desaturation.scene, and
// of night-steady-94.scene, under the AFE4510 model (green, red and
// infrared LEDs at 25 Hz with their
// ambient steps, words read off its FIFO), the still wrist of the same
// scene on the accelerometer and its pressure on the barometer, all into
// the nanoapp on the nanoapp harness a second at a time; its model is the
// simulated watch's reference model, which reads the red/infrared ratio of
// the windows the nanoapp builds. The host client that enabled it hears one
// episode, detected after the scene's SpO2 fell below 90 % and before it
// was back at its level (not in the night before), with its reverse check
// passed and no post-check failure.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "chre.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "sim_scene_test_support.h"
#include "tirrak/testing/test_doubles.h"
#include "tirrak_app/tirrak_app.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/device/palvine/sim_ml_models.h"

namespace vek::device::palvine::host {
namespace {

using std::chrono::milliseconds;
namespace tirrak = ::chre::tirrak;

constexpr uint16_t kClient = 0x0042;
constexpr uint64_t kS = 1'000'000'000;

using ScenePpg = tirrak::testing::ThreeLedPpg;
using Inference = tirrak::testing::PpgModelInference;

struct PpgReading {
  uint32_t delta;
  float values[90];
};

// The night of `file` played into the nanoapp: one episode, within the
// desaturation.
void ExpectTheDesaturationDetected(const char* file) {
  SCOPED_TRACE(file);
  const SceneParse parse = ParseSceneFile(std::string(VEK_SCENES_DIR) + "/" + file);
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  const std::vector<SceneMotionRow> motion = scene.Motion(25.0);

  Afe4510Model afe;
  StartThreeLedScene(afe, scene);

  nanoapp_test::Harness harness;
  fitness::testing::SensorPlatform sensors{
      harness,
      {CHRE_SENSOR_TYPE_ACCELEROMETER, CHRE_SENSOR_TYPE_PRESSURE, tirrak::kLlobSensorType}};
  ReferenceModels models{ml_models::LowLatencyModels(), ml_models::HighLatencyModels(),
                         ml_models::BackgroundModels()};
  size_t inferences = 0;
  harness.ml_service().answer = [&](vek::ml::ModelId id, pw::span<const uint8_t> in,
                                    pw::span<uint8_t> out) {
    ++inferences;
    return models.Answer(id, in, out);
  };
  harness.ml_service().answer_bytes = [](vek::ml::ModelId id) -> size_t {
    for (const ReferenceModels::Layout& l : ReferenceModels::Layouts()) {
      if (l.id == id) return l.bytes.output;
    }
    return 0;
  };
  ScenePpg ppg;
  tirrak::TekovaPpgPlatformUtils platform;
  Inference inference;
  fitness::testing::Testable<::chre::TirrakApp> app{
      tirrak::AppManager::Dependencies{ppg, platform, inference, false}};
  harness.AdvanceBy(milliseconds(1'000));
  const uint16_t instance = harness.Start(app);
  ASSERT_NE(instance, 0);
  const uint64_t scene_start_ns = harness.NowNs();

  harness.SendFromHost(tirrak::kTirrakAppId, tirrak::kEnableRequest, kClient, {});
  harness.PostEvent(instance, tirrak::kLlobDataEvent,
                    nanoapp_test::FloatBatch(harness.NowNs(), 0, 3, {{0, 1.0f}}));

  const auto sent = [&harness](uint32_t type) {
    std::vector<nanoapp_test::SentHostMessage> out;
    for (const auto& m : harness.host_messages()) {
      if (m.message_type == type) out.push_back(m);
    }
    return out;
  };
  const int seconds = static_cast<int>(scene.duration_s());
  int ppg_from_s = -1;
  for (int s = 0; s < seconds; ++s) {
    afe.AdvanceTo(static_cast<uint64_t>(s + 1) * kS);
    const uint64_t base = harness.NowNs();
    std::vector<uint8_t> light(sizeof(chreSensorDataHeader) + 25 * sizeof(PpgReading));
    const chreSensorDataHeader header{base, 0, 25, 3, 0};
    std::memcpy(light.data(), &header, sizeof(header));
    std::vector<nanoapp_test::ThreeAxisReading> accel;
    int n = 0;
    for (; afe.fifo_words() >= 6 && n < 25; ++n) {
      uint32_t v[6];
      ReadFifoWords(afe, v);
      PpgReading r{};
      r.delta = n == 0 ? 0 : 40'000'000;
      r.values[0] = static_cast<float>(v[1]) - static_cast<float>(v[0]);
      r.values[1] = static_cast<float>(v[3]) - static_cast<float>(v[2]);
      r.values[2] = static_cast<float>(v[5]) - static_cast<float>(v[4]);
      std::memcpy(light.data() + sizeof(header) + n * sizeof(r), &r, sizeof(r));
      const std::array<float, 3> a = WristReading(scene, motion, s + n / 25.0);
      accel.push_back({n == 0 ? 0u : 40'000'000u, a[0], a[1], a[2]});
    }
    ASSERT_EQ(n, 25) << "second " << s;
    std::vector<nanoapp_test::FloatReading> pressure;
    for (uint32_t i = 0; i < 8; ++i) {
      pressure.push_back({i == 0 ? 0u : 125'000'000u,
                          static_cast<float>(scene.StateAt(s + i / 8.0).pressure_hpa)});
    }
    harness.PostEvent(instance, tirrak::kAccelDataEvent,
                      nanoapp_test::ThreeAxisBatch(base, 0, 3, accel));
    harness.PostEvent(instance, tirrak::kPressureDataEvent,
                      nanoapp_test::FloatBatch(base, 0, 3, pressure));
    harness.PostEvent(instance, tirrak::kPpgDataEvent, light);
    if (ppg.started && ppg_from_s < 0) ppg_from_s = s;
    harness.AdvanceBy(milliseconds(1'000));
  }

  const auto detections = sent(tirrak::kDetectionEventType);
  std::vector<double> detected_s;
  std::string texts;
  for (const auto& d : detections) {
    const std::string text = fitness::testing::ProtocDecode(
        d.bytes, VEK_TIRRAK_PROTO_DIR, "tirrak.proto", "tirrak.DetectionEvent");
    texts += text + "\n";
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(boot_time_ns: (\d+))"))) {
      detected_s.push_back(static_cast<double>(std::stoull(m[1]) - scene_start_ns) / 1e9);
    }
  }
  // The scene's SpO2 first under 90 %, and back at its level before.
  double below_s = -1, back_s = -1;
  for (int s = 0; s < seconds && below_s < 0; ++s) {
    if (scene.StateAt(s).spo2_percent < 90.0) below_s = s;
  }
  const double before = scene.StateAt(0).spo2_percent;
  for (int s = static_cast<int>(below_s); s < seconds && back_s < 0 && below_s >= 0; ++s) {
    if (scene.StateAt(s).spo2_percent >= before) back_s = s;
  }
  std::string at;
  for (double d : detected_s) at += " " + std::to_string(static_cast<int>(d));
  std::printf(
      "[ night ] PPG from %d s, %zu inferences, SpO2 under 90 %% from %.0f s; "
      "%zu detections at%s s; %zu post-check failures\n",
      ppg_from_s, inferences, below_s, detections.size(), at.c_str(),
      sent(tirrak::kPostCheckFailureType).size());
  EXPECT_GE(ppg_from_s, 0) << "the still, worn wrist opens the gates";
  ASSERT_FALSE(detections.empty()) << texts;
  ASSERT_EQ(detected_s.size(), detections.size()) << texts;
  // One episode: the first detection, then at most its repeats, which carry
  // its times.
  size_t first = 0, repeats = 0;
  for (size_t at = texts.find("repeat: "); at != std::string::npos;
       at = texts.find("repeat: ", at + 1)) {
    (texts.compare(at, 12, "repeat: true") == 0 ? repeats : first) += 1;
  }
  EXPECT_EQ(first, 1u) << texts;
  EXPECT_EQ(first + repeats, detections.size()) << texts;
  for (double d : detected_s) EXPECT_EQ(d, detected_s[0]) << texts;
  for (const auto& d : detections) EXPECT_EQ(d.host_endpoint, kClient);
  EXPECT_EQ(texts.find("forced: true"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("reverse_check_result: false"), std::string::npos) << texts;
  EXPECT_GE(detected_s[0], below_s);
  // Within the minutes under 90 % and the minute back up.
  EXPECT_LE(detected_s[0], back_s);
  EXPECT_TRUE(sent(tirrak::kPostCheckFailureType).empty());
  harness.RunIn(instance, [] { ::chre::TirrakApp::ReleaseManager(); });
}

// From a healthy 97 % to 85 %, and from a steady 94 % (which the model must
// read as high for its levels to fall through medium) to 86 %.
TEST(SceneLowSpo2Test, ANightsDesaturationThroughTheLightIsDetected) {
  ExpectTheDesaturationDetected("night-desaturation.scene");
  ExpectTheDesaturationDetected("night-steady-94.scene");
}

}  // namespace
}  // namespace vek::device::palvine::host
