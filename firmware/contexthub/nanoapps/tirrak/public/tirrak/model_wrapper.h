/*
 * Turns feature windows into detections. A window becomes a 64 by 16 input in OnProcessedPpgReady
 * and is submitted; its result arrives later in HandleInferenceComplete, where the Cookie's state
 * tells a normal window from a reverse-check one. The voter keeps the outputs, level and report
 * histories, and the listener hears of detections and failed post-checks. Normal and reverse-check
 * windows share one stateful model, so the order of submission matters.
 */
#pragma once

// The low-SpO2 model on each good 2.56-s PPG window: the model input, the
// asynchronous stateful inference (windows strictly in time order), the
// voter that turns the outputs into a level, and the post-checks and
// reverse check behind a low level.

#include <cstdint>
#include <optional>

#include "chre/extensions/chrex.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tirrak/checks.h"
#include "tirrak/ppg_processor.h"
#include "tirrak/quality_stats.h"
#include "tirrak/types.h"

namespace chre::tirrak {

// Classification of one model output.
enum class MlOutput : uint8_t { kUncertain = 0, kHigh = 1, kMedium = 2, kLow = 3 };

class ModelOutputVoter {
 public:
  // At one output per 2.56 s, 48 outputs span 122.88 s.
  static constexpr uint32_t kOutputRing = 48;
  static constexpr uint64_t kOutputPeriodNs = 2'560'000'000ull;
  // 704 periods of 2.56 s are 1802.24 s, just over 30 minutes.
  static constexpr uint32_t kMaxBackfill = 704;

  ModelOutputVoter();

  static MlOutput ClassifyMlOutput(float p_low, float p_medium, float p_high);
  void AddModelOutput(float p_low, float p_medium, float p_high, uint64_t t_ns);
  bool CheckSufficientHypoxiaHistory() const;
  void ResetAlgorithmState();
  void ResetLoggingBuffers();

  Spo2Level level() const { return level_; }
  // Changes the level alone; the counts, the output ring and level_time_ stay as they were.
  void set_level(Spo2Level level) { level_ = level; }
  const ProbabilityHistory& probabilities() const { return probabilities_; }
  const LevelHistory& levels() const { return levels_; }
  const TimestampHistory& timestamps() const { return timestamps_; }
  uint32_t output_count() const { return outputs_.count(); }

  // Set by the host.
  bool post_check_enabled = true;
  // EnableConfig carries this and the two counts as one group with a single presence flag, so a
  // request replaces all three or none. Its counts are clamped to 0..65535 to fit these types.
  float probability_threshold = 0.6f;
  uint16_t min_count = 2;
  uint16_t lookback_count = 5;

 private:
  void BackfillModelOutputBuffer(uint64_t t_ns);
  void RecordModelOutput(float p_low, float p_medium, uint64_t t_ns);
  void UpdateHighConfSpo2LevelCount(MlOutput output);
  void UpdateCurrentSpo2Level(MlOutput output, uint64_t t_ns);
  void FillUncertain();

  RingBuffer<MlOutput, kOutputRing> outputs_;
  ProbabilityHistory probabilities_;
  LevelHistory levels_;
  TimestampHistory timestamps_;
  int32_t h16_ = 0, m12_ = 0, l36_ = 0, h8_ = 0, l8_ = 0, m48_ = 0;
  Spo2Level level_ = Spo2Level::kBaseline;
  // Both times start as a present value of 0, not as empty, so has_value() is true before any
  // output has come.
  std::optional<uint64_t> level_time_ = 0;
  std::optional<uint64_t> high_time_ = 0;
  uint64_t last_output_ns_ = 0;
  // Needed because last_output_ns_ starts at 0, which alone does not tell "no output yet" from a
  // real time.
  bool has_output_ = false;
};

class TirrakModelWrapper : public WindowSender {
 public:
  // One row per sample: 64 samples at 25 Hz make 2.56 s. BuildRow widens eight feature values to
  // 16 columns.
  static constexpr uint32_t kRows = 64, kColumns = 16;
  static constexpr uint32_t kColdStartResults = 6;
  static constexpr float kLinearFeatureMin = -1.8f, kLinearFeatureMax = 1.8f;

  class Listener {
   public:
    virtual ~Listener() = default;
    virtual uint64_t Now() = 0;
    // Histories absent for a utility-triggered detection.
    virtual void OnModelDetection(bool repeat, const ProbabilityHistory& probabilities,
                                  const LevelHistory& levels, const TimestampHistory& timestamps,
                                  bool reverse_result) = 0;
    virtual void OnPostCheckFailure(uint32_t failed_channels, bool hypoxia_history_passed,
                                    bool no_breathing_passed, bool flag) = 0;
  };

  TirrakModelWrapper(tarvix::inference::AsynchronousInference& inference, Listener& listener);

  // Builds and submits one inference; false when the window is dropped.
  bool OnProcessedPpgReady(const FeatureQueue (&queues)[kFeatureQueues], ReverseCheckState state);
  // ReverseCheck reaches the model through this, on the same path as normal windows. A complete
  // check sends 11 windows: six reversed, the sixth carrying kVerdict, then five forward, the last
  // carrying kReplayDone. The forward replay matters because the reversed pass has altered the
  // model's state.
  bool SendWindow(const FeatureQueue (&queues)[kFeatureQueues], ReverseCheckState state) override {
    return OnProcessedPpgReady(queues, state);
  }
  bool HandleInferenceComplete(const chrexTflmInferenceResult& result);
  void TriggerDetectionEvent(bool reverse_result);
  void Reset();

  QualityCheckStats& feature_range_stats() { return range_stats_; }
  ModelOutputVoter& voter() { return voter_; }
  const ModelOutputVoter& voter() const { return voter_; }
  TirrakPostCheck& post_check() { return post_check_; }
  ReverseCheck& reverse_check() { return reverse_check_; }
  bool reverse_check_ongoing() const { return reverse_ongoing_; }
  bool repeat() const { return repeat_; }
  // Refers to the live input buffer, not a copy, so its contents change when another window is
  // built.
  const float (&input() const)[kRows][kColumns] { return input_; }

  // One input row from the eight feature values (see the .cc).
  static void BuildRow(const float (&values)[kFeatureQueues], float (&row)[kColumns]);

 private:
  // Identifies a request when its result arrives, since by then the call that submitted it has
  // returned.
  struct Cookie {
    uint64_t request_ns;
    ReverseCheckState state;
  };

  tarvix::inference::AsynchronousInference& inference_;
  Listener& listener_;
  float input_[kRows][kColumns] = {};
  uint32_t cold_start_ = 0;
  ModelOutputVoter voter_;
  bool repeat_ = false;
  TirrakPostCheck post_check_;
  ReverseCheck reverse_check_;
  bool reverse_ongoing_ = false;
  QualityCheckStats range_stats_;
};

}  // namespace chre::tirrak
