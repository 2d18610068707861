#pragma once

// Lux from the chip's raw samples: the lux and infrared formulas, the
// filter (running means over two windows per display state, then an
// optional block minimum or block average) and the processor that skips,
// grades, filters and decides whether a sample is published. Fixed
// storage; nothing is allocated per sample.

#include <array>
#include <cstdint>

#include "vek/sensors/als/sampling.h"
#include "vek/sensors/als/types.h"

namespace vek::sensors::als {

enum FilteringState : uint8_t { kNoBlockFilter = 0, kWindowMinimum = 1, kWindowAverage = 2 };

inline constexpr uint8_t kFilterHistoryLength = 12;

// The mean windows in the board's order: slow and lux for the normal
// display, slow and lux for the always-on display.
struct FilterConfig {
  std::array<uint8_t, 4> windows{12, 6, 9, 6};
  static FilterConfig FromFixed(const FixedConfig& f) {
    return {{f.slow_window_normal, f.lux_window_normal, f.slow_window_aod, f.lux_window_aod}};
  }
};

class Filter {
 public:
  struct FilterInput {
    float lux = 0;
    uint8_t display_status = 1;
    uint8_t accuracy = 0;
  };
  struct FilterOutput {
    float lux = 0;
    float slow_lux = 0;
    uint8_t accuracy = 0;
  };

  explicit Filter(const FilterConfig& config);

  void Process(const FilterInput& in, FilterOutput& out);
  float CalculateMeanLux(float& sum, float lux, uint16_t window) const;
  void ApplyWindowMinimumFilter(float& lux, uint8_t& accuracy);
  void ApplyWindowAverageFilter(float& lux, uint8_t& accuracy);
  void SetFilteringState(uint8_t state);
  uint8_t GetActiveFilterWindowSize() const;
  uint8_t GetRequiredSampleCount() const;
  void Reset();

  void set_min_filt_size(uint8_t n) { min_size_ = n; }
  void set_avg_filt_size(uint8_t n) { avg_size_ = n; }
  uint8_t filtering_state() const { return state_; }
  size_t history_count() const { return count_; }
  // Whether a block filter is collecting (the FIFO sizes itself to it).
  bool windowing() const { return state_ != kNoBlockFilter; }

 private:
  float HistoryFromOldest(size_t i) const;
  void Push(float lux);

  const FilterConfig& config_;
  uint8_t state_ = kNoBlockFilter;
  std::array<float, kFilterHistoryLength> history_{};
  size_t head_ = 0;  // next write
  size_t count_ = 0;
  std::array<float, 4> sums_{};
  float min_ = 0;
  uint8_t min_count_ = 0;
  uint8_t min_size_ = 0;
  float avg_sum_ = 0;
  uint8_t avg_count_ = 0;
  uint8_t avg_size_ = 0;
};

class LightCalculator {
 public:
  explicit LightCalculator(const SamplingConfig& config) : config_(config) {}
  float CalculateLux(const tcs3701::AlsColorRawSample& s, const GainRatioSet& ratios);
  float CalculateIrFromChannel(const tcs3701::AlsColorRawSample& s) const;
  float CalculateIrFromWideband(const tcs3701::AlsColorRawSample& s) const;
  bool IsHighIr(const tcs3701::AlsColorRawSample& s, float wideband_ir) const;
  static bool CheckSaturation(const tcs3701::AlsColorRawSample& s, uint16_t threshold);

 private:
  float ItimeNs() const;
  const SamplingConfig& config_;
  float ratio_c_ = 1.0f;
};

// What the processor asks of the chip driver.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual uint8_t GetGain() = 0;
  virtual void GetGainRatioSet(GainRatioSet& out) = 0;
  virtual uint16_t GetSaturationThreshold() = 0;
  virtual float GetMeasuredVsyncFrequencyHz() = 0;
  // Chooses the gain of the next measurement; true when it changes.
  virtual bool UpdateLightGain(const tcs3701::AlsColorRawSample& s) = 0;
};

struct SampleProcessResult {
  bool publish = false;
  bool skipped = false;
  bool keep_sampling = false;
  Sample sample;
  float unfiltered_lux = 0;
  uint32_t gain = 0;
};

class SampleProcessor {
 public:
  SampleProcessor(const FixedConfig& fixed, SamplingConfig& config, SamplingController& controller,
                  Filter& filter, LightCalculator& calculator)
      : fixed_(fixed),
        config_(config),
        controller_(controller),
        filter_(filter),
        calculator_(calculator) {}

  void SetDevice(SampleSource* device) { device_ = device; }
  void ProcessRawSample(const tcs3701::AlsColorRawSample& raw, uint64_t time_ns,
                        SampleProcessResult& result);
  void PopulateInitialSampleData(Sample& s, const tcs3701::AlsColorRawSample& raw, uint32_t gain,
                                 const GainRatioSet& ratios, float measured_vsync_hz);
  void PopulateInitialSampleAccuracy(Sample& s, const tcs3701::AlsColorRawSample& raw);
  void FilterSample(Sample& s);
  void PopulateSampleInfraredData(Sample& s, const tcs3701::AlsColorRawSample& raw);

 private:
  const FixedConfig& fixed_;
  SamplingConfig& config_;
  SamplingController& controller_;
  Filter& filter_;
  LightCalculator& calculator_;
  SampleSource* device_ = nullptr;
};

}  // namespace vek::sensors::als
