// A picture of the generated night through the breathing-quality algorithm,
// the SpO2 engine and the wellness library's sleep state:
//   bqm_night_plot OUT_PNG
// draws, over the 8 hours, the breathing score of each output, its signal-
// quality and wakeful-movement masks, the SpO2 minutes (blue when valid,
// grey otherwise) and the sleep state. Reads the picture back and exits
// non-zero unless every minute after the first window gave an output, the
// masks cleared only around the awakenings and the current step, the SpO2
// engine gave minutes and the sleep state was asleep for most of the night.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bqm/bqm_algorithm.h"
#include "chre/extensions/chrex.h"
#include "testing/night_feed.h"
#include "testing/plot_canvas.h"
#include "wellness/algo.h"
#include "wellness/sleep.h"
#include "wellness/spo2.h"
#include "wellness_internal.h"

// The sample utilities' inference entry: the night answers its own model.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

// The wellness library's assertion: a picture of a failed run is no picture.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assertion %s:%d: %s\n", file, line, expression);
  std::abort();
}

namespace {

using namespace bqm_night;
using namespace wellness_plot;
namespace bqm = tarvix::device::algorithms::bqm;

uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

using NightModel = bqm_night::ScriptedNightModel<tarvix::inference::AsynchronousInference>;

void CollectMinute(void* ctx, const spo2_minute_record_t* r) {
  static_cast<std::vector<spo2_minute_record_t>*>(ctx)->push_back(*r);
}

// Acceleration in the wellness library's counts (4096 a g).
int16_t Counts(float ms2) { return static_cast<int16_t>(std::lround(ms2 / 9.80665f * 4096.0f)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_PNG\n", argv[0]);
    return 2;
  }
  NightModel model;
  auto algorithm = std::make_unique<bqm::BqmAlgorithmWithDependencies<bqm::ModelId::kModel3>>(
      model, bqm::CreateAlgorithmConfiguration(bqm::ModelId::kModel3));
  std::vector<bqm::ApneaAlgorithmOutputs> outputs;
  algorithm->RegisterOutputReadyCallback(
      [&](const bqm::ApneaAlgorithmOutputs& o) { outputs.push_back(o); });

  auto spo2 = std::make_unique<spo2_context_t>();
  if (txalg_spo2_init(spo2.get()) != sizeof(spo2_context_t)) return 1;
  std::vector<spo2_minute_record_t> minutes;
  txalg_spo2_register_minute_callback(spo2.get(), CollectMinute, &minutes);
  txalg_spo2_process_state_change(spo2.get(), 1);

  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  if (algo_init_unsafe(ctx) != 0 || algo_set_time_hooks_unsafe(ctx, Now, Now) != 0 ||
      algo_start_unsafe(ctx) != 0 || algo_enable_processing_unsafe(ctx, ALGO_ID_SLEEP, 1) != 0)
    return 1;
  wellness_client_t* accel20 = &ctx->clients[CLIENT_ACCEL_20HZ];
  std::vector<double> asleep;  // one a minute
  size_t asleep_minutes = 0;

  spo2_batch_t batch;
  std::memset(&batch, 0, sizeof batch);
  for (uint64_t t = kStart; t < kEnd; t += kSampleNs) {
    const uint32_t i = static_cast<uint32_t>((t % kSecond) / kSampleNs);
    FeedSample(*algorithm, model, t);
    const Accel a = AccelAt(t);
    const Ppg p = PpgAt(t);

    // The same second as the SpO2 engine's batch.
    const uint64_t ms = t / 1'000'000ull;
    batch.ppg[i].time_ms = ms;
    for (int c = 0; c < 3; ++c) batch.ppg[i].ppg[c] = static_cast<uint32_t>(p.c[c]);
    batch.accel[i].time_ms = ms;
    batch.accel[i].x = Counts(a.x);
    batch.accel[i].y = Counts(a.y);
    batch.accel[i].z = Counts(a.z);
    if (i + 1 < 25) continue;
    batch.accel_count = batch.ppg_count = 25;
    txalg_spo2_process_unsynchronized_data(spo2.get(), &batch, 0);

    // And at 20 Hz through the library's sleep state.
    const uint64_t second = t - t % kSecond;
    for (uint64_t k = 0; k < 20; ++k) {
      const Accel s = AccelAt(second + k * (kSecond / 20));
      algo_accel_sample_t sample{};
      sample.x = Counts(s.x);
      sample.y = Counts(s.y);
      sample.z = Counts(s.z);
      accel20->base.process_samples(ctx, &accel20->base, &sample, 1, ACCELEROMETER);
    }
    g_ms += 1000;
    algo_process_tick_unsafe(ctx, 1000);
    if ((second - kStart) % (60 * kSecond) == 59 * kSecond) {
      const bool a_sleep = algo_get_sleep_state_unsafe(ctx) == SLEEP_ASLEEP;
      asleep.push_back(a_sleep ? 1 : 0);
      asleep_minutes += a_sleep;
    }
  }
  txalg_spo2_process_state_change(spo2.get(), 0);

  const double night_s = static_cast<double>(kEnd - kStart) / 1e9;
  const double w = kWidth - kLeft - kRight;
  auto px = [&](double s) { return kLeft + w * s / night_s; };
  // Seconds from the start of the minute an output describes.
  auto at = [](const bqm::ApneaAlgorithmOutputs& o) {
    return static_cast<double>(o.timestamp_ns + 5 * kSecond - kStart) / 1e9;
  };

  Canvas k(620);
  for (int h = 0; h <= 8; ++h) {
    char label[16];
    std::snprintf(label, sizeof label, "%d h", h);
    k.Text(px(h * 3600.0) - 8, 600, label);
  }
  // Breathing score: one dot a minute, 0..65535.
  k.Text(8, 100, "breathing");
  k.Text(8, 116, "score");
  cairo_set_source_rgb(k.cr, 0.1, 0.3, 0.85);
  for (const auto& o : outputs) {
    cairo_rectangle(k.cr, px(at(o)), 50 + 120 * (1 - o.score / 65535.0) - 1, 1.5, 3);
  }
  cairo_fill(k.cr);
  // The masks: a bar where the minute is kept (1), none where it is not.
  auto mask_row = [&](double top, const char* name, bool signal) {
    k.Text(8, top + 18, name);
    size_t cleared = 0;
    for (const auto& o : outputs) {
      const bool kept = signal ? o.signal_quality_mask != 0 : o.sleep_wake_mask != 0;
      if (kept)
        cairo_set_source_rgb(k.cr, 0.1, 0.6, 0.1);
      else
        cairo_set_source_rgb(k.cr, 0.85, 0.1, 0.1);
      cleared += !kept;
      cairo_rectangle(k.cr, px(at(o)), top, px(60) - px(0) + 0.5, 25);
      cairo_fill(k.cr);
    }
    return cleared;
  };
  const size_t bad_signal = mask_row(200, "signal", true);
  const size_t wakeful = mask_row(250, "still sleep", false);
  // SpO2 minutes, 50..100 %.
  k.Text(8, 380, "SpO2");
  k.Text(8, 396, "50-100 %");
  size_t valid = 0;
  const uint32_t first_s = minutes.empty() ? 0 : minutes.front().time_s;
  for (const spo2_minute_record_t& m : minutes) {
    const double value = std::clamp(50.0 + static_cast<double>(m.code & 0x1FF) / 10.0, 50.0, 100.0);
    const bool ok = (m.flags & 1) != 0;
    valid += ok;
    if (ok)
      cairo_set_source_rgb(k.cr, 0.1, 0.3, 0.85);
    else
      cairo_set_source_rgb(k.cr, 0.6, 0.6, 0.6);
    cairo_rectangle(k.cr, px((m.time_s - first_s) + 30.0) - 1,
                    310 + 130 * (1 - (value - 50) / 50) - 1, 2, 3);
    cairo_fill(k.cr);
  }
  k.Text(8, 530, "sleep state");
  StepLine(k.cr, asleep, 500, 40, 1, 0.6, 0.2, 0.7);

  char label[240];
  std::snprintf(
      label, sizeof label,
      "Eight hours: %zu outputs, %zu minutes without signal, %zu wakeful, %zu SpO2 minutes "
      "(%zu valid), asleep %zu min",
      outputs.size(), bad_signal, wakeful, minutes.size(), valid, asleep_minutes);
  k.Text(kLeft, 24, label);
  k.Text(kLeft, 40,
         "score 0-65535 (windows holding a pause score apart); masks: green kept, red cleared; "
         "sleep state high: asleep");
  std::printf("%s: %s\n", argv[1], label);

  const size_t expected = static_cast<size_t>((kHours * 3600 - 70) / 60) + 1;
  const bool right = outputs.size() + 1 >= expected && outputs.size() <= expected + 1 &&
                     bad_signal == 1 && wakeful >= 4 && wakeful <= 8 && !minutes.empty() &&
                     asleep_minutes * 2 > asleep.size();
  const bool saved = k.Save(argv[1]);
  cairo_debug_reset_static_data();
  FcFini();
  return saved && right ? 0 : 1;
}
