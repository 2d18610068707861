#pragma once

// Bedtime-mode decisions from the sleep nanoapp's 30-second classifications:
// the last 20 minutes of buckets are kept; mostly-asleep for 20 minutes
// turns the mode on, any of three wake patterns (or putting the watch back
// on after at least 30 s off) turns it off. Each decision clears the
// history, so the next one needs a fresh one. Fixed storage; one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pw_function/function.h"
#include "sleep/sleep_types.h"

namespace tarvix::research::sensing::sleep {

inline constexpr size_t kNumGroupings = 7;
using Buckets = std::array<int32_t, kNumGroupings>;

enum AutoBedtimeModePrediction : uint8_t { kNone = 0, kEnable = 1, kDisable = 2 };

// The seven buckets of a sleep classification in grouping order (masks 0x1,
// 0x2, 0x4, 0x8, 0x5, 0xA, 0x7). Nothing, with a warning, for an unexpected
// mask ("Received unexpected semantic group mask %d") or a bucket of 0
// ("Received unknown probability for semantic mask group %d").
std::optional<Buckets> BucketsFromSemanticGroups(
    const chre::sleep_nanoapp::SemanticGroupData& data);

struct DebounceParameter {
  uint32_t grouping;
  uint32_t debounce_period_ms;
  bool include_medium;
  float debounce_threshold;
};

class SleepStateBufferManager {
 public:
  static constexpr size_t kCapacity = 40;
  static constexpr uint64_t kToleranceNs = 5'000'000'000ull;

  explicit SleepStateBufferManager(uint32_t period_ms) : period_ms_(period_ms) {}
  float GetPercentageOfTime(uint32_t period_ms, bool include_medium, uint32_t grouping) const;
  // False (and the buffer cleared) for an input the checks refuse.
  bool AddSleepPrediction(uint64_t timestamp_ns, const Buckets& buckets);
  void ClearSleepPredictions();
  size_t size() const { return size_; }

 private:
  uint32_t period_ms_;
  Buckets entries_[kCapacity] = {};
  size_t size_ = 0;
  size_t write_ = 0;
  std::optional<uint64_t> last_timestamp_ns_;
};

class AutoBedtimeModeStaticConfigurationEvaluator {
 public:
  AutoBedtimeModeStaticConfigurationEvaluator(
      std::span<const std::span<const DebounceParameter>> enable,
      std::span<const std::span<const DebounceParameter>> disable);
  bool ShouldEnableBtm(const SleepStateBufferManager& buffer) const;
  bool ShouldDisableBtm(const SleepStateBufferManager& buffer) const;
  size_t GetMaxRequiredBufferSize(uint32_t period_ms) const;

  // The shipped rules.
  static const AutoBedtimeModeStaticConfigurationEvaluator& Shipped();

 private:
  static bool Holds(std::span<const std::span<const DebounceParameter>> rule,
                    const SleepStateBufferManager& buffer);
  std::span<const std::span<const DebounceParameter>> enable_;
  std::span<const std::span<const DebounceParameter>> disable_;
};

using StateCallback = pw::Function<void(uint64_t, AutoBedtimeModePrediction), 2 * sizeof(void*)>;

class AutoBedtimeModeAlgorithm {
 public:
  static constexpr uint64_t kOffwristDebounceNs = 30'000'000'000ull;
  static constexpr uint32_t kPredictionPeriodMs = 30'000;
  static constexpr size_t kBufferSize = 40;

  // What an owner may choose besides the rules: the off-wrist debounce, the
  // buffer size it asks for (checked against the rules' longest period, at
  // most SleepStateBufferManager::kCapacity), the prediction period and the
  // label its logs start with.
  struct Settings {
    uint64_t offwrist_debounce_ns = kOffwristDebounceNs;
    size_t buffer_size = kBufferSize;
    uint32_t period_ms = kPredictionPeriodMs;
    const char* label = "ABTM";
  };

  explicit AutoBedtimeModeAlgorithm(const AutoBedtimeModeStaticConfigurationEvaluator& evaluator)
      : AutoBedtimeModeAlgorithm(evaluator, Settings{}) {}
  AutoBedtimeModeAlgorithm(const AutoBedtimeModeStaticConfigurationEvaluator& evaluator,
                           const Settings& settings);

  void AddSleepStatePrediction(uint64_t timestamp_ns, const Buckets& buckets);
  void RegisterStateChangeCallback(StateCallback callback) { callback_ = std::move(callback); }
  void ResetLlobState() { llob_valid_ = false; }
  void OnLlobEvent(bool off_wrist, uint64_t timestamp_ns);
  void ForceBtmOffOnOffwrist(uint64_t timestamp_ns);
  bool SetTypicalSleepWindow();
  bool ClearTypicalSleepWindow();

  AutoBedtimeModePrediction state() const { return state_; }
  const SleepStateBufferManager& buffer() const { return buffer_; }

 private:
  void Publish(uint64_t timestamp_ns, AutoBedtimeModePrediction state);

  const AutoBedtimeModeStaticConfigurationEvaluator& evaluator_;
  Settings settings_;
  AutoBedtimeModePrediction state_ = kNone;
  StateCallback callback_;
  SleepStateBufferManager buffer_;
  bool llob_valid_ = false;
  bool llob_off_wrist_ = false;
  uint64_t llob_timestamp_ns_ = 0;
};

}  // namespace tarvix::research::sensing::sleep
