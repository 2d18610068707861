#pragma once

// Haptic effects as PCM samples at 48000 Hz: a PWLE envelope synthesised
// as a sine whose amplitude and frequency move linearly from point to point
// (PwleType, with a second rendering carrying the second and third
// harmonics), a PCM effect with a silent tail (PcmType), and resampling
// between rates (Catmull-Rom from four values, linear below). Samples are
// floats with full scale at +-1; all arithmetic is single precision except
// the resampler's positions.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pcm_gen {

inline constexpr uint32_t kSampleRate = 48000;

struct PwlePoint {
  float time_ms = 0;  // duration of the segment that ends at this point
  float level = 0;
  float frequency_hz = 0;
};

struct PwleType {
  std::vector<PwlePoint> points;
  std::vector<float> samples;           // main rendering, then the tail
  std::vector<float> harmonic_samples;  // without tail
  std::string name;
  uint32_t sample_rate = kSampleRate;
  float tail = 0;       // seconds
  float end_phase = 0;  // radians, modulo 2 pi
  float last_level = 0;
  float last_frequency = 0;

  static PwleType create(std::vector<PwlePoint> points, std::string name, float tail_s);
};

struct PcmType {
  std::vector<float> samples;  // tail included
  std::string name;
  uint32_t sample_rate = kSampleRate;
  float tail = 0;  // seconds

  static PcmType create(std::vector<float> samples, uint32_t sample_rate, std::string name,
                        float tail_s);
};

using Effect = std::variant<PwleType, PcmType>;

// The length of the sample list PwleType::create renders for `points`
// (tail included; the harmonic list holds that without the tail), and of
// the one PcmType::create makes of `n` samples, without making them.
uint64_t PwleSampleCount(const std::vector<PwlePoint>& points, float tail_s);
uint64_t PcmSampleCount(uint64_t n, uint32_t sample_rate, float tail_s);
// The number of samples resample gives for `n` samples.
uint64_t ResampledCount(uint64_t n, uint32_t from_hz, uint32_t to_hz);

std::vector<float> resample(const std::vector<float>& samples, uint32_t from_hz, uint32_t to_hz);

}  // namespace pcm_gen
