// Decides from infrared and green PPG, acceleration and cEDA whether the watch is worn.
// Accelerometer and cEDA input only fills buffers; each PPG sample drives the state machine
// through ProcessSample. Once per chunk of samples, features and a score go into parallel
// histories, and the transition states use them to accept or reject a wearing. While on body, each
// sample is also tested against those histories so that removal is noticed between chunks. A state
// change sends the LED request, then any cEDA request, then the decision, and the record kept on
// the wrist is frozen for judging the next wearing.
#define PW_LOG_MODULE_NAME "LlobAlgo"

#include "vek/sensors/obd/llob_algo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pw_log/log.h"

namespace vek::sensors::obd::algos::v2 {
namespace {

using common::CedaRequestType;
using common::LedRequest;
using common::TimerType;

// A state pairs the reported decision with a transition flag. The two off-body states share one
// decision, so moving between them passes the same decision on again and does not break a run
// counted by run_length_.
constexpr State kUnknownTransition{kDecisionUnknown, TransitionState::kTransition};
constexpr State kOffBodyNonTransition{kDecisionOffBody, TransitionState::kNonTransition};
constexpr State kOffBodyTransition{kDecisionOffBody, TransitionState::kTransition};
constexpr State kOnBodyNonTransition{kDecisionOnBody, TransitionState::kNonTransition};

// IR levels (converter codes) and feature limits of the rules below.
constexpr float kIrWorn = 60000.0f;
constexpr float kIrOverExposed = 350000.0f;
constexpr float kIrAmbBright = 2000000.0f;
constexpr float kTattooIrRange = 24000.0f;
constexpr float kStill = 0.4f;
constexpr float kMoving = 0.7f;
constexpr uint32_t kNChangeNoisy = 40;
constexpr float kLowScore = 0.1f;
constexpr uint32_t kRunLengthLong = 300;
constexpr uint32_t kGreenDcWindow = 25;
constexpr uint32_t kSamplesPerMinuteLog = 60;
constexpr size_t kSampleWindow = 9;
constexpr size_t kLooseSampleWindow = 26;
constexpr uint32_t kLogEvery = 26;

// Counts calls at one site; true for the first of every `every`.
class RateLimit {
 public:
  // The count starts at 0, so the first call passes: with 26, calls 1, 27 and 53 return true. The
  // interval must not be 0, since it is used as a divisor.
  explicit constexpr RateLimit(uint32_t every) : every_(every) {}
  bool Tick() { return (count_++ % every_) == 0; }

 private:
  uint32_t every_;
  uint32_t count_ = 0;
};

// These counters live at namespace level, so all instances of the algorithm share them and
// ResetState does not restart them.
RateLimit accel_not_started(53);
RateLimit ceda_not_started(kLogEvery);
RateLimit controller_not_started(kLogEvery);
RateLimit ppg_not_started(kLogEvery);
RateLimit no_green(kLogEvery);
RateLimit sample_features_failed(kLogEvery);

// Copies the elements from `from` up to but not including `to` into the scratch array as floats,
// because the maths helpers take contiguous data. The result points into scratch, so it is valid
// only while that array lives and is not refilled. The range may hold at most 128 elements; `to`
// is cut to the queue size, and a `from` at or past it gives an empty span.
template <typename Q>
pw::span<const float> Span(const Q& q, std::array<float, 128>& scratch, size_t from = 0,
                           size_t to = SIZE_MAX) {
  to = std::min(to, q.size());
  size_t n = 0;
  for (size_t i = from; i < to; ++i) scratch[n++] = static_cast<float>(q[i]);
  return pw::span<const float>(scratch.data(), n);
}

// Uses a scratch array of its own, so a caller's span made by Span stays intact across this call.
template <typename Q>
std::optional<float> MeanOf(const Q& q, size_t from = 0, size_t to = SIZE_MAX) {
  std::array<float, 128> scratch;
  return Mean(Span(q, scratch, from, to));
}

template <typename Q>
std::optional<float> RangeOf(Q& q) {
  const auto lo = q.get_min();
  const auto hi = q.get_max();
  if (!lo.has_value() || !hi.has_value()) return std::nullopt;
  return static_cast<float>(*hi - *lo);
}

template <typename Q>
size_t CountAbove(const Q& q, float threshold) {
  size_t n = 0;
  for (size_t i = 0; i < q.size(); ++i) n += q[i] > threshold ? 1 : 0;
  return n;
}

// The end is cut to the queue size, and an empty range gives nullopt instead of a made-up maximum.
template <typename Q>
std::optional<float> MaxOf(const Q& q, size_t from, size_t to) {
  to = std::min(to, q.size());
  if (from >= to) return std::nullopt;
  float m = static_cast<float>(q[from]);
  for (size_t i = from + 1; i < to; ++i) m = std::max(m, static_cast<float>(q[i]));
  return m;
}

template <typename Q>
void Clear(Q& q) {
  q = Q{};
}

}  // namespace

const char* AlgorithmStateAsString(const State& s) {
  if (s == kUnknownTransition) return "UnknownTransition";
  if (s == kOffBodyNonTransition) return "OffBodyNonTransition";
  if (s == kOffBodyTransition) return "OffBodyTransition";
  if (s == kOnBodyNonTransition) return "OnBodyNonTransition";
  // Reached for a pair outside the four states above, such as on body combined with a transition.
  return "Invalid";
}

const char* TransitionTypeAsString(TransitionType type) {
  switch (type) {
    case TransitionType::kDefault:
      return "Default";
    case TransitionType::kDon:
      return "Don";
    case TransitionType::kDonForCorrection:
      return "DonForCorrection";
    case TransitionType::kDonForTattoo:
      return "DonForTattoo";
  }
  // The switch has no default so that the compiler can warn about an unhandled enumerator; only a
  // value outside the enum gets here.
  PW_LOG_WARN("Unknown transition type %d", static_cast<int>(type));
  return "Invalid";
}

// A second call while running changes nothing, so the histories survive it. ResetState has to come
// before the cEDA request: the request sets ceda_required_ and enforce_timer_running_, and a later
// reset would wipe both while the timer runs.
void LlobAlgo::Start() {
  PW_LOG_INFO("Starting LlobAlgo");
  if (is_started()) {
    PW_LOG_INFO("Already started, ignoring Start() call");
    return;
  }
  ResetState();
  if (config_.ceda_supported) {
    PW_LOG_INFO("Starting Ceda timer");
    SetCedaRequestType(CedaRequestType::kStartRequired);
  }
  SetIsStarted(true);
}

// Buffers and state are left as they are; the next Start clears them.
void LlobAlgo::Stop() {
  PW_LOG_INFO("Stopping LlobAlgo");
  if (!is_started()) {
    PW_LOG_INFO("Already stopped, ignoring Stop() call");
    return;
  }
  SendLedRequest(common::kDisableLedsRequest);
  if (config_.ceda_supported) SetCedaRequestType(CedaRequestType::kStop);
  SetIsStarted(false);
}

// Returns to the unknown transition by assigning state_ directly, so no decision or LED request is
// sent from here. green_scale_ is not touched, so the last controller data stays in force until
// new data arrives.
void LlobAlgo::ResetState() {
  Clear(accel_);
  Clear(ceda_);
  Clear(ceda_tan_);
  ClearGreenBuffers();
  Clear(ir_amb_);
  Clear(ir_ppg_);
  Clear(h_accel_range_);
  ClearCedaHistories();
  Clear(h_n_change_);
  Clear(h_ir_amb_max_);
  Clear(h_ir_ppg_mean_);
  Clear(h_ir_ppg_min_);
  Clear(h_ir_ppg_range_);
  Clear(h_green_norm_mean_);
  Clear(h_immobile_green_norm_mean_);
  h_score_.clear();
  Clear(h_decision_);
  run_length_ = 0;
  chunk_counter_ = 0;
  ceda_out_of_range_ = 0;
  all_low_score_ = false;
  tattoo_ = false;
  loose_ = false;
  printed_ = false;
  on_wrist_ = {};
  snapshot_ = {};
  transition_chunks_ = 0;
  ppg_samples_ = 0;
  off_body_reason_ = OffBodyReason::kNone;
  ceda_required_ = false;
  enforce_timer_running_ = false;
  chunk_.reset();
  sample_.reset();
  state_ = kUnknownTransition;
}

// The three buffers are cleared together so that they fill in step. Until green_ppg_ is full again
// no transition state can be left, because the chunk evaluation waits for it.
void LlobAlgo::ClearGreenBuffers() {
  Clear(green_amb_);
  Clear(green_ppg_);
  Clear(green_ppg_norm_);
}

void LlobAlgo::ClearCedaHistories() {
  Clear(h_ceda_max_);
  Clear(h_ceda_min_);
  Clear(h_ceda_tan_max_);
}

// Keeps ceda_required_ and the enforce timer consistent with the request sent. Required means that
// a low-score exit waits for a full cEDA history. That wait is limited by the timer, except in
// tattoo mode, where the timer is stopped and the requirement stays. Plain kStart does not touch
// the timer.
void LlobAlgo::SetCedaRequestType(CedaRequestType type) {
  if (!config_.ceda_supported) {
    PW_LOG_WARN("Request to set ceda request type when platform does not support ceda");
    return;
  }
  switch (type) {
    case CedaRequestType::kStop:
      SendStopTimer(TimerType::kEnforceCeda);
      enforce_timer_running_ = false;
      SendCedaRequest(CedaRequestType::kStop);
      ceda_required_ = false;
      return;
    case CedaRequestType::kStart:
      SendCedaRequest(CedaRequestType::kStart);
      ceda_required_ = false;
      return;
    case CedaRequestType::kStartRequired:
      SendCedaRequest(CedaRequestType::kStartRequired);
      ceda_required_ = true;
      if (tattoo_) {
        SendStopTimer(TimerType::kEnforceCeda);
        enforce_timer_running_ = false;
      } else {
        SendStartTimer(TimerType::kEnforceCeda, kEnforceCedaNs);
        enforce_timer_running_ = true;
      }
      return;
  }
  // Each known type returns inside the switch, so only a value outside the enum arrives here.
  PW_LOG_ERROR("Unknown ceda request type: %d", static_cast<int>(type));
}

void LlobAlgo::OnAccelData(const common::AccelData& data) {
  if (!is_started()) {
    if (accel_not_started.Tick())
      PW_LOG_DEBUG("Received accel data but algorithm hasn't been started");
    return;
  }
  accel_.push_overwrite(data.value);
}

void LlobAlgo::OnCedaData(const common::CedaData& data) {
  if (!is_started()) {
    if (ceda_not_started.Tick())
      PW_LOG_DEBUG("Received ceda data but algorithm hasn't been started");
    return;
  }
  // OnCedaUnavailable drops the requirement; this restores it as soon as cEDA samples come back
  // while the timer still runs or tattoo mode is on.
  if (enforce_timer_running_ || tattoo_) ceda_required_ = true;
  ceda_.push_overwrite(data.conductance);
  ceda_tan_.push_overwrite(data.ratio);
}

void LlobAlgo::OnPpgControllerData(const common::PpgControllerData& data) {
  if (!is_started()) {
    if (controller_not_started.Tick()) {
      PW_LOG_DEBUG("Received ppg controller data but algorithm hasn't been started");
    }
    return;
  }
  const float product = data.first * data.second;
  // Makes green levels comparable across controller settings: values 50 and 20 give a product of
  // 1000 and a scale of 100. A zero product gives scale 0, which turns normalised green into 0
  // instead of dividing by zero.
  green_scale_ = product != 0.0f ? 100000.0f / product : 0.0f;
}

void LlobAlgo::OnPpgData(const common::PpgData& data) {
  if (!is_started()) {
    if (ppg_not_started.Tick()) PW_LOG_DEBUG("Received ppg data but algorithm hasn't been started");
    return;
  }
  // The sample must be in the buffers before ProcessSample runs, since the recent-maximum tests
  // read the newest entries.
  UpdatePpgBuffers(data);
  ProcessSample();
}

// Empties the histories as well as the raw buffers, so the rules fall back to their branches
// without cEDA. The last chunk's ceda_max is dropped too, because the per-sample off-body test
// reads it between chunks and would otherwise stay on the tattoo rules.
void LlobAlgo::OnCedaUnavailable() {
  ceda_required_ = false;
  ClearCedaHistories();
  Clear(ceda_);
  Clear(ceda_tan_);
  if (chunk_.has_value()) chunk_->ceda_max.reset();
}

void LlobAlgo::OnTimerExpire(TimerType type) {
  if (type != TimerType::kEnforceCeda) {
    PW_LOG_WARN("Got expiration of unsupported timer: %d", static_cast<int>(type));
    return;
  }
  if (!config_.ceda_supported) return;
  // Cleared before the request: if it stayed true, the next cEDA sample would set ceda_required_
  // again and undo the end of the wait.
  enforce_timer_running_ = false;
  PW_LOG_INFO("Timer has expired");
  SetCedaRequestType(CedaRequestType::kStart);
}

void LlobAlgo::SetEcgActive(bool active) {
  LlobAlgoBase::SetEcgActive(active);
  if (active) {
    PW_LOG_INFO("Clearing green data on SetEcgActive(%d)", active);
    ClearGreenBuffers();
  }
}

// Green is stored only when all four channel values are present, and not at all in settled off
// body, where the buffers were emptied on entry. Missing green is expected during ECG and is not
// logged then. The scale is applied on arrival, so a later scale change does not alter samples
// already stored.
void LlobAlgo::UpdatePpgBuffers(const common::PpgData& d) {
  const bool green = d.green_ppg_a && d.green_amb_a && d.green_ppg_b && d.green_amb_b;
  if (state_ != kOffBodyNonTransition) {
    if (green) {
      green_amb_.push_overwrite(static_cast<float>(std::max(*d.green_amb_a, *d.green_amb_b)));
      green_ppg_.push_overwrite(static_cast<float>(*d.green_ppg_a));
      green_ppg_norm_.push_overwrite(static_cast<float>(*d.green_ppg_a) * green_scale_);
    } else if (!ecg_active() && no_green.Tick()) {
      PW_LOG_ERROR("Did not get green data in state %s", AlgorithmStateAsString(state_));
    }
  }
  ir_amb_.push_overwrite(static_cast<float>(d.ir_amb_a));
  ir_ppg_.push_overwrite(static_cast<float>(d.ir_ppg_a));
  ++ppg_samples_;
}

// Gives nullopt both for an empty history and for a newest chunk that had no score.
std::optional<float> LlobAlgo::latest_score() const {
  if (h_score_.empty()) return std::nullopt;
  return h_score_.back();
}

// The chunk step runs first and may choose a next state; the per-sample step then runs only if the
// current state is on body. Its result may overwrite the earlier one without loss, because the
// chunk step keeps the state unchanged while on body. state_ is updated near the end, so a chunk
// that accepts the wearing is first tested for removal on the following sample.
void LlobAlgo::ProcessSample() {
  if (debug_mode()) PW_LOG_DEBUG("StateMachine  %s", AlgorithmStateAsString(state_));
  State next = state_;
  if (ppg_samples_ >= kSamplesPerChunk) {
    // Reset even if the infrared buffers are not yet full, so the next attempt comes a whole chunk
    // later.
    ppg_samples_ = 0;
    if (ir_amb_.full() && ir_ppg_.full()) {
      next = CalculateAndEvaluateChunkFeatures();
      if (chunk_counter_ % kSamplesPerMinuteLog == 0 && chunk_.has_value()) {
        PW_LOG_DEBUG("%0.2f %.0f %.0f %zu %s", static_cast<double>(chunk_->accel_range),
                     static_cast<double>(chunk_->ir_ppg_mean),
                     static_cast<double>(chunk_->ir_amb_mean), static_cast<size_t>(run_length_),
                     AlgorithmStateAsString(state_));
      }
    }
  }
  if (state_ == kOnBodyNonTransition && accel_.full() && ir_amb_.full() && ir_ppg_.full()) {
    next = CalculateAndEvaluateSampleFeatures();
  }
  if (next == state_) return;
  PW_LOG_INFO("StateMachine change %s -> %s, Transition Type: %s, onbody conditions: %s %s %s %s",
              AlgorithmStateAsString(state_), AlgorithmStateAsString(next),
              TransitionTypeAsString(transition_type_), cond_score_ ? "score" : "-",
              cond_ir_ ? "ir" : "-", cond_ppg_ ? "ppg" : "-", cond_ceda_ ? "ceda" : "-");
  LedRequest led;
  if (next == kUnknownTransition || next == kOffBodyTransition || next == kOnBodyNonTransition) {
    // The second LED flag stays on in all four states; only settled off body switches the first
    // one off.
    led = {true, true};
  } else if (next == kOffBodyNonTransition) {
    led = {false, true};
  } else {
    PW_LOG_WARN("next_state is unknown. Staying in current_state");
    return;
  }
  SendLedRequest(led);
  // Settled off body stops cEDA, and leaving it makes cEDA required again, so the transition can
  // be judged with fresh values. The other two states leave the running request alone.
  if (config_.ceda_supported) {
    if (next == kOffBodyNonTransition) SetCedaRequestType(CedaRequestType::kStop);
    if (next == kOffBodyTransition) SetCedaRequestType(CedaRequestType::kStartRequired);
  }
  state_ = next;
  SendDecision(state_.first);
  if (state_ == kOffBodyNonTransition) {
    // Drops what must not carry over into the next wearing. The infrared, score and decision
    // histories stay, because ShouldEnterTransitionState compares new levels with them.
    Clear(h_green_norm_mean_);
    ClearCedaHistories();
    ClearGreenBuffers();
    printed_ = false;
  }
}

// Acceleration and infrared are mandatory, and a failure there gives no features at all. Green and
// cEDA features stay unset while their buffers are not full, which the callers treat as evidence
// not available.
std::optional<ChunkFeatures> LlobAlgo::CalculateChunkFeatures() {
  ChunkFeatures f;
  std::array<float, 128> scratch;
  const auto accel_range = RangeOf(accel_);
  if (!accel_range) {
    PW_LOG_ERROR("Failed to calculate accel range");
    return std::nullopt;
  }
  f.accel_range = *accel_range;
  const auto ir_amb_mean = MeanOf(ir_amb_);
  if (!ir_amb_mean) {
    PW_LOG_ERROR("Failed to calculate ir amb mean");
    return std::nullopt;
  }
  f.ir_amb_mean = *ir_amb_mean;
  f.ir_amb_max = *ir_amb_.get_max();
  const auto ir_ppg_mean = MeanOf(ir_ppg_);
  if (!ir_ppg_mean) {
    PW_LOG_ERROR("Failed to calculate ir ppg mean");
    return std::nullopt;
  }
  f.ir_ppg_mean = *ir_ppg_mean;
  f.ir_ppg_max = *ir_ppg_.get_max();
  f.ir_ppg_min = *ir_ppg_.get_min();
  f.ir_ppg_range = f.ir_ppg_max - f.ir_ppg_min;
  f.ir_ppg_norm_range = f.ir_ppg_mean != 0.0f ? f.ir_ppg_range / f.ir_ppg_mean : 0.0f;

  if (green_amb_.full() && green_ppg_.full() && green_ppg_norm_.full()) {
    // This span lives in the local scratch array and is read again by CalculateNChange below, so
    // scratch must not be reused in between.
    const pw::span<const float> green = Span(green_ppg_, scratch);
    Signal ac;
    if (!RemoveDc(green, kGreenDcWindow, ac.data())) {
      PW_LOG_ERROR("Error with RemoveDc");
      return std::nullopt;
    }
    const auto ac_range = FindRange(pw::span<const float>(ac.data(), green.size()));
    if (!ac_range) {
      PW_LOG_ERROR("Failed to calculate range of green_ppg_ac");
      return std::nullopt;
    }
    f.green_ppg_ac_range = *ac_range;
    f.green_amb_mean = MeanOf(green_amb_);
    const auto green_mean = MeanOf(green_ppg_);
    const auto green_range = RangeOf(green_ppg_);
    if (!green_mean || !green_range) {
      PW_LOG_ERROR("Failed to calculate green ppg features");
      return std::nullopt;
    }
    f.green_ppg_mean = green_mean;
    f.green_ppg_range = green_range;
    const auto norm_mean = MeanOf(green_ppg_norm_);
    const auto norm_range = RangeOf(green_ppg_norm_);
    if (!norm_mean || !norm_range) {
      PW_LOG_ERROR("Failed to calculate green ppg norm features");
      return std::nullopt;
    }
    f.green_ppg_norm_mean = norm_mean;
    f.green_ppg_norm_range = norm_range;
    // A flat zero signal skips CalculateNChange and gets fixed values. Its n_change of 90 is above
    // the limit of 40, so such a chunk counts as noisy in IsAllLowScore.
    const bool all_zero = *green_ppg_.get_min() == 0.0f && *green_ppg_.get_max() == 0.0f;
    if (all_zero) {
      f.n_extrema = 30.0f;
      f.n_zero_crossings = 30.0f;
      f.max_extrema_gap = 1.0f;
      f.n_change = 90;
    } else {
      const auto nc = CalculateNChange(green);
      if (!nc) {
        PW_LOG_ERROR("Error calculating n change values");
        return std::nullopt;
      }
      f.n_extrema = static_cast<float>(nc->n_extrema);
      f.n_zero_crossings = static_cast<float>(nc->n_zero_crossings);
      f.max_extrema_gap = nc->max_extrema_gap;
      f.n_change = nc->n_change;
    }
  }
  if (ceda_.full() && ceda_tan_.full()) {
    // Set all together or not at all, so the checks on the three values agree with each other.
    f.ceda_max = ceda_.get_max();
    f.ceda_min = ceda_.get_min();
    f.ceda_tan_max = ceda_tan_.get_max();
  }
  return f;
}

// One missing green feature means no score, so during ECG or right after the green buffers were
// cleared the result is nullopt.
std::optional<float> LlobAlgo::CalculateChunkScore(const ChunkFeatures& f) const {
  if (!f.green_amb_mean || !f.green_ppg_ac_range || !f.green_ppg_mean || !f.n_zero_crossings ||
      !f.n_extrema || !f.green_ppg_norm_mean || !f.green_ppg_norm_range || !f.green_ppg_range ||
      !f.max_extrema_gap || !f.n_change) {
    if (debug_mode()) {
      PW_LOG_DEBUG("Missing one or more chunk features needed to calculate chunk score");
    }
    return std::nullopt;
  }
  // The position of each entry is its meaning to score_function, so the order must not change
  // without changing that function too.
  const std::array<double, kScoreInputs> x = {f.accel_range,
                                              f.ir_amb_mean,
                                              f.ir_amb_max,
                                              f.ir_ppg_mean,
                                              f.ir_ppg_range,
                                              *f.green_ppg_mean,
                                              *f.green_amb_mean,
                                              *f.green_ppg_range,
                                              *f.green_ppg_norm_mean,
                                              *f.green_ppg_norm_range,
                                              *f.green_ppg_ac_range,
                                              *f.n_extrema,
                                              static_cast<double>(*f.n_change),
                                              *f.max_extrema_gap,
                                              *f.n_zero_crossings,
                                              f.ir_ppg_norm_range};
  return static_cast<float>(config_.score_function(x));
}

// Records one chunk in the histories and then applies the rule of the current state. If the
// features fail, nothing is recorded: chunk_, the histories and the run length keep their earlier
// values.
State LlobAlgo::CalculateAndEvaluateChunkFeatures() {
  const auto features = CalculateChunkFeatures();
  if (!features) {
    PW_LOG_ERROR("Error calculating chunk features, remaining in currrent_state (%d,%d)",
                 state_.first, static_cast<int>(state_.second));
    return state_;
  }
  // Stored first because the transition and on-body rules below read *chunk_ without checking it.
  chunk_ = features;
  const ChunkFeatures& f = *chunk_;
  const std::optional<float> score = CalculateChunkScore(f);
  h_accel_range_.push_overwrite(f.accel_range);
  h_ir_amb_max_.push_overwrite(f.ir_amb_max);
  h_ir_ppg_mean_.push_overwrite(f.ir_ppg_mean);
  h_ir_ppg_min_.push_overwrite(f.ir_ppg_min);
  h_ir_ppg_range_.push_overwrite(f.ir_ppg_range);
  if (f.n_change) h_n_change_.push_overwrite(*f.n_change);
  // Pushed even when it is nullopt, so that index i means the same chunk in the score, decision
  // and infrared histories. n_change, normalised green and cEDA are pushed only when present;
  // those histories can be shorter and are matched from their newest end.
  h_score_.push_overwrite(score);
  // This is the state before the chunk is judged. The chunk that accepts a wearing is therefore
  // still stored as off body or unknown, and the first on-body entry comes one chunk later.
  h_decision_.push_overwrite(state_.first);
  if (f.green_ppg_norm_mean) h_green_norm_mean_.push_overwrite(*f.green_ppg_norm_mean);
  if (f.ceda_max && f.ceda_min && f.ceda_tan_max) {
    h_ceda_max_.push_overwrite(*f.ceda_max);
    h_ceda_min_.push_overwrite(*f.ceda_min);
    h_ceda_tan_max_.push_overwrite(*f.ceda_tan_max);
  }
  const size_t n = h_decision_.size();
  // Counts chunks with an unchanged decision and keeps growing after the history is full. For off,
  // off, on, on, on the values are 1, 1, 1, 2, 3; the second is still 1 because fewer than three
  // entries exist.
  run_length_ = (n >= 3 && h_decision_[n - 1] == h_decision_[n - 2]) ? run_length_ + 1 : 1;
  ++chunk_counter_;

  if (state_ == kOnBodyNonTransition) {
    UpdateOnBodyChunkFeaturesBuffers(f, score);
    // Before low scores may end the wearing, cEDA is asked to confirm them. The request makes cEDA
    // required, which holds back the low-score exit until the history is full or the timer
    // expires.
    if (all_low_score_ && !ceda_required_ && !h_ceda_max_.full()) {
      SetCedaRequestType(CedaRequestType::kStartRequired);
    }
    return state_;
  }
  if (state_ == kOffBodyNonTransition) {
    auto [type, enter] = ShouldEnterTransitionState();
    transition_type_ = type;
    // Power testing enters the transition whatever the rules said, and with the default type.
    if (power_testing()) {
      transition_type_ = TransitionType::kDefault;
      enter = true;
    }
    if (enter) {
      PW_LOG_INFO("Entering transition, type: %s", TransitionTypeAsString(transition_type_));
      return kOffBodyTransition;
    }
    return state_;
  }
  // Transition states.
  ++transition_chunks_;
  const bool slow_reason =
      off_body_reason_ == OffBodyReason::kLowScore || off_body_reason_ == OffBodyReason::kCeda;
  // After an exit for low score or cEDA the infrared level may never have dropped, so a return
  // needs at least 5 chunks of evidence instead of 2.
  const uint32_t min_chunks = slow_reason ? 5 : 2;
  // Until both conditions hold, neither acceptance nor the timeout below is looked at.
  if (transition_chunks_ < min_chunks || !green_ppg_.full()) return state_;
  if (ShouldEnterOnBodyState() || power_testing()) {
    loose_ = false;
    off_body_reason_ = OffBodyReason::kNone;
    transition_chunks_ = 0;
    return kOnBodyNonTransition;
  }
  // The comparison is strict and follows the on-body test. After a start, chunk 1 only waits,
  // chunks 2 and 3 may accept the wearing, and chunk 4 either accepts it or settles on off body.
  // Confident off-body evidence can end the transition sooner.
  const uint32_t timeout = state_ == kUnknownTransition                            ? 3
                           : transition_type_ == TransitionType::kDonForCorrection ? 30
                                                                                   : 15;
  if (transition_chunks_ > timeout || HaveHighConfidenceOffBody(score)) {
    off_body_reason_ = OffBodyReason::kNone;
    transition_chunks_ = 0;
    return kOffBodyNonTransition;
  }
  return state_;
}

// Runs on each PPG sample while on body, so a removal does not have to wait for the end of a
// chunk. A missing feature keeps the state and the earlier off-body reason.
State LlobAlgo::CalculateAndEvaluateSampleFeatures() {
  const size_t n = SampleWindow();
  const auto fail = [this](const char* why) {
    if (debug_mode()) PW_LOG_DEBUG("%s", why);
    if (sample_features_failed.Tick()) PW_LOG_WARN("Failed to CalculateSampleFeatures");
    return state_;
  };
  if (ir_ppg_.size() < n) return fail("Not enough ir_ppg samples");
  if (ir_amb_.size() < n) return fail("Not enough ir_amb samples");
  const auto ppg_max = MaxOf(ir_ppg_, ir_ppg_.size() - n, ir_ppg_.size());
  const auto amb_max = MaxOf(ir_amb_, ir_amb_.size() - n, ir_amb_.size());
  const auto accel_range = RangeOf(accel_);
  const auto ppg_min = ir_ppg_.get_min();
  if (!ppg_max || !amb_max || !accel_range || !ppg_min) return fail("missing sample feature");
  // The maxima cover only the last n samples, while the minimum covers the whole infrared buffer,
  // so a dip stays visible after the level has risen again.
  sample_ = SampleFeatures{*ppg_max, *amb_max, *accel_range, *ppg_min};
  auto [enter, reason] = ShouldEnterOffBodyState(*sample_);
  if (power_testing()) {
    enter = false;
    reason = OffBodyReason::kNone;
  }
  off_body_reason_ = reason;
  if (!enter) return state_;
  // Frozen at the exit because on_wrist_ is overwritten during the next wearing. The transition
  // and on-body rules compare against this copy.
  snapshot_ = on_wrist_;
  ceda_out_of_range_ = 0;
  return kOffBodyNonTransition;
}

// A loose fit makes the level swing, so the recent maximum is taken over 26 samples instead of 9.
// A drop must then last longer before it counts.
size_t LlobAlgo::SampleWindow() {
  return IsOnBodyLooseSaturation() ? kLooseSampleWindow : kSampleWindow;
}

// Fills three of the histories only. Their sizes then differ from the other infrared histories,
// which ShouldEnterTransitionState answers by refusing to enter.
void LlobAlgo::PushHistoryForTest(LowLatencyObdDecision decision, float ir_amb_max,
                                  float ir_ppg_range) {
  h_decision_.push_overwrite(decision);
  h_ir_amb_max_.push_overwrite(ir_amb_max);
  h_ir_ppg_range_.push_overwrite(ir_ppg_range);
}

// Unknown entries come from the chunks right after a start, so this stays true until newer chunks
// have pushed them out of the history.
bool LlobAlgo::HistoryHasUnknown() const {
  for (size_t i = 0; i < h_decision_.size(); ++i) {
    if (h_decision_[i] == kDecisionUnknown) return true;
  }
  return false;
}

bool LlobAlgo::HistoryHasOnBody(size_t from) const {
  for (size_t i = from; i < h_decision_.size(); ++i) {
    if (h_decision_[i] == kDecisionOnBody) return true;
  }
  return false;
}

bool LlobAlgo::IsOffBodyStateFullAndAllOnBody() {
  // Testing the minimum alone is enough only as long as kDecisionOnBody compares greater than the
  // other decisions.
  return h_decision_.full() && h_decision_.get_min() == kDecisionOnBody;
}

bool LlobAlgo::IsOnBodyLooseSaturation() {
  // The three chunks with high ambient light and the three with a wide range need not be the same
  // chunks.
  return IsOffBodyStateFullAndAllOnBody() && loose_ && CountAbove(h_ir_amb_max_, 50000.0f) >= 3 &&
         CountAbove(h_ir_ppg_range_, kIrWorn) >= 3;
}

// Learns about the wearing from each on-body chunk: the immobile green reference, the tattoo and
// loose flags and the cEDA count. IsAllLowScore goes last because it reads the reference and
// loose_.
void LlobAlgo::UpdateOnBodyChunkFeaturesBuffers(const ChunkFeatures& f,
                                                std::optional<float> score) {
  // Immobile on the wrist: the green level of such chunks is the reference.
  if (!f.n_change) {
    if (!ecg_active()) PW_LOG_DEBUG("Unable to calculate IsImmobileOnbody");
  } else {
    bool immobile = f.accel_range < kStill && *f.n_change <= 39 && score && *score > 0.9f;
    // cEDA can only veto here; a chunk without it still counts as immobile on the other evidence.
    if (immobile && f.ceda_max) {
      immobile = config_.ceda_low < *f.ceda_max && *f.ceda_max < kCedaHighThreshold;
    }
    if (immobile && f.green_ppg_norm_mean) {
      h_immobile_green_norm_mean_.push_overwrite(*f.green_ppg_norm_mean);
    }
  }
  // Tattoo: weak IR with steady, plausible cEDA.
  if (!tattoo_ && IsOffBodyStateFullAndAllOnBody() && !h_ceda_max_.empty()) {
    const auto ir_mean = MeanOf(h_ir_ppg_mean_);
    const auto range_mean = MeanOf(h_ir_ppg_range_);
    const auto cmean = MeanOf(h_ceda_max_);
    if (!ir_mean || !range_mean || !cmean) {
      PW_LOG_DEBUG("Unable to calculate ceda values");
    } else {
      const float last_ir = h_ir_ppg_mean_[h_ir_ppg_mean_.size() - 1];
      const bool weak_ir = *ir_mean < kIrWorn && last_ir < kIrWorn && *range_mean < kIrWorn;
      const float cmin = *h_ceda_max_.get_min();
      const float cmax = *h_ceda_max_.get_max();
      // The spread of cEDA must lie between 5 and 100 percent of its mean, so a frozen reading
      // does not qualify and neither does a jumping one. With a mean of 10, it must be above 0.5
      // and below 10.
      if (cmin > config_.ceda_low && *cmean > 2 * config_.ceda_low && weak_ir &&
          cmax - cmin < *cmean && cmax - cmin > 0.05f * *cmean && *cmean < config_.ceda_high) {
        PW_LOG_INFO("Tagged potential tattoo");
        // Set before the request, because the request reads it to stop the enforce timer instead
        // of starting it.
        tattoo_ = true;
        SetCedaRequestType(CedaRequestType::kStartRequired);
      }
    }
  }
  // Loose: the IR range swings often against the IR level.
  if (IsOffBodyStateFullAndAllOnBody() && run_length_ >= 46 && !loose_) {
    const auto ir_mean = MeanOf(h_ir_ppg_mean_);
    if (ir_mean && CountAbove(h_ir_ppg_range_, config_.ir_range_fraction * *ir_mean) > 14) {
      loose_ = true;
    }
  }
  // cEDA out of range.
  if (ceda_out_of_range_ != 0 && f.ceda_tan_max && *f.ceda_tan_max < config_.ceda_tan_low) {
    // Counts only after the seed of 30 below has been set, since zero means that this wearing is
    // not being tracked.
    ++ceda_out_of_range_;
  }
  // Happens once per run. If few of the recent chunks lie inside the band, the count starts at 30,
  // as if all chunks so far had been outside. An empty history has 0 in band and also seeds the
  // count.
  if (run_length_ == 30) {
    int32_t in_band = 0;
    for (size_t i = 0; i < h_ceda_tan_max_.size(); ++i) {
      const float t = h_ceda_tan_max_[i];
      in_band += (config_.ceda_tan_low < t && t < config_.ceda_tan_high) ? 1 : 0;
    }
    if (in_band <= config_.ceda_tan_count) ceda_out_of_range_ = 30;
  }
  all_low_score_ = IsAllLowScore();
}

// Tells whether the whole history looks unworn although the state is on body. How much evidence it
// takes depends on the infrared level, on whether cEDA fills its history, and on the loose flag.
// Histories that are not full give false.
bool LlobAlgo::IsAllLowScore() {
  if (!IsOffBodyStateFullAndAllOnBody()) return false;
  if (!h_score_.full() || !h_accel_range_.full()) {
    PW_LOG_DEBUG("Expected chunk score and accel range chunk buffers to be full");
    return false;
  }
  if (!h_n_change_.full()) return false;
  uint32_t a = 0, b = 0, c = 0, d = 0, low_scores = 0, noisy = 0;
  for (size_t i = 0; i < kHistory; ++i) {
    const std::optional<float> s = h_score_[i];
    const bool low = s && *s < kLowScore;
    const float accel = h_accel_range_[i];
    const uint32_t nc = h_n_change_[i];
    // The three counts overlap with low scores in different ways: a needs a still chunk, b a
    // moving and noisy one, c a still and noisy one. An acceleration range of exactly 0.4 counts
    // for c but not for a or b.
    a += (accel < kStill && low) ? 1 : 0;
    b += (low && accel > kStill && nc > kNChangeNoisy) ? 1 : 0;
    c += (low && accel <= kStill && nc > kNChangeNoisy) ? 1 : 0;
    low_scores += low ? 1 : 0;
    noisy += nc > kNChangeNoisy ? 1 : 0;
  }
  bool g = true;
  bool h = false;
  const auto m_imm = MeanOf(h_immobile_green_norm_mean_);
  const auto m_g = MeanOf(h_green_norm_mean_);
  if (!h_immobile_green_norm_mean_.empty() && m_imm && m_g) {
    // Compares recent green with the immobile reference. With a reference of 100, 50 to 500 makes
    // g true, above 500 makes h true, and below 50 makes neither true. Without a reference g stays
    // true and h false.
    g = 0.5f * *m_imm <= *m_g && *m_g <= 5 * *m_imm;
    h = *m_g > 5 * *m_imm;
  }
  const auto m_ir = MeanOf(h_ir_ppg_mean_);
  if (!m_ir) {
    PW_LOG_WARN("Failed to calculate mean of ir ppg mean");
    return false;
  }
  const bool o = *m_ir < kIrWorn || *m_ir > kIrOverExposed;
  // An implausible infrared level counts only if a full green reference does not contradict it.
  const bool i_flag = o && !(h_immobile_green_norm_mean_.full() && g);
  // Without a full cEDA history the bar is higher: more than 25 still chunks with a low score.
  if (!h_ceda_max_.full()) return i_flag && a > 25;
  for (size_t i = 0; i < h_ceda_max_.size(); ++i) {
    const float v = h_ceda_max_[i];
    d += (v < config_.ceda_low || v > kCedaHighThreshold) ? 1 : 0;
  }
  if (o && !(loose_ && run_length_ > kRunLengthLong)) {
    const bool all_low_ceda = *h_ceda_max_.get_max() < config_.ceda_low;
    return (low_scores > 20 || noisy > 20) && all_low_ceda;
  }
  const float mmin = *h_ir_ppg_min_.get_min();
  if (mmin < kIrWorn) return (c > 20 || h) && d > 20;
  // i_flag implies o, and the branch above has already taken o unless the fit is loose and the run
  // is longer than 300. This line can therefore give true only in that loose, long case.
  return i_flag && (a > 20 || b == 30) && d == 30;
}

// Decides on each settled off-body chunk whether a wearing may be starting, and of which type. It
// builds an expected infrared band, then asks whether the level has dropped since the last on-body
// chunk. If it did, this is an ordinary or tattoo wearing and needs movement; if not, the earlier
// exit may have been a mistake and is considered for correction. The type is returned even when
// entry is refused.
std::pair<TransitionType, bool> LlobAlgo::ShouldEnterTransitionState() {
  TransitionType type = TransitionType::kDefault;
  const size_t n = h_decision_.size();
  if (n == 0) {
    PW_LOG_DEBUG("No off_body_state values");
    return {type, false};
  }
  // The loops below use one index for all these histories, so they must have equal length.
  if (h_ir_ppg_mean_.size() != n || h_ir_ppg_min_.size() != n || h_ir_ppg_range_.size() != n ||
      h_score_.size() != n) {
    PW_LOG_WARN("Buffers are not all equal to off_body_state fill_amount %d %d %d %d %d",
                static_cast<int>(n), static_cast<int>(h_ir_ppg_mean_.size()),
                static_cast<int>(h_ir_ppg_min_.size()), static_cast<int>(h_ir_ppg_range_.size()),
                static_cast<int>(h_score_.size()));
    return {type, false};
  }
  const ChunkFeatures& f = *chunk_;
  double m_sum = 0.0, s_sum = 0.0;
  size_t on = 0, scored = 0;
  std::optional<size_t> last_on;
  for (size_t i = 0; i < n; ++i) {
    if (h_decision_[i] != kDecisionOnBody) continue;
    ++on;
    m_sum += h_ir_ppg_mean_[i];
    if (h_score_[i]) {
      ++scored;
      s_sum += *h_score_[i];
    }
    last_on = i;
  }
  if (on > 0 && scored == 0) {
    PW_LOG_DEBUG("Num on body was %zu but num chunk scores was %zu", on, scored);
  }
  const float m = on > 0 ? static_cast<float>(m_sum / static_cast<double>(on)) : 0.0f;
  const float s = scored > 0 ? static_cast<float>(s_sum / static_cast<double>(scored)) : 0.0f;
  float lo = 75000.0f;
  float hi = 300000.0f;
  const bool snap_ceda_plausible = snapshot_.ceda_mean && config_.ceda_low < *snapshot_.ceda_mean &&
                                   *snapshot_.ceda_mean < kCedaHighThreshold;
  // If the remembered wearing was convincing, the fixed band is replaced by one around its mean
  // level: a mean of 100000 gives 80000 to 180000.
  if (on > 0 && ((snap_ceda_plausible && s > 0.7f) ||
                 (!snapshot_.ceda_mean && s > 0.9f && m < kIrOverExposed))) {
    lo = 0.8f * m;
    hi = 1.8f * m;
    // If one of the newest four places in a full history is on body, a level outside the personal
    // band is refused at once.
    if (last_on && *last_on >= kHistory - 4 && (f.ir_ppg_mean < lo || f.ir_ppg_mean > hi)) {
      return {type, false};
    }
  }
  // Starting at the last on-body chunk makes the minimum show whether the infrared level has
  // fallen since then; with no such chunk the whole history is searched.
  const size_t from = last_on.value_or(0);
  std::optional<float> min_ir_min;
  for (size_t i = from; i < h_ir_ppg_min_.size(); ++i) {
    min_ir_min = min_ir_min ? std::min(*min_ir_min, h_ir_ppg_min_[i]) : h_ir_ppg_min_[i];
  }
  if (!min_ir_min) {
    PW_LOG_WARN("Unable to calculate min_ir_ppg_min");
    return {type, false};
  }
  const bool moving = f.accel_range > kMoving;
  // Never below 60000: a remembered mean of 50000 gives lo = 40000, and the drop is still tested
  // against 60000.
  const float thr = std::max(lo, kIrWorn);
  bool candidate = false;
  bool enter_flag = false;
  bool tattoo_evaluated = false;
  bool tattoo_result = false;
  if (*min_ir_min < thr) {
    const bool plain = f.ir_amb_mean < kIrAmbBright && lo < f.ir_ppg_mean && f.ir_ppg_mean < hi;
    if (plain) type = TransitionType::kDon;
    // An untagged watch is tested for the tattoo pattern only when the normal band fails and no
    // recent wearing, apart from the oldest entry, explains the level.
    if (tattoo_ || (!plain && (HistoryHasUnknown() || !HistoryHasOnBody(1)))) {
      tattoo_evaluated = true;
      if (tattoo_) type = TransitionType::kDonForTattoo;
      const float tthr = tattoo_ ? 12000.0f : kTattooIrRange;
      if (h_ir_ppg_range_.size() < 6) {
        PW_LOG_DEBUG("ir_ppg_range does not have enough elements %hu/%zu",
                     static_cast<unsigned short>(h_ir_ppg_range_.size()), static_cast<size_t>(6));
        return {type, false};
      }
      const auto range_mean = MeanOf(h_ir_ppg_range_);
      bool some_above = false;
      for (size_t i = 0; i < h_ir_ppg_mean_.size(); ++i) some_above |= h_ir_ppg_mean_[i] > tthr;
      tattoo_result = range_mean && *range_mean < kTattooIrRange && some_above &&
                      f.ir_amb_mean < kIrAmbBright &&
                      h_ir_ppg_range_[h_ir_ppg_range_.size() - 5] > kTattooIrRange &&
                      f.ir_ppg_mean < kIrWorn;
      // Soon after a wearing with high cEDA this pattern is not enough by itself; the result then
      // stands only if tattoo mode was already set.
      if (tattoo_result && run_length_ < kRunLengthLong && snapshot_.ceda_mean &&
          *snapshot_.ceda_mean > config_.ceda_high) {
        tattoo_result = tattoo_;
      }
      if (tattoo_result && !tattoo_) type = TransitionType::kDonForTattoo;
    }
    candidate = plain || tattoo_result;
    enter_flag = moving;
  } else {
    const auto min_mean = h_ir_ppg_mean_.get_min();
    if (!min_mean) {
      PW_LOG_WARN("Unable to calculate min_ir_ppg_mean");
      return {type, false};
    }
    // The level never fell, so there must be a reason to doubt the exit: a low-score or cEDA exit,
    // a weak earlier mean, movement soon after a start, or a retry when the run reaches exactly
    // 300 chunks.
    const bool consider =
        *min_mean < kIrWorn || off_body_reason_ == OffBodyReason::kLowScore ||
        off_body_reason_ == OffBodyReason::kCeda || (moving && HistoryHasUnknown()) ||
        (run_length_ == kRunLengthLong && snapshot_.reason == OffBodyReason::kCeda);
    if (consider && lo < f.ir_ppg_mean && f.ir_ppg_mean < hi &&
        f.ir_ppg_range < 0.5f * f.ir_ppg_mean && !tattoo_) {
      type = TransitionType::kDonForCorrection;
      candidate = true;
      // A correction needs no movement, since the watch may have been on the wrist all along.
      enter_flag = true;
    }
  }
  if (!candidate) return {type, false};
  size_t swinging = 0;
  for (size_t i = 0; i < n; ++i) {
    swinging += (h_ir_ppg_range_[i] > h_ir_ppg_mean_[i] && h_ir_ppg_mean_[i] > lo) ? 1 : 0;
  }
  const float last_range = h_ir_ppg_range_[h_ir_ppg_range_.size() - 1];
  // Rejects a candidate whose level mostly swings. It passes with fewer than 21 swinging chunks at
  // a sufficient level, or when the latest range is small: a mean of 100000 accepts a range below
  // 20000. A positive tattoo result skips this test.
  const bool stands = (f.ir_ppg_mean >= lo && swinging < 21) || 0.2f * f.ir_ppg_mean > last_range;
  if (stands || (tattoo_evaluated && tattoo_result)) return {type, enter_flag};
  return {type, false};
}

// Judges a transition chunk by the transition type. The cond_ members are also what ProcessSample
// logs at a state change, so a branch that changes one changes that log.
bool LlobAlgo::ShouldEnterOnBodyState() {
  if (h_score_.size() < 2) {
    PW_LOG_WARN("chunk_score does not have two values which shouldn't happen, called too early?");
    return false;
  }
  if (!h_score_.back()) {
    PW_LOG_DEBUG("last chunk score was nullopt");
    return false;
  }
  const ChunkFeatures& f = *chunk_;
  cond_ir_ = kIrWorn < f.ir_ppg_mean && f.ir_ppg_mean < kIrOverExposed;
  std::optional<float> best;
  size_t seen = 0;
  // Takes the better of the two newest scores that exist and skips chunks without one. For 0.75,
  // none, 0.3 the best is 0.75, which passes the limit of 0.7.
  for (size_t i = h_score_.size(); i > 0 && seen < 2; --i) {
    if (!h_score_[i - 1]) continue;
    best = best ? std::max(*best, *h_score_[i - 1]) : *h_score_[i - 1];
    ++seen;
  }
  cond_score_ = best && *best > 0.7f;
  cond_ppg_ = cond_ir_ && cond_score_;
  cond_ceda_ = false;
  // If the history still holds a recent wearing and no unknown entries, at least 5 transition
  // chunks must pass, so a short lift is not accepted again at once.
  const bool time_ok = HistoryHasUnknown() || !HistoryHasOnBody() || transition_chunks_ > 4;
  const bool has_ceda = f.ceda_max && f.ceda_min && f.ceda_tan_max && !h_ceda_max_.empty();
  const auto n_change_ok = [&]() -> std::optional<bool> {
    if (!f.n_change) {
      PW_LOG_DEBUG("n_change does not have value");
      return std::nullopt;
    }
    // A noisy green signal blocks acceptance only when a recent wearing is in the history.
    return !HistoryHasOnBody() || *f.n_change < kNChangeNoisy;
  };
  if (!has_ceda) {
    const auto ok = n_change_ok();
    return ok && *ok && cond_ppg_ && time_ok;
  }
  switch (transition_type_) {
    case TransitionType::kDonForCorrection:
      cond_ceda_ = config_.ceda_low < *f.ceda_max && *f.ceda_max < config_.ceda_high;
      // The score is left out on purpose of this type: the earlier exit may have come from low
      // scores, so infrared and plausible cEDA decide instead.
      cond_ppg_ = cond_ir_;
      return cond_ppg_ && time_ok && cond_ceda_;
    case TransitionType::kDonForTattoo: {
      cond_ceda_ = *f.ceda_tan_max > kCedaTanLowThresholdTwo;
      const float hmin = *h_ceda_max_.get_min();
      const float hmax = *h_ceda_max_.get_max();
      // Neither infrared level nor score is asked for in tattoo mode. After a recent wearing cEDA
      // must have climbed, with the lowest stored value under half the current one; otherwise it
      // must be fairly steady. The history was emptied on entry to off body, so it covers only
      // this attempt.
      if (HistoryHasOnBody() && !HistoryHasUnknown()) {
        cond_ceda_ = cond_ceda_ && hmin < config_.ceda_high && hmin < 0.5f * *f.ceda_max;
      } else {
        cond_ceda_ =
            cond_ceda_ && *f.ceda_max < kCedaHighThreshold && hmax - hmin < config_.ceda_high;
      }
      return time_ok && cond_ceda_;
    }
    case TransitionType::kDefault:
    case TransitionType::kDon: {
      const auto ok = n_change_ok();
      if (!ok) return false;
      cond_ceda_ =
          kCedaTanLowThresholdTwo < *f.ceda_tan_max && *f.ceda_tan_max < config_.ceda_tan_high;
      if (run_length_ < kRunLengthLong && snapshot_.ceda_mean &&
          *snapshot_.ceda_mean > config_.ceda_high) {
        // After a recent wearing with high cEDA, reaching more than half its mean also counts:
        // with a mean of 40, a value above 20 is enough.
        cond_ceda_ = cond_ceda_ || *f.ceda_max > 0.5f * *snapshot_.ceda_mean;
        return cond_ceda_ && cond_ppg_ && time_ok && *ok;
      }
      // Soon after a start, with a good infrared level but a low score, cEDA takes the place of
      // the score.
      if (transition_type_ == TransitionType::kDefault && HistoryHasUnknown() &&
          *f.ceda_max > config_.ceda_low && cond_ir_ && !cond_score_) {
        return cond_ceda_ && time_ok && *ok;
      }
      cond_ceda_ =
          config_.ceda_tan_low < *f.ceda_tan_max && *f.ceda_tan_max < kCedaTanHighThresholdTattoo;
      // Takes effect on the next chunk. A maximum below 60000 means the mean is below it too, so
      // cond_ppg_ is false and this call returns false; later chunks are judged by the tattoo
      // rules.
      if (cond_ceda_ && f.ir_ppg_max < kIrWorn) transition_type_ = TransitionType::kDonForTattoo;
      return cond_ppg_ && time_ok && *ok;
    }
  }
  return false;
}

// Ends a transition early only if all evidence agrees: still, noisy green, a score below 0.1 and
// no plausible cEDA. Missing green features or tattoo mode leave the matter to the timeout.
bool LlobAlgo::HaveHighConfidenceOffBody(std::optional<float> score) const {
  const ChunkFeatures& f = *chunk_;
  if (!f.n_change) {
    PW_LOG_DEBUG("n_change was nullopt, returning false");
    return false;
  }
  if (!score) {
    PW_LOG_DEBUG("chunk_score was nullopt, returning false");
    return false;
  }
  if (transition_type_ == TransitionType::kDonForTattoo) return false;
  if (f.ceda_max && config_.ceda_low < *f.ceda_max && *f.ceda_max < config_.ceda_high) return false;
  if (f.accel_range >= kStill || *f.n_change < 41) return false;
  return *score < kLowScore;
}

// Updates the record of the current wearing; s is the history index of its first chunk and streak
// its length. The infrared mean is written before the later checks, so a false result can leave it
// newer than the other fields. Histories that may be shorter are read from their newest end,
// streak entries back.
bool LlobAlgo::RefreshOnWristRecord(size_t s, size_t streak, OffBodyReason reason) {
  const auto ir_mean = MeanOf(h_ir_ppg_mean_, s);
  if (!ir_mean) {
    PW_LOG_DEBUG("Could not calculate latest onwrist ir_ppg_mean");
    return false;
  }
  on_wrist_.ir_ppg_mean = ir_mean;
  if (h_n_change_.size() < streak || streak == 0) {
    if (!ecg_active()) {
      PW_LOG_DEBUG("Not enough n_change for mean. n_change.size() is: %d, and rev_idx is: %d",
                   static_cast<int>(h_n_change_.size()), static_cast<int>(streak));
    }
    return false;
  }
  const auto nc_mean = MeanOf(h_n_change_, h_n_change_.size() - streak);
  if (!nc_mean) return false;
  // The fraction is cut off, so a mean of 38.9 is stored as 38.
  on_wrist_.n_change_mean = static_cast<uint32_t>(*nc_mean);
  on_wrist_.reason = reason;
  // If the newest chunk has no cEDA or the history does not cover the whole streak, the earlier
  // mean is kept.
  if (chunk_ && chunk_->ceda_max && h_ceda_max_.size() >= streak) {
    on_wrist_.ceda_mean = MeanOf(h_ceda_max_, h_ceda_max_.size() - streak);
  }
  return true;
}

// Tests one sample against the chunk histories of the current wearing. Short wearings only refresh
// the record; after that the evidence from infrared, score and cEDA is gathered and one sufficient
// condition ends the wearing. In tattoo mode with cEDA present, the infrared level cannot do so by
// itself.
std::pair<bool, OffBodyReason> LlobAlgo::ShouldEnterOffBodyState(const SampleFeatures& sf) {
  const size_t n = h_decision_.size();
  if (n == 0 || h_decision_[n - 1] != kDecisionOnBody) return {false, OffBodyReason::kNone};
  size_t s = n;
  while (s > 0 && h_decision_[s - 1] == kDecisionOnBody) --s;
  const size_t streak = n - s;
  const size_t m = tattoo_ ? 14 : 5;
  // At least 6 on-body chunks are needed before an exit, or 15 in tattoo mode, so the baseline
  // below has chunks to average.
  if (n < m || streak <= m) {
    (void)RefreshOnWristRecord(s, streak, OffBodyReason::kNone);
    return {false, OffBodyReason::kNone};
  }
  bool ceda = false;
  bool ceda_false = false;
  // Translates s into an index of the cEDA history, which can be shorter and lines up at the
  // newest end. With 30 decisions, 20 cEDA entries and s = 12, k0 is 2.
  const size_t k0 = h_ceda_max_.size() + s >= n ? h_ceda_max_.size() + s - n : 0;
  // With a full history this holds for a single chunk period per wearing, when only the oldest
  // entry is from before it.
  if (s == 1 && h_ceda_max_.size() >= streak && h_ceda_tan_max_.size() >= streak) {
    if (!printed_) printed_ = true;
    if (k0 + 1 > h_ceda_max_.size() || k0 + 1 > h_ceda_tan_max_.size() || h_n_change_.size() <= 1) {
      PW_LOG_DEBUG("Index + 1 would be past end");
      return {false, OffBodyReason::kNone};
    }
    int32_t in_band = 0;
    for (size_t i = k0 + 1; i < h_ceda_tan_max_.size(); ++i) {
      const float t = h_ceda_tan_max_[i];
      in_band += (config_.ceda_tan_low < t && t < config_.ceda_tan_high) ? 1 : 0;
    }
    bool noisy_still = false;
    bool any_still = false;
    for (size_t i = 2; i < h_accel_range_.size() && i < h_n_change_.size(); ++i) {
      const bool still = h_accel_range_[i] < kMoving;
      any_still |= still;
      noisy_still |= still && h_n_change_[i] >= 41;
    }
    const auto ceda_mean = MeanOf(h_ceda_max_, k0 + 1);
    const auto nc_mean = MeanOf(h_n_change_, 2);
    if (!ceda_mean || !nc_mean) {
      PW_LOG_DEBUG("Unable to calculate mean ceda");
      return {false, OffBodyReason::kNone};
    }
    // Too few chunks inside the band are not enough alone: at least one still chunk must also be
    // noisy, or there must be no still chunk at all.
    ceda = in_band < config_.ceda_tan_count && (noisy_still || !any_still);
    if (!tattoo_) {
      float k = 0;
      for (size_t t = 0; 2 + t <= 29 && k0 + t < kHistory && k0 + t < h_ceda_max_.size() &&
                         2 + t < h_ir_ppg_range_.size();
           ++t) {
        if (h_ceda_tan_max_[k0 + t] > 100.0f && h_ceda_min_[k0 + t] < config_.ceda_low &&
            h_ir_ppg_range_[2 + t] < kIrWorn) {
          ++k;
        }
      }
      const auto ceda_from2 = MeanOf(h_ceda_max_, 2);
      const auto accel_from2 = MeanOf(h_accel_range_, 2);
      ceda_false = k >= config_.ceda_false_count ||
                   (ceda_from2 && accel_from2 && *ceda_from2 > config_.ceda_high &&
                    *nc_mean > kNChangeNoisy && *accel_from2 < kMoving);
    }
  } else if (run_length_ == kRunLengthLong) {
    // Run 300 is the second check. The count was seeded with 30 and can gain 270 more; for a
    // ceda_tan_count of 10 it must exceed 290, so fewer than 10 of those later chunks may have
    // missed the low range.
    ceda = ceda_out_of_range_ > kRunLengthLong - static_cast<uint32_t>(config_.ceda_tan_count);
  }
  // Low scores wait while cEDA is required but its history is not yet full.
  const bool low_score = all_low_score_ && !(ceda_required_ && !h_ceda_max_.full());
  if (h_ir_ppg_mean_.size() <= 4 || h_ir_ppg_mean_.size() <= s || h_ir_ppg_range_.size() <= 4 ||
      h_ir_ppg_range_.size() <= s) {
    PW_LOG_DEBUG("Not enough ir ppg for mean");
    return {false, OffBodyReason::kNone};
  }
  // The newest five chunks are left out so that a removal in progress does not lower its own
  // baseline. With 30 chunks and s = 12 the mean covers indices 12 to 24.
  const auto w_opt = MeanOf(h_ir_ppg_mean_, s, h_ir_ppg_mean_.size() - 5);
  if (!w_opt) {
    PW_LOG_DEBUG("Could not calculate mean ir_ppg_mean");
    return {false, OffBodyReason::kNone};
  }
  const float w = *w_opt;
  // With a baseline of 100000, a recent maximum under 40000 is a drop once the run is longer than
  // 10 and the fit is not loose. The configured fraction applies without those two conditions.
  const bool ir_drop =
      w > kIrWorn && (sf.ir_ppg_recent_max < config_.ir_drop_fraction * w ||
                      (sf.ir_ppg_recent_max < 0.4f * w && !loose_ && run_length_ > 10));
  // Catches a watch whose level dips and then flares: with a baseline of 100000, a minimum below
  // 60000 together with a recent maximum above 200000.
  const bool ir_rise =
      sf.ir_ppg_min < 0.6f * w && sf.ir_ppg_recent_max > 2 * w && !loose_ && run_length_ > 30;
  bool enter = false;
  // Without cEDA in the newest chunk a tattoo wearing falls through to the ordinary rules below.
  if (tattoo_ && chunk_ && chunk_->ceda_max) {
    if (h_ceda_max_.size() < 5 || h_ceda_tan_max_.size() < 5 || k0 >= h_ceda_max_.size()) {
      PW_LOG_DEBUG("Unable to calculate ceda metrics");
      return {false, OffBodyReason::kNone};
    }
    const auto c = MeanOf(h_ceda_max_, k0, h_ceda_max_.size() - 5);
    const auto t5 = MaxOf(h_ceda_tan_max_, h_ceda_tan_max_.size() - 5, h_ceda_tan_max_.size());
    const auto c5 = MaxOf(h_ceda_max_, h_ceda_max_.size() - 5, h_ceda_max_.size());
    if (!c || !t5 || !c5) {
      PW_LOG_DEBUG("Unable to calculate mean of ceda");
      return {false, OffBodyReason::kNone};
    }
    const bool tattoo_ceda =
        (*t5<config_.ceda_tan_low&& * c> config_.ceda_low) ||
        (*c5<0.3f * *c&& * h_ir_ppg_min_.get_min() < kTattooIrRange&& * c> config_.ceda_high &&
         *h_ir_ppg_mean_.get_max() > kIrWorn);
    // At a baseline of 100000 or more the infrared signal is strong enough to be asked as well, so
    // the tattoo cEDA pattern then needs a drop beside it.
    enter = w < 100000.0f ? (ceda || ceda_false || tattoo_ceda)
                          : (ceda || ceda_false || (tattoo_ceda && ir_drop));
    ceda = tattoo_ceda;
    if (enter) {
      // In tattoo mode only cEDA evidence leaves the wrist.
      const OffBodyReason reason = ceda ? OffBodyReason::kCeda : OffBodyReason::kCedaFalse;
      (void)RefreshOnWristRecord(s, streak, reason);
      return {true, reason};
    }
    (void)RefreshOnWristRecord(s, streak, OffBodyReason::kNone);
    return {false, OffBodyReason::kNone};
  }
  enter = low_score || ir_drop || ir_rise || ceda || ceda_false;
  OffBodyReason reason = OffBodyReason::kNone;
  if (enter) {
    if (!power_testing()) {
      PW_LOG_INFO("offbody conditions: %s %s %s %s %s", low_score ? "low_score" : "-",
                  ir_drop ? "ir_drop" : "-", ir_rise ? "ir_rise" : "-", ceda ? "ceda" : "-",
                  ceda_false ? "ceda_false" : "-");
    }
    // Several conditions can hold at once, and the first in this order becomes the reason. It
    // matters later: low score and cEDA lengthen the next transition's minimum and open the way to
    // a correction.
    reason = low_score ? OffBodyReason::kLowScore
             : ir_drop ? OffBodyReason::kIrDrop
             : ir_rise ? OffBodyReason::kIrRise
             : ceda    ? OffBodyReason::kCeda
                       : OffBodyReason::kCedaFalse;
  }
  (void)RefreshOnWristRecord(s, streak, reason);
  return {enter, reason};
}

}  // namespace vek::sensors::obd::algos::v2
