#define PW_LOG_MODULE_NAME "SmartWake"

#include "smart_wake/smart_wake_algorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pw_log/log.h"

namespace tarvix::algorithms::smart_wake {
namespace {

constexpr float kThresholds[SmartWakeAlgorithm::kNumThresholds] = {
    -3.0f,       -3.0f,       -2.8636363f, -2.8636363f, -2.7272727f, -2.7272727f, -2.590909f,
    -2.590909f,  -2.4545455f, -2.4545455f, -2.3181818f, -2.3181818f, -2.1818182f, -2.1818182f,
    -2.0454545f, -2.0454545f, -1.9090909f, -1.9090909f, -1.7727273f, -1.7727273f, -1.6363636f,
    -1.4375f,    -1.3125f,    -1.1875f,    -1.0625f,    -0.9375f,    -0.8125f,    -0.6875f,
    -0.5625f,    -0.4375f,    -0.3125f,    -0.25f,      -0.1875f,    -0.125f,     -0.0625f,
    0.0f,        0.0416667f,  0.0833333f,  0.125f,      0.1666667f,  0.2083333f,  0.25f,
    0.2916667f,  0.3333333f,  0.375f,      0.4166667f,  0.4583333f,  0.5f,        0.5416667f,
    0.5833333f,  0.625f,      0.6666667f,  0.7083333f,  0.75f,       0.7916667f,  0.8333333f,
    0.875f,      0.9166667f,  0.9583333f,  1.0f,
};

constexpr float kIntercept = 1.0056154f;
constexpr float kHr5Weights[3] = {0.21745297f, -0.0525834f, -0.32550696f};
constexpr float kHr10Weights[3] = {0.32135189f, -0.05825118f, -0.198658f};
constexpr float kSc5Weights[6] = {0.08027636f,  0.06804783f,  0.07266966f,
                                  -0.04902635f, -0.09855605f, -0.27411592f};
constexpr float kSc10Weights[6] = {0.07986066f,  0.06405306f,  0.05132747f,
                                   -0.04578945f, -0.10567005f, -0.36288646f};
constexpr float kMovementWeights[3] = {0.35401398f, 0.6728155f, 0.41847143f};
constexpr float kMovementLimits[3] = {1.0f, 5.0f, 10.0f};
constexpr float kMovementMeans[3] = {12.783182f, 17.462801f, 27.034348f};
constexpr float kMovementScales[3] = {17.70184f, 21.412193f, 30.704718f};
constexpr float kHr5Center = -0.06901995f;
constexpr float kHr10Center = -0.08140967f;
constexpr int kWarmUpMinutes = 10;

// The last `n` values of a ring of `capacity` (filled to `size`, next write
// at `write`), oldest first, passed to `fn`.
template <typename Fn>
void ForLast(const float* ring, size_t capacity, size_t size, size_t write, size_t n, Fn&& fn) {
  n = std::min(n, size);
  for (size_t i = 0; i < n; ++i) {
    fn(ring[(write + capacity - n + i) % capacity]);
  }
}

}  // namespace

const char* TriggerReasonToString(TriggerReason reason) {
  switch (reason) {
    case TriggerReason::kNone:
      return "None";
    case TriggerReason::kDeepSleepExit:
      return "DeepSleepExit";
    case TriggerReason::kDeviceOffWrist:
      return "DeviceOffWrist";
    case TriggerReason::kTarvixAwake:
      return "TarvixAwake";
    case TriggerReason::kStepsTaken:
      return "StepsTaken";
    case TriggerReason::kAwakeDuringWindow:
      return "AwakeDuringWindow";
  }
  return "Invalid Argument";
}

const char* OnEarlyWakeUpConfigToString(OnEarlyWakeUpConfig config) {
  switch (config) {
    case OnEarlyWakeUpConfig::kUndefined:
      return "Undefined";
    case OnEarlyWakeUpConfig::kDisableSmartWakeProcessing:
      return "DisableSmartWakeProcessing";
    case OnEarlyWakeUpConfig::kTriggerImmediately:
      return "TriggerImmediately";
  }
  return "Invalid Argument";
}

void Preprocessor::SetInputReadyCallback(InputReadyCallback callback) {
  callback_ = std::move(callback);
}

void Preprocessor::ClearBuffers() {
  hr_size_ = hr_write_ = 0;
  sc_size_ = sc_write_ = 0;
  input_ready_ = false;
  for (uint32_t& counter : since_movement_) counter = 0;
}

void Preprocessor::ProcessHeartRateBPM(float bpm, uint64_t timestamp_ns) {
  if (bpm == 0.0f) return;
  hr_[hr_write_] = (bpm - resting_) / resting_;
  hr_write_ = (hr_write_ + 1) % kHeartRateCapacity;
  hr_size_ = std::min(hr_size_ + 1, kHeartRateCapacity);
  if (!input_ready_) IsDeepSleepInputReady(timestamp_ns);
}

void Preprocessor::ProcessRestingHeartRate(float bpm) {
  if (bpm == 0.0f) return;
  resting_ = bpm;
}

void Preprocessor::ProcessSleepCoefficient(float value, uint64_t timestamp_ns) {
  sc_[sc_write_] = value;
  sc_write_ = (sc_write_ + 1) % kSleepCoeffCapacity;
  sc_size_ = std::min(sc_size_ + 1, kSleepCoeffCapacity);
  for (size_t i = 0; i < 3; ++i) {
    since_movement_[i] = value >= kMovementLimits[i] ? 0 : since_movement_[i] + 1;
  }
  if (input_ready_) {
    ComputeAndReport(timestamp_ns);
  } else {
    IsDeepSleepInputReady(timestamp_ns);
  }
}

bool Preprocessor::IsDeepSleepInputReady(uint64_t timestamp_ns) {
  if (hr_size_ < kHeartRateCapacity && (hr_size_ % 150 == 0 || sc_size_ % 5 == 0)) {
    PW_LOG_INFO("[SmartWake] Collected %u / %d HR samples and %u / %d SC samples.",
                static_cast<unsigned>(hr_size_), static_cast<int>(kHeartRateCapacity),
                static_cast<unsigned>(sc_size_), static_cast<int>(kSleepCoeffCapacity));
  }
  if (resting_ == 0.0f || hr_size_ < kHeartRateCapacity || sc_size_ < kSleepCoeffCapacity) {
    return false;
  }
  input_ready_ = true;
  PW_LOG_INFO(
      "[SmartWake] Collected %u / %d HR samples and %u / %d SC samples. Calculating first deep "
      "sleep probability.",
      static_cast<unsigned>(hr_size_), static_cast<int>(kHeartRateCapacity),
      static_cast<unsigned>(sc_size_), static_cast<int>(kSleepCoeffCapacity));
  ComputeAndReport(timestamp_ns);
  if (resting_ == kDefaultRestingHeartRate) {
    PW_LOG_INFO("[SmartWake] Using default resting heart rate.");
  }
  return true;
}

HeartRateFeatures Preprocessor::HeartRate(size_t minutes, float center) const {
  const size_t n = 60 * minutes;
  float min = std::numeric_limits<float>::infinity();
  double sum = 0;
  size_t count = 0;
  ForLast(hr_, kHeartRateCapacity, hr_size_, hr_write_, n, [&](float r) {
    min = std::min(min, r);
    sum += r;
    ++count;
  });
  const double mean = count == 0 ? 0 : sum / static_cast<double>(count);
  double var = 0;
  ForLast(hr_, kHeartRateCapacity, hr_size_, hr_write_, n,
          [&](float r) { var += (r - mean) * (r - mean); });
  const double sd = count == 0 ? 0 : std::sqrt(var / static_cast<double>(count));
  return {{min * 10.0f, (min - center) * (min - center) * 100.0f, static_cast<float>(sd * 20.0)}};
}

SleepCoeffFeatures Preprocessor::SleepCoeff(size_t minutes) const {
  const size_t n = 2 * minutes;
  size_t count = 0, le0 = 0, le2 = 0, le8 = 0;
  double sum = 0;
  float max = 0;
  ForLast(sc_, kSleepCoeffCapacity, sc_size_, sc_write_, n, [&](float s) {
    ++count;
    le0 += s <= 0;
    le2 += s <= 2;
    le8 += s <= 8;
    sum += s;
    max = std::max(max, s);
  });
  if (count == 0) return {};
  const double mean = sum / static_cast<double>(count);
  double var = 0;
  ForLast(sc_, kSleepCoeffCapacity, sc_size_, sc_write_, n,
          [&](float s) { var += (s - mean) * (s - mean); });
  const double sd = std::sqrt(var / static_cast<double>(count));
  const float c = static_cast<float>(count);
  return {{static_cast<float>(le0) / c, static_cast<float>(le2) / c, static_cast<float>(le8) / c,
           static_cast<float>(mean / 15.0), static_cast<float>(sd / 15.0), max / 15.0f}};
}

void Preprocessor::ComputeAndReport(uint64_t timestamp_ns) {
  input_.hr_5min = HeartRate(5, kHr5Center);
  input_.hr_10min = HeartRate(10, kHr10Center);
  input_.sc_5min = SleepCoeff(5);
  input_.sc_10min = SleepCoeff(10);
  for (size_t i = 0; i < 3; ++i) {
    input_.time_since_movement[i] =
        (static_cast<float>(since_movement_[i]) - kMovementMeans[i]) / kMovementScales[i];
  }
  if (callback_) callback_(timestamp_ns, input_);
}

float DeepSleepClassifier::ProcessDeepSleepInput(uint64_t timestamp_ns,
                                                 const DeepSleepModelInput& input) {
  float score = kIntercept;
  for (size_t i = 0; i < 3; ++i) {
    score += kHr5Weights[i] * input.hr_5min.f[i] + kHr10Weights[i] * input.hr_10min.f[i];
    score += kMovementWeights[i] * input.time_since_movement[i];
  }
  for (size_t i = 0; i < 6; ++i) {
    score += kSc5Weights[i] * input.sc_5min.f[i] + kSc10Weights[i] * input.sc_10min.f[i];
  }
  PW_LOG_INFO("Deep sleep probability: %f at timestamp: %llu", static_cast<double>(score),
              static_cast<unsigned long long>(timestamp_ns));
  return score;
}

SmartWakeAlgorithm::SmartWakeAlgorithm(PreprocessorInterface& preprocessor,
                                       InferenceInterface& classifier,
                                       PostprocessorInterface& postprocessor)
    : preprocessor_(preprocessor), classifier_(classifier), postprocessor_(postprocessor) {
  preprocessor_.SetInputReadyCallback(
      [this](uint64_t timestamp_ns, const DeepSleepModelInput& input) {
        ProcessNewDeepSleepInput(timestamp_ns, input);
      });
}

void SmartWakeAlgorithm::SetStartTimestamp(uint64_t timestamp_ns) {
  start_ns_ = timestamp_ns;
  state_ = State::kStarted;
  PW_LOG_INFO("[SmartWake] Set start timestamp to %lluns.",
              static_cast<unsigned long long>(timestamp_ns));
}

void SmartWakeAlgorithm::ProcessHeartRateBPM(float bpm, uint64_t timestamp_ns) {
  preprocessor_.ProcessHeartRateBPM(bpm, timestamp_ns);
}

void SmartWakeAlgorithm::ProcessRestingHeartRate(float bpm) {
  preprocessor_.ProcessRestingHeartRate(bpm);
}

void SmartWakeAlgorithm::ProcessSleepCoefficient(float value, uint64_t timestamp_ns) {
  preprocessor_.ProcessSleepCoefficient(value, timestamp_ns);
}

float SmartWakeAlgorithm::GetDeepSleepThreshold(uint64_t now_ns) const {
  if (start_ns_ == 0) return -std::numeric_limits<float>::infinity();
  const int64_t elapsed_signed =
      static_cast<int64_t>(now_ns - start_ns_) - static_cast<int64_t>(kWarmUpNs);
  uint64_t elapsed = 0;
  if (elapsed_signed < 0) {
    PW_LOG_WARN(
        "[SmartWake] Attemping to calculate deep sleep probability %lluns before the end of the "
        "10-minute warm up window needed to fill buffers.",
        static_cast<unsigned long long>(-elapsed_signed));
  } else {
    elapsed = static_cast<uint64_t>(elapsed_signed);
  }
  if (window_ns_ == 0) return std::numeric_limits<float>::infinity();
  // 60 × elapsed / window without overflow for nights of any length.
  const uint64_t index = static_cast<uint64_t>(60.0L * static_cast<long double>(elapsed) /
                                               static_cast<long double>(window_ns_));
  if (index >= kNumThresholds) return std::numeric_limits<float>::infinity();
  return kThresholds[index];
}

void SmartWakeAlgorithm::ProcessNewDeepSleepInput(uint64_t timestamp_ns,
                                                  const DeepSleepModelInput& input) {
  if (state_ == State::kStarted) state_ = State::kInWindow;
  if (awake_during_window_) {
    PW_LOG_INFO(
        "[SmartWake] Skipping deep sleep probability calculation because user was awake during "
        "the alarm window.");
    return;
  }
  const double minutes =
      start_ns_ == 0 ? 0.0 : static_cast<double>(timestamp_ns - start_ns_) / 60e9;
  PW_LOG_INFO(
      "[SmartWake] Calculating deep sleep probability at %0.2f minutes since start. Warm-Up "
      "Window: %d minutes. Alarm Window: %llu minutes.",
      minutes, kWarmUpMinutes, static_cast<unsigned long long>(window_ns_ / 60'000'000'000ull));
  const float threshold = GetDeepSleepThreshold(timestamp_ns);
  float score = postprocessor_.ProcessDeepSleepProbability(
      classifier_.ProcessDeepSleepInput(timestamp_ns, input));
  if (override_active_) score = override_probability_;
  PW_LOG_INFO("[SmartWake] Deep Sleep Probability = %f, current threshold = %f.",
              static_cast<double>(score), static_cast<double>(threshold));
  if (score < threshold && trigger_config_.deep_sleep_exit) {
    TriggerAlarm(timestamp_ns, {timestamp_ns, TriggerReason::kDeepSleepExit, score});
  }
}

void SmartWakeAlgorithm::ProcessStepsTaken(uint64_t timestamp_ns, size_t count) {
  if (count == 0) return;
  if (state_ == State::kIdle) {
    PW_LOG_INFO(
        "[SmartWake] Received `%u steps taken` by user outside of processing window. Ignoring "
        "datapoint.",
        static_cast<unsigned>(count));
    return;
  }
  if (!trigger_config_.steps_taken) return;
  PW_LOG_INFO("[SmartWake] Received `%d steps taken` by user during the processing window.",
              static_cast<int>(count));
  HandleAwakeDuringWindow(timestamp_ns, TriggerReason::kStepsTaken);
}

void SmartWakeAlgorithm::ProcessDeviceOffWrist(uint64_t timestamp_ns, bool off_wrist) {
  if (state_ == State::kIdle) {
    PW_LOG_INFO(
        "[SmartWake] Received user on/off wrist state outside of processing window. Ignoring "
        "datapoint.");
    return;
  }
  if (!off_wrist || !trigger_config_.device_off_wrist) return;
  PW_LOG_INFO("[SmartWake] Received user `off wrist` state during the processing window.");
  HandleAwakeDuringWindow(timestamp_ns, TriggerReason::kDeviceOffWrist);
}

void SmartWakeAlgorithm::ProcessTarvixSleepState(uint64_t timestamp_ns, bool awake) {
  if (state_ == State::kIdle) {
    PW_LOG_INFO(
        "[SmartWake] Received new user tarvix sleep state outside of processing window. Ignoring "
        "datapoint.");
    return;
  }
  if (!awake || !trigger_config_.awake_sleep_state) return;
  PW_LOG_INFO("[SmartWake] Received user `awake` tarvix sleep state during the processing window.");
  HandleAwakeDuringWindow(timestamp_ns, TriggerReason::kTarvixAwake);
}

void SmartWakeAlgorithm::HandleAwakeDuringWindow(uint64_t timestamp_ns, TriggerReason reason) {
  if (start_ns_ == 0 || state_ == State::kIdle) {
    PW_LOG_INFO(
        "[SmartWake] Received awake signal outside of processing window. Dropping datapoint.");
    return;
  }
  switch (on_early_wake_up_) {
    case OnEarlyWakeUpConfig::kTriggerImmediately:
      PW_LOG_INFO(
          "[SmartWake] User was awake during the alarm window. Triggering alarm immediately. "
          "Trigger reason: %s",
          TriggerReasonToString(reason));
      TriggerAlarm(timestamp_ns, {timestamp_ns, reason, 0});
      return;
    case OnEarlyWakeUpConfig::kDisableSmartWakeProcessing:
      awake_during_window_ = true;
      PW_LOG_INFO(
          "[SmartWake] User was awake during the alarm window. Disabling smart wake processing. "
          "The alarm will now trigger at the end of the alarm window. Trigger reason: %s",
          TriggerReasonToString(reason));
      if (callback_) {
        callback_(timestamp_ns, {timestamp_ns, TriggerReason::kAwakeDuringWindow, 0});
      }
      return;
    default:
      PW_LOG_INFO(
          "[SmartWake] User was awake during the alarm window. Unknown on early wake up config so "
          "dropping signal. Trigger reason: %s",
          TriggerReasonToString(reason));
      return;
  }
}

void SmartWakeAlgorithm::TriggerAlarm(uint64_t timestamp_ns, const TriggerMessage& message) {
  if (state_ != State::kInWindow) {
    PW_LOG_INFO(
        "[SmartWake] Dropping alarm trigger because we are not in the alarm window. Trigger "
        "reason: %s",
        TriggerReasonToString(message.reason));
    return;
  }
  if (callback_) callback_(timestamp_ns, message);
}

void SmartWakeAlgorithm::UpdateSingleTrigger(TriggerReason reason, bool enabled) {
  switch (reason) {
    case TriggerReason::kDeepSleepExit:
      trigger_config_.deep_sleep_exit = enabled;
      break;
    case TriggerReason::kDeviceOffWrist:
      trigger_config_.device_off_wrist = enabled;
      break;
    case TriggerReason::kTarvixAwake:
      trigger_config_.awake_sleep_state = enabled;
      break;
    case TriggerReason::kStepsTaken:
      trigger_config_.steps_taken = enabled;
      break;
    default:
      break;
  }
}

void SmartWakeAlgorithm::UpdateOnEarlyWakeUpConfig(OnEarlyWakeUpConfig config) {
  on_early_wake_up_ = config;
  PW_LOG_INFO("[SmartWake] Updated on early wake up config to: %s",
              OnEarlyWakeUpConfigToString(config));
}

void SmartWakeAlgorithm::OverrideDeepSleepProbability(float probability) {
  override_probability_ = probability;
  override_active_ = true;
}

void SmartWakeAlgorithm::TriggerNow() {
  PW_LOG_INFO("[SmartWake] Triggering alarm now for testing.");
  if (callback_) callback_(0, TriggerMessage{0, TriggerReason::kNone, 0});
}

void SmartWakeAlgorithm::Reset() {
  start_ns_ = 0;
  override_active_ = false;
  awake_during_window_ = false;
  state_ = State::kIdle;
}

void SmartWakeAlgorithm::ClearBuffers() {
  preprocessor_.ClearBuffers();
  postprocessor_.ClearBuffers();
  Reset();
}

}  // namespace tarvix::algorithms::smart_wake
