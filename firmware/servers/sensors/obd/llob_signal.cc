#include "vek/sensors/obd/llob_signal.h"

#include <algorithm>

namespace vek::sensors::obd::algos::v2 {

int Sign(float x) { return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0); }

std::optional<float> Mean(pw::span<const float> x) {
  if (x.empty()) return std::nullopt;
  double sum = 0.0;
  for (float v : x) sum += v;
  return static_cast<float>(sum / static_cast<double>(x.size()));
}

std::optional<float> FindRange(pw::span<const float> x) {
  if (x.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  return *hi - *lo;
}

size_t Diff(pw::span<const float> x, float* out) {
  if (x.size() < 2) return 0;
  for (size_t i = 0; i + 1 < x.size(); ++i) out[i] = x[i + 1] - x[i];
  return x.size() - 1;
}

size_t FindWhereNonzero(pw::span<const float> x, size_t* indices) {
  size_t n = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0.0f) indices[n++] = i;
  }
  return n;
}

bool GeneratePaddedArray(pw::span<const float> x, size_t front, size_t back, float* out,
                         size_t& out_size) {
  const size_t n = x.size();
  if (n < front || n < back || n + front + back > kMaxSignal) return false;
  size_t k = 0;
  for (size_t i = front; i > 0; --i) out[k++] = x[i - 1];
  for (size_t i = 0; i < n; ++i) out[k++] = x[i];
  for (size_t i = 0; i < back; ++i) out[k++] = x[n - 1 - i];
  out_size = k;
  return true;
}

bool Smooth(pw::span<const float> x, size_t w, float* out) {
  if (w == 0) return false;
  Signal padded;
  size_t size = 0;
  if (!GeneratePaddedArray(x, w - 1, 0, padded.data(), size)) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    double sum = 0.0;
    for (size_t j = 0; j < w; ++j) sum += padded[i + j];
    out[i] = static_cast<float>(sum / static_cast<double>(w));
  }
  return true;
}

bool RemoveDc(pw::span<const float> x, size_t w, float* out) {
  const size_t h = (w + 1) / 2;
  const size_t m = (w + 1) | 1;
  Signal padded;
  size_t size = 0;
  if (!GeneratePaddedArray(x, h, h, padded.data(), size)) return false;
  const size_t half = m / 2;
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t centre = i + h;
    double sum = 0.0;
    for (size_t j = centre - half; j <= centre + half; ++j) sum += padded[j];
    out[i] = x[i] - static_cast<float>(sum / static_cast<double>(m));
  }
  return true;
}

namespace {

// Non-zero elements of diff(sign(x)).
uint32_t SignChanges(pw::span<const float> x) {
  uint32_t n = 0;
  for (size_t i = 0; i + 1 < x.size(); ++i) {
    if (Sign(x[i + 1]) != Sign(x[i])) ++n;
  }
  return n;
}

}  // namespace

std::optional<NChange> CalculateNChange(pw::span<const float> q) {
  const size_t n = q.size();
  if (n < 3 || n > kMaxSignal) return std::nullopt;
  const float mean = *Mean(q);
  Signal centred;
  for (size_t i = 0; i < n; ++i) centred[i] = q[i] - mean;
  const uint32_t zc = SignChanges(pw::span<const float>(centred.data(), n));

  Signal ac;
  if (!RemoveDc(q, (n + 2) / 4, ac.data())) return std::nullopt;
  const pw::span<const float> ac_span(ac.data(), n);
  const uint32_t e = SignChanges(ac_span);

  Signal smooth;
  if (!Smooth(ac_span, (n + 4) / 8, smooth.data())) return std::nullopt;
  Signal slope;
  const size_t slopes = Diff(pw::span<const float>(smooth.data(), n), slope.data());
  Signal slope_sign;
  for (size_t i = 0; i < slopes; ++i) slope_sign[i] = static_cast<float>(Sign(slope[i]));
  Signal turns;
  const size_t turn_count = Diff(pw::span<const float>(slope_sign.data(), slopes), turns.data());
  std::array<size_t, kMaxSignal> idx{};
  const size_t g = FindWhereNonzero(pw::span<const float>(turns.data(), turn_count), idx.data());
  float max_gap = 0.0f;
  if (g >= 2) {
    for (size_t i = 1; i < g; ++i)
      max_gap = std::max(max_gap, static_cast<float>(idx[i] - idx[i - 1]));
  }
  return NChange{static_cast<uint32_t>(g), zc + e + static_cast<uint32_t>(g), max_gap, zc};
}

}  // namespace vek::sensors::obd::algos::v2
