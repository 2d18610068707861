// A generated night through the breathing-quality algorithm: 8 hours of
// three-wavelength 25 Hz PPG with 0.25 Hz breathing and apnea-like pauses,
// two moving awakenings and an LED-current step, the model scripted by a
// double that scores windows holding a pause high (the model's weights are
// not part of the firmware's tests). Every minute
// after the first window gives one output; the masks mark the awakenings
// and the current step, and nothing else.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bqm/bqm_algorithm.h"

namespace tarvix::device::algorithms::bqm {
namespace {

constexpr uint64_t kSecond = 1'000'000'000ull;
constexpr uint64_t kSampleNs = 40'000'000ull;
constexpr uint64_t kStart = 3600 * kSecond;
constexpr double kHours = 8.0;

// Minutes (from the start) of the night's events.
constexpr uint64_t kAwakeningMinutes[] = {125, 300};  // 3 minutes of moving each
constexpr uint64_t kLedStepMinute = 200;

bool InAwakening(uint64_t t) {
  const uint64_t minute = (t - kStart) / (60 * kSecond);
  for (uint64_t m : kAwakeningMinutes) {
    if (minute >= m && minute < m + 3) return true;
  }
  return false;
}

// Apnea-like pause: no breathing for 30 s of every 10 minutes.
bool IsPause(double s) { return std::fmod(s, 600.0) < 30.0; }

// Whether the 70-s window ending at `window_end` held a pause.
bool HeldPause(uint64_t window_end) {
  const double end = static_cast<double>(window_end - kStart) / 1e9;
  for (double s = end - 70.0; s <= end; s += 1.0) {
    if (s >= 0 && IsPause(s)) return true;
  }
  return false;
}

// The scripted model's bytes: a window with a pause scores high.
constexpr int8_t kPauseByte = 20;
constexpr int8_t kBreathingByte = -30;

// Takes the window's requests; the test answers them.
class NightModel final : public tarvix::inference::AsynchronousInference {
 public:
  NightModel() : AsynchronousInference(3) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    EXPECT_EQ(input.size(), 5360u);
    pending.push_back(cookie);
    return true;
  }
  std::vector<const void*> pending;
};

TEST(BqmNightTest, EightHoursGiveAnOutputAMinuteWithTheirMasks) {
  NightModel model;
  auto algorithm = std::make_unique<BqmAlgorithmWithDependencies<ModelId::kModel3>>(
      model, CreateAlgorithmConfiguration(ModelId::kModel3));
  std::vector<ApneaAlgorithmOutputs> outputs;
  algorithm->RegisterOutputReadyCallback([&](const ApneaAlgorithmOutputs& o) { outputs.push_back(o); });

  const uint64_t end = kStart + static_cast<uint64_t>(kHours * 3600) * kSecond;
  float led = 10.0f;
  for (uint64_t t = kStart; t < end; t += kSampleNs) {
    const double s = static_cast<double>(t - kStart) / 1e9;
    const bool pause = IsPause(s);
    const double breath = pause ? 0.0 : std::sin(2 * M_PI * 0.25 * s);
    const double pulse = std::sin(2 * M_PI * 1.1 * s);
    const float base = static_cast<float>(220000.0 + 2500.0 * breath);
    if (t % kSecond == 0) {
      if ((t - kStart) / (60 * kSecond) == kLedStepMinute && (t - kStart) % (60 * kSecond) == 20 * kSecond) {
        led = 14.0f;  // the controller stepped the current
      }
      algorithm->AddPpgControllerData({t, led, led, led}).IgnoreError();
    }
    float ax = 0.3f, ay = 0.1f, az = 9.7f;
    if (InAwakening(t)) {
      ax += static_cast<float>(3.0 * std::sin(2 * M_PI * 2.0 * s));
      az += static_cast<float>(3.0 * std::cos(2 * M_PI * 1.3 * s));
    }
    algorithm->AddAccelerometerSample({t, ax, ay, az}).IgnoreError();
    algorithm->AddPpgSample({t, base + static_cast<float>(900 * pulse),
                             base + static_cast<float>(600 * pulse),
                             base + static_cast<float>(700 * pulse)})
        .IgnoreError();
    for (const void* cookie : model.pending) {
      uint64_t window_end;
      std::memcpy(&window_end, cookie, sizeof(window_end));
      const uint8_t byte = static_cast<uint8_t>(HeldPause(window_end) ? kPauseByte : kBreathingByte);
      algorithm->OnInferenceResult({&byte, 1}, cookie, true).IgnoreError();
    }
    model.pending.clear();
  }

  // 70 s for the first window, then one every 60 s.
  const size_t expected = static_cast<size_t>((kHours * 3600 - 70) / 60) + 1;
  ASSERT_NEAR(static_cast<double>(outputs.size()), static_cast<double>(expected), 1.0);
  size_t awake = 0, bad_signal = 0, pauses = 0;
  for (const auto& o : outputs) {
    // A mask describes the minute that ended just before the output's window did.
    const uint64_t window_end = o.timestamp_ns + 65 * kSecond;
    const uint64_t minute = (window_end - kStart) / (60 * kSecond);
    if (o.sleep_wake_mask == 0) {
      ++awake;
      bool near = false;
      for (uint64_t m : kAwakeningMinutes) near |= minute >= m && minute <= m + 4;
      EXPECT_TRUE(near) << "minute " << minute;
    }
    if (o.signal_quality_mask == 0) {
      ++bad_signal;
      EXPECT_TRUE(minute >= kLedStepMinute && minute <= kLedStepMinute + 2) << "minute " << minute;
    }
    const bool held_pause = HeldPause(window_end);
    EXPECT_EQ(o.score, held_pause ? Postprocessor::Score(kPauseByte, GetModelConfiguration(ModelId::kModel3).output)
                                  : 32767u);
    pauses += held_pause;
  }
  EXPECT_NEAR(static_cast<double>(pauses), 8 * 6 * 2, 8);  // two windows see each pause
  EXPECT_GE(awake, 4u);  // three moving minutes for each awakening, give or take the edges
  EXPECT_LE(awake, 8u);
  EXPECT_EQ(bad_signal, 1u);
}

}  // namespace
}  // namespace tarvix::device::algorithms::bqm
