// Small numeric helpers: a table-driven CRC-32 step, running normalisation, a report-interval
// check, softmax, int8 quantisation, a checked square root and the hand-over of a model input to
// the CHRE inference extension. Normalisation and the interval check carry state from one call to
// the next, so their results depend on the order of samples. Normalisation also relies on the
// square root defined further down, which counts its failures in a process-wide atomic.
#define PW_LOG_MODULE_NAME "[AsyncInf]"

#include "tarvix/algorithms/sample_utils.h"

#include <cmath>

#include "arm_math.h"
#include "chre/extensions/chrex.h"
#include "pw_log/log.h"
#include "tarvix/algorithms/filters.h"

namespace tarvix::algorithms {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// State passes in and out without the inversions that standard CRC-32 applies at start and end, so
// a buffer can be fed in pieces; a caller who wants the standard value inverts it.
uint32_t Crc32Update(uint32_t state, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) state = kCrcTable[(state ^ bytes[i]) & 0xFFu] ^ (state >> 8);
  return state;
}

// --- Normalisation (needs the checked square root) ---------------------------

void ExponentialMovingNormalization::Normalize(const float* input, float* output, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float x = input[i];
    if (!initialized_) {
      // Starting the mean at the first sample makes that sample's deviation, and so its output, 0.
      mean_ = x;
      initialized_ = true;
    }
    mean_ = alpha_ * x + (1.0f - alpha_) * mean_;
    // The deviation is taken from the updated mean: with alpha 0.01, mean 0 and x = 1, d is 0.99.
    const float d = x - mean_;
    variance_ = alpha_ * d * d + (1.0f - alpha_) * variance_;
    output[i] = d / extensions::SquareRoot(variance_);
  }
}

void ExponentialMovingNormalization::Reset() {
  initialized_ = false;
  mean_ = 0.0f;
  variance_ = 1.0f;
}

// --- Frequency checker -------------------------------------------------------

void FrequencyChecker::SetExpectedReportIntervalNs(uint64_t expected_interval_ns,
                                                   uint64_t allowed_variation_ns) {
  PW_CHECK(expected_interval_ns > allowed_variation_ns);
  expected_report_interval_ns_ = expected_interval_ns;
  allowed_variation_ns_ = allowed_variation_ns;
}

bool FrequencyChecker::AddAndCheckFrequency(uint64_t sample_time_ns) {
  if (sample_time_ns < last_report_time_ns_) {
    // A report from before the last one: rejected, the last one stands.
    ++out_of_order_reports_;
    return false;
  }
  PW_CHECK(!enabled_ || (expected_report_interval_ns_ > 0));
  // 0 stands for no report yet, so the first one passes whatever its time.
  bool in_range = last_report_time_ns_ == 0;
  if (!in_range) {
    // The setter's check that the interval exceeds the variation keeps the lower bound from
    // wrapping. Interval 40, variation 5 and last report 100 accept 135 to 145.
    const uint64_t due = last_report_time_ns_ + expected_report_interval_ns_;
    in_range = due - allowed_variation_ns_ <= sample_time_ns &&
               sample_time_ns <= due + allowed_variation_ns_;
  }
  last_report_time_ns_ = sample_time_ns;
  if (sample_time_ns > latest_timestamp_ns_) latest_timestamp_ns_ = sample_time_ns;
  return in_range || !enabled_;
}

}  // namespace tarvix::algorithms

namespace tarvix::common::statistics {

void ProcessSoftmax(std::span<float> values) {
  if (values.empty()) return;
  float max = values[0];
  // Subtracting the maximum keeps exponents at or below 0, so exp cannot overflow and finite
  // inputs sum to at least 1.
  for (float v : values) max = v > max ? v : max;
  float sum = 0.0f;
  for (float& v : values) {
    v = std::exp(v - max);
    sum += v;
  }
  for (float& v : values) v /= sum;
}

}  // namespace tarvix::common::statistics

namespace tarvix::common::utility {

int8_t Quantize(float value, float scale, int8_t zero_point) {
  if (scale == 0.0f) return 0;
  const float q = std::round(value / scale) + static_cast<float>(zero_point);
  // Clamping comes before the cast because converting a float outside the int8 range is undefined.
  if (!(q > -128.0f)) return -128;  // also NaN
  if (q > 127.0f) return 127;
  return static_cast<int8_t>(q);
}

}  // namespace tarvix::common::utility

namespace tarvix::extensions {
namespace {
std::atomic<uint32_t> g_negative_square_roots{0};
}  // namespace

float SquareRoot(float x) {
  float result = 0.0f;
  if (arm_sqrt_f32(x, &result) != ARM_MATH_SUCCESS) {
    g_negative_square_roots.fetch_add(1, std::memory_order_relaxed);
    return 0.0f;
  }
  return result;
}

uint32_t NegativeSquareRoots() { return g_negative_square_roots.load(std::memory_order_relaxed); }

}  // namespace tarvix::extensions

namespace tarvix::inference {

bool AsynchronousInference::RequestInference(std::span<const uint8_t> input, const void* cookie) {
  chrexTflmInferenceRequest request = {};
  request.cookie = cookie;
  request.modelId = model_;
  request.inputSize = static_cast<uint32_t>(input.size());
  request.input = input.data();
  if (!chrexTflmRequestInference(&request)) {
    PW_LOG_ERROR("Failed to request inference via CHRE API.");
    return false;
  }
  return true;
}

}  // namespace tarvix::inference
