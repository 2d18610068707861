/*
 * Renders PWLE envelopes and PCM effects into float samples and converts samples between rates.
 * The counting functions and the renderers share the same helpers, so a caller can learn a length
 * before anything is allocated. PwleType::create walks its segments twice with the same Walk, once
 * for the plain sine and once for the version with harmonics, each keeping its own running phase.
 * Results depend on the arguments alone; there is no shared state.
 */
#include "pcm_gen/pcm_gen.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pcm_gen {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kRate = static_cast<float>(kSampleRate);
// Counts above this are held there: no rendering that fits in memory comes
// near it, and a float of any size converts without overflow.
constexpr float kCountCeiling = 1e18f;

// floor(x) as a count: 0 for x below 1 or not a number.
uint64_t CountOf(float x) {
  // Negated on purpose: comparisons with NaN are false, so NaN ends here too and never reaches the
  // integer cast, which is undefined for it.
  if (!(x >= 1.0f)) return 0;
  if (x >= kCountCeiling) return static_cast<uint64_t>(kCountCeiling);
  return static_cast<uint64_t>(x);
}

// Samples of the segment that ends at `point`: floor(d x 48000 / 1000).
uint64_t SegmentSamples(const PwlePoint& point) { return CountOf(point.time_ms * kRate / 1000.0f); }

// Starts at the second point, since the first one opens the envelope and its time is not used.
// Both operands of the sum are at most 1e18, so it cannot wrap before min caps it.
uint64_t MainSamples(const std::vector<PwlePoint>& points) {
  uint64_t total = 0;
  for (size_t k = 1; k < points.size(); ++k) {
    total =
        std::min<uint64_t>(total + SegmentSamples(points[k]), static_cast<uint64_t>(kCountCeiling));
  }
  return total;
}

// Walks the segments of `points`, calling sample(A, f) for each sample
// with the amplitude and frequency at it.
template <typename Sample>
void Walk(const std::vector<PwlePoint>& points, Sample sample) {
  // Written as k + 1 < size because size - 1 would wrap around for an empty list.
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const PwlePoint& from = points[k];
    const PwlePoint& to = points[k + 1];
    // A count of 0 skips the inner loop, so the division by count_f never sees zero, and the next
    // segment starts from this one's end point.
    const uint64_t count = SegmentSamples(to);
    const float count_f = static_cast<float>(count);
    for (uint64_t l = 0; l < count; ++l) {
      // For 480 samples t goes from 0 to 479/480. The end point is left to the next segment as its
      // first sample, so a joint is not rendered twice.
      const float t = static_cast<float>(l) / count_f;
      const float amplitude = from.level + t * (to.level - from.level);
      const float frequency = from.frequency_hz + t * (to.frequency_hz - from.frequency_hz);
      sample(amplitude, frequency);
    }
  }
}

}  // namespace

// Fewer than two points means no tail either, matching the early return in PwleType::create.
uint64_t PwleSampleCount(const std::vector<PwlePoint>& points, float tail_s) {
  if (points.size() < 2) return 0;
  return MainSamples(points) + CountOf(tail_s * kRate);
}

// The tail is counted at the effect's own rate, not at 48000: 0.01 s at 8000 Hz adds 80 samples.
uint64_t PcmSampleCount(uint64_t n, uint32_t sample_rate, float tail_s) {
  return n + CountOf(tail_s * static_cast<float>(sample_rate));
}

uint64_t ResampledCount(uint64_t n, uint32_t from_hz, uint32_t to_hz) {
  if (from_hz == to_hz) return n;
  if (n == 0) return 0;
  const double r = static_cast<double>(to_hz) / static_cast<double>(from_hz);
  const double m = std::round(r * static_cast<double>(n));
  // 1.8e19 lies just under 2^64; casting a larger double would be undefined, so such counts are
  // pinned to the maximum.
  return m >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(m);
}

PwleType PwleType::create(std::vector<PwlePoint> points, std::string name, float tail_s) {
  PwleType pwle;
  pwle.name = std::move(name);
  pwle.tail = tail_s;
  pwle.points = std::move(points);
  // Refers to the moved-in list; the parameter `points` must not be read after the move.
  const std::vector<PwlePoint>& p = pwle.points;
  if (p.size() < 2) return pwle;

  const uint64_t main = MainSamples(p);
  const uint64_t tail = CountOf(tail_s * kRate);
  pwle.samples.reserve(main + tail);
  float phase = 0;
  Walk(p, [&](float amplitude, float frequency) {
    // The sample is taken before the phase moves on, so a rendering starts at sin(0) = 0. Adding
    // up the phase, rather than computing it from time, keeps the wave continuous when the
    // frequency changes or a new segment begins.
    pwle.samples.push_back(std::sin(phase) * amplitude);
    phase += frequency * kTwoPi / kRate;
  });
  pwle.samples.resize(pwle.samples.size() + tail, 0.0f);
  // This is the phase one step past the last main sample, where a continuation would start; the
  // silent tail does not advance it.
  pwle.end_phase = std::fmod(phase, kTwoPi);
  pwle.last_level = p.back().level;
  pwle.last_frequency = p.back().frequency_hz;

  pwle.harmonic_samples.reserve(main);
  float psi = 0;
  Walk(p, [&](float amplitude, float frequency) {
    // The sum is not clamped: at amplitude 1 its bound is 1 + 0.65 + 0.52 = 2.17, so values can go
    // beyond full scale.
    pwle.harmonic_samples.push_back(amplitude * std::sin(psi) +
                                    0.65f * amplitude * std::sin(psi + psi) +
                                    0.52f * amplitude * std::sin(psi * 3.0f));
    psi += frequency * kTwoPi / kRate;
  });
  return pwle;
}

PcmType PcmType::create(std::vector<float> samples, uint32_t sample_rate, std::string name,
                        float tail_s) {
  PcmType pcm;
  pcm.samples = std::move(samples);
  pcm.samples.resize(PcmSampleCount(pcm.samples.size(), sample_rate, tail_s), 0.0f);
  pcm.name = std::move(name);
  pcm.sample_rate = sample_rate;
  pcm.tail = tail_s;
  return pcm;
}

std::vector<float> resample(const std::vector<float>& samples, uint32_t from_hz, uint32_t to_hz) {
  if (from_hz == to_hz) return samples;
  const size_t n = samples.size();
  if (n == 0) return {};
  const double r = static_cast<double>(to_hz) / static_cast<double>(from_hz);
  // Uses the public count, so the output length agrees with what ResampledCount tells a caller.
  const size_t m = static_cast<size_t>(ResampledCount(n, from_hz, to_hz));
  std::vector<float> out(m);
  for (size_t i = 0; i < m; ++i) {
    // Position in the input, in double so that long inputs keep their fraction. From 8000 to 48000
    // Hz r is 6, and output 603 falls at 100.5: j = 100, t = 0.5.
    const double x = static_cast<double>(i) / r;
    const size_t j = std::min(static_cast<size_t>(std::floor(x)), n - 1);
    const double t = x - static_cast<double>(j);
    if (n >= 4) {
      // Neighbours beyond either end repeat the edge sample. At t = 0 the polynomial reduces to
      // p1, so inputs that fall on an output position pass through unchanged.
      const float p0 = samples[j == 0 ? 0 : j - 1];
      const float p1 = samples[j];
      const float p2 = samples[std::min(j + 1, n - 1)];
      const float p3 = samples[std::min(j + 2, n - 1)];
      const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
      const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
      const float c = 0.5f * (p2 - p0);
      const float tf = static_cast<float>(t);
      out[i] = a * tf * tf * tf + b * tf * tf + c * tf + p1;
    } else if (j >= n - 1) {
      // Beyond the last input there is nothing to interpolate towards, so its value is held.
      out[i] = samples[n - 1];
    } else {
      out[i] = static_cast<float>(t * samples[j + 1] + (1.0 - t) * samples[j]);
    }
  }
  return out;
}

}  // namespace pcm_gen
