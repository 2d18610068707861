/*
 * Declares the algorithm that turns optical, motion and cEDA samples into a worn or not-worn
 * decision. Input arrives through the On...Data overrides; sample queues hold recent readings, the
 * chunk features feed the score function set in Config, and the h_ queues keep up to 30 chunks of
 * history. The two CalculateAndEvaluate methods return a State, whose first half is what
 * GetDecision reports. Decisions and requests leave through the callbacks held by LlobAlgoBase,
 * which must be bound with SetCallbacks before anything is delivered.
 */
#pragma once

// The off-body decision algorithm: sample buffers of about two seconds of
// PPG (25 Hz), accelerometer (50 Hz) and cEDA (25 Hz), a feature vector
// per second of PPG (a "chunk") scored by a compiled decision tree, a
// 30-chunk history, and a four-state machine: unknown transition (-1, 1),
// off-body settled (0, 0), off-body transition (0, 1) and on-body settled
// (1, 0). Entering on-body is decided per chunk, leaving it per PPG sample.
// It asks for cEDA (and enforced GSR) when optical evidence is weak and
// drives the LEDs through LED requests.
//
// Single-threaded: fed by the wrapper on the sensor's worker. Fixed
// storage only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "vek/sensors/obd/llob_algo_base.h"
#include "vek/sensors/obd/llob_signal.h"
#include "zandrel/algorithms/shared/stats_queue/stats_queue.h"

namespace vek::sensors::obd::algos::v2 {

// Both ScoreCalculation and Config::score_function take an array of exactly this length, so
// changing it changes the type a replacement function must have.
inline constexpr size_t kScoreInputs = 16;

namespace model_v2 {
// The wear probability of one chunk (a leaf of the tree).
double ScoreCalculation(const std::array<double, kScoreInputs>& x);
}  // namespace model_v2

enum class TransitionState : uint8_t { kNonTransition = 0, kTransition = 1 };
using State = std::pair<LowLatencyObdDecision, TransitionState>;
const char* AlgorithmStateAsString(const State& state);

// Numbering starts at 1, so a zero-initialised value matches no enumerator; transition_type_
// starts at kDefault.
enum class TransitionType : uint8_t {
  kDefault = 1,
  kDon = 2,
  kDonForCorrection = 3,
  kDonForTattoo = 4
};
const char* TransitionTypeAsString(TransitionType type);

enum class OffBodyReason : uint8_t {
  kNone = 0,
  kLowScore = 1,
  kIrDrop = 2,
  kIrRise = 3,
  kCeda = 4,
  kCedaFalse = 5,
};

// The IR and accelerometer values are plain floats that start at 0, while the green, cEDA and
// change-count values are optional, so an absent one stays distinct from a measured 0.
struct ChunkFeatures {
  float accel_range = 0;
  float ir_amb_mean = 0;
  float ir_amb_max = 0;
  float ir_ppg_norm_range = 0;
  float ir_ppg_max = 0;
  float ir_ppg_mean = 0;
  float ir_ppg_min = 0;
  float ir_ppg_range = 0;
  std::optional<float> green_amb_mean;
  std::optional<float> green_ppg_ac_range;
  std::optional<float> green_ppg_mean;
  std::optional<float> n_zero_crossings;
  std::optional<float> n_extrema;
  std::optional<float> green_ppg_norm_mean;
  std::optional<float> green_ppg_norm_range;
  std::optional<float> green_ppg_range;
  std::optional<float> max_extrema_gap;
  std::optional<uint32_t> n_change;
  std::optional<float> ceda_max;
  std::optional<float> ceda_min;
  std::optional<float> ceda_tan_max;
};

// No member has a default, so a local SampleFeatures declared without an initialiser holds
// indeterminate values; fill all four fields or use braces.
struct SampleFeatures {
  float ir_ppg_recent_max;
  float ir_amb_recent_max;
  float accel_range;
  float ir_ppg_min;
};

struct OnWristRecord {
  std::optional<OffBodyReason> reason;
  std::optional<uint32_t> n_change_mean;
  std::optional<float> ceda_mean;
  std::optional<float> ir_ppg_mean;
};

class LlobAlgo : public internal::LlobAlgoBase {
 public:
  struct Config {
    bool ceda_supported = true;
    float ir_range_fraction = 0.2f;
    float ir_drop_fraction = 0.1f;
    float ceda_tan_low = -65.0f;
    float ceda_tan_high = 5.0f;
    float ceda_low = 0.09f;
    int32_t ceda_tan_count = 5;
    float ceda_false_count = 5.0f;
    float ceda_high = 10.0f;
    // A plain function pointer, so a test or another model can replace the tree with a function or
    // a lambda without captures.
    double (*score_function)(const std::array<double, kScoreInputs>&) = &model_v2::ScoreCalculation;
  };
  static constexpr float kCedaHighThreshold = 20.0f;
  static constexpr float kCedaTanLowThresholdTwo = -5.0f;
  static constexpr float kCedaTanHighThresholdTattoo = 0.0f;
  // Counted in chunks: 30 chunks of 25 samples are 750 PPG samples, or 30 s at 25 Hz.
  static constexpr size_t kHistory = 30;
  static constexpr size_t kPpgBuffer = 50;
  // At 50 Hz, 104 samples span 2.08 s, slightly more than the 2 s that 50 PPG samples cover at 25
  // Hz.
  static constexpr size_t kAccelBuffer = 104;
  static constexpr uint32_t kSamplesPerChunk = 25;
  // 300 s in nanoseconds. The ull suffix keeps the product in 64 bits, since 300,000,000,000 does
  // not fit in 32.
  static constexpr uint64_t kEnforceCedaNs = 300ull * 1000000000ull;

  explicit LlobAlgo(const Config& config) : config_(config) {}

  // Start and Stop replace base methods that record is_started_. That flag is private to the base,
  // so an override has to call the base method or SetIsStarted for is_started() to change.
  void Start() override;
  void Stop() override;
  // Drops the transition half: (0, 0) and (0, 1) both read as off-body, and a new object reads -1.
  LowLatencyObdDecision GetDecision() const override { return state_.first; }
  void OnAccelData(const common::AccelData& data) override;
  void OnCedaData(const common::CedaData& data) override;
  void OnPpgData(const common::PpgData& data) override;
  void OnPpgControllerData(const common::PpgControllerData& data) override;
  void OnCedaUnavailable() override;
  void OnTimerExpire(common::TimerType type) override;
  bool IsCedaSupported() const override { return config_.ceda_supported; }
  void SetEcgActive(bool active) override;

  const State& state() const { return state_; }
  TransitionType transition_type() const { return transition_type_; }
  // Returns a reference to the member, so the contents can change as later samples arrive; copy it
  // to keep a chunk. It is empty on a new object.
  const std::optional<ChunkFeatures>& latest_chunk() const { return chunk_; }
  std::optional<float> latest_score() const;
  // The sample window of the off-body sample features: 26 under loose
  // saturation, else 9.
  size_t SampleWindow();
  bool loose() const { return loose_; }
  bool tattoo() const { return tattoo_; }

  // For tests: the chunk histories' loose flag and IR range entries.
  void SetLooseForTest(bool loose) { loose_ = loose; }
  void PushHistoryForTest(LowLatencyObdDecision decision, float ir_amb_max, float ir_ppg_range);

 private:
  // Tracks minimum and maximum but no mean, so a mean over such a queue has to be worked out
  // separately.
  template <size_t N>
  using FloatQueue = zandrel::algorithms::shared::stats_queue::StatsQueue<
      float, N, zandrel::algorithms::shared::stats_queue::TrackMin::kOn,
      zandrel::algorithms::shared::stats_queue::TrackMax::kOn,
      zandrel::algorithms::shared::stats_queue::TrackMean::kOff>;
  using History = FloatQueue<kHistory>;
  using DecisionHistory = zandrel::algorithms::shared::stats_queue::StatsQueue<
      LowLatencyObdDecision, kHistory, zandrel::algorithms::shared::stats_queue::TrackMin::kOn,
      zandrel::algorithms::shared::stats_queue::TrackMax::kOn,
      zandrel::algorithms::shared::stats_queue::TrackMean::kOff>;

  void ResetState();
  void SetCedaRequestType(common::CedaRequestType type);
  void UpdatePpgBuffers(const common::PpgData& data);
  void ProcessSample();
  std::optional<ChunkFeatures> CalculateChunkFeatures();
  std::optional<float> CalculateChunkScore(const ChunkFeatures& f) const;
  State CalculateAndEvaluateChunkFeatures();
  State CalculateAndEvaluateSampleFeatures();
  void UpdateOnBodyChunkFeaturesBuffers(const ChunkFeatures& f, std::optional<float> score);
  std::pair<TransitionType, bool> ShouldEnterTransitionState();
  bool ShouldEnterOnBodyState();
  bool HaveHighConfidenceOffBody(std::optional<float> score) const;
  std::pair<bool, OffBodyReason> ShouldEnterOffBodyState(const SampleFeatures& sf);
  bool RefreshOnWristRecord(size_t streak_start, size_t streak_len, OffBodyReason reason);
  bool IsOnBodyLooseSaturation();
  bool IsAllLowScore();
  bool IsOffBodyStateFullAndAllOnBody();
  bool HistoryHasUnknown() const;
  bool HistoryHasOnBody(size_t from = 0) const;
  void ClearGreenBuffers();
  void ClearCedaHistories();

  Config config_;
  // Starts as (-1, 1), the unknown transition, so no wear state is claimed before data arrives.
  State state_{kDecisionUnknown, TransitionState::kTransition};
  TransitionType transition_type_ = TransitionType::kDefault;
  OffBodyReason off_body_reason_ = OffBodyReason::kNone;

  // Sample buffers.
  FloatQueue<kAccelBuffer> accel_;
  // Buffer for cEDA samples. The base class has a private callback of the same name; the two are
  // separate members, and requests go out through SendCedaRequest.
  FloatQueue<kPpgBuffer> ceda_;
  FloatQueue<kPpgBuffer> ceda_tan_;
  FloatQueue<kPpgBuffer> green_amb_;
  FloatQueue<kPpgBuffer> green_ppg_;
  FloatQueue<kPpgBuffer> green_ppg_norm_;
  FloatQueue<kPpgBuffer> ir_amb_;
  FloatQueue<kPpgBuffer> ir_ppg_;
  float green_scale_ = 0.0f;

  // Chunk history.
  History h_accel_range_;
  History h_ceda_max_;
  History h_ceda_min_;
  History h_ceda_tan_max_;
  zandrel::algorithms::shared::stats_queue::StatsQueue<
      uint32_t, kHistory, zandrel::algorithms::shared::stats_queue::TrackMin::kOn,
      zandrel::algorithms::shared::stats_queue::TrackMax::kOn,
      zandrel::algorithms::shared::stats_queue::TrackMean::kOff>
      h_n_change_;
  History h_ir_amb_max_;
  History h_ir_ppg_mean_;
  History h_ir_ppg_min_;
  History h_ir_ppg_range_;
  History h_green_norm_mean_;
  History h_immobile_green_norm_mean_;
  // The element is optional, so a chunk without a score can still take a slot.
  pw::InlineQueue<std::optional<float>, kHistory> h_score_;
  // Decisions sort as -1, 0, 1, so the tracked extremes summarise the queue: with {0, 1, -1} the
  // minimum -1 shows an unknown entry and the maximum 1 an on-body entry.
  DecisionHistory h_decision_;
  uint32_t run_length_ = 0;
  uint32_t chunk_counter_ = 0;
  uint32_t ceda_out_of_range_ = 0;
  bool all_low_score_ = false;
  bool tattoo_ = false;
  bool loose_ = false;
  bool printed_ = false;
  OnWristRecord on_wrist_;
  OnWristRecord snapshot_;

  bool cond_score_ = false;
  bool cond_ir_ = false;
  bool cond_ppg_ = false;
  bool cond_ceda_ = false;
  uint32_t transition_chunks_ = 0;
  uint32_t ppg_samples_ = 0;
  bool ceda_required_ = false;
  bool enforce_timer_running_ = false;
  std::optional<ChunkFeatures> chunk_;
  std::optional<SampleFeatures> sample_;
};

}  // namespace vek::sensors::obd::algos::v2
