// Scenes end to end: the firmware's host image plays a scene from sim/scenes
// (VEK_SIM_SCENE) on all its chips together, as sim/run-watch.sh --scene
// does, beside the link driver, and application-processor clients check
// what reached them against the truth the image wrote beside the run.
//
// - A charger magnet placed off the watch's centre (the magnetometers' field
//   from the scene's magnet) is reported by misaligned-charger detection
//   (the watch held off the body through the off-body detector's
//   "forced_state", as the application processor's developer settings do).
// - A pulse that stops on the wrist (the front end's light from the scene's
//   wearer) is reported by loss-of-pulse detection: the detector's own
//   checks of the light and its model 5, answered by the simulated watch's
//   reference model (no script).
// - Four floors up the stairs and four more in a lift reach the health
//   service's floors client as 4 floors (the lift's climb counts none); the
//   score compares the count with the truth.
// - The same stairs reach the "Step Counter" client of the sensor framework
//   as the steps of the climb, scored against the truth's steps within 5 %.
// - The skin's conductance rising with its responses (the front end's EDA
//   step from the scene's wearer) reaches the "Continuous EDA" client of
//   the sensor framework: the conductance of its samples a minute and the
//   responses in them are scored against the truth.
// - A swim workout started from the health service's side (a start of
//   exercise type swim, then streaming site data): the four lengths of the
//   scene's pool swim reach the health service as four swim lap records of
//   the workout, each ending at its wall and as long as its strokes
//   (within 5 s).
// - A scene with a fault is refused with its line and the reason, and the
//   image ends before anything starts.
//
// The simulated clock runs at a few times the wall clock (VEK_SIM_SPEED);
// the waits only bound how long a broken system may take to fail.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "sim_devices/sim_scene.h"
#include "vek/shared/nanoapp_ids.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr uint64_t kMs = 1'000'000;
constexpr char kScene[] = "/scene.scene";
constexpr char kTruth[] = "/run/scene_truth.txt";

class SceneE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_SCENE", kScene, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_SCENE");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }
  // The scene `name` of sim/scenes, put under the root for the image.
  static void UseScene(const std::string& name) {
    WriteInPlace(kScene, ReadFile(std::string(VEK_SCENES_DIR) + "/" + name));
  }
  std::string Truth() const { return ReadFile(pathroot::Resolve(kTruth)); }
};

TEST_F(SceneE2eTest, AChargerMagnetOffTheCentreIsReportedAsMisaligned) {
  ::setenv("VEK_SIM_SPEED", "2", 1);
  UseScene("charger-off-centre.scene");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The truth: the magnet is placed off the centre at 30 s.
  ASSERT_NE(Truth().find("event 30 misaligned_charger\n"), std::string::npos) << Truth();

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t mcd = FindSensor(*client, "Misaligned Charger Detection", nullptr, 50);
  ASSERT_GE(mcd, 0) << Output();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> events;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex);
    for (const auto& sample : batch.samples) {
      if (!sample.values.empty()) events.push_back(sample.values[0]);
    }
    changed.notify_all();
  });
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(mcd, {.period_ns = 1000 * kMs}, &id), vud::kErrNone);
  // Off the body, as the application processor's developer settings hold
  // it (the off-body detector's own decision on the simulated light is not
  // what this test is about).
  ASSERT_EQ(client->RegistrySet("/algo/obd", {{"forced_state", "1"}}), vud::kErrNone);
  {
    // 1: a charger magnet detected.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 120s, [&] {
      for (float e : events) {
        if (e == 1.0f) return true;
      }
      return false;
    })) << Output();
  }
  EXPECT_EQ(client->StopSampling(mcd, id), vud::kErrNone);
  EXPECT_TRUE(firmware_->running());
}

TEST_F(SceneE2eTest, APulseThatStopsOnTheWristIsReportedAsLossOfPulse) {
  ::setenv("VEK_SIM_SPEED", "3", 1);
  UseScene("stopped-pulse.scene");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_NE(Truth().find("event 150 loss_of_pulse\n"), std::string::npos) << Truth();
  ASSERT_TRUE(WaitForOutput("assigned to app ID " + AppIdText(nanoapp_ids::kVimmo), 30s))
      << Output();
  std::this_thread::sleep_for(1s);
  auto client =
      std::async(std::launch::async, [this] { return RunProgram(VEK_VIMMO_HOST_CLIENT, "200"); });
  ASSERT_EQ(client.wait_for(220s), std::future_status::ready);
  auto [status, output] = client.get();
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("detection: algo_version=202403140 probability=1 time=present"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("detection:"), output.rfind("detection:")) << output;
  EXPECT_TRUE(WaitForOutput("LOP confirmed by phase 3 checker.", 1s)) << Output();
}

TEST_F(SceneE2eTest, FourFloorsOfStairsCountFourAndALiftRideNone) {
  ::setenv("VEK_SIM_SPEED", "3", 1);
  UseScene("stairs-and-lift.scene");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const std::string truth = Truth();
  ASSERT_NE(truth.find("floors_up 4\n"), std::string::npos) << truth;
  ASSERT_TRUE(WaitForOutput("assigned to app ID " + AppIdText(nanoapp_ids::kElevation), 30s))
      << Output();
  std::this_thread::sleep_for(1s);
  // Tracking from well before the stairs (at 60 s) until after the lift
  // (at 190 s; 120 s of the wall clock are 360 s of the scene at three
  // times the wall clock): the client waits for a fifth floor that should
  // never come.
  auto client = std::async(std::launch::async,
                           [this] { return RunProgram(VEK_ELEVATION_HAL_CLIENT, "5 120"); });
  ASSERT_EQ(client.wait_for(200s), std::future_status::ready);
  auto [status, output] = client.get();
  double floors = 0;
  const std::regex line("floors: all-day=([0-9.]+) workout=([0-9.]+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    floors = std::max({floors, std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  }
  EXPECT_NE(output.find("tracking floors\n"), std::string::npos) << output;
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  std::ofstream(measured) << "floors_up " << floors << "\n";
  auto [score_status, score] =
      RunProgram("python3", std::string(VEK_SCENES_DIR) + "/score " + pathroot::Resolve(kTruth) +
                                " " + measured + " --limit floors_up=0");
  std::printf("%s", score.c_str());
  EXPECT_EQ(score_status, 0) << score << output;
  EXPECT_EQ(floors, 4) << output;
}

TEST_F(SceneE2eTest, TheStairsStepsReachTheStepCounter) {
  ::setenv("VEK_SIM_SPEED", "3", 1);
  UseScene("stairs-and-lift.scene");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const std::string truth = Truth();
  std::smatch truth_steps;
  ASSERT_TRUE(std::regex_search(truth, truth_steps, std::regex(R"(\nsteps (\d+)\n)"))) << truth;
  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t counter = FindSensor(*client, "Step Counter", "Norvale");
  ASSERT_NE(counter, -1) << Output();
  constexpr uint32_t kStepCounterType = 30;
  SampleCollector counts;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    if (batch.sensor_type == kStepCounterType) counts.Add(batch);
  });
  vud_tool::SamplingRequest on_change{.period_ns = 1000000000, .reporting_mode = 2};
  uint32_t counter_id = 0;
  ASSERT_EQ(client->StartSampling(counter, on_change, &counter_id), vud::kErrNone);
  // The count (two words, low first) of a sample.
  auto count_of = [](const DecodedSample& s) {
    uint32_t words[2] = {};
    if (s.values.size() >= 2) std::memcpy(words, s.values.data(), sizeof(words));
    return uint64_t{words[0]} | uint64_t{words[1]} << 32;
  };
  // The count changes step by step while the stairs last (until 140 s of
  // the MCU's clock, the scene's); once a count near their end has come,
  // 30 s of the wall clock (90 s of the scene's: past the lift) let the
  // last steps arrive.
  bool near_the_end = false;
  for (int i = 0; i < 600 && !near_the_end; ++i) {
    const std::vector<DecodedSample> samples = counts.samples();
    near_the_end = !samples.empty() && samples.back().timestamp_ns >= 130'000'000'000ull;
    if (!near_the_end) std::this_thread::sleep_for(500ms);
  }
  std::this_thread::sleep_for(30s);
  EXPECT_EQ(client->StopSampling(counter, counter_id), vud::kErrNone);
  const std::vector<DecodedSample> samples = counts.samples();
  ASSERT_FALSE(samples.empty()) << Output();
  ASSERT_TRUE(near_the_end) << "the last count came at " << samples.back().timestamp_ns << " ns";
  // The client's first sample is the count before the stairs (the scene
  // rests for its first minute).
  const uint64_t steps = count_of(samples.back()) - count_of(samples.front());
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  std::ofstream(measured) << "steps " << steps << "\n";
  auto [score_status, score] =
      RunProgram("python3", std::string(VEK_SCENES_DIR) + "/score " + pathroot::Resolve(kTruth) +
                                " " + measured + " --limit steps=5");
  std::printf("[ stairs ] %zu counts from %llu at %.1f s to %llu at %.1f s\n%s", samples.size(),
              static_cast<unsigned long long>(count_of(samples.front())),
              samples.front().timestamp_ns / 1e9,
              static_cast<unsigned long long>(count_of(samples.back())),
              samples.back().timestamp_ns / 1e9, score.c_str());
  EXPECT_EQ(score_status, 0) << score << "truth steps " << truth_steps[1];
}

TEST_F(SceneE2eTest, TheSkinsConductanceReachesTheContinuousEdaClient) {
  ::setenv("VEK_SIM_SPEED", "3", 1);
  UseScene("skin-conductance-rise.scene");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const std::string truth = Truth();
  std::smatch truth_responses;
  ASSERT_TRUE(std::regex_search(truth, truth_responses, std::regex(R"(\neda_responses (\d+)\n)")))
      << truth;
  // The MCU time at which the scene started playing.
  ASSERT_TRUE(WaitForOutput("playing from")) << Output();
  const std::string out = Output();
  const double start_s = std::stod(out.substr(out.find("playing from ") + 13));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t ceda = FindSensor(*client, "Continuous EDA");
  ASSERT_NE(ceda, -1) << Output();
  constexpr uint32_t kCedaType = 65;
  SampleCollector samples;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    if (batch.sensor_type == kCedaType) samples.Add(batch);
  });
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(ceda, {.period_ns = 40 * kMs}, &id), vud::kErrNone);
  // Until the scene's end (150 s of the MCU's clock after its start).
  const uint64_t end_ns = static_cast<uint64_t>((start_s + 150) * 1e9);
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    const std::vector<DecodedSample> got = samples.samples();
    ended = !got.empty() && got.back().timestamp_ns >= end_ns;
    if (!ended) std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(client->StopSampling(ceda, id), vud::kErrNone);
  ASSERT_TRUE(ended) << Output();

  // Each sample's conductance (1e6 / |Z|, as the off-body detector derives
  // it) at the middle of its eight readings, on the scene's clock.
  std::vector<double> times, us;
  for (const DecodedSample& s : samples.samples()) {
    if (s.values.size() < 2) continue;
    const double t = s.timestamp_ns / 1e9 - start_s - 0.0175;
    if (t >= 150) break;
    times.push_back(t);
    us.push_back(1e6 / std::hypot(static_cast<double>(s.values[0]), s.values[1]));
  }
  ASSERT_GE(times.size(), 100u) << Output();
  // The client starts after the boot: the minutes it covers from their
  // start, and the responses (the first at 35 s) only if it came before.
  ASSERT_LT(times.front(), 30.0) << "the first sample came " << times.front() << " s in";
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  {
    std::ofstream file(measured);
    for (int m = 0; m * 60 < 150; ++m) {
      if (times.front() > m * 60 + 1) continue;
      double sum = 0;
      int n = 0;
      for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] >= m * 60 && times[i] < (m + 1) * 60) sum += us[i], ++n;
      }
      if (n > 0) file << "minute " << m << " eda " << sum / n << "\n";
    }
    file << "eda_responses "
         << vek::device::palvine::host::SkinConductanceResponses(times, us).size() << "\n";
  }
  auto [score_status, score] =
      RunProgram("python3", std::string(VEK_SCENES_DIR) + "/score " + pathroot::Resolve(kTruth) +
                                " " + measured + " --limit eda=0.05 --limit eda_responses=0");
  std::printf("[ continuous EDA ] %zu samples from %.1f s to %.1f s of the scene\n%s", times.size(),
              times.front(), times.back(), score.c_str());
  EXPECT_EQ(score_status, 0) << score << ReadFile(measured);
}

TEST_F(SceneE2eTest, ASwimWorkoutsLengthsReachTheHealthServiceAsSwimLaps) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the plain build plays the swim at ten times the wall clock; the sanitizer "
                  "build cannot keep up with it";
#endif
  ::setenv("VEK_SIM_SPEED", "10", 1);
  UseScene("pool-swim-workout.scene");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("Algolib Init", 20s)) << Output();
  const std::string truth = Truth();
  ASSERT_NE(truth.find("swim_laps 4\n"), std::string::npos) << truth;
  // The workout starts in the three minutes at the side (18 s of the wall
  // clock); the lengths' laps close some 200 s of the scene after each.
  const auto responses = root_ / "responses";
  std::filesystem::create_directories(responses);
  auto [status, output] = RunProgram(VEK_TARVIX_HAL_CLIENT, responses.string() + " 110 0 0 0 4");
  EXPECT_NE(Output().find("Setting exercise mode to: 22"), std::string::npos) << Output();
  struct Lap {
    unsigned start, duration, strokes, kind;
  };
  std::vector<Lap> laps;
  const std::regex line(
      "swim_lap: start=(\\d+) duration=(\\d+) strokes=(\\d+) stroke_type=\\d+ kind=(\\d+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    laps.push_back({static_cast<unsigned>(std::stoul((*it)[1].str())),
                    static_cast<unsigned>(std::stoul((*it)[2].str())),
                    static_cast<unsigned>(std::stoul((*it)[3].str())),
                    static_cast<unsigned>(std::stoul((*it)[4].str()))});
  }
  std::printf("swim laps: truth 4 measured %zu\n", laps.size());
  ASSERT_EQ(laps.size(), 4u) << output;
  // Each lap ends at its wall, 45 s after the one before; it starts at the
  // length's first strokes, or up to 5 s before them on the swings of the
  // turn's flip and roll.
  const unsigned first_end = laps[0].start + laps[0].duration;
  for (size_t i = 0; i < laps.size(); ++i) {
    const unsigned end = laps[i].start + laps[i].duration;
    std::printf("lap %zu: starts %d s and ends %u s after the first's end, %u s long, %u strokes\n",
                i, static_cast<int>(laps[i].start) - static_cast<int>(first_end), end - first_end,
                laps[i].duration, laps[i].strokes);
    EXPECT_EQ(laps[i].kind, 2u) << i;  // the workout's
    EXPECT_NEAR(end - first_end, 45.0 * i, 2) << i;
    EXPECT_NEAR(laps[i].duration, 40, 5) << i;
  }
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(firmware_->running());
}

TEST_F(SceneE2eTest, ASceneWithAFaultIsRefusedAndNothingStarts) {
  WriteInPlace(kScene, "scene bad\n0 1m rest\n1m 2m rest colour=red\n");
  StartFirmware(VEK_MCU_FIRMWARE);
  EXPECT_TRUE(WaitUntil([&] { return !firmware_->running(); }, 60s)) << Output();
  EXPECT_TRUE(WaitForOutput("scene /scene.scene: line 3: unknown key 'colour'", 5s)) << Output();
  EXPECT_FALSE(std::filesystem::exists(pathroot::Resolve(kTruth)));
}

}  // namespace
}  // namespace vek::e2e
