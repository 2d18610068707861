// Decides when bedtime mode should turn on or off from bucketed sleep predictions and wrist
// events. A prediction enters a ring buffer that insists on plausible values and regular
// timestamps, and the evaluator then compares shares of recent time with its debounce rules. When
// a rule holds, Publish stores the new state, empties the buffer and calls the registered
// callback. A wrist event can lead to a disable without consulting the buffer. Predictions are
// dropped until a callback is registered.
#define PW_LOG_MODULE_NAME "ABTM"

#include "auto_bedtime_mode/auto_bedtime_mode_algorithm.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace tarvix::research::sensing::sleep {
namespace {

using chre::sleep_nanoapp::kHigh;
using chre::sleep_nanoapp::kMedium;

// Grouping index by position: masks 0x1, 0x2, 0x4, 0x8, 0x5, 0xA, 0x7.
constexpr uint32_t kGrouping1 = 0, kGrouping2 = 1, kGrouping8 = 3, kGroupingA = 5;

constexpr DebounceParameter kEnableSet1[] = {{kGrouping1, 1'200'000, false, 0.9f}};
// Both parameters of this set must hold. At one sample every 30 s, mask 0xA needs 14 highs in the
// last 17 entries and mask 0x8 needs one in the last 10.
constexpr DebounceParameter kDisableSet1[] = {{kGroupingA, 500'000, false, 0.8f},
                                              {kGrouping8, 300'000, false, 0.1f}};
constexpr DebounceParameter kDisableSet2[] = {{kGrouping8, 300'000, false, 0.7f}};
constexpr DebounceParameter kDisableSet3[] = {{kGrouping2, 420'000, false, 0.85f}};
constexpr std::span<const DebounceParameter> kEnableRule[] = {kEnableSet1};
constexpr std::span<const DebounceParameter> kDisableRule[] = {kDisableSet1, kDisableSet2,
                                                               kDisableSet3};

// Rounds up so the entries cover the whole period: 500,000 ms at 30,000 ms per sample gives 17,
// not 16. The result is at least 1 for a zero argument, which also avoids dividing by zero.
size_t EntriesFor(uint32_t period_ms, uint32_t sample_period_ms) {
  if (period_ms == 0 || sample_period_ms == 0) return 1;
  return (period_ms + sample_period_ms - 1) / sample_period_ms;
}

bool IsBaseGrouping(size_t i) { return i < 4; }

int GroupingForMask(uint8_t mask) {
  for (size_t i = 0; i < kNumGroupings; ++i) {
    if (chre::sleep_nanoapp::kSemanticGroupMasks[i] == mask) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// A repeated mask overwrites the earlier bucket. A mask absent from the input leaves its entry at
// 0, which AddSleepPrediction later rejects as unknown.
std::optional<Buckets> BucketsFromSemanticGroups(
    const chre::sleep_nanoapp::SemanticGroupData& data) {
  Buckets buckets{};
  for (const auto& group : data.groups) {
    const int grouping = GroupingForMask(group.mask);
    if (grouping < 0) {
      PW_LOG_WARN("Received unexpected semantic group mask %d", group.mask);
      return std::nullopt;
    }
    if (group.bucket == 0) {
      PW_LOG_WARN("Received unknown probability for semantic mask group %d", group.mask);
      return std::nullopt;
    }
    buckets[static_cast<size_t>(grouping)] = group.bucket;
  }
  return buckets;
}

// Returns 0 until n entries have been gathered, so a parameter with a positive threshold cannot
// hold on a partial window.
float SleepStateBufferManager::GetPercentageOfTime(uint32_t period_ms, bool include_medium,
                                                   uint32_t grouping) const {
  const size_t n = EntriesFor(period_ms, period_ms_);
  if (size_ < n || grouping >= kNumGroupings) return 0.0f;
  size_t hits = 0;
  for (size_t i = 0; i < n; ++i) {
    // write_ is the next slot to fill, so the window starts n slots behind it, and adding
    // kCapacity first avoids unsigned wraparound. If the capacity were 8, write_ 2 and n 3, the
    // slots read would be 7, 0 and 1.
    const Buckets& entry = entries_[(write_ + kCapacity - n + i) % kCapacity];
    const int32_t b = entry[grouping];
    hits += b == kHigh || (include_medium && b == kMedium);
  }
  return static_cast<float>(hits) / static_cast<float>(n);
}

// A rejected sample also empties the buffer. The stored entries are therefore an unbroken run at
// roughly the expected spacing, which lets GetPercentageOfTime count entries instead of measuring
// time.
bool SleepStateBufferManager::AddSleepPrediction(uint64_t timestamp_ns, const Buckets& buckets) {
  size_t highs = 0;
  size_t high_index = 0;
  for (size_t i = 0; i < kNumGroupings; ++i) {
    if (buckets[i] == 0) {
      PW_LOG_WARN("Unknown sample detected, discarding");
      ClearSleepPredictions();
      return false;
    }
    if (buckets[i] == kHigh) {
      ++highs;
      high_index = i;
    }
  }
  // One state belongs to at most three groupings, as 0x1 does to 0x1, 0x5 and 0x7, so a fourth
  // high cannot come from a single state.
  if (highs > 3) {
    PW_LOG_WARN("Invalid input detected, more than three groupings had a high probability");
    ClearSleepPredictions();
    return false;
  }
  // Every single-bit mask is also part of a combined one, for example 0x8 in 0xA, so a lone high
  // here contradicts the combined value.
  if (highs == 1 && IsBaseGrouping(high_index)) {
    PW_LOG_WARN(
        "Invalid input detected, one of the 4 sleep states has a high probability but the "
        "semantic grouping containing the state does not");
    ClearSleepPredictions();
    return false;
  }
  if (last_timestamp_ns_.has_value()) {
    const uint64_t period_ns = uint64_t{period_ms_} * 1'000'000;
    // Clamped because the unsigned subtraction would wrap when the tolerance exceeds the period.
    // The order test below likewise comes before its subtractions.
    const uint64_t low = period_ns > kToleranceNs ? period_ns - kToleranceNs : 0;
    const uint64_t high = period_ns + kToleranceNs;
    const uint64_t last = *last_timestamp_ns_;
    if (timestamp_ns <= last || timestamp_ns - last < low || timestamp_ns - last > high) {
      PW_LOG_WARN(
          "Received prediction with an unexpected timestamp %llu based on an expected period of "
          "%u milliseconds and last timestamp of %llu",
          static_cast<unsigned long long>(timestamp_ns), static_cast<unsigned>(period_ms_),
          static_cast<unsigned long long>(last));
      ClearSleepPredictions();
      return false;
    }
  }
  entries_[write_] = buckets;
  write_ = (write_ + 1) % kCapacity;
  size_ = std::min(size_ + 1, kCapacity);
  last_timestamp_ns_ = timestamp_ns;
  return true;
}

// Old entries stay in memory but are unreachable with size_ at 0. With no last timestamp, the next
// sample is accepted whatever its time.
void SleepStateBufferManager::ClearSleepPredictions() {
  size_ = 0;
  write_ = 0;
  last_timestamp_ns_.reset();
}

// Bad tables fail at construction: a threshold above 1, for instance, could never be reached by a
// share of time.
AutoBedtimeModeStaticConfigurationEvaluator::AutoBedtimeModeStaticConfigurationEvaluator(
    std::span<const std::span<const DebounceParameter>> enable,
    std::span<const std::span<const DebounceParameter>> disable)
    : enable_(enable), disable_(disable) {
  PW_CHECK(!enable_.empty(), "!btm_enable_debounce_params_.empty()");
  PW_CHECK(!disable_.empty(), "!btm_disable_debounce_params_.empty()");
  for (auto rule : {enable_, disable_}) {
    for (const auto& set : rule) {
      for (const DebounceParameter& debounce_param : set) {
        PW_CHECK(debounce_param.debounce_period_ms > 0, "debounce_param.debounce_period_ms > 0");
        PW_CHECK(
            debounce_param.debounce_threshold >= 0.0f && debounce_param.debounce_threshold <= 1.0f,
            "debounce_param.debounce_threshold >= 0.0f && "
            "debounce_param.debounce_threshold <= 1.0f");
      }
    }
  }
}

const AutoBedtimeModeStaticConfigurationEvaluator&
AutoBedtimeModeStaticConfigurationEvaluator::Shipped() {
  static const AutoBedtimeModeStaticConfigurationEvaluator evaluator(kEnableRule, kDisableRule);
  return evaluator;
}

// One complete set is enough, and a set is complete when all its parameters hold. A share equal to
// the threshold passes, so 36 highs in 40 entries meet 0.9.
bool AutoBedtimeModeStaticConfigurationEvaluator::Holds(
    std::span<const std::span<const DebounceParameter>> rule,
    const SleepStateBufferManager& buffer) {
  for (const auto& set : rule) {
    bool all = true;
    for (const DebounceParameter& p : set) {
      if (buffer.GetPercentageOfTime(p.debounce_period_ms, p.include_medium, p.grouping) <
          p.debounce_threshold) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

bool AutoBedtimeModeStaticConfigurationEvaluator::ShouldEnableBtm(
    const SleepStateBufferManager& buffer) const {
  return Holds(enable_, buffer);
}

bool AutoBedtimeModeStaticConfigurationEvaluator::ShouldDisableBtm(
    const SleepStateBufferManager& buffer) const {
  return Holds(disable_, buffer);
}

size_t AutoBedtimeModeStaticConfigurationEvaluator::GetMaxRequiredBufferSize(
    uint32_t period_ms) const {
  size_t max = 0;
  for (auto rule : {enable_, disable_}) {
    for (const auto& set : rule) {
      for (const DebounceParameter& p : set) {
        max = std::max(max, EntriesFor(p.debounce_period_ms, period_ms));
      }
    }
  }
  return max;
}

// size_ never exceeds kCapacity, so a window needing more entries would read as 0 forever. The
// checks therefore require longest window <= buffer_size <= kCapacity.
AutoBedtimeModeAlgorithm::AutoBedtimeModeAlgorithm(
    const AutoBedtimeModeStaticConfigurationEvaluator& evaluator, const Settings& settings)
    : evaluator_(evaluator), settings_(settings), buffer_(settings.period_ms) {
  const uint32_t prediction_sample_rate_period_ms = settings_.period_ms;
  const size_t sleep_state_prediction_buffer_size = settings_.buffer_size;
  PW_CHECK(prediction_sample_rate_period_ms > 0, "prediction_sample_rate_period_ms > 0");
  PW_CHECK(sleep_state_prediction_buffer_size <= SleepStateBufferManager::kCapacity,
           "sleep_state_prediction_buffer_size <= SleepStateBufferManager::kCapacity");
  const size_t max_required_buffer_size =
      evaluator_.GetMaxRequiredBufferSize(prediction_sample_rate_period_ms);
  PW_CHECK(sleep_state_prediction_buffer_size >= max_required_buffer_size,
           "sleep_state_prediction_buffer_size >= max_required_buffer_size");
}

// Clearing the buffer makes the next rule-based change rest on new samples only. At 30 s per
// sample, the shortest shipped disable window then needs 10 of them.
void AutoBedtimeModeAlgorithm::Publish(uint64_t timestamp_ns, AutoBedtimeModePrediction state) {
  state_ = state;
  buffer_.ClearSleepPredictions();
  if (callback_) callback_(timestamp_ns, state);
}

void AutoBedtimeModeAlgorithm::AddSleepStatePrediction(uint64_t timestamp_ns,
                                                       const Buckets& buckets) {
  if (!callback_) {
    PW_LOG_WARN("No callback registered for bedtime mode state change, dropping prediction!");
    return;
  }
  // The result can be ignored: rejection leaves an empty buffer, where every share is 0 and no
  // shipped rule holds.
  buffer_.AddSleepPrediction(timestamp_ns, buckets);
  if (state_ != kEnable) {
    if (evaluator_.ShouldEnableBtm(buffer_)) {
      PW_LOG_INFO("%s Enabling bedtime mode", settings_.label);
      Publish(timestamp_ns, kEnable);
      return;
    }
    // Already disabled, so no repeat is published. A state that is neither kEnable nor kDisable
    // continues, so a disable can also be the first change.
    if (state_ == kDisable) return;
  }
  if (evaluator_.ShouldDisableBtm(buffer_)) {
    PW_LOG_INFO("%s Disabling bedtime mode", settings_.label);
    Publish(timestamp_ns, kDisable);
  }
}

// Publishes a disable when the watch returns to the wrist after at least offwrist_debounce_ns off
// it. A shorter absence only updates the stored state, as does the first event, which has no
// predecessor.
void AutoBedtimeModeAlgorithm::OnLlobEvent(bool off_wrist, uint64_t timestamp_ns) {
  if (llob_valid_ && llob_off_wrist_ && !off_wrist &&
      timestamp_ns >= llob_timestamp_ns_ + settings_.offwrist_debounce_ns) {
    PW_LOG_INFO("%s: User Onwrist Detected %llu ns from previous Offwrist", settings_.label,
                static_cast<unsigned long long>(timestamp_ns - llob_timestamp_ns_));
    if (state_ != kDisable) {
      PW_LOG_INFO("%s: Disabling bedtime mode due to on wrist detection", settings_.label);
      Publish(timestamp_ns, kDisable);
    }
  }
  // Keeping the first off-wrist timestamp preserves the full absence: off at 100 s, off again at
  // 400 s and on at 500 s counts as 400 s, not 100 s.
  if (off_wrist && llob_valid_ && llob_off_wrist_) {
    PW_LOG_INFO("%s: Received Duplicate Offwrist Event! Discarding", settings_.label);
    return;
  }
  PW_LOG_INFO("%s Setting new offwrist state! Is offwrist: %u Timestamp %llu", settings_.label,
              static_cast<unsigned>(off_wrist), static_cast<unsigned long long>(timestamp_ns));
  llob_valid_ = true;
  llob_off_wrist_ = off_wrist;
  llob_timestamp_ns_ = timestamp_ns;
}

// Does no waiting of its own; any debounce must have elapsed before the call.
void AutoBedtimeModeAlgorithm::ForceBtmOffOnOffwrist(uint64_t timestamp_ns) {
  if (state_ == kDisable) return;
  PW_LOG_INFO("%s: Disabling bedtime mode due to off-wrist detection after debounce",
              settings_.label);
  Publish(timestamp_ns, kDisable);
}

bool AutoBedtimeModeAlgorithm::SetTypicalSleepWindow() {
  PW_LOG_WARN("%s: %s called on a version of the algorithm that doesn't support it.",
              settings_.label, "SetTypicalSleepWindow");
  return false;
}

bool AutoBedtimeModeAlgorithm::ClearTypicalSleepWindow() {
  PW_LOG_WARN("%s: %s called on a version of the algorithm that doesn't support it.",
              settings_.label, "ClearTypicalSleepWindow");
  return false;
}

}  // namespace tarvix::research::sensing::sleep
