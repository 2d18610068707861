// The low-SpO2 model wrapper and its output voter (see
// tirrak/model_wrapper.h).

#include "tirrak/model_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "arm_math.h"
#include "chre.h"
#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

constexpr uint64_t kSecondNs = 1'000'000'000ull;
constexpr uint64_t kHalfPeriodNs = 1'280'000'000ull;
// Natural logarithm of 32, the value of 1 + 31|x| at |x| = 1, so the log features in BuildRow map
// 0 to 0 and 1 to 1.
constexpr float kLn32 = 3.4657359f;
constexpr float kMaxFeature = 16.0f, kMinFeatureRange = 0.05f;

// Divides by the full window size even early on; slots not yet voted hold uncertain outputs and
// simply count as misses.
float Ratio(int32_t count, int32_t window) {
  return static_cast<float>(count) / static_cast<float>(window);
}

}  // namespace

// Starts with a ring full of uncertain outputs, so whatever leaves a vote window before enough
// real outputs exist matches no window's kind.
ModelOutputVoter::ModelOutputVoter() { FillUncertain(); }

void ModelOutputVoter::FillUncertain() {
  for (uint32_t i = 0; i < kOutputRing; ++i) outputs_.PushBack(MlOutput::kUncertain);
}

// Strict comparisons give a tie to the lower class: 0.1, 0.45, 0.45 is medium. The class only
// stands when the spread exceeds 0.3 and the top value reaches 0.45; otherwise the output is
// uncertain.
MlOutput ModelOutputVoter::ClassifyMlOutput(float p_low, float p_medium, float p_high) {
  MlOutput output = MlOutput::kLow;
  if (p_high > std::max(p_low, p_medium)) {
    output = MlOutput::kHigh;
  } else if (p_medium > p_low) {
    output = MlOutput::kMedium;
  }
  const float high = std::max({p_low, p_medium, p_high});
  const float low = std::min({p_low, p_medium, p_high});
  if (high - low <= 0.3f || high < 0.45f) return MlOutput::kUncertain;
  return output;
}

// The order matters. The backfill needs the previous last_output_ns_, the counts must change
// before the output enters the ring, and the level is stored once the new output has moved it.
void ModelOutputVoter::AddModelOutput(float p_low, float p_medium, float p_high, uint64_t t_ns) {
  const MlOutput output = ClassifyMlOutput(p_low, p_medium, p_high);
  BackfillModelOutputBuffer(t_ns);
  RecordModelOutput(p_low, p_medium, t_ns);
  UpdateHighConfSpo2LevelCount(output);
  outputs_.PushBack(output);
  last_output_ns_ = t_ns;
  has_output_ = true;
  UpdateCurrentSpo2Level(output, t_ns);
  levels_.PushBack(level_);
}

void ModelOutputVoter::BackfillModelOutputBuffer(uint64_t t_ns) {
  // The early return also covers a time before the last output, so the unsigned subtraction below
  // cannot wrap, and the quotient is at least 1.
  if (!has_output_ || t_ns < last_output_ns_ + kOutputPeriodNs) return;
  const uint64_t gap = t_ns - last_output_ns_;
  // Whole periods minus the one this output fills, rounded up past half a period. A gap of 3.9 s
  // gives 1 - 1 = 0 with 1.34 s left over, so one output is missing; 3.8 s leaves 1.24 s and none
  // is.
  uint64_t missing = gap / kOutputPeriodNs - 1;
  if (gap % kOutputPeriodNs > kHalfPeriodNs) ++missing;
  // A gap too long to fill drops the votes and the logged histories, and the level starts again
  // from the baseline.
  if (missing > kMaxBackfill) {
    level_ = Spo2Level::kBaseline;
    ResetAlgorithmState();
    ResetLoggingBuffers();
    return;
  }
  for (uint64_t i = 0; i < missing; ++i) {
    // Counts first and pushes second, as in AddModelOutput, so that the windows slide by one step
    // per filler.
    UpdateHighConfSpo2LevelCount(MlOutput::kUncertain);
    outputs_.PushBack(MlOutput::kUncertain);
    // Fillers carry the time of the output that ended the gap, and -1, which no real probability
    // can take.
    RecordModelOutput(-1.0f, -1.0f, t_ns);
    levels_.PushBack(Spo2Level::kNoOutput);
  }
}

// Stores two values per output and leaves out p(high); CheckSufficientHypoxiaHistory relies on
// this pairing when it steps by two.
void ModelOutputVoter::RecordModelOutput(float p_low, float p_medium, uint64_t t_ns) {
  probabilities_.PushBack(p_low);
  probabilities_.PushBack(p_medium);
  timestamps_.PushBack(t_ns);
}

// Keeps six sliding counts up to date without rescanning the ring. It must run before the new
// output is pushed: offset size - 1 then still names the oldest output of a window, the one about
// to leave.
void ModelOutputVoter::UpdateHighConfSpo2LevelCount(MlOutput output) {
  struct Window {
    // A reference, so that changes made through the table reach the member counts.
    int32_t& count;
    uint32_t size;
    MlOutput kind;
  };
  Window windows[] = {{h16_, 16, MlOutput::kHigh}, {m12_, 12, MlOutput::kMedium},
                      {l36_, 36, MlOutput::kLow},  {h8_, 8, MlOutput::kHigh},
                      {l8_, 8, MlOutput::kLow},    {m48_, 48, MlOutput::kMedium}};
  for (Window& w : windows) {
    MlOutput leaving = MlOutput::kUncertain;
    if (outputs_.GetLatestValueWithOffset(w.size - 1, &leaving) && leaving == w.kind &&
        w.count > 0) {
      --w.count;
    }
  }
  // Adding comes after removing. With 16 highs in 16 and another high, the count goes 16, 15, 16;
  // the other way round the cap would block the increment and leave 15.
  for (Window& w : windows) {
    if (w.kind == output && w.count < static_cast<int32_t>(w.size)) ++w.count;
  }
}

// Moves the level at most once per output. The two tests before the switch apply from whatever
// level is current and take precedence over the per-level rules.
void ModelOutputVoter::UpdateCurrentSpo2Level(MlOutput output, uint64_t t) {
  if (output == MlOutput::kHigh) {
    // Noted for a single high output too, even when the level does not move; the 1800 s limits
    // below are measured from here.
    high_time_ = t;
    if (Ratio(h16_, 16) > 0.5f) {
      level_ = Spo2Level::kHigh;
      level_time_ = t;
      return;
    }
  }
  // Needs 39 mediums in 48 (0.8125; 38 give 0.79) and a high output less than 1800 s ago. The
  // level time is then set back to that high, not to now.
  if (output == MlOutput::kMedium && Ratio(m48_, 48) > 0.8f && high_time_.has_value() &&
      t < *high_time_ + 1800 * kSecondNs) {
    level_ = Spo2Level::kMedium;
    level_time_ = high_time_;
    return;
  }
  switch (level_) {
    case Spo2Level::kHigh:
      // Two mediums in twelve suffice (0.167), one does not (0.083). The level time is left alone,
      // so later limits still count from the high level.
      if (Ratio(m12_, 12) > 0.1f && level_time_.has_value() && t > *level_time_ + 4 * kSecondNs) {
        level_ = Spo2Level::kMedium;
      } else if (Ratio(l8_, 8) > 0.5f) {
        level_ = Spo2Level::kBaseline;
      }
      break;
    case Spo2Level::kMedium:
      if (high_time_.has_value() && t >= *high_time_ + 1800 * kSecondNs) {
        level_ = Spo2Level::kBaseline;
      } else if (Ratio(l8_, 8) > 0.5f) {
        // Five lows in eight end the medium level. Less than 24 s after the level time the drop
        // leads to the baseline, from 24 s on to falling.
        level_ = level_time_.has_value() && t < *level_time_ + 24 * kSecondNs ? Spo2Level::kBaseline
                                                                              : Spo2Level::kFalling;
      }
      break;
    case Spo2Level::kFalling:
      if (Ratio(h8_, 8) > 0.5f) {
        level_ = Spo2Level::kBaseline;
      } else if (Ratio(l36_, 36) > 0.9f) {
        // Reached with 33 lows in 36 (0.917; 32 give 0.889). It becomes low only strictly between
        // 94 s and 1800 s after the level time, and the baseline outside that span or without a
        // level time.
        level_ = level_time_.has_value() && *level_time_ + 94 * kSecondNs < t &&
                         t < *level_time_ + 1800 * kSecondNs
                     ? Spo2Level::kLow
                     : Spo2Level::kBaseline;
      }
      break;
    // The baseline and low levels have no exit here; they change through the two tests above, a
    // long gap or set_level.
    default:
      break;
  }
}

// Counts p(low) values at or above the threshold, newest first, over at most lookback_count
// outputs. With three outputs n is 6, so indices 4 and 2 are read and the loop ends at 0.
bool ModelOutputVoter::CheckSufficientHypoxiaHistory() const {
  if (!post_check_enabled) return true;
  const uint32_t n = probabilities_.count();
  uint32_t count = 0;
  uint32_t examined = 0;
  // p(low) values sit at even offsets from the oldest; index 0 is never read.
  for (uint32_t index = n >= 2 ? n - 2 : 0; index > 0 && examined < lookback_count; index -= 2) {
    if (probabilities_.UnsafeGetValueAtIndex(index) >= probability_threshold) ++count;
    ++examined;
    // From an index of 1 the unsigned step of two would wrap to a huge index.
    if (index < 2) break;
  }
  return count >= min_count;
}

// Empties the votes and refills the ring, but leaves the level, its times and the logged
// histories; callers set the level themselves.
void ModelOutputVoter::ResetAlgorithmState() {
  outputs_.Clear();
  h16_ = m12_ = l36_ = h8_ = l8_ = m48_ = 0;
  FillUncertain();
}

// The three histories are cleared together because they describe the same outputs; votes and level
// stay.
void ModelOutputVoter::ResetLoggingBuffers() {
  probabilities_.Clear();
  levels_.Clear();
  timestamps_.Clear();
}

TirrakModelWrapper::TirrakModelWrapper(tarvix::inference::AsynchronousInference& inference,
                                       Listener& listener)
    : inference_(inference), listener_(listener) {}

// Writes the clamped values to the first eight columns and their log-compressed form to the next
// eight. The log uses the unclamped magnitude, so -3 gives -1.8 in one half and -ln(94)/ln(32),
// about -1.31, in the other.
void TirrakModelWrapper::BuildRow(const float (&values)[kFeatureQueues], float (&row)[kColumns]) {
  float logs[kFeatureQueues];
  for (uint32_t k = 0; k < kFeatureQueues; ++k) {
    row[k] = std::clamp(values[k], kLinearFeatureMin, kLinearFeatureMax);
    logs[k] = 1.0f + 31.0f * std::fabs(values[k]);
  }
  // Works in place; the arguments are at least 1, so the logarithms are not negative and the sign
  // can be put back afterwards.
  arm_vlog_f32(logs, logs, kFeatureQueues);
  for (uint32_t k = 0; k < kFeatureQueues; ++k) {
    const float sign = std::signbit(row[k]) ? -1.0f : 1.0f;
    row[8 + k] = std::clamp(sign * logs[k] / kLn32, kLinearFeatureMin, kLinearFeatureMax);
  }
}

// Returns true only if a request went out. A window that is short, out of range or refused gives
// false and produces no result later.
bool TirrakModelWrapper::OnProcessedPpgReady(const FeatureQueue (&q)[kFeatureQueues],
                                             ReverseCheckState state) {
  if (IsVerboseLoggingEnabled()) PW_LOG_INFO("Sending inference request...");
  const uint64_t t = listener_.Now();
  // Checked before anything is indexed or counted, so a short window does not touch the range
  // statistics.
  for (uint32_t i = 0; i < kFeatureQueues; ++i) {
    if (q[i].size() != kWindowSamples) return false;
  }

  bool in_range = true;
  // Stops at the first channel that fails. A spread under 0.05 counts as flat, and values beyond
  // 16 either way are rejected.
  for (uint32_t c = kNormGreen; c <= kNormInfrared && in_range; ++c) {
    float high = q[c][0], low = q[c][0];
    for (uint32_t i = 1; i < kWindowSamples; ++i) {
      high = std::max(high, q[c][i]);
      low = std::min(low, q[c][i]);
    }
    // Also a window with a NaN fails.
    if (!(high <= kMaxFeature && low >= -kMaxFeature && high - low >= kMinFeatureRange)) {
      PW_LOG_WARN("Feature dynamic range check failed with max: %f, min: %f",
                  static_cast<double>(high), static_cast<double>(low));
      in_range = false;
    }
  }
  UpdateQualityStats(range_stats_, in_range, t);
  if (!in_range) return false;

  // Carries the request time and state to the result. Once the request is accepted
  // HandleInferenceComplete frees it; on refusal it is freed here.
  auto* cookie = static_cast<Cookie*>(chreHeapAlloc(sizeof(Cookie)));
  if (cookie == nullptr) {
    PW_LOG_ERROR("Failed to allocate inference cookie at timestamp(ns): %llu.",
                 static_cast<unsigned long long>(t));
    return false;
  }
  *cookie = Cookie{t, state};

  // Only normal windows feed the two checks. Storing the reversed or replayed ones would mix the
  // reverse check's own sends into its history.
  if (state == ReverseCheckState::kNormal) {
    reverse_check_.PushFeatures(q);
    for (uint32_t i = 0; i < kWindowSamples; ++i) {
      post_check_.PushPpg({q[kAcRed][i], q[kAcInfrared][i], q[kAcGreen][i]});
    }
  }

  for (uint32_t i = 0; i < kRows; ++i) {
    // This order fixes the model's input columns. Green is scaled by a quarter here, after the
    // range check has seen it unscaled.
    const float values[kFeatureQueues] = {
        q[kNormRed][i], q[kNormInfrared][i], q[kNormGreen][i] * 0.25f,
        q[kAcRed][i],   q[kAcInfrared][i],   q[kAcGreen][i] * 0.25f,
        q[kDcRed][i],   q[kDcInfrared][i]};
    BuildRow(values, input_[i]);
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input_), sizeof(input_));
  if (!inference_.RequestInference(bytes, cookie)) {
    chreHeapFree(cookie);
    PW_LOG_ERROR("Inference request failed to send at timestamp(ns): %llu.",
                 static_cast<unsigned long long>(t));
    return false;
  }
  if (IsVerboseLoggingEnabled()) {
    PW_LOG_INFO("Inference request successfully sent at timestamp(ns): %llu.",
                static_cast<unsigned long long>(t));
  }
  return true;
}

// Returns true when the result was voted on, whatever the checks after it decide; dropped results
// give false.
bool TirrakModelWrapper::HandleInferenceComplete(const chrexTflmInferenceResult& result) {
  if (result.cookie == nullptr) {
    PW_LOG_ERROR("CHRE inference result cookie is nullptr");
    return false;
  }
  auto* cookie = static_cast<Cookie*>(const_cast<void*>(result.cookie));
  const Cookie c = *cookie;
  // Copied and freed before any further test, so the early returns below cannot leak the cookie.
  chreHeapFree(cookie);
  if (IsVerboseLoggingEnabled()) {
    PW_LOG_INFO(
        "Received result from inference request at timestamp(ns): %llu, "
        "reverse_check_flag: %d.",
        static_cast<unsigned long long>(c.request_ns), static_cast<int>(c.state));
  }
  if (!result.success || result.output == nullptr || result.outputSize < 3 * sizeof(float)) {
    PW_LOG_ERROR("Inference failed.");
    return false;
  }
  float p[3];
  std::memcpy(p, result.output, sizeof(p));
  if (IsVerboseLoggingEnabled()) {
    PW_LOG_INFO("p(low)=%f, p(medium)=%f, p(high)=%f", static_cast<double>(p[0]),
                static_cast<double>(p[1]), static_cast<double>(p[2]));
  }

  if (reverse_ongoing_) {
    switch (c.state) {
      // Leaves the switch instead of returning: the pending check is given up, but this result is
      // still voted on.
      case ReverseCheckState::kNormal:
        reverse_ongoing_ = false;
        PW_LOG_WARN("Reverse check not done in time, ignoring reverse check results.");
        break;
      // The ongoing flag stays set after the verdict because the replayed windows' results are
      // still to come; kReplayDone clears it.
      case ReverseCheckState::kVerdict: {
        const bool verdict = ReverseCheck::ProcessInferenceResult(p[0]);
        PW_LOG_INFO("Reverse check result: %d, triggering detection event..", verdict);
        TriggerDetectionEvent(verdict);
        return false;
      }
      case ReverseCheckState::kReplayDone:
        reverse_ongoing_ = false;
        PW_LOG_INFO("Reverse check finished successfully. Continue with normal inference.");
        return false;
      default:
        return false;
    }
  } else if (c.state != ReverseCheckState::kNormal) {
    PW_LOG_WARN("Reverse check not ongoing, ignoring reverse results.");
    return false;
  }

  // Only successful normal results get this far, so failures and reverse results do not use up the
  // cold start.
  if (cold_start_ < kColdStartResults) {
    ++cold_start_;
    if (IsVerboseLoggingEnabled()) {
      PW_LOG_INFO("Skip the model output since it's in the cold start period.");
    }
    return false;
  }
  // Uses the time of the request rather than of the answer, so slow inference does not look like a
  // gap to the backfill.
  voter_.AddModelOutput(p[0], p[1], p[2], c.request_ns);
  const Spo2Level level = voter_.level();
  if (IsVerboseLoggingEnabled()) PW_LOG_INFO("Current level: %d", static_cast<int>(level));
  // Once the level has been back at baseline or high, the next detection counts as new, not as a
  // repeat.
  if (level == Spo2Level::kBaseline || level == Spo2Level::kHigh) repeat_ = false;
  if (level != Spo2Level::kLow) return true;

  PW_LOG_INFO("Low level detected, running post-check..");
  uint32_t failed = 0;
  if (!post_check_.CheckIfPpgPeriodic(&failed)) {
    PW_LOG_INFO("Periodicity check failed %d, skip this inference result.", 0);
    listener_.OnPostCheckFailure(failed, true, true, true);
    // Steps back to falling without clearing the votes, so the 33-in-36 condition may still hold
    // at the next output.
    voter_.set_level(Spo2Level::kFalling);
    return true;
  }
  PW_LOG_INFO("Periodicity check passed, performing final checks...");
  // Both checks run before the decision so that a failure can report the two outcomes separately.
  const bool history = voter_.CheckSufficientHypoxiaHistory();
  const bool no_breathing = !post_check_.CheckIfPpgHasBreathing();
  if (history && no_breathing) {
    PW_LOG_INFO("Final check passed, starting reverse check.");
    // Set before the sends, so a result arriving during them would already find a check running.
    reverse_ongoing_ = true;
    if (!reverse_check_.StartReverseCheck(*this)) {
      PW_LOG_WARN("Failed to start reverse check. Still triggering detection event...");
      reverse_ongoing_ = false;
      // Without a reverse check the detection is still reported, with a false verdict. Results of
      // windows already sent are later discarded, as the flag is down again.
      TriggerDetectionEvent(false);
    }
  } else {
    PW_LOG_INFO(
        "Additional post-checks failed: thresholding: %d, power check: %d. Skip this "
        "detection event.",
        history, no_breathing);
    listener_.OnPostCheckFailure(failed, history, no_breathing, true);
  }
  // Done whether or not the checks passed, so a new low needs fresh votes. The logged histories
  // survive, because the verdict reports them later.
  voter_.ResetAlgorithmState();
  voter_.set_level(Spo2Level::kMedium);
  return true;
}

// The listener receives references to histories that are cleared right after the call, so it must
// copy what it wants to keep. The repeat flag is passed on before it is set.
void TirrakModelWrapper::TriggerDetectionEvent(bool reverse_result) {
  listener_.OnModelDetection(repeat_, voter_.probabilities(), voter_.levels(), voter_.timestamps(),
                             reverse_result);
  voter_.ResetLoggingBuffers();
  repeat_ = true;
}

// Restarts the cold start and empties both checks, but the voter keeps its votes, level and
// histories. Results still in flight count towards the new cold start.
void TirrakModelWrapper::Reset() {
  cold_start_ = 0;
  post_check_.Reset();
  reverse_check_.Reset();
}

}  // namespace chre::tirrak
