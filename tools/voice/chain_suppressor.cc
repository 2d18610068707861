// The suppression chain on one channel (see chain_suppressor.h).
#include "chain_suppressor.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "mm_spec.h"
#include "vpb_noise.h"

namespace vx::peers {
namespace {

// Frames of 512 samples advance by 320, so neighbours overlap by 192. kBins, 257, covers the half
// of a real signal's spectrum that is not a mirror image.
constexpr int kN = 512;
constexpr int kHop = 320;
constexpr int kRise = kN - kHop;  // 192
constexpr int kBins = kN / 2 + 1;
constexpr int16_t kFloor = 4096;  // 0.25, -12 dB

// In-place radix-2 transform: the length must be a power of two. Only the inverse divides by n, so
// forward then inverse gives the input back.
void Fft(std::vector<std::complex<double>>& v, bool inverse) {
  const int n = (int)v.size();
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i < j moves each pair once; a second swap would undo it.
    if (i < j) std::swap(v[i], v[j]);
  }
  for (int len = 2; len <= n; len <<= 1) {
    const std::complex<double> wl = std::polar(1.0, (inverse ? 2 : -2) * M_PI / len);
    for (int i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (int k = 0; k < len / 2; ++k, w *= wl) {
        const auto a = v[i + k], b = v[i + k + len / 2] * w;
        v[i + k] = a + b;
        v[i + k + len / 2] = a - b;
      }
    }
  }
  if (inverse) {
    for (auto& x : v) x /= n;
  }
}

// Square-root raised-cosine edges of 192 samples, flat between: the squares
// of windows 320 apart add up to one.
double Window(int i) {
  // Sample i of a frame meets sample i + 320 of the one before, at the same angle: sin² + cos² =
  // 1.
  if (i < kRise) return std::sin(M_PI / 2 * (i + 0.5) / kRise);
  if (i >= kHop) return std::cos(M_PI / 2 * (i - kHop + 0.5) / kRise);
  return 1.0;
}

// The chain as tuned by its quality test: the composition starts from the
// tracked noise, ten fast-start frames, over-estimation 4, new ratio 0.3
// against 0.7 of the previous gain, floor 0.25.
struct Chain {
  // 64-bit words keep the state aligned. st points into mem, so mem must not be resized once st is
  // set.
  std::vector<uint64_t> mem, tracker;
  mm_spec_state_t* st = nullptr;
  int16_t w[200] = {};
  int16_t params[120] = {};
  int16_t mode_record[16] = {};
  int16_t frame[120] = {};
  uint8_t flags[2] = {0, 0};
  mm_spec_caller_t caller{};
  mm_noise_sources_t sources{};
  std::vector<int16_t> ceiling = std::vector<int16_t>(513, 32767);
  vpb_vad_cfg_t vad_cfg = vpb_vad_defaults();
  vpb_vad_state_t vad{};
  Chain() {
    mm_spec_tuning_t t{};
    t.tracker_cfg_a = vpb_minstat_defaults(0, 256);
    t.tracker_cfg_b = t.tracker_cfg_a;
    t.noise_init = 100;
    t.range_lo = 10;
    t.range_hi = 200;
    // The call without a state only yields the size in bytes; / 8 + 1 rounds it up to words, so 20
    // bytes would take 3.
    mem.assign((size_t)mm_spec_init(&t, nullptr, 0, kN) / 8 + 1, 0);
    st = reinterpret_cast<mm_spec_state_t*>(mem.data());
    mm_spec_init(&t, st, 0, kN);
    w[0] = 1 << 6;
    w[16] = 10;
    w[21] = w[22] = 16384;
    w[23] = 29491;
    w[24] = 31457;
    w[26] = 8192;
    w[27] = 32767;
    w[91] = kBins;
    w[37] = 10;
    w[38] = 100;
    w[39] = 200;
    w[49] = 22938;
    w[51] = 2458;
    w[121] = w[168] = kFloor;
    params[111] = params[112] = params[113] = 16384;
    caller.mode = 1;
    vad_cfg.ratio_thr = 768;  // speech 4.8 dB over the floor
    tracker.assign((size_t)vpb_minstat_init(&vad_cfg.tracker_cfg, nullptr) / 8 + 1, 0);
    vpb_vad_init(&vad_cfg, &vad, tracker.data());
  }
  // The order matters: the voice decision steers the noise tracking, and the gains come last, left
  // in st->gain_1 for RunChain.
  void Run(const int16_t* mag, int32_t energy) {
    vpb_vad_update(&vad_cfg, &vad, energy, 1);
    st->mag_exp = 15;
    for (int k = 0; k < kBins; ++k) st->mag[k] = mag[k];
    mm_noise_track(w, mode_record, st, vad.active != 0 ? 1 : 0, frame, &caller, 0);
    mm_noise_compose(&sources, w, st, flags, &caller, nullptr, ceiling.data(), 0, 1);
    mm_gain_update(w, st, params, &caller, 0);
  }
};

}  // namespace

std::vector<int16_t> RunChain(const std::vector<int16_t>& in,
                              std::vector<std::vector<int16_t>>* gains) {
  Chain chain;
  const int n = (int)in.size();
  std::vector<double> acc(n + kN, 0.0);
  std::vector<int16_t> mag(kBins);
  // Starting at -192 puts sample 0 on the first window's flat part instead of its rising edge.
  for (int at = -kRise; at + kN <= n + kRise; at += kHop) {
    std::vector<std::complex<double>> x(kN);
    int64_t energy = 0;
    for (int i = 0; i < kN; ++i) {
      const int t = at + i;
      const double s = t >= 0 && t < n ? in[t] : 0.0;
      x[i] = s * Window(i);
      // Counts each sample in one frame only: the frame at -192 takes 0 to 319, the next, at 128,
      // takes 320 to 639.
      if (i >= kRise && t >= 0 && t < n) energy += (int64_t)in[t] * in[t];
    }
    Fft(x, false);
    // The cap keeps the cast in range: a full-scale constant input would reach about 95,000 in bin
    // 0.
    for (int k = 0; k < kBins; ++k) mag[k] = (int16_t)std::min(32767.0, std::abs(x[k]) / 128);
    chain.Run(mag.data(), (int32_t)std::min<int64_t>(energy >> 8, 0x7FFFFFFF));
    const int16_t* g = chain.st->gain_1;
    if (gains != nullptr) gains->emplace_back(g, g + kBins);
    // A gain of 16384 is 1.0, so kFloor (4096) is 0.25.
    for (int k = 0; k < kBins; ++k) x[k] *= g[k] / 16384.0;
    // Bin 257 mirrors 255 and bin 511 mirrors 1, which keeps the inverse real.
    for (int k = kBins; k < kN; ++k) x[k] = std::conj(x[kN - k]);
    Fft(x, true);
    for (int i = 0; i < kN; ++i) {
      // The window's second use makes its weight squared, so overlapping frames sum to the input
      // at unity gain.
      if (at + i >= 0 && at + i < n) acc[at + i] += x[i].real() * Window(i);
    }
  }
  std::vector<int16_t> out(n);
  for (int i = 0; i < n; ++i) out[i] = (int16_t)std::lround(std::clamp(acc[i], -32768.0, 32767.0));
  return out;
}

}  // namespace vx::peers
