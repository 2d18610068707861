// Turns a raw colour sample into a graded, smoothed lux value and decides whether it is published.
// ProcessRawSample drives the path: lux from the weighted channels, accuracy from gain change and
// saturation, then running means and an optional block filter, and last the infrared values.
// Accuracy links the stages, since a low grade keeps a sample out of the filter history, zeroes
// its infrared values and, outside factory mode, holds back publishing. LightCalculator keeps the
// clear-channel gain ratio from the last lux calculation for the infrared formulas, so lux must
// come first.
#define PW_LOG_MODULE_NAME "ALS"

#include "vek/sensors/als/lux.h"

#include <algorithm>
#include <limits>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::sensors::als {
namespace {
// Start value for a block minimum, so the first lux of the block replaces it.
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

// --- Filter ------------------------------------------------------------------

Filter::Filter(const FilterConfig& config) : config_(config) { Reset(); }

// Index 0 is the oldest stored sample; i must be below count_. The length is added before count_
// is subtracted to keep the unsigned arithmetic from wrapping: head_ 3 and count_ 3 give (3 + 12 -
// 3) % 12 = 0.
float Filter::HistoryFromOldest(size_t i) const {
  const size_t oldest = (head_ + kFilterHistoryLength - count_) % kFilterHistoryLength;
  return history_[(oldest + i) % kFilterHistoryLength];
}

void Filter::Push(float lux) {
  history_[head_] = lux;
  head_ = (head_ + 1) % kFilterHistoryLength;
  if (count_ < kFilterHistoryLength) ++count_;
}

// Running mean without rescanning the history: the new lux is added and the sample leaving the
// window is subtracted. With window 6 and 12 stored samples, index 6 from the oldest leaves. Until
// the window fills, the divisor is the number of samples so far, the new one included. Windows
// must not exceed kFilterHistoryLength, or the leaving sample is no longer stored.
float Filter::CalculateMeanLux(float& sum, float lux, uint16_t window) const {
  const size_t n = count_;
  sum += lux;
  if (n >= window && window > 0) sum -= HistoryFromOldest(n - window);
  const float divisor =
      n >= window ? static_cast<float>(std::max<uint16_t>(window, 1)) : static_cast<float>(n + 1);
  const float mean = sum / divisor;
  // A mean of zero is raised to 0.001, so filtered lux is strictly positive here.
  return mean > 0.0f ? mean : 0.001f;
}

void Filter::Process(const FilterInput& in, FilterOutput& out) {
  out = {in.lux, 0.0f, in.accuracy};
  // Low-accuracy samples pass through with raw lux and zero slow lux, leaving history, sums and
  // block counters untouched.
  if (in.accuracy != kAccuracyValid) return;
  std::array<float, 4> means{};
  // The four sums advance whatever the display state, so a display change switches to a mean that
  // is already current. This must precede Push, because the lookup of the leaving sample expects a
  // history without the new one.
  for (size_t i = 0; i < 4; ++i) means[i] = CalculateMeanLux(sums_[i], in.lux, config_.windows[i]);
  Push(in.lux);
  if (in.display_status == kDisplayAod) {
    out.lux = means[3];
    out.slow_lux = means[2];
  } else {
    out.lux = means[1];
    out.slow_lux = means[0];
  }
  switch (state_) {
    case kWindowAverage:
      ApplyWindowAverageFilter(out.lux, out.accuracy);
      break;
    case kWindowMinimum:
      ApplyWindowMinimumFilter(out.lux, out.accuracy);
      break;
    default:
      break;
  }
}

// Lowers accuracy until min_size_ samples are in, then emits their minimum with accuracy
// unchanged. With size 3, inputs 5, 3, 4 give low, low, then 3. Sizes 0 and 1 pass lux through.
void Filter::ApplyWindowMinimumFilter(float& lux, uint8_t& accuracy) {
  if (min_size_ <= 1) return;
  ++min_count_;
  min_ = std::min(min_, lux);
  if (min_count_ < min_size_) {
    accuracy = kAccuracyLow;
    return;
  }
  lux = min_;
  min_count_ = 0;
  min_ = kInf;
}

void Filter::ApplyWindowAverageFilter(float& lux, uint8_t& accuracy) {
  if (avg_size_ <= 1) return;
  avg_sum_ += lux;
  ++avg_count_;
  if (avg_count_ < avg_size_) {
    accuracy = kAccuracyLow;
    return;
  }
  lux = avg_sum_ / static_cast<float>(avg_size_);
  avg_count_ = 0;
  avg_sum_ = 0;
}

void Filter::SetFilteringState(uint8_t state) {
  PW_CHECK(state <= kWindowAverage, "Crash: Invalid filtering state %d", state);
  // Setting the current state again keeps a partly collected block; only a real change restarts
  // it.
  if (state == state_) return;
  if (state == kWindowMinimum) {
    min_ = kInf;
    min_count_ = 0;
  } else if (state == kWindowAverage) {
    avg_sum_ = 0;
    avg_count_ = 0;
  }
  state_ = state;
}

uint8_t Filter::GetActiveFilterWindowSize() const {
  switch (state_) {
    case kNoBlockFilter:
      return 1;
    case kWindowMinimum:
      return std::max<uint8_t>(min_size_, 1);
    case kWindowAverage:
      return std::max<uint8_t>(avg_size_, 1);
    default:
      PW_CRASH("Crash: Invalid filtering state %d", state_);
  }
}

// Samples still missing from the current block: size 5 with 2 collected gives 3, and a just
// completed block gives the full size again.
uint8_t Filter::GetRequiredSampleCount() const {
  switch (state_) {
    case kNoBlockFilter:
      return 1;
    case kWindowMinimum:
      return static_cast<uint8_t>(min_size_ - min_count_);
    case kWindowAverage:
      return static_cast<uint8_t>(avg_size_ - avg_count_);
    default:
      PW_CRASH("Crash: Invalid filtering state %d", state_);
  }
}

// History and running sums must be cleared together, since the sums are only ever adjusted, not
// recomputed. The block sizes survive, but the state returns to kNoBlockFilter.
void Filter::Reset() {
  history_.fill(0);
  head_ = 0;
  count_ = 0;
  sums_.fill(0);
  min_ = kInf;
  min_count_ = 0;
  avg_sum_ = 0;
  avg_count_ = 0;
  state_ = kNoBlockFilter;
}

// --- LightCalculator ---------------------------------------------------------

float LightCalculator::ItimeNs() const {
  // The floor of 1 avoids division by zero when no integration time is set.
  return config_.effective_itime_ns > 0 ? static_cast<float>(config_.effective_itime_ns) : 1.0f;
}

float LightCalculator::CalculateLux(const tcs3701::AlsColorRawSample& s,
                                    const GainRatioSet& ratios) {
  ratio_c_ = ratios.ratio[0];
  const float counts =
      config_.c_coeff * ratios.ratio[0] * s.c() + config_.r_coeff * ratios.ratio[1] * s.r() +
      config_.g_coeff * ratios.ratio[2] * s.g() + config_.b_coeff * ratios.ratio[3] * s.b();
  // Scaling by time makes counts comparable across integration times: at lux_scale 1, 10 weighted
  // counts give 10 lux over 1,000,000 ns and 5 over 2,000,000 ns.
  const float lux = counts * (config_.lux_scale * 1'000'000.0f / ItimeNs());
  return lux > 0.0f ? lux : 0.0f;
}

float LightCalculator::CalculateIrFromChannel(const tcs3701::AlsColorRawSample& s) const {
  return ratio_c_ * static_cast<float>(s.ch[5]) * 1000.0f / ItimeNs();
}

float LightCalculator::CalculateIrFromWideband(const tcs3701::AlsColorRawSample& s) const {
  // Subtracts half the clear count from channel 4, so the result can be negative. Counts of 300
  // and 400 at ratio 1 over 10,000,000 ns give 100 * 1000 / 10,000,000 = 0.01.
  return ratio_c_ * (static_cast<float>(s.ch[4]) - 0.5f * s.c()) * 1000.0f / ItimeNs();
}

bool LightCalculator::IsHighIr(const tcs3701::AlsColorRawSample& s, float wideband_ir) const {
  return wideband_ir > 0.0075f && CalculateIrFromChannel(s) > 0.03f;
}

// Looks at the first four channels only; a count equal to the threshold is already saturated.
bool LightCalculator::CheckSaturation(const tcs3701::AlsColorRawSample& s, uint16_t threshold) {
  for (size_t i = 0; i < 4; ++i) {
    if (s.ch[i] >= threshold) return true;
  }
  return false;
}

// --- SampleProcessor ---------------------------------------------------------

void SampleProcessor::ProcessRawSample(const tcs3701::AlsColorRawSample& raw, uint64_t time_ns,
                                       SampleProcessResult& result) {
  result = {};
  if (device_ == nullptr) {
    PW_LOG_ERROR("Null device in sample processor");
    result.skipped = true;
    return;
  }
  if (controller_.ShouldSkipSample()) {
    result.skipped = true;
    result.keep_sampling = true;
    return;
  }
  // Gain and ratios are read before the accuracy step, which may choose another gain for the next
  // measurement.
  result.gain = device_->GetGain();
  GainRatioSet ratios;
  device_->GetGainRatioSet(ratios);
  PopulateInitialSampleData(result.sample, raw, result.gain, ratios,
                            device_->GetMeasuredVsyncFrequencyHz());
  result.sample.time = time_ns;
  // Saved now because FilterSample overwrites values[0].
  result.unfiltered_lux = result.sample.values[0];
  PopulateInitialSampleAccuracy(result.sample, raw);
  FilterSample(result.sample);
  PopulateSampleInfraredData(result.sample, raw);
  // A block filter still collecting reports low accuracy, so this branch keeps sampling until the
  // block completes. Factory mode publishes low-accuracy samples too.
  if (!config_.enable_factory_mode && result.sample.accuracy != kAccuracyValid) {
    result.publish = false;
    result.keep_sampling = true;
  } else {
    result.publish = true;
    result.keep_sampling = !config_.timer_sampling;
  }
}

void SampleProcessor::PopulateInitialSampleData(Sample& s, const tcs3701::AlsColorRawSample& raw,
                                                uint32_t gain, const GainRatioSet& ratios,
                                                float measured_vsync_hz) {
  s.values.fill(0);
  s.values[0] = calculator_.CalculateLux(raw, ratios);
  for (size_t i = 0; i < 4; ++i) s.values[1 + i] = raw.ch[i];
  s.values[5] = raw.ch[5];
  s.values[6] = static_cast<float>(gain);
  s.values[7] = static_cast<float>(config_.effective_itime_ns);
  s.values[8] = static_cast<float>(config_.effective_delay_ns);
  s.values[9] = raw.ch[4];
  s.values[13] = config_.change_threshold_lux;
  // Packs two rates into one float: a configured 60 and a measured 59.5 give 60059.5.
  s.values[14] = static_cast<float>(fixed_.vsync.GetVsyncRate(config_.display_status)) * 1000.0f +
                 measured_vsync_hz;
}

void SampleProcessor::PopulateInitialSampleAccuracy(Sample& s,
                                                    const tcs3701::AlsColorRawSample& raw) {
  // With autogain on, this call also adjusts the gain, so it must run once per sample. A change
  // grades the sample low even when it is not saturated.
  const bool changed = config_.enable_autogain && device_->UpdateLightGain(raw);
  const bool saturated = LightCalculator::CheckSaturation(raw, device_->GetSaturationThreshold());
  s.accuracy = !changed && !saturated ? kAccuracyValid : kAccuracyLow;
}

void SampleProcessor::FilterSample(Sample& s) {
  // The bypass needs both flags; it leaves the filter state alone and reports the unfiltered lux
  // as slow lux too.
  if (fixed_.factory_filter_bypass && config_.enable_factory_mode) {
    s.values[12] = s.values[0];
    return;
  }
  Filter::FilterOutput out;
  filter_.Process({s.values[0], config_.display_status, s.accuracy}, out);
  s.values[0] = out.lux;
  s.values[12] = out.slow_lux;
  s.accuracy = out.accuracy;
}

void SampleProcessor::PopulateSampleInfraredData(Sample& s, const tcs3701::AlsColorRawSample& raw) {
  // Tests the accuracy left by the filter, so infrared stays zero while a block is being
  // collected.
  if (s.accuracy == kAccuracyValid) {
    s.values[10] = calculator_.CalculateIrFromWideband(raw);
    s.values[11] = calculator_.IsHighIr(raw, s.values[10]) ? 1.0f : 0.0f;
  } else {
    s.values[10] = 0;
    s.values[11] = 0;
  }
}

}  // namespace vek::sensors::als
