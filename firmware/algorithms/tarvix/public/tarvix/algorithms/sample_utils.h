#pragma once

// Sample utilities of the research algorithms: a timestamp-driven
// downsampler, a report-rate checker, CRC-guarded objects, softmax, int8
// quantisation, the checked square root and asynchronous inference requests.
// Plain single-threaded objects; nothing allocates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "pw_assert/check.h"

namespace tarvix::algorithms {

// Keeps about target_rate samples per second of whatever rate arrives: the
// keep threshold follows the measured input rate over the target rate.
class Downsampler {
 public:
  explicit Downsampler(float target_rate_hz) : target_rate_hz_(target_rate_hz) {}
  bool ShouldUseSample(uint64_t timestamp_ns);
  void UpdateKeepThreshold(uint64_t timestamp_ns);
  // Samples taken per second processed (0 before any time passed).
  float GetEffectiveFreq() const;
  uint64_t GetSamplesTaken() const { return samples_taken_; }
  uint64_t GetSamplesSeen() const { return samples_seen_; }
  float GetTimeProcessedAsSeconds() const { return seconds_processed_; }
  void ResetMetrics();

 private:
  float target_rate_hz_;
  float keep_threshold_ = 0.0f;
  float accumulator_ = 0.0f;
  uint64_t last_timestamp_ns_ = 0;
  float seconds_processed_ = 0.0f;
  uint64_t samples_seen_ = 0;
  uint64_t samples_taken_ = 0;
};

// Checks that reports arrive at an expected interval (± an allowed
// variation). A report older than the last one is rejected and counted.
class FrequencyChecker {
 public:
  // expected_interval_ns > allowed_variation_ns is required.
  void SetExpectedReportIntervalNs(uint64_t expected_interval_ns, uint64_t allowed_variation_ns);
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // True when the report is in range (or the checker is disabled); false
  // for a report out of range or older than the last one.
  bool AddAndCheckFrequency(uint64_t sample_time_ns);
  uint32_t out_of_order_reports() const { return out_of_order_reports_; }

 private:
  uint64_t latest_timestamp_ns_ = 0;
  uint64_t last_report_time_ns_ = 0;
  uint64_t expected_report_interval_ns_ = 0;
  uint64_t allowed_variation_ns_ = 0;
  bool enabled_ = true;
  uint32_t out_of_order_reports_ = 0;
};

// CRC-32 (reflected 0xEDB88320) from `state` over `size` bytes, without the
// final inversion.
uint32_t Crc32Update(uint32_t state, const void* data, size_t size);
inline constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;

// One accessor of a ProtectedObject; when it ends, the object's new state is
// sealed by a new CRC.
template <typename T>
class ProtectedPointer {
 public:
  ProtectedPointer(T* object, uint32_t* crc, bool* has_pointer)
      : object_ptr_(object), crc_(crc), has_pointer_field_(has_pointer) {}
  ProtectedPointer(const ProtectedPointer&) = delete;
  ProtectedPointer& operator=(const ProtectedPointer&) = delete;
  ~ProtectedPointer() {
    PW_CHECK(crc_ != nullptr);
    PW_CHECK(object_ptr_ != nullptr);
    PW_CHECK(has_pointer_field_ != nullptr);
    *crc_ = Crc32Update(kCrc32Initial, object_ptr_, sizeof(T));
    *has_pointer_field_ = false;
  }
  T* operator->() const {
    PW_CHECK(object_ptr_ != nullptr);
    return object_ptr_;
  }

 private:
  T* object_ptr_;
  uint32_t* crc_;
  bool* has_pointer_field_;
};

// Holds a long-lived T whose bytes are guarded by a CRC: Get() checks the
// CRC and hands out the one accessor; a stray write between accessors, or a
// second accessor while one is alive, stops the firmware. T must be
// trivially copyable (its bytes are its state).
template <typename T>
class ProtectedObject {
 public:
  template <typename... Args>
  explicit ProtectedObject(Args&&... args) : object_(static_cast<Args&&>(args)...) {
    ComputeNewCrcWithCurrentObjectState();
  }
  ProtectedPointer<T> Get() {
    PW_CHECK(IsObjectStateUncorrupted());
    PW_CHECK(has_pointer_ == false);
    has_pointer_ = true;
    return ProtectedPointer<T>(&object_, &crc_, &has_pointer_);
  }
  bool IsObjectStateUncorrupted() {
    const uint32_t stored = crc_;
    ComputeNewCrcWithCurrentObjectState();
    return crc_ == stored;
  }
  void ComputeNewCrcWithCurrentObjectState() {
    crc_ = Crc32Update(kCrc32Initial, &object_, sizeof(T));
  }
  uint32_t crc() const { return crc_; }
  // For tests of corruption: the raw object, bypassing the guard.
  T& UnguardedForTest() { return object_; }

 private:
  T object_;
  uint32_t crc_ = 0;
  bool has_pointer_ = false;
};

}  // namespace tarvix::algorithms

namespace tarvix::common::statistics {
// In place: exp(x − max) / Σ. An empty span is left as is.
void ProcessSoftmax(std::span<float> values);
}  // namespace tarvix::common::statistics

namespace tarvix::common::utility {
// round(value / scale) + zero_point (half away from zero) saturated to int8;
// 0 when scale is 0.
int8_t Quantize(float value, float scale, int8_t zero_point);
}  // namespace tarvix::common::utility

namespace tarvix::extensions {
// √x. A negative x (a rounding residue of a variance) gives 0 and is
// counted in NegativeSquareRoots().
float SquareRoot(float x);
uint32_t NegativeSquareRoots();
}  // namespace tarvix::extensions

namespace tarvix::inference {

// Queues one inference of a model through the context hub's inference
// extension; the result arrives later as the extension's inference-result
// event carrying the cookie.
class AsynchronousInference {
 public:
  explicit AsynchronousInference(uint8_t model_selector) : model_(model_selector) {}
  virtual ~AsynchronousInference() = default;
  // False (with an error log) when the extension refuses the request.
  virtual bool RequestInference(std::span<const uint8_t> input, const void* cookie);
  uint8_t model() const { return model_; }

 private:
  uint8_t model_;
};

}  // namespace tarvix::inference
