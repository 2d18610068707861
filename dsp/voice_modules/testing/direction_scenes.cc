// The direction estimator's quality scenes (see vx_direction_scenes.h).
#include "voice/vx_direction_scenes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "mm_blocks.h"
#include "mm_direction.h"
#include "voice/vx_signal_kit.h"
#include "vx_fixed.h"

namespace vx::kit {
namespace {

constexpr double kRate = 16000.0;
constexpr int32_t kN = 512;
constexpr int32_t kHop = 320;  // 20 ms

void Fft(std::vector<std::complex<double>>& v) {
  const int32_t n = (int32_t)v.size();
  for (int32_t i = 1, j = 0; i < n; ++i) {
    int32_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(v[i], v[j]);
  }
  for (int32_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> wl = std::polar(1.0, -2 * M_PI / len);
    for (int32_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (int32_t k = 0; k < len / 2; ++k, w *= wl) {
        const auto a = v[i + k], b = v[i + k + len / 2] * w;
        v[i + k] = a + b;
        v[i + k + len / 2] = a - b;
      }
    }
  }
}

}  // namespace

mm_doa_tuning_t SquareDirectionTuning(bool pairwise) {
  mm_doa_tuning_t t{};
  t.mode_word = pairwise ? MM_DOA_BIT_PAIRWISE : 0;
  t.grid_step = 6;
  t.n_dirs = 31;
  t.bin_lo_a = t.bin_lo_b = 8;
  t.bin_hi_a = t.bin_hi_b = 180;
  // Pairwise mode's pairs share their first microphone: (2, 3) points along
  // +x and (2, 1) along +y.
  const std::pair<int, int> matrix[2] = {{1, 0}, {3, 0}}, shared[2] = {{2, 3}, {2, 1}};
  const auto& pairs = pairwise ? shared : matrix;
  const DirectionArray a = DirectionArrayTuning(SquareArray3cm(), pairs, kRate, kN, pairwise);
  std::memcpy(t.spacing, a.spacing, sizeof(t.spacing));
  std::memcpy(t.spacing_exp, a.spacing_exp, sizeof(t.spacing_exp));
  std::memcpy(t.steer_gain, a.steer_gain, sizeof(t.steer_gain));
  std::memcpy(t.pair_mics, a.pair_mics, sizeof(t.pair_mics));
  t.n_pairs = 2;
  const int16_t bounds[4] = {-15, 75, 165, 255};
  std::memcpy(t.sector_bounds, bounds, sizeof(bounds));
  for (auto& e : t.sector_enable_init) e = 1;
  t.kernel_eps = 60000;
  t.bg_alpha = 31130;  // about 0.95: a time constant of 20 frames
  t.track_alpha = 26214;
  t.bg_thr = 1;
  t.level_max = 0x7FFFFFFF;
  const int16_t smooth[5] = {2048, 8192, 12288, 8192, 2048};
  std::memcpy(t.smooth5, smooth, sizeof(smooth));
  t.byte_shift = -13;
  t.update_period = 10;
  t.list_len = 8;
  t.track_len = 8;
  t.present_gain = 16384;  // 2 x level
  t.present_shift = 3;
  t.sector_gain = 26214;  // within 2 dB of the best sector
  t.switch_gain = 16384;
  t.switch_shift = 3;
  t.second_gain = 16384;
  t.second_shift = 3;
  t.distinct_hold = 10;
  t.distinct_gain = 16384;
  t.distinct_shift = 2;
  t.switch_hold_len = 2;
  t.noise_alpha2 = 29491;
  t.max_jump = 3;
  t.score_step = 1;
  t.score_limit = 5;
  t.guard_angle = 20;
  return t;
}

std::vector<std::vector<int32_t>> DirectionSpectra(const std::vector<std::vector<int16_t>>& x,
                                                   int32_t end) {
  std::vector<std::vector<std::complex<double>>> X(x.size());
  double top = 1.0;
  for (size_t m = 0; m < x.size(); ++m) {
    std::vector<std::complex<double>> v(kN);
    for (int32_t i = 0; i < kN; ++i) {
      const int32_t at = end - kN + i;
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / kN);
      v[i] = at >= 0 && at < (int32_t)x[m].size() ? w * x[m][at] : 0.0;
    }
    Fft(v);
    v.resize(kN / 2 + 1);
    for (const auto& c : v) top = std::max({top, std::abs(c.real()), std::abs(c.imag())});
    X[m] = v;
  }
  std::vector<std::vector<int32_t>> out(x.size(), std::vector<int32_t>(kN / 2 + 1));
  const double g = 16000.0 / top;
  for (size_t m = 0; m < x.size(); ++m) {
    for (int32_t k = 0; k <= kN / 2; ++k) {
      out[m][k] = vxf_pack16((int16_t)std::lround(X[m][k].real() * g),
                             (int16_t)std::lround(X[m][k].imag() * g));
    }
  }
  return out;
}

int32_t SquareSectorOf(int32_t deg) { return (((deg + 15) % 360 + 360) % 360) / 90; }

int32_t AngleDistance(int32_t a, int32_t b) {
  const int32_t d = ((a - b) % 360 + 360) % 360;
  return d > 180 ? 360 - d : d;
}

std::vector<DirectionFrame> RunDirectionScene(int32_t deg, int32_t deg2, double switch_s,
                                              double talk_s, bool talker, bool pairwise,
                                              uint32_t mode_bits) {
  const auto mics = SquareArray3cm();
  const int32_t lead = (int32_t)kRate, talk = (int32_t)(kRate * talk_s), n = lead + talk;
  std::vector<int16_t> voice(n, 0);
  const auto v = Voiced(talk, kRate, 7);
  std::copy(v.begin(), v.end(), voice.begin() + lead);
  const int32_t sw = lead + (int32_t)(kRate * switch_s);
  std::vector<int16_t> first(voice), second(n, 0);
  if (deg2 >= 0) {
    std::fill(first.begin() + sw, first.end(), 0);
    std::copy(voice.begin() + sw, voice.end(), second.begin() + sw);
  }
  const auto on1 = OntoMics(first, kRate, deg, mics);
  std::vector<std::vector<int16_t>> on2;
  if (deg2 >= 0) on2 = OntoMics(second, kRate, deg2, mics);
  double ps = 0;
  for (int32_t i = lead; i < n; ++i) ps += (double)voice[i] * voice[i];
  ps /= std::max(1, talk);
  const auto noise = DiffuseNoise(n + 200, kRate, mics, std::sqrt(ps / 10.0), 99);
  std::vector<std::vector<int16_t>> x(4, std::vector<int16_t>(n));
  for (int32_t m = 0; m < 4; ++m) {
    for (int32_t i = 0; i < n; ++i) {
      double s = noise[m][i];
      if (talker) s += on1[m][i] + (deg2 >= 0 ? on2[m][i] : 0);
      x[m][i] = Clip(s);
    }
  }
  double mean = 0;
  int32_t frames = 0;
  for (int32_t f = 0; (f + 1) * kHop <= talk; ++f, ++frames) {
    for (int32_t i = 0; i < kHop; ++i) mean += std::pow(voice[lead + f * kHop + i], 2);
  }
  mean /= std::max(1, frames);

  mm_doa_tuning_t t = SquareDirectionTuning(pairwise);
  t.mode_word |= mode_bits;
  mm_doa_sizes_t sz{};
  mm_doa_init(&t, nullptr, nullptr, &sz, kN);
  std::vector<uint64_t> sa(sz.state_bytes / 8 + 1), wa(sz.work_bytes / 8 + 1);
  auto* st = reinterpret_cast<mm_doa_state_t*>(sa.data());
  auto* wk = reinterpret_cast<mm_doa_work_t*>(wa.data());
  std::vector<DirectionFrame> out;
  if (mm_doa_init(&t, st, wk, &sz, kN) != 0) return out;
  for (int32_t end = kN; end <= n; end += kHop) {
    double p = 0;
    for (int32_t i = end - kHop; i < end; ++i) p += (double)voice[i] * voice[i];
    const bool active = talker ? p > mean / 10 : end > lead;
    const auto spec = DirectionSpectra(x, end);
    const int32_t* ptr[4] = {spec[0].data(), spec[1].data(), spec[2].data(), spec[3].data()};
    std::vector<int32_t> energy(kN / 2 + 1);
    if (pairwise) {
      // The frame core's per-bin energies for the histogram: microphone 0's.
      for (int32_t k = 0; k <= kN / 2; ++k) {
        const int32_t re = vxf_re16(spec[0][k]), im = vxf_im16(spec[0][k]);
        energy[k] = (re * re + im * im) >> 8;
      }
      st->bin_energy = energy.data();
      st->bin_energy_exp = 15;
      mm_doa_score_pairs(&t, st, wk, active, ptr);
      ++st->frame_counter;
      mm_doa_azimuth_map(&t, st, wk, 0);
    } else {
      mm_doa_score_matrix(&t, st, wk, active, ptr);
    }
    if (!st->bg_flag) continue;
    mm_doa_search(&t, st, wk, active, 0, 0);
    DirectionFrame f;
    f.time_s = end / kRate;
    f.active = active;
    f.truth = end <= lead || !talker ? -1 : (deg2 >= 0 && end > sw ? deg2 : deg);
    f.primary = st->primary;
    for (int32_t a = 1; a < 360; ++a) {
      if (st->az_max[a] > st->az_max[f.map_peak]) f.map_peak = a;
    }
    f.flag_count = st->flag_count;
    f.target_az = st->out_az[0];
    std::memcpy(f.map, st->az_bytes, sizeof(f.map));
    out.push_back(f);
  }
  return out;
}

// ---- Two talkers ---------------------------------------------------------------
namespace {

constexpr int32_t kBins = kN / 2 + 1;

std::complex<double> Unpack(int32_t w) { return {(double)vxf_re16(w), (double)vxf_im16(w)}; }

// Per-bin candidate scores of one microphone pair d metres apart: the
// pair's cross-spectrum steered by each of 31 candidate sines from -1 to 1
// (phases -90 .. 90 degrees in steps of 6), normalised. Entry b - 1 holds
// bin b.
struct PairScores {
  std::vector<std::vector<int32_t>> s = std::vector<std::vector<int32_t>>(31);
  std::vector<const int32_t*> ptr;
  void Fill(const std::vector<int32_t>& a, const std::vector<int32_t>& b, double d) {
    ptr.clear();
    for (int j = 0; j < 31; ++j) {
      s[j].assign(kBins, 0);
      const double sine = std::sin((-90 + 6 * j) * M_PI / 180);
      for (int k = 1; k < kBins; ++k) {
        const std::complex<double> x = Unpack(a[k]) * std::conj(Unpack(b[k]));
        const double w = 2 * M_PI * k * kRate / kN * d * sine / 343.0;
        const double v = std::abs(x) > 0 ? (x * std::polar(1.0, w)).real() / std::abs(x) : 0;
        s[j][k - 1] = (int32_t)std::lround(v * (1 << 30));
      }
      ptr.push_back(s[j].data());
    }
  }
};

}  // namespace

TwoTalkers::TwoTalkers(double seconds) {
  const int32_t len = (int32_t)(kRate * seconds);
  const auto mics = SquareArray3cm();
  std::vector<int16_t> first = RenderedSpeech("male", (int32_t)kRate);
  std::vector<int16_t> second = RenderedSpeech("female", (int32_t)kRate);
  const int32_t skip = (int32_t)(0.5 * kRate);
  if ((int32_t)std::min(first.size(), second.size()) < len + skip) return;
  n = len;
  first.erase(first.begin(), first.begin() + skip);
  second.erase(second.begin(), second.begin() + skip);
  near = OntoMics(first, kRate, 30, mics);
  far = OntoMics(second, kRate, 150, mics);
  double pn = 0, pf = 0;
  for (int32_t i = 0; i < n; ++i) {
    pn += (double)near[0][i] * near[0][i];
    pf += (double)far[0][i] * far[0][i];
  }
  for (auto& m : far) {
    for (auto& v : m) v = Clip(v * std::sqrt(pn / pf));
  }
  const auto noise = DiffuseNoise(n + 200, kRate, mics, std::sqrt(pn / n) * 0.056, 17);
  mix.assign(4, std::vector<int16_t>(n));
  for (int m = 0; m < 4; ++m) {
    for (int32_t i = 0; i < n; ++i) mix[m][i] = Clip(near[m][i] + far[m][i] + noise[m][i]);
  }
}

std::vector<std::vector<int32_t>> TwoTalkers::Spectra(int32_t end) const {
  std::vector<std::vector<int16_t>> all(mix);
  all.insert(all.end(), near.begin(), near.end());
  all.insert(all.end(), far.begin(), far.end());
  return DirectionSpectra(all, end);
}

DirectionGainRun RunTwoTalkerDirectionGain(const TwoTalkers& scene, int16_t inner, int16_t outer,
                                           std::vector<std::vector<int16_t>>* gains) {
  int16_t w[32] = {};
  w[1] = w[2] = 16384;
  w[7] = inner;
  w[8] = outer;
  w[13] = 8;
  w[14] = 180;
  w[15] = 8;
  w[16] = 180;
  w[17] = 1000;
  int16_t edges[2 + MM_BAND_EDGES] = {};
  for (int i = 0; i < MM_BAND_EDGES; ++i) edges[2 + i] = (int16_t)(8 + 12 * i);
  std::vector<uint64_t> mem(sizeof(mm_dirgain_state_t) / 8 + 1);
  auto* st = reinterpret_cast<mm_dirgain_state_t*>(mem.data());
  DirectionGainRun r;
  if (mm_dirgain_init(w, st, edges, 512) != 0) return r;
  mm_dirgain_set_level(w, st, 0);
  int16_t dir[4] = {0, 0, 0, 30};
  const mm_dirgain_caller_t caller{dir, 2};
  int32_t phases[31];
  for (int j = 0; j < 31; ++j) phases[j] = (int32_t)std::lround((-90 + 6 * j) / 180.0 * (1 << 23));
  PairScores x, y;
  for (int32_t end = kN; end <= scene.n; end += kHop) {
    const auto sp = scene.Spectra(end);
    x.Fill(sp[1], sp[0], 0.03);
    y.Fill(sp[3], sp[0], 0.03);
    mm_index_track_in_t in{};
    in.scores[0] = x.ptr.data();
    in.scores[1] = y.ptr.data();
    in.reference[0] = in.reference[1] = 15;
    in.n_candidates = 31;
    in.first_bin = 1;
    in.n_bins = kBins;
    in.phases = phases;
    mm_index_track(&in, st);
    mm_dirgain_process(w, st, &caller, 0, kBins);
    if (gains != nullptr) gains->emplace_back(st->gain_main, st->gain_main + kBins);
    for (int k = 8; k <= 180; ++k) {
      const double g = st->gain_main[k] / 16384.0;
      const double pn = std::norm(Unpack(sp[4][k])), pf = std::norm(Unpack(sp[8][k]));
      r.near_in += pn;
      r.far_in += pf;
      r.near_out += pn * g * g;
      r.far_out += pf * g * g;
      r.unity += st->gain_main[k] == 16384;
      ++r.gains;
      const int16_t d = st->bin_direction[k - 1];
      r.near_bins += AngleDistance(d, 30) <= 15;
      r.far_bins += AngleDistance(d, 150) <= 15;
    }
  }
  return r;
}

}  // namespace vx::kit
