// Heart rate from PPG end to end: an application-processor client starts
// "HeartRate" and marks the watch worn (the developer settings' forced
// on-body state); the heart-rate sensor's gating starts the heart-rate
// nanoapp (event 0x7010), which samples the accelerometer and the PPG front
// end of the simulated watch at 25 Hz and runs model 3 on each window.
//
// With no script, the image's reference model answers model 3 from the
// window's spectrum: beats of known rates played into the AFE4510 model
// (VEK_SIM_AFE_BEATS) reach the client as the rates they were played at,
// and the wellness nanoapp's streamed HRM records, as the health service's
// program (tarvix_hal_client) decodes them, carry them too; a wrist whose
// pulse has stopped gives no confident rate. A script
// (VEK_SIM_ML_SCRIPT) still answers the model in its place: scores at bin 7
// give 45 bpm, whatever the pulse.
//
// The profile run (opt-in: it takes minutes of wall time) scripts a heart
// rate that rests, climbs, holds and eases over ten minutes of simulated time
// (the virtual clock runs faster than the wall clock, VEK_SIM_SPEED) and
// keeps a PNG of the scripted against the published heart rate in the build
// folder (one from a passing run is kept as testdata/hr_e2e_profile.png).
//
// The waits only bound how long a broken system may take to fail.

#include <png.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "hrm_records.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr char kMlScript[] = "/ml_script.txt";
constexpr char kBeatScript[] = "/afe_beats.txt";
constexpr char kContactScript[] = "/afe_contact.txt";
constexpr uint32_t kHeartRateType = 41;
constexpr uint64_t kSecond = 1'000'000'000;
// One model window: 48 PPG samples at 25 Hz.
constexpr uint64_t kWindowNs = 48 * 40'000'000ull;
// The model's first answers: ten warm-up inferences and ten discarded
// windows precede the first heart rate.
constexpr int kFirstPublishedAnswer = 20;
// The model's output index of the distribution's bin 0.
constexpr int kFirstBinOutput = 133;

int BinOf(float bpm) { return static_cast<int>(std::lround((bpm - 31.0f) / 2.0f)); }

// One answer of model 3: the distribution's bin `bin` at 0.2, the rest 0
// (the outputs after it are left out: 0 too).
std::string Answer(int bin) {
  std::string line = "3";
  for (int i = 0; i < kFirstBinOutput + bin; ++i) line += " 0";
  return line + " 0.2\n";
}

// The profile's heart rate at `t_s` seconds after the first real window:
// two minutes at rest, three minutes climbing to 115, two minutes there,
// three minutes easing to 81 (2 bpm a bin). It stays below 120 bpm, where
// the nanoapp would ask for the elevated channels: the simulated board's
// operation for them (103) has no channel the nanoapp maps.
float ProfileBpm(double t_s) {
  auto ramp = [](double from, double to, double u) {
    return from + (to - from) * std::clamp(u, 0.0, 1.0);
  };
  double bpm = 71.0;
  if (t_s >= 420.0) {
    bpm = ramp(115.0, 81.0, (t_s - 420.0) / 180.0);
  } else if (t_s >= 300.0) {
    bpm = 115.0;
  } else if (t_s >= 120.0) {
    bpm = ramp(71.0, 115.0, (t_s - 120.0) / 180.0);
  }
  return static_cast<float>(31.0 + 2.0 * std::round((bpm - 31.0) / 2.0));
}

// The heart rate answer `k` of the model scripts (before the first
// published answer: the profile's start).
float ScriptedBpm(int k) {
  const int window = std::max(0, k - kFirstPublishedAnswer);
  return ProfileBpm(static_cast<double>(window) * static_cast<double>(kWindowNs) / 1e9);
}

void WriteFile(const char* path, const std::string& text) {
  const std::filesystem::path target = pathroot::Resolve(path);
  const std::filesystem::path draft = target.string() + ".draft";
  {
    std::ofstream out(draft);
    out << text;
  }
  std::filesystem::rename(draft, target);
}

// The heart rates the client receives.
class Received {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    if (batch.sensor_type != kHeartRateType) return;
    std::lock_guard lock(mutex_);
    for (const auto& s : batch.samples) samples_.push_back(s);
    changed_.notify_all();
  }
  // Until a heart rate of `bpm` with `accuracy` arrives.
  bool WaitFor(float bpm, uint8_t accuracy, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::any_of(samples_.begin(), samples_.end(), [&](const vud_tool::Sample& s) {
        return !s.values.empty() && s.values[0] == bpm && s.accuracy == accuracy;
      });
    });
  }
  // Until the nonzero heart rates span `span_ns`.
  bool WaitForSpan(uint64_t span_ns, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      const std::vector<vud_tool::Sample> hr = Rates();
      return hr.size() > 1 && hr.back().timestamp_ns - hr.front().timestamp_ns >= span_ns;
    });
  }
  std::vector<vud_tool::Sample> Get() {
    std::lock_guard lock(mutex_);
    return Rates();
  }

 private:
  // The readings with a heart rate (not the no-contact zeros).
  std::vector<vud_tool::Sample> Rates() const {
    std::vector<vud_tool::Sample> out;
    for (const auto& s : samples_) {
      if (!s.values.empty() && s.values[0] > 0.0f) out.push_back(s);
    }
    return out;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<vud_tool::Sample> samples_;
};

// The answer of the model behind each published heart rate: the first is
// the first published answer, the others follow a window apart.
std::vector<int> AnswerIndices(const std::vector<vud_tool::Sample>& hr) {
  std::vector<int> out;
  for (const auto& s : hr) {
    const double windows = static_cast<double>(s.timestamp_ns - hr.front().timestamp_ns) /
                           static_cast<double>(kWindowNs);
    out.push_back(kFirstPublishedAnswer + static_cast<int>(std::lround(windows)));
  }
  return out;
}

// The published heart rate (red dots) and the scripted one (blue line) over
// the run, 50 to 130 bpm; grey lines every minute.
void DrawPng(const std::string& path, const std::vector<vud_tool::Sample>& hr, uint64_t span_ns) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 300;
  constexpr double kLow = 50.0, kHigh = 130.0;
  std::vector<uint8_t> pixels(kWidth * kHeight * 3, 255);
  const uint64_t t0 = hr.front().timestamp_ns;
  auto x_of = [&](uint64_t t) {
    return static_cast<int>(static_cast<double>(t - t0) * (kWidth - 1) /
                            static_cast<double>(span_ns));
  };
  auto y_of = [&](double bpm) {
    return std::clamp(static_cast<int>((1.0 - (bpm - kLow) / (kHigh - kLow)) * (kHeight - 1)), 0,
                      kHeight - 1);
  };
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = &pixels[(y * kWidth + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (uint64_t minute = 0; minute * 60 * kSecond <= span_ns; ++minute) {
    for (int y = 0; y < kHeight; y += 2) put(x_of(t0 + minute * 60 * kSecond), y, 190, 190, 190);
  }
  for (const auto& s : hr) {
    if (s.timestamp_ns - t0 > span_ns) continue;
    const int x = x_of(s.timestamp_ns);
    const int y = y_of(s.values.at(0));
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) put(x + dx, y + dy, 220, 40, 40);
    }
  }
  // The scripted line over the dots, so that both show where they agree.
  for (int x = 0; x < kWidth; ++x) {
    const double t_s = static_cast<double>(span_ns) * x / (kWidth - 1) / 1e9;
    put(x, y_of(ProfileBpm(t_s)), 40, 40, 200);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

class HeartRateE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    client_.reset();
    ::unsetenv("VEK_SIM_ML_SCRIPT");
    ::unsetenv("VEK_SIM_AFE_BEATS");
    ::unsetenv("VEK_SIM_AFE_SCRIPT");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }

  // The image with `script` (when not empty) as its model answers, the
  // client sampling "HeartRate" and the watch on the wrist.
  // With `forced_op` >= 0 the front end runs only that operation.
  void StartWornWatch(const std::string& script, int forced_op = -1) {
    if (!script.empty()) {
      WriteFile(kMlScript, script);
      ::setenv("VEK_SIM_ML_SCRIPT", kMlScript, 1);
    }
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
    ASSERT_TRUE(WaitForOutput(script.empty() ? "ML reference models answer" : "models scripted"))
        << Output();

    std::string error;
    // The second channel: the first is the wellness client's.
    client_ = ChannelClient::Open(vud_tool::ChannelNode(2), &error);
    ASSERT_NE(client_, nullptr) << error;
    if (forced_op >= 0) {
      const std::string op = std::to_string(forced_op);
      ASSERT_EQ(client_->RegistrySet("/afe/0/ops", {{"force_operation_id", op}}), vud::kErrNone);
    }
    const int32_t heart_rate = FindSensor(*client_, "HeartRate", "Norvale");
    ASSERT_NE(heart_rate, -1) << Output();
    client_->SetSampleHandler([this](const vud_tool::SampleBatch& batch) { received_.Add(batch); });
    vud_tool::SamplingRequest on_change{.period_ns = kSecond, .reporting_mode = 2};
    uint32_t id = 0;
    ASSERT_EQ(client_->StartSampling(heart_rate, on_change, &id), vud::kErrNone) << Output();
    ASSERT_EQ(client_->RegistrySet("/algo/obd", {{"forced_state", "2"}}), vud::kErrNone);
    // The gating event has started the nanoapp's sensors.
    ASSERT_TRUE(WaitForOutput("Sensors enabled")) << Output();
  }

  // The MCU time (ns) at which the AFE model took its contact script, and
  // with it the beat script: the beats start one interval later.
  uint64_t ScriptStartNs() {
    EXPECT_TRUE(WaitForOutput("playing from")) << Output();
    const std::string out = Output();
    const size_t at = out.find("playing from ");
    if (at == std::string::npos) return 0;
    return static_cast<uint64_t>(std::stod(out.substr(at + 13)) * 1e9);
  }

  std::unique_ptr<ChannelClient> client_;
  Received received_;
};

// A stretch of the played pulse: from `from` to `to` bpm over `seconds`.
struct Stretch {
  double from, to, seconds;
};

// The RR intervals (ms) of the stretches, one beat after another.
std::string BeatScript(const std::vector<Stretch>& stretches) {
  std::string out = "# RR intervals (ms)\n";
  double t = 0.0, end = 0.0;
  for (const Stretch& s : stretches) {
    const double start = end;
    end += s.seconds;
    while (t < end) {
      const double bpm = s.from + (s.to - s.from) * (t - start) / s.seconds;
      const int rr = static_cast<int>(std::lround(60000.0 / bpm));
      out += std::to_string(rr) + "\n";
      t += rr / 1000.0;
    }
  }
  return out;
}

// The played rate `t_s` seconds into the stretches, its stretch and the
// seconds since that began (stretch past the end: none).
struct Played {
  double bpm = 0.0;
  size_t stretch = SIZE_MAX;
  double into_s = 0.0;
};
Played PlayedAt(const std::vector<Stretch>& stretches, double t_s) {
  double start = 0.0;
  for (size_t i = 0; i < stretches.size(); ++i) {
    const Stretch& s = stretches[i];
    if (t_s < start + s.seconds) {
      return {s.from + (s.to - s.from) * (t_s - start) / s.seconds, i, t_s - start};
    }
    start += s.seconds;
  }
  return {};
}

TEST_F(HeartRateE2eTest, PulsesOf50To150BpmAndARampArriveAsTheirRates) {
  // The simulated clock at three times the wall clock: six minutes of pulse
  // in two.
  ::setenv("VEK_SIM_SPEED", "3", 1);
  const std::vector<Stretch> played = {{50, 50, 70},   {72, 72, 45}, {100, 100, 45},
                                       {150, 150, 45}, {60, 60, 40}, {60, 140, 120}};
  double total_s = 0.0;
  for (const Stretch& s : played) total_s += s.seconds;
  WriteFile(kBeatScript, BeatScript(played));
  WriteFile(kContactScript, "0 on\n");
  ::setenv("VEK_SIM_AFE_BEATS", kBeatScript, 1);
  ::setenv("VEK_SIM_AFE_SCRIPT", kContactScript, 1);
  // The front end in the watch's own operations: it starts in the exercise
  // operation (50 Hz PPG), which the nanoapp asks for again from 120 bpm.
  ASSERT_NO_FATAL_FAILURE(StartWornWatch(""));
  const uint64_t start_ns = ScriptStartNs();
  ASSERT_GT(start_ns, 0u);
  // Meanwhile the health service's side of the wellness nanoapp collects
  // its streamed HRM records, whose rates are the heart-rate nanoapp's.
  ASSERT_TRUE(WaitForOutput("Algolib Init", 60s)) << Output();
  const std::filesystem::path responses = root_ / "responses";
  std::filesystem::create_directories(responses);
  auto records = std::async(std::launch::async, [&] {
    return RunProgram(VEK_TARVIX_HAL_CLIENT, responses.string() + " 150 50").second;
  });
  // Until the published rates reach past the played pulse.
  const bool whole = received_.WaitForSpan(static_cast<uint64_t>((total_s - 25.0) * 1e9), 300s);
  const std::vector<vud_tool::Sample> hr = received_.Get();
  ASSERT_TRUE(whole) << hr.size() << " heart rates" << Output();
  // Each rate 30 s or more into its stretch is within 5 bpm of the pulse at
  // its time, at high confidence.
  std::vector<int> checked(played.size(), 0);
  std::string misses;
  for (const auto& s : hr) {
    if (s.timestamp_ns < start_ns) continue;
    const double t_s = static_cast<double>(s.timestamp_ns - start_ns) / 1e9;
    const Played p = PlayedAt(played, t_s);
    if (p.stretch == SIZE_MAX || p.into_s < 30.0) continue;
    ++checked[p.stretch];
    if (std::fabs(s.values.at(0) - p.bpm) > 5.0 || s.accuracy < 3) {
      misses += " " + std::to_string(t_s) + "s:" + std::to_string(s.values.at(0)) + "/" +
                std::to_string(p.bpm) + "@" + std::to_string(s.accuracy);
    }
  }
  std::string all;
  for (const auto& s : hr) {
    all += " " + std::to_string(static_cast<double>(s.timestamp_ns - start_ns) / 1e9) +
           "s:" + std::to_string(static_cast<int>(s.values.at(0))) + "@" +
           std::to_string(s.accuracy);
  }
  EXPECT_TRUE(misses.empty()) << "published/played at confidence:" << misses << "\nall:" << all;
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_GE(checked[i], 3) << "stretch " << i << " from " << played[i].from << " bpm";
  }

  // The records' rates, one a second: each steady stretch appears in them,
  // in order, as a run of 10 s or more within 5 bpm of its pulse, the
  // 150 bpm one in the exercise operation the heart-rate nanoapp asks for
  // from 120 bpm and the 60 bpm one after it back in a resting operation.
  const std::string client = records.get();
  const std::vector<int> rates = HrmRates(client);
  size_t at = 0;
  for (const Stretch& s : played) {
    if (s.from != s.to) continue;
    size_t run = 0;
    while (at < rates.size() && run < 10) {
      run = std::abs(rates[at] - s.from) <= 5.0 ? run + 1 : 0;
      ++at;
    }
    EXPECT_EQ(run, 10u) << "no HRM run at " << s.from << " bpm: " << client;
  }
}

// A scene (sim/scenes/heart-rate-rise.scene) plays a wearer whose heart
// rate varies with each breath and rises from 60 to 110 bpm: the rates
// published each minute, averaged, are scored against the minutes of the
// truth the image wrote, within 5 bpm once the first windows are in.
TEST_F(HeartRateE2eTest, AScenesHeartRateArrivesWithinFiveBpmOfItsTruth) {
  ::setenv("VEK_SIM_SPEED", "3", 1);
  {
    std::ifstream scene(std::string(VEK_SCENES_DIR) + "/heart-rate-rise.scene");
    std::stringstream text;
    text << scene.rdbuf();
    WriteFile("/scene.scene", text.str());
  }
  ::setenv("VEK_SIM_SCENE", "/scene.scene", 1);
  ASSERT_NO_FATAL_FAILURE(StartWornWatch(""));
  ::unsetenv("VEK_SIM_SCENE");
  const uint64_t start_ns = ScriptStartNs();
  // Until the published rates reach into the scene's last minute.
  const bool whole = received_.WaitForSpan(250 * kSecond, 600s);
  const std::vector<vud_tool::Sample> hr = received_.Get();
  ASSERT_TRUE(whole) << hr.size() << " heart rates" << Output();
  // The published rates a minute (from the second minute: the first
  // windows are the model's warm-up), in the truth's words.
  std::map<int, std::pair<double, int>> minutes;
  for (const auto& s : hr) {
    if (s.timestamp_ns < start_ns || s.accuracy < 3) continue;
    const int minute = static_cast<int>((s.timestamp_ns - start_ns) / (60 * kSecond));
    if (minute < 1 || minute > 4) continue;
    minutes[minute].first += s.values.at(0);
    ++minutes[minute].second;
  }
  EXPECT_EQ(minutes.size(), 4u);
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  {
    std::ofstream out(measured);
    for (const auto& [minute, sum] : minutes) {
      out << "minute " << minute << " hr " << sum.first / sum.second << "\n";
    }
  }
  auto [status, score] = RunProgram("python3", std::string(VEK_SCENES_DIR) + "/score " +
                                                   pathroot::Resolve("/run/scene_truth.txt") + " " +
                                                   measured + " --limit hr=5");
  std::printf("%s", score.c_str());
  EXPECT_EQ(status, 0) << score;
}

TEST_F(HeartRateE2eTest, AWornWristWithoutAPulseGivesNoConfidentRate) {
  // On the skin, the blood not pulsing: the light stays steady.
  WriteFile(kContactScript, "0 nopulse\n");
  ::setenv("VEK_SIM_AFE_SCRIPT", kContactScript, 1);
  ::setenv("VEK_SIM_SPEED", "3", 1);
  ASSERT_NO_FATAL_FAILURE(StartWornWatch(""));
  // A minute of windows after the first heart rate.
  ASSERT_TRUE(received_.WaitForSpan(60 * kSecond, 300s)) << Output();
  for (const auto& s : received_.Get()) EXPECT_LE(s.accuracy, 2) << s.values.at(0) << " bpm";
}

// The same wrist while the host holds the image up now and then (a loaded
// machine starves its threads; the virtual clock runs on): the front end's
// batches arrive late and together, so the wrist's sway lands unevenly on
// the accelerometer's rows of a window. Still no confident rate.
TEST_F(HeartRateE2eTest, AWornWristWithoutAPulseGivesNoConfidentRateWhenTheImageIsHeldUp) {
  WriteFile(kContactScript, "0 nopulse\n");
  ::setenv("VEK_SIM_AFE_SCRIPT", kContactScript, 1);
  ::setenv("VEK_SIM_SPEED", "3", 1);
  ASSERT_NO_FATAL_FAILURE(StartWornWatch(""));
  ASSERT_TRUE(received_.WaitForSpan(2 * kWindowNs, 300s)) << Output();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(::kill(firmware_->pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(::kill(firmware_->pid(), SIGCONT), 0);
    std::this_thread::sleep_for(3s);
  }
  ASSERT_TRUE(received_.WaitForSpan(60 * kSecond, 300s)) << Output();
  for (const auto& s : received_.Get()) EXPECT_LE(s.accuracy, 2) << s.values.at(0) << " bpm";
}

TEST_F(HeartRateE2eTest, AScriptAnswersTheModelInPlaceOfItsReferenceModel) {
  ASSERT_NO_FATAL_FAILURE(StartWornWatch("# model 3: heart rate, bin 7 = 45 bpm\n" + Answer(7)));
  // 20 windows of 1.92 s before the first heart rate; the AFE's own pulse is
  // 72 bpm.
  ASSERT_TRUE(received_.WaitFor(45.0f, 4, 90s)) << Output();
  for (const auto& s : received_.Get()) {
    EXPECT_EQ(s.values.at(0), 45.0f);
    EXPECT_EQ(s.accuracy, 4);
  }
}

// The exercise operation's heart-rate channels reach the model as well.
TEST_F(HeartRateE2eTest, TheExerciseOperationsChannelsReachTheModel) {
  ASSERT_NO_FATAL_FAILURE(
      StartWornWatch("# model 3: heart rate, bin 7 = 45 bpm\n" + Answer(7), /*forced_op=*/103));
  ASSERT_TRUE(received_.WaitFor(45.0f, 4, 90s)) << Output();
}

// Ten minutes of simulated time at 3 times the wall clock at most (faster,
// a loaded host starves the image's workers until its queues overflow); the
// run takes four minutes of wall time or more and is opt-in:
//   hr_e2e_test --gtest_also_run_disabled_tests --gtest_filter='*TenMinute*'
TEST_F(HeartRateE2eTest, DISABLED_PublishedHeartRateFollowsAScriptedTenMinuteProfile) {
  constexpr uint64_t kRunNs = 600 * kSecond;
  ::setenv("VEK_SIM_SPEED", "3", 1);
  std::string script = "# model 3: heart rate, one answer a window\n";
  const int answers = kFirstPublishedAnswer + static_cast<int>(kRunNs / kWindowNs) + 2;
  for (int k = 0; k < answers; ++k) script += Answer(BinOf(ScriptedBpm(k)));
  ASSERT_NO_FATAL_FAILURE(StartWornWatch(script));
  const bool whole = received_.WaitForSpan(kRunNs, 900s);
  const std::vector<vud_tool::Sample> hr = received_.Get();
  ASSERT_GT(hr.size(), 2u) << Output();
  DrawPng(VEK_HR_E2E_PNG, hr, kRunNs);
  ASSERT_TRUE(whole) << hr.size() << " heart rates over "
                     << (hr.back().timestamp_ns - hr.front().timestamp_ns) / kSecond << " s";
  EXPECT_EQ(hr.front().values.at(0), 71.0f);
  // Each published heart rate lies near the scripted one of its window (the
  // smoother lags a changing rate by a few bpm).
  const std::vector<int> answer = AnswerIndices(hr);
  float worst = 0.0f;
  for (size_t i = 0; i < hr.size(); ++i) {
    worst = std::max(worst, std::fabs(hr[i].values.at(0) - ScriptedBpm(answer[i])));
    EXPECT_EQ(hr[i].accuracy, 4) << i;
  }
  EXPECT_LE(worst, 6.0f);
  // The climb is there: 115 bpm in the middle of the run.
  EXPECT_TRUE(
      std::any_of(hr.begin(), hr.end(), [](const auto& s) { return s.values.at(0) == 115.0f; }));
}

}  // namespace
}  // namespace vek::e2e
