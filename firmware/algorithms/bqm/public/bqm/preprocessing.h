#pragma once

// The breathing-quality model's input path: each PPG channel filtered to
// its AC part, amplitude-normalised and quantised to int8 (BqmPpgFilter,
// BqmPpgPreprocessor); 70 seconds of the oximetry stage's DC ratio
// resampled to the model's 110 values (OximetryPreprocessor); both routed
// into the 5360-byte window of three 1750-sample PPG channels and the DC
// ratio, handed on every 60 s once full (InferenceBufferManager); and the
// model's output byte turned into a score (Postprocessor). Fixed storage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bqm/bqm_types.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "tarvix/algorithms/filters.h"

namespace tarvix::device::algorithms::bqm {

struct ModelInferenceInput {
  uint64_t timestamp_ns;
  std::span<const int8_t> input;
};

template <typename Output>
class PreprocessorInterface {
 public:
  using OutputCallback = pw::Function<void(const Output&)>;
  virtual ~PreprocessorInterface() = default;
  virtual pw::Status AddPpgSample(const PpgSampleData& data) = 0;
  virtual pw::Status AddDcRatioSample(const DcRatioData& data) = 0;
  virtual void Reset() = 0;
  virtual void RegisterOutputCallback(OutputCallback callback) = 0;
};

class BqmPpgFilter {
 public:
  static constexpr float kEpsilon = 1.1920929e-7f;
  explicit BqmPpgFilter(const PpgFilterConfiguration& config);
  pw::Status Filter(float value, int8_t& out);
  void Reset();

 private:
  PpgFilterConfiguration config_;
  tarvix::algorithms::ExtractAc ac_;
  tarvix::algorithms::MinMaxNormalization normalization_;
  float amplitude_ = 1.0f;
};

class BqmPpgPreprocessor final : public PreprocessorInterface<QuantizedPpgSampleData> {
 public:
  BqmPpgPreprocessor(const PpgFilterConfiguration& green, const PpgFilterConfiguration& red,
                     const PpgFilterConfiguration& infrared)
      : green_(green), red_(red), infrared_(infrared) {}
  pw::Status AddPpgSample(const PpgSampleData& data) override;
  pw::Status AddDcRatioSample(const DcRatioData&) override { return pw::OkStatus(); }
  void Reset() override;
  void RegisterOutputCallback(OutputCallback callback) override { callback_ = std::move(callback); }

 private:
  BqmPpgFilter green_, red_, infrared_;
  OutputCallback callback_;
};

class OximetryPreprocessor final : public PreprocessorInterface<QuantizedDcRatioData> {
 public:
  // Both buffers are the caller's; an empty one stops the firmware.
  OximetryPreprocessor(const OximetryPreprocessorConfiguration& config,
                       std::span<float> preprocessor_output_buffer,
                       std::span<float> dc_ratio_1hz_buffer);
  pw::Status AddPpgSample(const PpgSampleData&) override { return pw::OkStatus(); }
  pw::Status AddDcRatioSample(const DcRatioData& data) override;
  void Reset() override;
  void RegisterOutputCallback(OutputCallback callback) override { callback_ = std::move(callback); }
  size_t buffered() const { return count_; }

 private:
  OximetryPreprocessorConfiguration config_;
  std::span<float> preprocessor_output_buffer_;
  std::span<float> dc_ratio_1hz_buffer_;
  tarvix::algorithms::LinearInterpolation interpolation_;
  tarvix::algorithms::MinMaxNormalization normalization_;
  size_t count_ = 0;
  uint64_t latest_ns_ = 0;
  OutputCallback callback_;
};

template <size_t kPpgSamples, size_t kDcRatioValues>
struct BqmModelInferenceBuffer {
  static constexpr size_t kPpg = kPpgSamples;
  static constexpr size_t kDcRatio = kDcRatioValues;
  static constexpr size_t kSize = 3 * kPpgSamples + kDcRatioValues;
  std::array<int8_t, kSize> bytes{};
};

template <typename Buffer>
class InferenceBufferManager {
 public:
  using ReadyCallback = pw::Function<void(const ModelInferenceInput&)>;
  // PPG values of each channel kept after a window: 10 s at 25 Hz.
  static constexpr size_t kPpgKept = 250;

  pw::Status AddSample(const QuantizedPpgSampleData& sample) {
    if (ppg_count_ == Buffer::kPpg) {
      // Waiting for the DC ratio: the window slides by one sample.
      for (size_t c = 0; c < 3; ++c) {
        int8_t* channel = buffer_.bytes.data() + c * Buffer::kPpg;
        for (size_t i = 1; i < Buffer::kPpg; ++i) channel[i - 1] = channel[i];
      }
      --ppg_count_;
    }
    buffer_.bytes[ppg_count_] = sample.green;
    buffer_.bytes[Buffer::kPpg + ppg_count_] = sample.red;
    buffer_.bytes[2 * Buffer::kPpg + ppg_count_] = sample.infrared;
    ++ppg_count_;
    if (sample.timestamp_ns > latest_ns_) latest_ns_ = sample.timestamp_ns;
    MaybeReady();
    return pw::OkStatus();
  }
  pw::Status AddSample(const QuantizedDcRatioData& sample) {
    if (dc_count_ == Buffer::kDcRatio) return pw::Status::ResourceExhausted();
    buffer_.bytes[3 * Buffer::kPpg + dc_count_] = sample.value;
    ++dc_count_;
    MaybeReady();
    return pw::OkStatus();
  }
  void Reset() {
    ppg_count_ = 0;
    dc_count_ = 0;
    latest_ns_ = 0;
  }
  void RegisterInferenceReadyCallback(ReadyCallback callback) { callback_ = std::move(callback); }
  size_t ppg_count() const { return ppg_count_; }
  size_t dc_ratio_count() const { return dc_count_; }

 private:
  void MaybeReady() {
    if (ppg_count_ < Buffer::kPpg || dc_count_ < Buffer::kDcRatio) return;
    if (callback_) callback_({latest_ns_, std::span<const int8_t>(buffer_.bytes)});
    for (size_t c = 0; c < 3; ++c) {
      int8_t* channel = buffer_.bytes.data() + c * Buffer::kPpg;
      for (size_t i = 0; i < kPpgKept; ++i) channel[i] = channel[Buffer::kPpg - kPpgKept + i];
    }
    ppg_count_ = kPpgKept;
    dc_count_ = 0;
  }

  Buffer buffer_;
  size_t ppg_count_ = 0;
  size_t dc_count_ = 0;
  uint64_t latest_ns_ = 0;
  ReadyCallback callback_;
};

using BqmInferenceBuffer = BqmModelInferenceBuffer<1750, 110>;
static_assert(BqmInferenceBuffer::kSize == 5360);

// Routes the two quantised streams into the inference buffer.
class Preprocessor final : public PreprocessorInterface<ModelInferenceInput> {
 public:
  Preprocessor(BqmPpgPreprocessor& ppg, OximetryPreprocessor& oximetry,
               InferenceBufferManager<BqmInferenceBuffer>& buffer);
  pw::Status AddPpgSample(const PpgSampleData& data) override;
  pw::Status AddDcRatioSample(const DcRatioData& data) override;
  void Reset() override;
  void RegisterOutputCallback(OutputCallback callback) override;

 private:
  BqmPpgPreprocessor& ppg_;
  OximetryPreprocessor& oximetry_;
  InferenceBufferManager<BqmInferenceBuffer>& buffer_;
};

class Postprocessor {
 public:
  using Callback = pw::Function<void(uint64_t timestamp_ns, uint32_t score)>;
  explicit Postprocessor(const Quantization& output) : output_(output) {}
  // The cookie holds the window's time (u64 ns). InvalidArgument without a
  // cookie, a callback or an output byte.
  pw::Status OnInferenceResult(std::span<const uint8_t> bytes, const void* cookie);
  void RegisterCallback(Callback callback) { callback_ = std::move(callback); }
  static uint32_t Score(int8_t output, const Quantization& quantization);

 private:
  Quantization output_;
  Callback callback_;
};

}  // namespace tarvix::device::algorithms::bqm
