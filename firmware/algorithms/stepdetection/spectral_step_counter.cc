/*
 * Counts steps from the spectrum of the acceleration magnitude and decides whether that count or
 * the time-domain one should be used. Each decimated sample updates the classifier's running
 * statistics and a ring; whenever the ring is full, the window becomes a power spectrum, the model
 * turns it and the statistics into three probabilities, and a two-state hidden Markov model
 * smooths these into a domain. In the frequency domain the strongest peak in the walking or
 * running band sets step_frequency_. EmitStep, called for each sample that passes the decimator,
 * then turns this frequency into back-dated steps up to the end of the last analysed window.
 * Samples must come in time order, after Initialize has succeeded.
 */
#include "morvel/sensors/stepdetection/spectral_step_counter.h"

#define PW_LOG_MODULE_NAME "STEPS"

#include <math.h>
#include <string.h>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/ml/blocking_inference_interface.h"

namespace morvel::sensors {
namespace {

constexpr float kEpsilon = 1.1920929e-07f;  // 2^-23
// 1 / 9.80665, from m/s² to g.
constexpr float kInverseG = 0.101971619f;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kBandWidthBins = 30;
constexpr size_t kBandCount = 8;
// End bins are exclusive, so the low band is bins 5 to 34. Bins 35 to 99 belong to neither band
// and stay out of the low-to-high ratios.
constexpr size_t kLowBandStart = 5, kLowBandEnd = 35;
constexpr size_t kHighBandStart = 100;
constexpr size_t kSpectralBlockSize = 54;
constexpr size_t kTimeFeatureCount = 18;
// Row is the state before, column the state after: time domain is kept with 0.99, frequency domain
// with 0.6.
constexpr float kHmmTransitionMatrix[2][2] = {{0.99f, 0.01f}, {0.4f, 0.6f}};
constexpr float kHmmEmissionMatrix[2][3] = {{0.6f, 0.35f, 0.05f}, {0.3f, 0.1f, 0.6f}};

// Normalisation of the 126 features, trained with the model. Until trained
// weights exist the features pass unchanged (mean 0, scale 1).
struct Normalization {
  float mean[SpectralStepsMicroInference::kInputCount];
  float scale[SpectralStepsMicroInference::kInputCount];
  constexpr Normalization() : mean(), scale() {
    for (float& s : scale) s = 1.0f;
  }
};
constexpr Normalization kInputNormalization;

float SumArr(const float* p, size_t a, size_t b) {
  float sum = 0.0f;
  for (size_t i = a; i < b; ++i) sum += p[i];
  return sum;
}

float RmsArr(const float* p, size_t a, size_t b) {
  // An empty range gives 0 instead of dividing by zero.
  if (b <= a) return 0.0f;
  float sum = 0.0f;
  for (size_t i = a; i < b; ++i) sum += p[i] * p[i];
  return sqrtf(sum / static_cast<float>(b - a));
}

// Adds up −q·ln q with q as the share of the given total, not of the range's own sum. The
// entropies of the eight bands therefore add up to that of the whole spectrum. Two bins with half
// the total each give ln 2, about 0.693.
float SpectralEntropy(const float* p, size_t a, size_t b, float total) {
  if (a >= b || total <= kEpsilon) return 0.0f;
  float h = 0.0f;
  for (size_t i = a; i < b; ++i) {
    const float q = p[i] / total;
    // Skips empty bins, where the logarithm would be minus infinity.
    if (q > kEpsilon) h -= q * logf(q);
  }
  return h;
}

size_t BandStart(size_t band) { return band * kBandWidthBins; }
// The last band takes in the bins left over after 8 × 30, so the bands cover the spectrum without
// gap or overlap.
size_t BandEnd(size_t band) {
  return band + 1 == kBandCount ? kSpectralBins : (band + 1) * kBandWidthBins;
}

// Sum, RMS and entropy blocks of one spectrum (54 values).
void SpectralBlock(const float* p, float* out) {
  const float total = SumArr(p, 0, kSpectralBins);
  size_t n = 0;
  out[n++] = total;
  for (size_t b = 0; b < kBandCount; ++b) out[n++] = SumArr(p, BandStart(b), BandEnd(b));
  // Writes behind the band sums while n still stands at 9; the next line then moves n past these
  // eight shares to 17.
  for (size_t b = 0; b < kBandCount; ++b) out[1 + b + kBandCount] = out[1 + b] / (total + kEpsilon);
  n += kBandCount;
  out[n++] =
      SumArr(p, kLowBandStart, kLowBandEnd) / (SumArr(p, kHighBandStart, kSpectralBins) + kEpsilon);

  const float rms = RmsArr(p, 0, kSpectralBins);
  // Remembers where the RMS block begins, because the shares below read the band values back at
  // rms_at + 1 + b.
  const size_t rms_at = n;
  out[n++] = rms;
  for (size_t b = 0; b < kBandCount; ++b) out[n++] = RmsArr(p, BandStart(b), BandEnd(b));
  for (size_t b = 0; b < kBandCount; ++b) out[n++] = out[rms_at + 1 + b] / (rms + kEpsilon);
  out[n++] =
      RmsArr(p, kLowBandStart, kLowBandEnd) / (RmsArr(p, kHighBandStart, kSpectralBins) + kEpsilon);

  const float entropy = SpectralEntropy(p, 0, kSpectralBins, total);
  const size_t h_at = n;
  out[n++] = entropy;
  for (size_t b = 0; b < kBandCount; ++b) {
    out[n++] = SpectralEntropy(p, BandStart(b), BandEnd(b), total);
  }
  for (size_t b = 0; b < kBandCount; ++b) out[n++] = out[h_at + 1 + b] / (entropy + kEpsilon);
  out[n++] = SpectralEntropy(p, kLowBandStart, kLowBandEnd, total) /
             (SpectralEntropy(p, kHighBandStart, kSpectralBins, total) + kEpsilon);
}

}  // namespace

// --- Model 20 ------------------------------------------------------------------

float* SpectralStepsMicroInference::GetInputBuffer(int index, size_t* count) {
  PW_CHECK(index == 0);
  *count = kInputCount;
  return input_;
}

float* SpectralStepsMicroInference::GetOutput(int index, size_t* count) {
  PW_CHECK(index < static_cast<int>(kOutputCount));
  PW_CHECK(index == 0);
  *count = kOutputCount;
  return output_;
}

bool SpectralStepsMicroInference::Invoke() {
  if (inference_ == nullptr) {
    PW_LOG_ERROR("Failed to create ML request");
    ++failed_inferences_;
    return false;
  }
  const pw::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(input_), sizeof(input_));
  const pw::span<uint8_t> output(reinterpret_cast<uint8_t*>(output_), sizeof(output_));
  // Blocks the calling thread until the model answers or the timeout ends. After a failure output_
  // must not be read as a new result, which is why the caller returns before GetOutput.
  if (!inference_->DoTryInvokeFor(input, output, kInferenceTimeoutMs)) {
    PW_LOG_ERROR("ML service failed to invoke SpectralStepsModel");
    ++failed_inferences_;
    return false;
  }
  return true;
}

// --- Arbitration classifier ------------------------------------------------------

void StepArbitrationClassifier::Initialize(const StepArbitrationClassifierParameters& params) {
  params_ = params;
  Reset();
}

void StepArbitrationClassifier::Reset() {
  // The prior decides how fast the first switch can come. From 0.5/0.5 a single output of {0, 0,
  // 1} is enough for the frequency domain (0.183 against 0.035); from 1/0 it takes three in a row.
  belief_[0] = params_.neutral_prior ? 0.5f : 1.0f;
  belief_[1] = params_.neutral_prior ? 0.5f : 0.0f;
  state_ = kTimeDomainState;
  previous_state_ = kTimeDomainState;
  // The averages keep their old values here; the first sample after the reset overwrites them.
  stats_initialized_ = false;
  result_ = ArbitrationOutput::kNone;
}

void StepArbitrationClassifier::AddSample(float x, float y, float z) {
  const float v[3] = {x, y, z};
  const float magnitude = sqrtf(x * x + y * y + z * z);
  // Near-zero magnitude would make the quotient meaningless, so it counts as −1, the lowest
  // possible ratio, which pulls the average towards tilted.
  const float ratio = magnitude <= 0.01f ? -1.0f : z / magnitude;
  // Seeding from the first sample spares the averages a long climb from zero, which would look
  // like motion to the model.
  if (!stats_initialized_) {
    for (int i = 0; i < 3; ++i) {
      mean_[i] = v[i];
      mean_square_[i] = v[i] * v[i];
      variance_[i] = 0.0f;
    }
    z_ratio_average_ = ratio;
    stats_initialized_ = true;
    return;
  }
  const float a = params_.ema_weight;
  for (int i = 0; i < 3; ++i) {
    mean_[i] = a * v[i] + (1.0f - a) * mean_[i];
    // The deviation is taken from the mean already updated with this sample. With a = 0.1, mean 0
    // and variance 0, a sample of 10 gives mean 1, deviation 9 and variance 8.1.
    const float d = v[i] - mean_[i];
    variance_[i] = a * d * d + (1.0f - a) * variance_[i];
    mean_square_[i] = a * v[i] * v[i] + (1.0f - a) * mean_square_[i];
  }
  z_ratio_average_ = a * ratio + (1.0f - a) * z_ratio_average_;
}

// Lays out 18 time features and then two spectral blocks of 54, 126 in all. The order is part of
// the model's input format: moving one entry shifts the meaning of those behind it.
void StepArbitrationClassifier::FillFeatures(const TimeDomainFeatures& features, const float* psd,
                                             const float* smoothed_psd) {
  size_t count = 0;
  float* in = inference_.GetInputBuffer(0, &count);
  size_t n = 0;
  for (int i = 0; i < 3; ++i) in[n++] = mean_[i];
  in[n++] = features.variance;
  for (int i = 0; i < 3; ++i) in[n++] = variance_[i];
  for (int i = 0; i < 3; ++i) in[n++] = variance_[i] / (features.variance + kEpsilon);
  in[n++] = features.sum_of_squares;
  for (int i = 0; i < 3; ++i) in[n++] = mean_square_[i];
  for (int i = 0; i < 3; ++i) in[n++] = mean_square_[i] / (features.sum_of_squares + kEpsilon);
  in[n++] = features.rms;
  SpectralBlock(psd, &in[kTimeFeatureCount]);
  SpectralBlock(smoothed_psd, &in[kTimeFeatureCount + kSpectralBlockSize]);
  for (size_t i = 0; i < count; ++i) {
    in[i] = (in[i] - kInputNormalization.mean[i]) * kInputNormalization.scale[i];
  }
}

ArbitrationOutput StepArbitrationClassifier::RunInferenceAndGetResult(
    int64_t t_ns, const TimeDomainFeatures& features, const float* psd, const float* smoothed_psd) {
  (void)t_ns;
  FillFeatures(features, psd, smoothed_psd);
  // Making both states equal on failure keeps ContinueProcessingWithResult from seeing a
  // transition twice. If the state is the frequency domain, the peak search still goes on with the
  // new spectrum.
  if (!inference_.Invoke()) {
    // Without a result the arbitration stays where it is.
    previous_state_ = state_;
    result_ = ArbitrationOutput::kNone;
    return result_;
  }
  size_t count = 0;
  const float* out = inference_.GetOutput(0, &count);
  memcpy(probabilities_, out, sizeof(probabilities_));
  result_ = ProcessInferenceOutput(probabilities_);
  return result_;
}

ArbitrationOutput StepArbitrationClassifier::ProcessInferenceOutput(const float* p) {
  if (fabsf(p[0] + p[1] + p[2] - 1.0f) > 0.01f) {
    PW_LOG_WARN("Arb sum != 1.0");
    // The state does not move without a valid result.
    previous_state_ = state_;
    return ArbitrationOutput::kTimeDomain;
  }
  // Forcing replaces the probabilities but still goes through the state model, so from the 1/0
  // prior the state changes on the third window. It also needs a successful inference with a valid
  // sum.
  if (params_.force_spectral) {
    const float spectral[3] = {0.0f, 0.0f, 1.0f};
    UpdateHMMState(spectral);
    return ArbitrationOutput::kSpectral;
  }
  UpdateHMMState(p);
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (p[i] > p[best]) best = i;
  }
  return static_cast<ArbitrationOutput>(best);
}

// One forward step: predict the belief through the transitions, weight it by how well each state
// explains p, then normalise. From belief 1/0, repeated outputs of {0, 0, 1} give the frequency
// domain 0.108, 0.489 and 0.836, so the third one switches. A single {1, 0, 0} then switches back,
// 0.298 against 0.151 before normalising.
void StepArbitrationClassifier::UpdateHMMState(const float* p) {
  float u[2];
  for (int j = 0; j < 2; ++j) {
    const float q =
        belief_[0] * kHmmTransitionMatrix[0][j] + belief_[1] * kHmmTransitionMatrix[1][j];
    float e = 0.0f;
    for (int k = 0; k < 3; ++k) e += p[k] * kHmmEmissionMatrix[j][k];
    u[j] = e * q;
  }
  const float sum = u[0] + u[1];
  if (sum > kEpsilon) {
    belief_[0] = u[0] / sum;
    belief_[1] = u[1] / sum;
  } else {
    // With nothing to normalise, or a sum that is not a number, the belief falls back to the time
    // domain.
    belief_[0] = 1.0f;
    belief_[1] = 0.0f;
  }
  previous_state_ = state_;
  // A tie goes to the time domain.
  state_ = belief_[1] > belief_[0] ? kFrequencyDomainState : kTimeDomainState;
}

// Overrides the state but leaves belief_ as it is, so the next inference continues from that
// belief and not from the prior.
void StepArbitrationClassifier::DisableSpectralMode() {
  previous_state_ = state_;
  state_ = kTimeDomainState;
}

// --- Spectral counter ------------------------------------------------------------

SpectralStepCounter::SpectralStepCounter() {
  classifier_.Initialize(params_.arbitration);
  Initialize();
}

void SpectralStepCounter::Initialize() {
  // The rate is taken in units of 1/1024 Hz to keep its fraction in integer arithmetic: 50 Hz
  // gives 51200, hence 20,000,000 ns. The expected rate must be at least 1/1024 Hz, or the divisor
  // becomes zero.
  const uint64_t interval_ns =
      1'024'000'000'000ull / static_cast<uint64_t>(params_.expected_rate_hz * 1024.0f);
  sampleDecimatorInitialize(&decimator_, interval_ns);
  TimestampJumpCheckInitialize(&jump_check_,
                               static_cast<uint32_t>(params_.timestamp_jump_limit_ns));
  timestampTimerInitialize(&timer_, params_.timer_duration_ns);
  fft_ok_ = arm_rfft_fast_init_512_f32(&fft_) == ARM_MATH_SUCCESS;
  samplingRateEstimatorInit(&rate_estimator_, 256, 1.0f);
  dcBlockingFilterInitialize(&dc_blocker_, true, params_.dc_blocking_alpha);
  window_square_sum_ = 0.0f;
  float sum = 0.0f;
  for (size_t n = 0; n < kSpectralFftLength; ++n) {
    const double a = 2.0 * kPi * static_cast<double>(n) / kSpectralFftLength;
    // Four-term Blackman-Harris window in periodic form (divided by N, not N − 1). Its low side
    // lobes keep strong peaks from hiding weak ones; without it the window is rectangular.
    const float w = params_.window ? static_cast<float>(0.35875 - 0.48829 * cos(a) +
                                                        0.14128 * cos(2 * a) - 0.01168 * cos(3 * a))
                                   : 1.0f;
    window_[n] = w;
    sum += w;
    window_square_sum_ += w * w;
  }
  window_sum_square_ = sum * sum;
  classifier_.Initialize(params_.arbitration);
  Reset();
  // The one gate for ProcessAccelSample: if the transform could not be set up, samples are
  // ignored. Reset does not change it.
  initialized_ = fft_ok_;
  if (!fft_ok_) {
    PW_LOG_ERROR("FFT init fail");
  } else {
    PW_LOG_INFO("Version: %d", kVersion);
  }
}

// Forgets window, state and steps but keeps the measured rate, so a new window can be analysed
// before the next rate estimate. Ring contents need no clearing, since ring_count_ says how many
// are valid.
void SpectralStepCounter::Reset() {
  TimestampJumpCheckReset(&jump_check_);
  timestampTimerReset(&timer_);
  ring_write_ = 0;
  ring_count_ = 0;
  classifier_.Reset();
  psd_valid_ = false;
  processing_ = false;
  low_activity_ = high_activity_ = tilted_ = false;
  step_frequency_ = -1.0f;
  smoothed_frequency_ = -1.0f;
  latest_sample_ns_ = 0;
  last_emitted_step_ns_ = 0;
  last_emission_ns_ = 0;
  valid_until_ns_ = 0;
  decimator_.next_use_ns = 0;
  dc_blocker_.init_on_first_sample = true;
}

// Lets counting continue from a step found elsewhere. It does not move valid_until_ns_, so
// EmitStep waits until an analysed window reaches past last_step_ns.
void SpectralStepCounter::Seed(float step_frequency_hz, int64_t last_step_ns) {
  step_frequency_ = step_frequency_hz;
  last_emitted_step_ns_ = last_step_ns;
}

// Index 0 is the oldest valid sample. With a full ring that is the slot to be written next; i must
// stay below ring_count_.
float SpectralStepCounter::RingAt(size_t i) const {
  const size_t oldest = (ring_write_ + kSpectralFftLength - ring_count_) % kSpectralFftLength;
  return ring_[(oldest + i) % kSpectralFftLength];
}

void SpectralStepCounter::SendArbitration(int64_t t_ns, bool frequency_domain) {
  if (arbitration_callback_) arbitration_callback_(t_ns, frequency_domain);
}

void SpectralStepCounter::ProcessAccelSample(int64_t t_ns, float x, float y, float z) {
  if (!initialized_) return;
  const TimestampJumpCheckResult jump = TimestampJumpCheckAddTimestamp(&jump_check_, t_ns);
  // Jumps are logged, not handled: the sample goes on to the decimator and the ring keeps its
  // earlier samples.
  if (jump == kTimestampJumpSmallBackwardStep || jump == kTimestampJumpBackward) {
    PW_LOG_WARN("Neg gap: %llu > %llu [ns]",
                static_cast<unsigned long long>(TimestampJumpCheckLastGap(&jump_check_)),
                static_cast<unsigned long long>(params_.timestamp_jump_limit_ns));
  } else if (jump == kTimestampJumpForward) {
    PW_LOG_WARN("Pos gap: %llu > %llu [ns]",
                static_cast<unsigned long long>(TimestampJumpCheckLastGap(&jump_check_)),
                static_cast<unsigned long long>(params_.timestamp_jump_limit_ns));
  }
  // A negative time would turn into a huge value in the unsigned cast. Samples dropped here reach
  // neither the statistics nor the ring and release no step.
  if (t_ns < 0 || !sampleDecimatorShouldUseReading(&decimator_, static_cast<uint64_t>(t_ns))) {
    return;
  }
  samplingRateEstimatorUpdate(&rate_estimator_, static_cast<uint64_t>(t_ns));
  if (rate_estimator_.new_estimate) measured_rate_ = samplingRateEstimatorGetHz(&rate_estimator_);
  latest_sample_ns_ = t_ns;
  classifier_.AddSample(x, y, z);

  const float magnitude = sqrtf(x * x + y * y + z * z);
  ring_[ring_write_] = dcBlockingFilterProcessSample(&dc_blocker_, magnitude);
  ring_write_ = (ring_write_ + 1) % kSpectralFftLength;
  if (ring_count_ < kSpectralFftLength) ++ring_count_;

  if (ring_count_ == kSpectralFftLength) {
    // A bin's frequency follows from the measured rate, so a window is analysed only when a rate
    // is known and near the expected one. Otherwise the next spectrum starts its smoothing afresh.
    if (measured_rate_ > 0.0f &&
        fabsf(measured_rate_ - params_.expected_rate_hz) <= params_.rate_tolerance_hz) {
      DoSpectralProcessing(t_ns);
    } else {
      PW_LOG_WARN("Rate: %.2f != %.2f Hz", static_cast<double>(measured_rate_),
                  static_cast<double>(params_.expected_rate_hz));
      psd_valid_ = false;
      processing_ = false;
    }
    // Drops the oldest hop samples, so windows overlap and the next analysis comes hop samples
    // later. This holds for skipped windows too. hop must lie between 1 and the ring length, or
    // the unsigned count wraps.
    ring_count_ -= static_cast<size_t>(params_.hop);
  }
  EmitStep(t_ns);
}

// Releases at most one step per call, spaced by min_emission_spacing_ns, so the steps of a window
// come out one after another. The limit is tested against the previous step: at 2 Hz, with the
// last step at 10.0 s and validity to 11.2 s, steps follow at 10.5, 11.0 and 11.5 s.
void SpectralStepCounter::EmitStep(int64_t t_ns) {
  if (!(step_frequency_ > 0.0f) || last_emitted_step_ns_ >= valid_until_ns_ ||
      t_ns < last_emission_ns_ + params_.min_emission_spacing_ns) {
    return;
  }
  const float w = params_.frequency_smoothing_weight;
  // Smoothing advances once per released step, not per window; the first step after a restart
  // takes the raw frequency.
  smoothed_frequency_ = smoothed_frequency_ > 0.0f
                            ? w * step_frequency_ + (1.0f - w) * smoothed_frequency_
                            : step_frequency_;
  // The unit is 1/1024 Hz: 2 Hz gives 2048 and a period of 500,000,000 ns. Zero has to be caught
  // before the division.
  const uint64_t millihertz = static_cast<uint64_t>(smoothed_frequency_ * 1024.0f);
  if (millihertz == 0) return;
  const int64_t next =
      last_emitted_step_ns_ + static_cast<int64_t>(1'024'000'000'000ull / millihertz);
  if (step_callback_) step_callback_(t_ns, SpectralStepInfo{next, 1.0f / smoothed_frequency_, 0});
  last_emitted_step_ns_ = next;
  last_emission_ns_ = t_ns;
}

void SpectralStepCounter::DoSpectralProcessing(int64_t t_ns) {
  const size_t hop = static_cast<size_t>(params_.hop);
  float sum = 0.0f;
  // Looks at just the newest hop samples, those added since the last window, and needs a full ring
  // for these indices.
  for (size_t i = kSpectralFftLength - hop; i < kSpectralFftLength; ++i) sum += fabsf(RingAt(i));
  activity_level_ = sum / static_cast<float>(hop) * kInverseG;
  const bool low = activity_level_ < params_.low_activity_g;
  const bool high = activity_level_ > params_.high_activity_g;
  const bool tilted = classifier_.z_ratio_average() < params_.tilt_limit;
  // The same condition must hold in two windows running; low activity followed by high does not
  // stop the counter.
  const bool stop = (low && low_activity_) || (high && high_activity_) || (tilted && tilted_);
  low_activity_ = low;
  high_activity_ = high;
  tilted_ = tilted;
  if (stop) {
    classifier_.DisableSpectralMode();
    // Clearing the frequency also discards steps of the previous window that EmitStep has not yet
    // released.
    step_frequency_ = -1.0f;
    smoothed_frequency_ = -1.0f;
    psd_valid_ = false;
    processing_ = false;
    SendArbitration(t_ns, false);
    return;
  }
  ComputePsd();
  processing_ = true;
  float mean = 0.0f, sum_of_squares = 0.0f;
  for (size_t i = 0; i < kSpectralFftLength; ++i) {
    const float v = RingAt(i);
    mean += v;
    sum_of_squares += v * v;
  }
  mean /= static_cast<float>(kSpectralFftLength);
  float variance = 0.0f;
  for (size_t i = 0; i < kSpectralFftLength; ++i) {
    const float d = RingAt(i) - mean;
    variance += d * d;
  }
  variance /= static_cast<float>(kSpectralFftLength);
  const TimeDomainFeatures features{variance, sum_of_squares,
                                    sqrtf(sum_of_squares / static_cast<float>(kSpectralFftLength))};
  const ArbitrationOutput result =
      classifier_.RunInferenceAndGetResult(t_ns, features, fft_output_, smoothed_psd_);
  ContinueProcessingWithResult(t_ns, result);
}

void SpectralStepCounter::ComputePsd() {
  // The window is applied to a copy because the ring is reused by the next overlapping window, and
  // the transform overwrites its input.
  for (size_t i = 0; i < kSpectralFftLength; ++i) fft_input_[i] = RingAt(i) * window_[i];
  arm_rfft_fast_f32(&fft_, fft_input_, fft_output_, 0);
  // Packed output: pair k holds bin k (pair 0: DC and Nyquist).
  for (size_t k = 0; k < kSpectralBins; ++k) {
    // Works in place: bin k is written at index k after indices 2k and 2k + 1 were read, so
    // ascending order never destroys a pair still needed.
    const float re = fft_output_[2 * k], im = fft_output_[2 * k + 1];
    fft_output_[k] = re * re + im * im;
  }
  resolution_hz_ = measured_rate_ / static_cast<float>(kSpectralFftLength);
  if (params_.psd_normalisation) {
    // window_sum_square_ cancels out, which leaves 2 / (rate × sum of squared weights), the usual
    // one-sided power density.
    const float scale = 2.0f / (window_sum_square_ * resolution_hz_ * kSpectralFftLength *
                                window_square_sum_ / window_sum_square_);
    for (size_t k = 0; k < kSpectralBins; ++k) fft_output_[k] *= scale;
  }
  // The zero-frequency bin has no mirrored partner, so it must not carry the one-sided factor 2.
  // The halving also applies without normalisation.
  fft_output_[0] *= 0.5f;
  const size_t k0 = static_cast<size_t>(params_.high_frequency_limit_hz / resolution_hz_);
  if (k0 > kSpectralBins - 1) {
    high_frequency_rms_ = 0.0f;
  } else {
    float sum = 0.0f;
    for (size_t k = k0; k < kSpectralBins; ++k) sum += fft_output_[k] * fft_output_[k];
    high_frequency_rms_ = sqrtf(sum / static_cast<float>(kSpectralBins - k0));
  }
  const float a = params_.psd_smoothing;
  for (size_t k = 0; k < kSpectralBins; ++k) {
    smoothed_psd_[k] =
        psd_valid_ ? a * fft_output_[k] + (1.0f - a) * smoothed_psd_[k] : fft_output_[k];
  }
  psd_valid_ = true;
}

void SpectralStepCounter::FindPeaksProminences() {
  const float* p = params_.use_smoothed_psd_for_peaks ? smoothed_psd_ : fft_output_;
  const float df = resolution_hz_;
  if (!(df > 0.0f)) return;
  const bool walking = activity_level_ < params_.activity_switch_g;
  const float low_hz = walking ? params_.walking_band_low_hz : params_.running_band_low_hz;
  const float high_hz = walking ? params_.walking_band_high_hz : params_.running_band_high_hz;
  const int k_hi = static_cast<int>(ceilf(high_hz / df));
  const int k_lo = static_cast<int>(floorf(low_hz / df));
  // Keeps k − 1 and k + 1 inside the spectrum for the loops below. Returning here leaves the
  // previous step frequency in force.
  if (k_hi > static_cast<int>(kSpectralBins) - 2 || k_lo < 1 || k_hi <= k_lo) return;

  int best = -1;
  float best_prominence = 0.0f;
  bool any = false;
  const int tracked = smoothed_frequency_ > 0.0f && params_.frequency_tracking
                          ? static_cast<int>(lroundf(smoothed_frequency_ / df))
                          : -1;
  for (int k = k_lo; k < k_hi; ++k) {
    if (!(p[k] > p[k - 1] && p[k] > p[k + 1])) continue;
    any = true;
    float left_min = p[k];
    // Walks outwards until a higher bin or the band's edge. The higher of the two side minima is
    // the base, so prominence is measured within the band: a peak of 10 with minima 2 and 6 has 4.
    for (int i = k - 1; i >= k_lo && p[i] <= p[k]; --i) left_min = fminf(left_min, p[i]);
    float right_min = p[k];
    for (int i = k + 1; i <= k_hi && p[i] <= p[k]; ++i) right_min = fminf(right_min, p[i]);
    float prominence = p[k] - fmaxf(left_min, right_min);
    if (tracked >= 0) {
      const int distance = k - tracked;
      // Peaks far from the smoothed frequency lose all weight and nearer ones are scaled by a
      // Gaussian, so a brief stronger peak elsewhere does not take over.
      if (abs(distance) >= params_.tracking_half_width) {
        prominence = 0.0f;
      } else {
        prominence *=
            params_.tracking_gain * expf(-static_cast<float>(distance * distance) /
                                         (2.0f * params_.tracking_sigma * params_.tracking_sigma));
      }
    }
    if (best < 0 || prominence > best_prominence) {
      best = k;
      best_prominence = prominence;
    }
  }
  // A band without a local maximum keeps the former frequency; a peak that is too weak clears it
  // below.
  if (!any) return;
  if (best_prominence > params_.min_prominence) {
    const float denominator = p[best - 1] - 2.0f * p[best] + p[best + 1];
    // Vertex of the parabola through the peak and its neighbours, within half a bin of the peak.
    // Values 1, 4, 3 give −2 / −4 × 0.5 = 0.25, so bin 20 at 0.1 Hz per bin becomes 2.025 Hz.
    const float delta =
        fabsf(denominator) <= kEpsilon ? 0.0f : 0.5f * (p[best - 1] - p[best + 1]) / denominator;
    step_frequency_ = df * (static_cast<float>(best) + delta);
  } else {
    step_frequency_ = -1.0f;
    // Also ends the tracking, so the next window searches the whole band without preference.
    smoothed_frequency_ = -1.0f;
  }
}

// Acts on the smoothed state, not on the model's raw winner, so one stray output need not change
// the domain.
void SpectralStepCounter::ContinueProcessingWithResult(int64_t t_ns, ArbitrationOutput result) {
  (void)result;
  const uint8_t s = classifier_.state();
  const uint8_t s_prev = classifier_.previous_state();
  constexpr uint8_t kFreq = StepArbitrationClassifier::kFrequencyDomainState;
  if (s_prev != kFreq && s == kFreq) SendArbitration(t_ns, true);
  // The window in which the state leaves the frequency domain is still searched; the one after it
  // clears the frequency.
  if (s == kFreq || s_prev == kFreq) {
    FindPeaksProminences();
    const int64_t window_ns =
        measured_rate_ > 0.0f ? static_cast<int64_t>(kSpectralFftLength / measured_rate_ * 1e9) : 0;
    // Limits back-filling to one window: with a 10 s window ending at 20 s, a last step at 4 s
    // moves to 10 s, while one at 15 s stays and counting goes on from there without repeats.
    if (last_emitted_step_ns_ < t_ns - window_ns) {
      last_emitted_step_ns_ = t_ns > window_ns ? t_ns - window_ns : 0;
    }
    // Lets EmitStep catch up to the end of this window and then pause until the next one is
    // analysed.
    valid_until_ns_ = t_ns;
    if (s_prev == kFreq && s != kFreq) SendArbitration(t_ns, false);
  } else {
    step_frequency_ = -1.0f;
    smoothed_frequency_ = -1.0f;
  }
}

}  // namespace morvel::sensors
