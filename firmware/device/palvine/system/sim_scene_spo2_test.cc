// A night scene's SpO2 through the front end's light and the SpO2 engine:
// the wearer of sim/scenes/night-desaturation.scene under the AFE4510 model
// (green, red and infrared LEDs at 25 Hz, words read off its FIFO), the
// LED steps less their ambient given to the wellness library's SpO2 engine
// a second at a time with a still wrist, as the nighttime SpO2 nanoapp
// gives them (its sync inputs through its engine adapter, the controller's
// unchanged LED settings after every second). Every valid minute follows the
// scene's own SpO2 curve (within 2 points of it at a lag of at most the
// engine's five-minute averages allow), and the desaturation to 85 % shows
// in the minutes around it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "sim_scene_test_support.h"
#include "spo2/engine_adapter.h"
#include "wellness/spo2.h"

// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace vek::device::palvine::host {
namespace {

constexpr uint64_t kS = 1'000'000'000;
constexpr double kWithinPoints = 2.0;
constexpr int kLagSeconds = 150;

struct Minute {
  double spo2;
  bool valid;
};

void OnMinute(void* ctx, const spo2_minute_record_t* r) {
  static_cast<std::vector<Minute>*>(ctx)->push_back(
      {50.0 + (r->code & 0x1FF) / 10.0, (r->flags & 1) != 0});
}

TEST(SceneSpo2Test, ANightsMinutesFollowItsSpo2ThroughTheLight) {
  const SceneParse parse =
      ParseSceneFile(std::string(VEK_SCENES_DIR) + "/night-desaturation.scene");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;

  Afe4510Model model;
  StartThreeLedScene(model, scene);

  auto ctx = std::make_unique<spo2_context_t>();
  txalg_spo2_init(ctx.get());
  std::vector<Minute> minutes;
  txalg_spo2_register_minute_callback(ctx.get(), OnMinute, &minutes);
  txalg_spo2_process_state_change(ctx.get(), 1);
  // The controller's report of the three LEDs' settings: the same every
  // time, as the drive codes above stay.
  chre::spo2::SyncInput settings;
  settings.has_settings = true;
  for (size_t led = 0; led < 3; ++led) {
    settings.settings.led[led] = {32000, 100, 25};
    settings.settings.present[led] = 1;
  }
  chre::spo2::DriverChangeTracker driver_changes;
  spo2_batch_t b;
  auto give = [&](const chre::spo2::SyncInput& input) {
    chre::spo2::ToEngineBatch(input, &b);
    b.driver_change =
        input.has_settings && driver_changes.IsNewConfiguration(input.settings, 0) ? 1 : 0;
    txalg_spo2_process_unsynchronized_data(ctx.get(), &b, 0);
  };
  give(settings);
  const int seconds = static_cast<int>(scene.duration_s());
  for (int s = 0; s < seconds; ++s) {
    model.AdvanceTo(static_cast<uint64_t>(s + 1) * kS);
    chre::spo2::SyncInput data;
    int n = 0;
    while (model.fifo_words() >= 6 && n < 25) {
      uint32_t v[6];
      ReadFifoWords(model, v);
      const int64_t ms = 1000000 + 1000ll * s + 40ll * n;
      data.ppg[n] = {ms, static_cast<float>(v[3] - v[2]), static_cast<float>(v[1] - v[0]),
                     static_cast<float>(v[5] - v[4])};
      data.accel[n] = {ms + 5, static_cast<int16_t>((n % 3) - 1), 0, 4096};
      ++n;
    }
    ASSERT_EQ(n, 25) << "second " << s;
    data.accel_count = data.ppg_count = 25;
    give(data);
    give(settings);
  }
  txalg_spo2_process_state_change(ctx.get(), 0);

  // The truth: the scene's SpO2 over [from, to) seconds.
  auto truth = [&scene](int from, int to) {
    double sum = 0;
    int k = 0;
    for (int t = std::max(0, from); t < to; ++t, ++k) sum += scene.StateAt(t + 0.5).spo2_percent;
    return k ? sum / k : 0;
  };
  int valid = 0, off = 0, worst_lag = 0;
  double lowest = 100;
  std::string figures;
  for (size_t i = 0; i < minutes.size(); ++i) {
    if (!minutes[i].valid) continue;
    ++valid;
    const int start_s = static_cast<int>(i) * 60;
    int lag = -1;
    for (int l = 0; l <= kLagSeconds && lag < 0; l += 10) {
      if (std::fabs(minutes[i].spo2 - truth(start_s - l, start_s + 60 - l)) <= kWithinPoints)
        lag = l;
    }
    if (lag < 0) ++off;
    worst_lag = std::max(worst_lag, lag);
    lowest = std::min(lowest, minutes[i].spo2);
    char line[96];
    std::snprintf(line, sizeof line, " %zu:%.1f/%.1f", i, minutes[i].spo2,
                  truth(start_s, start_s + 60));
    figures += line;
  }
  std::printf(
      "[ night ] %d valid minutes, %d off the curve, worst lag %d s, lowest %.1f %%\n"
      "minute:measured/truth%s\n",
      valid, off, worst_lag, lowest, figures.c_str());
  EXPECT_GE(valid, 15);
  EXPECT_EQ(off, 0);
  // The dip shows: the lowest valid minute is well below the night's 97 %
  // (88.3 % measured: the engine's five-minute averages smooth the 3 minutes
  // at 85 %).
  EXPECT_LE(lowest, 90.0);
}

}  // namespace
}  // namespace vek::device::palvine::host
