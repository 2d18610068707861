// Prepares the model's int8 input and turns its output byte into a score. PPG samples pass through
// one filter per channel, while DC ratios are collected into overlapping windows that are
// resampled and normalized. Preprocessor feeds both streams into one inference buffer through
// callbacks, and Postprocessor takes the result with the timestamp carried in the request's
// cookie. The filters and the window keep state between calls, so samples must arrive in order.
#define PW_LOG_MODULE_NAME "Bqm"

#include "bqm/preprocessing.h"

#include <cmath>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "tarvix/algorithms/sample_utils.h"

namespace tarvix::device::algorithms::bqm {

using tarvix::common::utility::Quantize;

BqmPpgFilter::BqmPpgFilter(const PpgFilterConfiguration& config)
    : config_(config),
      ac_(config.ac_extraction),
      normalization_({config.range.min, config.range.max}) {}

// The sample is divided by a running mean of its own magnitude, so channels of different strength
// reach a similar scale. out is written only on success.
pw::Status BqmPpgFilter::Filter(float value, int8_t& out) {
  float v = value;
  // A one-sample view of v: the filters work in place, so v changes with each call.
  std::span<float> one(&v, 1);
  pw::Status status = ac_.Filter(one, one);
  if (!status.ok()) return status;
  const float f = config_.amplitude_tracking_factor;
  // At a factor of 0.0005 the mean follows over about 2000 samples: from 1, a value of 101 moves
  // it only to 1.05.
  amplitude_ = f * std::fabs(v) + (1.0f - f) * amplitude_;
  v = v / (amplitude_ + kEpsilon);
  status = normalization_.Filter(one, one);
  if (!status.ok()) return status;
  out = Quantize(v, config_.input.scale, config_.input.zero_point);
  return pw::OkStatus();
}

void BqmPpgFilter::Reset() {
  ac_.Reset();
  // Starting from 0 would make the first quotient about 1/0.0005 = 2000 for a sample of any
  // ordinary size.
  amplitude_ = 1.0f;
}

pw::Status BqmPpgPreprocessor::AddPpgSample(const PpgSampleData& data) {
  QuantizedPpgSampleData out{data.timestamp_ns, 0, 0, 0};
  pw::Status status = green_.Filter(data.green, out.green);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to filter green PPG: %u", static_cast<unsigned>(status.code()));
    return status;
  }
  status = red_.Filter(data.red, out.red);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to filter red PPG: %u", static_cast<unsigned>(status.code()));
    return status;
  }
  status = infrared_.Filter(data.infrared, out.infrared);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to filter IR PPG: %u", static_cast<unsigned>(status.code()));
    return status;
  }
  // Reached only when all three channels succeed, so no partial sample goes out.
  if (callback_) callback_(out);
  return pw::OkStatus();
}

void BqmPpgPreprocessor::Reset() {
  green_.Reset();
  red_.Reset();
  infrared_.Reset();
}

// Both buffers belong to the caller and must outlive this object.
OximetryPreprocessor::OximetryPreprocessor(const OximetryPreprocessorConfiguration& config,
                                           std::span<float> preprocessor_output_buffer,
                                           std::span<float> dc_ratio_1hz_buffer)
    : config_(config),
      preprocessor_output_buffer_(preprocessor_output_buffer),
      dc_ratio_1hz_buffer_(dc_ratio_1hz_buffer),
      normalization_({config.range.min, config.range.max}) {
  PW_CHECK(!preprocessor_output_buffer_.empty(), "!preprocessor_output_buffer_.empty()");
  PW_CHECK(!dc_ratio_1hz_buffer_.empty(), "!dc_ratio_1hz_buffer_.empty()");
  // Otherwise the kept values would fill the buffer, and the next sample would be written past its
  // end.
  PW_CHECK(config_.hop_kept < dc_ratio_1hz_buffer_.size());
}

pw::Status OximetryPreprocessor::AddDcRatioSample(const DcRatioData& data) {
  dc_ratio_1hz_buffer_[count_++] = data.value;
  if (data.timestamp_ns > latest_ns_) latest_ns_ = data.timestamp_ns;
  if (count_ < dc_ratio_1hz_buffer_.size()) return pw::OkStatus();

  std::span<float> out = preprocessor_output_buffer_;
  pw::Status status = interpolation_.Filter(dc_ratio_1hz_buffer_, out);
  if (status.ok()) {
    float mean = 0.0f;
    for (float v : out) mean += v;
    mean /= static_cast<float>(out.size());
    // Avoids dividing by zero below.
    if (mean == 0.0f) mean = BqmPpgFilter::kEpsilon;
    // Relative deviation from the window's mean: with a gain of 10 and a mean of 0.8, 0.84 becomes
    // 0.05 * 10 = 0.5.
    for (float& v : out) v = (v - mean) / mean * config_.gain;
    status = normalization_.Filter(out, out);
  }
  if (status.ok() && callback_) {
    for (float v : out) {
      // Every value of the window carries the same, latest timestamp.
      callback_({latest_ns_, Quantize(v, config_.input.scale, config_.input.zero_point)});
    }
  }
  // Keep the newest values: the next window follows after the hop.
  const size_t drop = count_ - config_.hop_kept;
  // Runs after a failure too, since a count left at the full size would put the next write out of
  // bounds. With 70 values and 10 kept, the next window needs 60 new ones.
  for (size_t i = 0; i < config_.hop_kept; ++i) {
    dc_ratio_1hz_buffer_[i] = dc_ratio_1hz_buffer_[drop + i];
  }
  count_ = config_.hop_kept;
  return status;
}

void OximetryPreprocessor::Reset() {
  count_ = 0;
  latest_ns_ = 0;
}

Preprocessor::Preprocessor(BqmPpgPreprocessor& ppg, OximetryPreprocessor& oximetry,
                           InferenceBufferManager<BqmInferenceBuffer>& buffer)
    : ppg_(ppg), oximetry_(oximetry), buffer_(buffer) {
  // The callbacks capture this, so this object must stay in place while ppg_ and oximetry_ can
  // still call it. Buffer errors are dropped here and do not reach the status of the Add calls.
  ppg_.RegisterOutputCallback(
      [this](const QuantizedPpgSampleData& sample) { buffer_.AddSample(sample).IgnoreError(); });
  oximetry_.RegisterOutputCallback(
      [this](const QuantizedDcRatioData& sample) { buffer_.AddSample(sample).IgnoreError(); });
}

pw::Status Preprocessor::AddPpgSample(const PpgSampleData& data) {
  const pw::Status status = ppg_.AddPpgSample(data);
  if (!status.ok()) PW_LOG_WARN("Failed to add PPG sample to BQM preprocessor");
  return status;
}

pw::Status Preprocessor::AddDcRatioSample(const DcRatioData& data) {
  const pw::Status status = oximetry_.AddDcRatioSample(data);
  if (!status.ok()) PW_LOG_WARN("Failed to add dc ratio to oximetry preprocessor");
  return status;
}

// All three go together, or samples from before the reset would share a window with new ones.
void Preprocessor::Reset() {
  ppg_.Reset();
  oximetry_.Reset();
  buffer_.Reset();
}

void Preprocessor::RegisterOutputCallback(OutputCallback callback) {
  buffer_.RegisterInferenceReadyCallback(std::move(callback));
}

// Dequantizes, applies the logistic function and scales to 0..65535. An output equal to the zero
// point gives x = 0, and 0.5 * 65535 is cut to 32767.
uint32_t Postprocessor::Score(int8_t output, const Quantization& quantization) {
  const float x =
      static_cast<float>(static_cast<int>(output) - quantization.zero_point) * quantization.scale;
  return static_cast<uint32_t>(1.0f / (1.0f + std::exp(-x)) * 65535.0f);
}

pw::Status Postprocessor::OnInferenceResult(std::span<const uint8_t> bytes, const void* cookie) {
  if (cookie == nullptr || !callback_ || bytes.empty()) return pw::Status::InvalidArgument();
  uint64_t timestamp_ns;
  // Copied bytewise because the cookie need not be aligned; it must point to at least eight
  // readable bytes.
  std::memcpy(&timestamp_ns, cookie, sizeof(timestamp_ns));
  callback_(timestamp_ns, Score(static_cast<int8_t>(bytes[0]), output_));
  return pw::OkStatus();
}

}  // namespace tarvix::device::algorithms::bqm
