/*
 * Turns accelerometer and gyroscope samples into raise-to-talk callbacks in two halves. The gate
 * half filters decimated accelerometer samples, keeps a stillness state and an orientation state,
 * and passes changes of their combination to its callback. The motion half takes such changes
 * through SetGatingState, resamples and pairs the two sensors, and writes one feature row per pair
 * into a ring. InvokeInference copies that ring into the model's input and compares the scores
 * with the thresholds. It runs inside the Buffer and gate calls, so result callbacks fire on the
 * caller's stack.
 */
#include "morvel/sensors/rtt/rtt_motion.h"

#include <math.h>
#include <string.h>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/ml/blocking_inference_interface.h"

namespace vek::ml {
namespace models {
// PLACEHOLDER: no trained weights exist for model 4 yet. The bytes only mark
// the slot; the ML service cannot load them as a model.
alignas(16) const uint8_t kRttModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                         'D', 'E', 'R', ':', 'R', 'T', 'T', 0};
}  // namespace models

const ModelConfig kRttModelConfig = {kRttModelId, "RTT", models::kRttModel,
                                     sizeof(models::kRttModel), 0};
}  // namespace vek::ml

namespace morvel::sensors {
namespace {

// 1 / 9.80665, so standard gravity in m/s² becomes 1 g.
constexpr float kMs2ToG = 0.10197162f;
// Each row is a direction of roughly unit length in the axes left by ApplyAxesTransform; the rows
// yield features 7 to 9.
constexpr float kProjection[3][3] = {
    {0.080786f, 0.813118f, 0.584448f},
    {-0.016744f, 0.998401f, -0.057443f},
    {0.020166f, 0.544849f, -0.843795f},
};
// Logged as the version with gate events, where detections log GetModelVersion() instead.
constexpr int32_t kGateVersion = 4;

}  // namespace

// --- Gate features -------------------------------------------------------------

void RttGatingFeatures::Configure(const RttGatingParameters& p) {
  decay_ = p.peak_decay;
  clamp_ = p.motion_clamp;
  dc_pole_ = p.dc_pole;
}

// Uses the pole stored by Configure, so Configure has to run first, as RttGating::Init does.
void RttGatingFeatures::Initialize() {
  for (int i = 0; i < 3; ++i) dcBlockingFilterInitialize(&dc_[i], true, dc_pole_);
  Reset();
}

void RttGatingFeatures::Reset() {
  for (int i = 0; i < 3; ++i) {
    biQuadFilterInitialize(&stage1_[i], &kFilterFeedforwardB[0], &kFilterFeedbackA[0], true);
    biQuadFilterInitialize(&stage2_[i], &kFilterFeedforwardB[3], &kFilterFeedbackA[3], true);
  }
  peak_ = 0.0f;
}

// An index outside 0 to 2 falls back to the axis itself, so the read stays inside the array. Two
// of the wearing positions then turn the frame half a turn about z, which negates x and y
// together.
void RttGatingFeatures::MapAndRotateAxes(const float in[3], float out[3]) const {
  for (int i = 0; i < 3; ++i) {
    const float v = in[index_[i] < 3 ? index_[i] : i];
    out[i] = sign_[i] < 0 ? -v : v;
  }
  if (wearing_ == WearOrientation::kLeftCrownToBody ||
      wearing_ == WearOrientation::kRightCrownToHand) {
    out[0] = -out[0];
    out[1] = -out[1];
  }
}

void RttGatingFeatures::ProcessSamples(int64_t /*t_ns*/, const float in[3], float filtered[3],
                                       float* motion, float unit[3]) {
  float mapped[3];
  MapAndRotateAxes(in, mapped);
  float m = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // Two biquads in cascade, then the scale to g. This value still contains gravity, which the
    // unit vector below depends on; the DC blocker feeds the motion measure alone.
    filtered[i] =
        biQuadFilterProcessSample(&stage2_[i], biQuadFilterProcessSample(&stage1_[i], mapped[i])) *
        kMs2ToG;
    m = fmaxf(m, fabsf(dcBlockingFilterProcessSample(&dc_[i], filtered[i])));
  }
  m = fminf(m, clamp_);
  // Peak follower: a larger value is taken at once, a smaller one is blended in. With decay 0.65
  // and no further motion, 0.10 falls to 0.065, 0.042 and 0.027, so stillness (below 0.03) is
  // reached on the third sample, about 120 ms at 25 Hz.
  peak_ = m > peak_ ? m : (1.0f - decay_) * m + decay_ * peak_;
  *motion = peak_;
  const float norm =
      sqrtf(filtered[0] * filtered[0] + filtered[1] * filtered[1] + filtered[2] * filtered[2]);
  // Near free fall the direction is mostly noise, so the vector becomes zero. With the default
  // limits, a zero vector counts as an open orientation.
  for (int i = 0; i < 3; ++i) unit[i] = norm > 0.01f ? filtered[i] / norm : 0.0f;
}

// --- Gate ----------------------------------------------------------------------

RttGating::RttGating(const RttGatingParameters& params) : params_(params) { Init(); }

void RttGating::Init() {
  features_.Configure(params_);
  features_.Initialize();
  // The rate is first made an integer in units of 1/1024 Hz, then turned into a period: 25 Hz
  // gives 25,600, and 1.024e12 / 25,600 is 40,000,000 ns. The rate must be at least 1/1024 Hz, or
  // the divisor truncates to zero.
  sampleDecimatorInitialize(
      &decimator_, static_cast<uint64_t>(1.024e12 / static_cast<double>(static_cast<uint64_t>(
                                                        params_.decimation_hz * 1024))));
  Reset();
}

// Returns to the open state without calling the callback, so a listener has to be reset
// separately.
void RttGating::Reset() {
  features_.Reset();
  still_ = orientation_closed_ = gate_closed_ = false;
  open_limits_ = true;
  decimator_.next_use_ns = 0;
}

// Hysteresis: between the two limits the state holds. With the defaults, 0.035 leaves a still
// wrist still and a moving one moving.
void RttGating::UpdateMotionGatingState(float motion) {
  if (still_) {
    if (motion > params_.leave_still) still_ = false;
  } else if (motion < params_.enter_still) {
    still_ = true;
  }
}

// The components are cosines of angles to the axes, and either x direction or negative y can close
// the gate. Once closed, the lower limits apply, so the wrist must turn further away to reopen it.
// For example, u[0] = 0.70 keeps an open gate open (limit 0.766) and a closed gate closed (limit
// 0.643).
void RttGating::UpdateOrientationGatingState(const float u[3]) {
  const float x_up = open_limits_ ? params_.x_up_open : params_.x_up_closed;
  const float x_down = open_limits_ ? params_.x_down_open : params_.x_down_closed;
  const float y_down = open_limits_ ? params_.y_down_open : params_.y_down_closed;
  if (u[0] > x_up || -u[0] > x_down || -u[1] > y_down) {
    orientation_closed_ = true;
    open_limits_ = false;
  } else if (orientation_closed_) {
    orientation_closed_ = false;
    open_limits_ = true;
  }
}

// Returns 0 when the decimator drops the sample and 1 when the sample was used, whether or not the
// gate changed.
int RttGating::ProcessAccelSample(int64_t t_ns, float x, float y, float z) {
  if (!sampleDecimatorShouldUseReading(&decimator_, static_cast<uint64_t>(t_ns))) return 0;
  const float in[3] = {x, y, z};
  float filtered[3], unit[3], motion = 0.0f;
  features_.ProcessSamples(t_ns, in, filtered, &motion, unit);
  const bool was_still = still_, was_closed = orientation_closed_;
  UpdateMotionGatingState(motion);
  UpdateOrientationGatingState(unit);
  // The gate depends on these two states alone, so if neither moved there is nothing to report.
  if (still_ == was_still && orientation_closed_ == was_closed) return 1;
  const bool closed = still_ || orientation_closed_;
  const bool changed = closed != gate_closed_;
  gate_closed_ = closed;
  if (callback_ && changed) {
    if (!closed) {
      callback_(t_ns, false);
    } else if (orientation_closed_) {
      callback_(t_ns, true);
    }
  }
  return 1;
}

// --- Motion features -----------------------------------------------------------

void RttFeatures::Reset() {
  for (int i = 0; i < 3; ++i) {
    biQuadFilterInitialize(&accel_bq_[i], kFilterFeedforwardB, kFilterFeedbackA, true);
    biQuadFilterInitialize(&gyro_bq_[i], kFilterFeedforwardB, kFilterFeedbackA, true);
    dcBlockingFilterInitialize(&accel_dc_[i], true, 0.75f);
    dcBlockingFilterInitialize(&gyro_dc_[i], true, 0.75f);
  }
}

// Maps the other wearing positions onto left wrist, crown to hand. Crown to body on the left is a
// half turn about z; the right-wrist cases are mirror images that flip a single axis.
void RttFeatures::ApplyAxesTransform(float x, float y, float z, float out[3]) const {
  switch (wearing_) {
    case WearOrientation::kLeftCrownToBody:
      x = -x;
      y = -y;
      break;
    case WearOrientation::kRightCrownToHand:
      y = -y;
      break;
    case WearOrientation::kRightCrownToBody:
      x = -x;
      break;
    default:
      break;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Differs from the accelerometer's mapping because angular rate is an axial vector: mirroring one
// axis keeps the rate about that axis and negates the other two. Mirroring y therefore negates
// gyro x and z. Change both mappings together.
void RttFeatures::ApplyGyroAxesTransform(float x, float y, float z, float out[3]) const {
  switch (wearing_) {
    case WearOrientation::kLeftCrownToBody:
      x = -x;
      y = -y;
      break;
    case WearOrientation::kRightCrownToHand:
      x = -x;
      z = -z;
      break;
    case WearOrientation::kRightCrownToBody:
      y = -y;
      z = -z;
      break;
    default:
      break;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void RttFeatures::BandPassFilter(float x, float y, float z, float out[3]) {
  const float in[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    out[i] = dcBlockingFilterProcessSample(
        &accel_dc_[i], biQuadFilterProcessSample(&accel_bq_[i], in[i]) * kMs2ToG);
  }
}

// Same chain as the accelerometer's but without the scale to g, so the output stays in the
// gyroscope's input unit.
void RttFeatures::GyroBandPassFilter(float x, float y, float z, float out[3]) {
  const float in[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    out[i] =
        dcBlockingFilterProcessSample(&gyro_dc_[i], biQuadFilterProcessSample(&gyro_bq_[i], in[i]));
  }
}

// 0 at rest, -1 in free fall and 1 at twice gravity. The input must be in m/s².
float RttFeatures::ZeroCenteredNorm(float x, float y, float z) {
  return sqrtf(x * x + y * y + z * z) * kMs2ToG - 1.0f;
}

float RttFeatures::ComputeVectorProjectionValue(float x, float y, float z, float vx, float vy,
                                                float vz) {
  const float norm = sqrtf(x * x + y * y + z * z);
  // Written as a negated comparison so that a NaN norm also returns 0 instead of entering the
  // feature window.
  if (!(norm > 0.01f)) return 0.0f;
  return (x * vx + y * vy + z * vz) / norm;
}

// --- Inference -----------------------------------------------------------------

float* RttMotionMicroInference::GetInputBuffer(int index, size_t* count) {
  PW_CHECK(index == 0);
  *count = kInputCount;
  return input_;
}

float* RttMotionMicroInference::GetOutput(int index, size_t* count) {
  // The index picks a score, not a tensor: each output is a single float, and any other index is
  // fatal.
  PW_CHECK(index < static_cast<int>(kOutputCount));
  PW_CHECK(index >= 0);
  *count = 1;
  return &output_[index];
}

bool RttMotionMicroInference::Invoke() {
  // Without an inference the call counts as failed but not as unanswered; a refused or timed-out
  // call counts as both.
  if (inference_ == nullptr) {
    PW_LOG_ERROR("Failed to create ML request");
    ++failed_;
    return false;
  }
  const pw::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(input_), sizeof(input_));
  // The model writes into scratch_, and output_ is replaced only after success, so a partly
  // written answer cannot reach the scores.
  const pw::span<uint8_t> output(reinterpret_cast<uint8_t*>(scratch_), sizeof(scratch_));
  if (!inference_->DoTryInvokeFor(input, output, kInferenceTimeoutMs)) {
    // Not answered in time, or failed: the previous scores stay.
    PW_LOG_ERROR("ML service failed to invoke RTT");
    ++failed_;
    ++unanswered_;
    return false;
  }
  memcpy(output_, scratch_, sizeof(output_));
  return true;
}

// --- Motion model --------------------------------------------------------------

template <size_t kWindow, size_t kInputs>
RttMotionBase<kWindow, kInputs>::RttMotionBase() {
  Init();
}

template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::Init() {
  linearResamplerInitialize(&accel_resampler_, 3, accel_prev_, accel_latest_, 25.0f, 0.5f,
                            "AccelResampler");
  timestampTimerInitialize(&rtt_timer_, static_cast<int64_t>(refractory_ns_));
  timestampTimerInitialize(&rtr_timer_, static_cast<int64_t>(refractory_ns_));
  ringBufferIndexerInitialize(&timestamp_ring_, kWindow);
  ringBufferIndexerInitialize(&feature_ring_, kWindow);
}

// Empties the window, so 32 new pairs are needed before the model runs again. Thresholds, counters
// and the last scores are kept, and the reported flags are cleared without a kOver callback.
template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::Reset() {
  last_gyro_t_ = -1;
  ringBufferIndexerInitialize(&timestamp_ring_, kWindow);
  ringBufferIndexerInitialize(&feature_ring_, kWindow);
  gate_processing_ = rtt_reported_ = rtr_reported_ = false;
  features_.Reset();
  linearResamplerReset(&accel_resampler_);
  pairing_.ResetResampler();
  timestampTimerReset(&rtt_timer_);
  timestampTimerReset(&rtr_timer_);
}

template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::SetConfidenceThreshold(float threshold) {
  rtt_threshold_ = threshold;
  PW_LOG_INFO("[RTT] Setting confidence threshold to: %f", static_cast<double>(threshold));
}

template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::SetRtrConfidenceThreshold(float threshold) {
  rtr_threshold_ = threshold;
  PW_LOG_INFO("[RTT] Setting confidence threshold for RTR to: %f", static_cast<double>(threshold));
}

template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::EnableMotionGateProcessing(bool on) {
  gate_processing_ = on;
  // Evaluates the window already collected, so a raise that began before the gate opened can be
  // detected at once. If the window is not full yet, this does nothing.
  if (on) InvokeInference();
}

// Time is logged in milliseconds. The code is 3 when the gate opens, 1 on a detection and 2 when a
// detection is over.
template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::SendAtom(int64_t t_ns, int32_t version, float score,
                                               int32_t code, int32_t second) {
  AtomLogger::logAtom(static_cast<uint32_t>(AtomId::kRaiseToTalkMotionDetected),
                      static_cast<int64_t>(t_ns / 1'000'000), static_cast<int64_t>(-1),
                      static_cast<int64_t>(-1), static_cast<int32_t>(-1), static_cast<int32_t>(-1),
                      version, rtt_threshold_, score, code, second);
}

template <size_t kWindow, size_t kInputs>
void RttMotionBase<kWindow, kInputs>::SetGatingState(int64_t t, bool closed) {
  if (!closed && !gate_processing_) {
    // This may run the model immediately, so kDetected can arrive from inside this call, before
    // the opening is logged.
    EnableMotionGateProcessing(true);
    gate_start_ns_ = t;
    if (rtt_cb_) SendAtom(t, kGateVersion, 0.0f, 3, 0);
  } else if (closed && gate_processing_) {
    // The flag is set only along with kDetected, so a listener does not get kOver for a gesture it
    // was never told about.
    if (rtt_cb_ && rtt_reported_) {
      rtt_cb_(t, RaiseToTalkResult::kOver);
      rtt_reported_ = false;
      SendAtom(t, kGateVersion, 0.0f, 2, 2);
    }
    if (rtr_cb_ && rtr_reported_) {
      rtr_cb_(t, RaiseToTalkResult::kOver);
      rtr_reported_ = false;
    }
    EnableMotionGateProcessing(false);
    gate_start_ns_ = 0;
  }
}

// Returns 0 if resampling produced no sample, -2 if no pair was ready, -1 if pairs were handled
// without a gated score, and otherwise the best score.
template <size_t kWindow, size_t kInputs>
float RttMotionBase<kWindow, kInputs>::BufferAccelSample(int64_t t, float x, float y, float z) {
  const float in[3] = {x, y, z};
  linearResamplerSetNextInput(&accel_resampler_, in, t);
  ImuEntry out{};
  bool any = false;
  // One input can complete several 25-Hz samples or none, hence the loop.
  while (linearResamplerGetNextOutputSample(&accel_resampler_, out.v, &out.t_ns)) {
    pairing_.accel().Push(out);
    timestamps_[ringBufferIndexerWritePosition(&timestamp_ring_)] = out.t_ns;
    any = true;
  }
  pairing_.RefreshOverflow();
  const float s = CheckFifoAndProcess(t);
  return any ? s : 0.0f;
}

template <size_t kWindow, size_t kInputs>
float RttMotionBase<kWindow, kInputs>::BufferGyroSample(int64_t t, float x, float y, float z) {
  pairing_.gyro().Push(ImuEntry{t, {x, y, z}});
  last_gyro_t_ = t;
  return CheckFifoAndProcess(t);
}

template <size_t kWindow, size_t kInputs>
float RttMotionBase<kWindow, kInputs>::CheckFifoAndProcess(int64_t t) {
  using Full = typename ImuPairing<kFifoCapacity>::Full;
  const Full full = pairing_.CheckOverflow();
  // An overflow is only logged; the pairs still available are processed below.
  if (full != Full::kNone) {
    PW_LOG_WARN("[RTT] %s FIFO overflow detected at%lld [ns].",
                full == Full::kAccel ? "Accel" : "Gyro", static_cast<long long>(t));
  }
  // -2 lies below both the scores and the -1 of a pair without inference, so it marks that no pair
  // was drained. Pairs returning -1 and 0.3 give 0.3.
  float best = -2.0f;
  pairing_.Drain([&](int64_t ta, const float* a, const float* g) {
    const float s = ProcessSamples(ta, a, g);
    if (s > best || best == -2.0f) best = s;
  });
  return best;
}

template <size_t kWindow, size_t kInputs>
float RttMotionBase<kWindow, kInputs>::ProcessSamples(int64_t t, const float a[3],
                                                      const float g[3]) {
  ++processed_pairs_;
  float A[3], G[3], fa[3], fg[3];
  features_.ApplyAxesTransform(a[0], a[1], a[2], A);
  features_.ApplyGyroAxesTransform(g[0], g[1], g[2], G);
  features_.BandPassFilter(A[0], A[1], A[2], fa);
  features_.GyroBandPassFilter(G[0], G[1], G[2], fg);
  // Rows are written while the gate is closed too. This keeps the filters continuous and has 32
  // samples, 1.28 s at 25 Hz, ready when the gate opens.
  float* f = &features_window_[static_cast<size_t>(ringBufferIndexerWritePosition(&feature_ring_)) *
                               kFeatures];
  f[0] = fa[0];
  f[1] = fa[1];
  f[2] = fa[2];
  f[3] = fg[0];
  f[4] = fg[1];
  f[5] = fg[2];
  // The norm and the projections use the unfiltered axes, since the band-pass removes the gravity
  // they measure.
  f[6] = RttFeatures::ZeroCenteredNorm(A[0], A[1], A[2]);
  for (int i = 0; i < 3; ++i) {
    f[7 + i] = RttFeatures::ComputeVectorProjectionValue(A[0], A[1], A[2], kProjection[i][0],
                                                         kProjection[i][1], kProjection[i][2]);
  }
  // Measured in sample time. A gate opened at 10.00 s still evaluates a pair at 13.00 s and stops
  // at 13.04 s. A start of 0 means none was recorded, and then no limit applies.
  if (gate_processing_ && gate_start_ns_ > 0 && t - gate_start_ns_ > kInferenceWindowNs) {
    EnableMotionGateProcessing(false);
    gate_start_ns_ = 0;
  }
  if (gate_processing_) return InvokeInference();
  // Continuous mode can still fire callbacks, but its score is not returned.
  if (continuous_) InvokeInference();
  return -1.0f;
}

template <size_t kWindow, size_t kInputs>
float RttMotionBase<kWindow, kInputs>::InvokeInference() {
  if (static_cast<size_t>(feature_ring_.count) < kWindow) return -1.0f;
  // The newest resampled accelerometer time stamps the detections and drives the refractory
  // timers.
  const int64_t te = timestamps_[ringBufferIndexerReadUsingLinearIndex(&timestamp_ring_,
                                                                       timestamp_ring_.count - 1)];
  size_t count = 0;
  float* input = inference_.GetInputBuffer(0, &count);
  // Unrolls the ring, so the model sees the rows in time order wherever the write position stands.
  for (size_t i = 0; i < kWindow; ++i) {
    const int32_t slot =
        ringBufferIndexerReadUsingLinearIndex(&feature_ring_, static_cast<int32_t>(i));
    memcpy(&input[i * kFeatures], &features_window_[static_cast<size_t>(slot) * kFeatures],
           kFeatures * sizeof(float));
  }
  inference_.Invoke();  // after a failure the previous scores are used again
  ++inference_count_;
  const float s = *inference_.GetOutput(0, &count);
  const float q = rtr_output_ ? *inference_.GetOutput(1, &count) : 0.0f;
  const bool rtr_fires = rtr_output_ && q >= rtr_threshold_;
  // A timer that was never started does not block, so the first detection passes. Both conditions
  // below call this last, so a timer is updated only when a score passes and a callback exists.
  auto refractory_over = [te](TimestampTimerData* timer) {
    return !timer->started || timestampTimerUpdate(timer, te);
  };
  if (s >= rtt_threshold_ && rtt_cb_ && refractory_over(&rtt_timer_)) {
    rtt_cb_(te, RaiseToTalkResult::kDetected);
    rtt_reported_ = true;
    // Restarts the 2 s from this detection: one at 5.0 s holds back further reports until about
    // 7.0 s. The two gestures have separate timers and do not block each other.
    timestampTimerReset(&rtt_timer_);
    timestampTimerStart(&rtt_timer_, te);
    PW_LOG_INFO("[RTT] TRIGGERED! Confidence score: %f", static_cast<double>(s));
    SendAtom(te, GetModelVersion(), s, 1, 0);
  }
  if (rtr_fires && rtr_cb_ && refractory_over(&rtr_timer_)) {
    rtr_cb_(te, RaiseToTalkResult::kDetected);
    rtr_reported_ = true;
    timestampTimerReset(&rtr_timer_);
    timestampTimerStart(&rtr_timer_, te);
    PW_LOG_INFO("[RTR] TRIGGERED! Confidence score: %f", static_cast<double>(q));
  }
  return s;
}

// Matches the header's extern template. The member definitions live here, so another window size
// needs its own instantiation line.
template class RttMotionBase<32, 320>;

}  // namespace morvel::sensors
