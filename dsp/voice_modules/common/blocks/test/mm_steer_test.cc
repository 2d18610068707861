// Two-direction steered separation: layout, singular bins and the
// separation of two plane waves.
#include "mm_steer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;

int32_t Pack(int32_t re, int32_t im) {
  return (int32_t)((uint32_t)(uint16_t)(int16_t)re | ((uint32_t)(uint16_t)(int16_t)im << 16));
}
cd Unpack(int32_t w) { return cd((int16_t)(w & 0xFFFF), (int16_t)(w >> 16)); }

struct Sep {
  int16_t tuning[32] = {};
  int16_t frame[64] = {};
  std::vector<uint64_t> mem;
  mm_steer_sep_state_t* st = nullptr;
  int16_t table[2][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}};
  int32_t phases[4];
  std::vector<int32_t> out32 = std::vector<int32_t>(2 * 514, 0x1234);
  std::vector<int32_t> out16 = std::vector<int32_t>(514, 0x1234);
  mm_steer_caller_t caller{};
  explicit Sep(int32_t groups) {
    tuning[2] = tuning[4] = tuning[6] = tuning[8] = 8192;   // pair 0
    tuning[3] = tuning[5] = tuning[7] = tuning[9] = 16384;  // pair 1
    tuning[17] = 1;
    tuning[18] = 100;
    tuning[19] = 1;
    tuning[20] = 100;
    frame[0] = 1;  // second output on, its range mode off
    frame[12] = 7;
    frame[26] = 2000;
    frame[61] = (int16_t)groups;
    phases[0] = (1 << 23) / 6;   // sin = 0.5
    phases[1] = -(1 << 23) / 6;  // sin = -0.5
    phases[2] = phases[3] = 0;
    const int32_t size = mm_steer_sep_init(tuning, nullptr, 256, groups);
    mem.assign((size_t)size / 8 + 1, 0);
    st = reinterpret_cast<mm_steer_sep_state_t*>(mem.data());
    EXPECT_EQ(0, mm_steer_sep_init(tuning, st, 256, groups));
    caller.look[0][0] = caller.look[1][0] = 0;
    caller.look[0][1] = caller.look[1][1] = 1;
    caller.mics = table;
    caller.phases = phases;
    caller.out32 = out32.data();
    caller.out16 = out16.data();
  }
  // The steering phase per bin of a pair and a direction, as the model has it.
  double Phi(int32_t pair, int32_t dir) const {
    const double psi = std::sin(phases[caller.look[0][dir]] * M_PI / (1 << 23));
    const double t = psi * 24457 / 65536 * frame[26] / 65536 * 2147483648.0;
    return tuning[2 + pair] * t / 65536;  // units: pi / 2^23 per bin
  }
};

TEST(SteerSep, SizesAndSetUp) {
  int16_t t[32] = {};
  t[18] = 300;
  t[20] = 100;
  // Buffers of min(L, 449) (frame 512) or min(L, 224) phasors, 8-byte multiples.
  EXPECT_EQ(3176 + 8 * ((4 * 300 + 7) & ~7), mm_steer_sep_init(t, nullptr, 512, 2));
  EXPECT_EQ(3176 + 4 * 4 * 224, mm_steer_sep_init(t, nullptr, 256, 1));
  t[18] = 501;
  EXPECT_EQ(3176 + 8 * 4 * 449 + 8 * 4, mm_steer_sep_init(t, nullptr, 512, 2));
  t[18] = t[20] = -3;  // a negative length: the carved buffers do not fit
  EXPECT_EQ(-15, mm_steer_sep_init(t, reinterpret_cast<mm_steer_sep_state_t*>(t), 256, 1));

  Sep one(1);
  EXPECT_EQ(129, one.st->half_bins);
  EXPECT_EQ(257, one.st->bins);
  EXPECT_EQ(15, one.st->exponent);
  EXPECT_EQ(8192, one.st->spacing[0]);
  EXPECT_EQ(16384, one.st->spacing[7]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(one.st) + 3176,
            reinterpret_cast<uint8_t*>(one.st->phasor_ptr[0]));
  EXPECT_EQ(one.st->phasor_ptr[0] + 100, one.st->phasor_ptr[1]);
  EXPECT_EQ(nullptr, one.st->phasor_ptr[4]);
  EXPECT_EQ(nullptr, one.st->result_ptr[0]);
}

// Two plane waves on the two pairs of each group, with independent spectra.
struct Waves {
  std::vector<cd> s0, s1;
  std::vector<std::vector<int32_t>> mic = std::vector<std::vector<int32_t>>(4);
  std::vector<const int32_t*> ptrs;
  int16_t exps[4] = {0, 0, 0, 0};
  Waves(const Sep& s, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 1500);
    s0.resize(514);
    s1.resize(514);
    for (auto& m : mic) m.assign(514, 0);
    for (int k = 0; k < 514; ++k) {
      s0[k] = cd(n(rng), n(rng));
      s1[k] = cd(n(rng), n(rng));
      for (int p = 0; p < 4; ++p) {
        const int pair = p % 2;
        const cd a0 = std::polar(1.0, -s.Phi(pair, 0) * k * M_PI / (1 << 23));
        const cd a1 = std::polar(1.0, -s.Phi(pair, 1) * k * M_PI / (1 << 23));
        const cd x = s0[k] * a0 + s1[k] * a1;
        mic[p][k] = Pack((int32_t)std::lround(x.real()), (int32_t)std::lround(x.imag()));
      }
    }
    for (auto& m : mic) ptrs.push_back(m.data());
  }
};

// Per bin, out = alpha s0 + beta s1 fitted over frames; the level of the
// wanted source over the other, in dB, summed over the bins.
double Preference(const std::vector<std::vector<cd>>& out, const std::vector<Waves>& w,
                  const std::vector<int>& bins, bool want_first) {
  double own = 0, other = 0;
  for (int k : bins) {
    cd g00 = 0, g01 = 0, g11 = 0, r0 = 0, r1 = 0;
    for (size_t f = 0; f < w.size(); ++f) {
      const cd a = w[f].s0[k], b = w[f].s1[k], y = out[f][k];
      g00 += std::conj(a) * a;
      g01 += std::conj(a) * b;
      g11 += std::conj(b) * b;
      r0 += std::conj(a) * y;
      r1 += std::conj(b) * y;
    }
    const cd det = g00 * g11 - g01 * std::conj(g01);
    const cd alpha = (g11 * r0 - g01 * r1) / det;
    const cd beta = (g00 * r1 - std::conj(g01) * r0) / det;
    own += std::norm(want_first ? alpha : beta);
    other += std::norm(want_first ? beta : alpha);
  }
  return 10 * std::log10(own / other);
}

TEST(SteerSep, SeparatesTwoDirections) {
  Sep s(1);
  std::vector<Waves> waves;
  std::vector<std::vector<cd>> first, second, mic0;
  std::vector<int> bins;
  for (uint32_t f = 0; f < 6; ++f) {
    waves.emplace_back(s, 7 + f);
    for (auto& v : s.out16) v = 0x1234;
    mm_steer_sep_process(s.tuning, s.frame, s.st, &s.caller, waves.back().ptrs.data(),
                         waves.back().exps, 0);
    first.emplace_back(514);
    second.emplace_back(514);
    mic0.emplace_back(514);
    for (int k = 0; k < 514; ++k) {
      first.back()[k] = cd(s.out32[2 * k], s.out32[2 * k + 1]);
      second.back()[k] = Unpack(s.st->second_out[k]);
      mic0.back()[k] = Unpack(waves.back().mic[0][k]);
    }
    if (f == 0) {
      for (int k = 1; k < 100; ++k) {
        if (s.out16[k] != 0x1234) bins.push_back(k);
      }
    }
  }
  EXPECT_GT(bins.size(), 60u);  // near-singular bins are skipped
  const double out_a = Preference(first, waves, bins, true);
  const double out_b = Preference(second, waves, bins, false);
  const double mic_a = Preference(mic0, waves, bins, true);
  const double mic_b = Preference(mic0, waves, bins, false);
  printf(
      "separation over %zu bins: first output %.1f dB (microphone 0 %.1f dB), second %.1f dB "
      "(%.1f dB)\n",
      bins.size(), out_a, mic_a, out_b, mic_b);
  EXPECT_GE(out_a - mic_a, 6.0);
  EXPECT_GE(out_b - mic_b, 6.0);
}

TEST(SteerSep, IdenticalDirectionsSkipEveryBin) {
  Sep s(2);
  s.caller.look[0][1] = s.caller.look[1][1] = 0;  // both directions alike
  Waves w(s, 7);
  for (int k = 0; k < 514; ++k) s.st->second_out[k] = 0x777;
  mm_steer_sep_process(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0);
  for (int k = 0; k < 514; ++k) {
    ASSERT_EQ(0x1234, s.out16[k]) << k;
    ASSERT_EQ(0x777, s.st->second_out[k]) << k;
  }
}

TEST(SteerSep, TwoGroupFrameOnAOneGroupRecordUsesOneGroup) {
  Sep s(1);
  s.frame[61] = 2;
  Waves w(s, 7);
  mm_steer_sep_process(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0);
  Sep t(1);
  mm_steer_sep_process(t.tuning, t.frame, t.st, &t.caller, w.ptrs.data(), w.exps, 0);
  EXPECT_EQ(t.out32, s.out32);
}

}  // namespace

namespace {

TEST(SteerSepPair, RefusesSmallScratchAndOneGroup) {
  Sep s(2);
  Waves w(s, 7);
  std::vector<uint8_t> scratch(20560, 0xEE);
  for (int k = 0; k < 514; ++k) s.st->second_out[k] = 0x777;
  mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20559);
  s.frame[61] = 1;
  mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20560);
  EXPECT_EQ(nullptr, s.st->result_ptr[0]);
  EXPECT_EQ(0xEE, scratch[100]);
  EXPECT_EQ(0x1234, s.out16[5]);
  EXPECT_EQ(0x777, s.st->second_out[5]);
  // A record set up for one group is refused as well.
  Sep one(1);
  one.frame[61] = 2;
  mm_steer_sep_pair(one.tuning, one.frame, one.st, &one.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20560);
  EXPECT_EQ(nullptr, one.st->result_ptr[0]);
}

TEST(SteerSepPair, OutputSelectionAndBoundsOfTheFirstResult) {
  Sep s(2);
  s.caller.look[1][0] = 2;  // group 1 looks elsewhere
  s.phases[2] = (1 << 23) / 3;
  s.frame[3] = 1;  // K = 1: centre 0, group 0's look index is the centre
  Waves w(s, 7);
  std::vector<uint32_t> scratch(20560 / 4);
  s.tuning[0] = 1 << 5;  // the mix: w_a = 0, w_b = 1
  mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20560);
  const int32_t* a = s.st->result_ptr[0];
  const int32_t* b = s.st->result_ptr[1];
  ASSERT_NE(nullptr, b);
  for (int k = 1; k < 257; ++k) {
    ASSERT_EQ(b[2 * k], s.out32[2 * k]) << k;
    ASSERT_EQ(b[2 * k + 1], s.out32[2 * k + 1]) << k;
  }
  // Bins at words 19 and 20 keep the pre-fill, the same in A and B; bins in
  // between differ where the groups look differently.
  s.tuning[19] = 10;
  s.tuning[20] = 60;
  mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20560);
  EXPECT_EQ(a[2 * 10], b[2 * 10]);
  EXPECT_EQ(a[2 * 60], b[2 * 60]);
  int differ = 0;
  for (int k = 11; k < 60; ++k) differ += a[2 * k] != b[2 * k];
  EXPECT_GT(differ, 20);
  // Bit 2 picks B, none picks A.
  s.tuning[0] = 1 << 2;
  mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20560);
  EXPECT_EQ(b[2 * 30], s.out32[2 * 30]);
  s.tuning[0] = 0;
  mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                    scratch.data(), 20560);
  EXPECT_EQ(a[2 * 30], s.out32[2 * 30]);
}

}  // namespace

namespace {

// With one channel group only group 0's two microphones and spacings enter
// the sums: whatever microphones 2 and 3 hold and whatever group 1's
// spacings say, the outputs are the same.
TEST(SteerSep, OneGroupSumsOverItsTwoPairsOnly) {
  Sep s(1), t(1);
  Waves w(s, 9);
  std::vector<int32_t> noisy2(514), noisy3(514);
  std::mt19937 rng(5);
  for (int k = 0; k < 514; ++k) {
    noisy2[k] = (int32_t)rng();
    noisy3[k] = (int32_t)rng();
  }
  std::vector<const int32_t*> other = w.ptrs;
  other[2] = noisy2.data();
  other[3] = noisy3.data();
  t.tuning[4] = t.tuning[5] = 3000;  // group 1's spacings
  ASSERT_EQ(0, mm_steer_sep_init(t.tuning, t.st, 256, 1));
  mm_steer_sep_process(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0);
  mm_steer_sep_process(t.tuning, t.frame, t.st, &t.caller, other.data(), w.exps, 0);
  EXPECT_EQ(s.out32, t.out32);
  for (int k = 0; k < 514; ++k) ASSERT_EQ(s.st->second_out[k], t.st->second_out[k]) << k;
  // The two microphones hold exactly the two waves: every bin not skipped
  // gives back the first wave, up to one scale.
  double scale = 0, err = 0, own = 0;
  int used = 0;
  for (int k = 1; k < 100; ++k) {
    if (s.out16[k] == 0x1234) continue;
    const cd y(s.out32[2 * k], s.out32[2 * k + 1]);
    if (scale == 0) scale = std::abs(y) / std::abs(w.s0[k]);
    err += std::norm(y - w.s0[k] * (y / w.s0[k] / std::abs(y / w.s0[k])) * scale);
    own += std::norm(y);
    ++used;
  }
  ASSERT_GT(used, 60);
  EXPECT_LT(err, own * 0.01);
}

// The steering phasors of bins lo .. hi - 1 at entries k - 1: the ramp for
// an even count, its last bin computed on its own for an odd count, and
// nothing written beyond. The phase step is read off the ramp itself.
TEST(SteerSep, EvenAndOddBinCountsFillExactlyTheirBins) {
  const struct { int16_t lo, hi; } cases[] = {{1, 100}, {1, 99}, {2, 100}, {2, 99}, {5, 8}, {5, 9}};
  double worst = 0;
  for (const auto& c : cases) {
    Sep s(1);
    s.tuning[17] = s.tuning[19] = c.lo;
    s.tuning[18] = s.tuning[20] = c.hi;
    Waves w(s, 7);
    mm_steer_sep_process(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0);
    for (int b = 0; b < 4; ++b) {
      const int32_t* buf = s.st->phasor_ptr[b];
      cd step = 0;
      for (int k = c.lo + 1; k < c.hi - 1; ++k)
        step += Unpack(buf[k - 1]) * std::conj(Unpack(buf[k - 2]));
      const double phi = -std::arg(step);
      for (int k = 1; k <= 100; ++k) {
        if (k < c.lo || k >= c.hi) {
          ASSERT_EQ(0, buf[k - 1]) << c.lo << ".." << c.hi << " bin " << k;
          continue;
        }
        const double miss = std::abs(Unpack(buf[k - 1]) - 32767.0 * std::polar(1.0, -phi * k));
        worst = std::max(worst, miss);
        ASSERT_LT(miss, 8.0) << c.lo << ".." << c.hi << " bin " << k;
      }
    }
  }
  printf("steering phasors: largest distance from the ramp e^(-jk phi) %.1f of 32767\n", worst);
}

}  // namespace

namespace {

// Re-referencing per group: where the reference pair's phasor is not
// (32767, 0) it becomes (32767, 0) and the other pair's takes its conjugate;
// where it already is, both stay as generated (the whole-record pass on a
// twin record generates the same phasors over bins 1 .. 99).
TEST(SteerSepPair, ReferencePhasorsAlreadyAtOneStay) {
  for (const bool flat_reference : {false, true}) {
    Sep s(2), twin(2);
    if (flat_reference) {
      // Group 0's table entry 0 is microphone 0, so its reference is pair 0;
      // group 1's entry 2 is not, so its reference is pair 1.
      s.tuning[2] = s.tuning[5] = twin.tuning[2] = twin.tuning[5] = 0;
      ASSERT_EQ(0, mm_steer_sep_init(s.tuning, s.st, 256, 2));
      ASSERT_EQ(0, mm_steer_sep_init(twin.tuning, twin.st, 256, 2));
    }
    Waves w(s, 7);
    mm_steer_sep_process(twin.tuning, twin.frame, twin.st, &twin.caller, w.ptrs.data(), w.exps, 0);
    std::vector<uint32_t> scratch(20560 / 4);
    mm_steer_sep_pair(s.tuning, s.frame, s.st, &s.caller, w.ptrs.data(), w.exps, 0, 257,
                      scratch.data(), 20560);
    for (int g = 0; g < 2; ++g) {
      const int rp = g == 0 ? 0 : 1;
      for (int d = 0; d < 2; ++d) {
        const int ref = 4 * g + 2 * rp + d, other = 4 * g + 2 * (1 - rp) + d;
        int moved = 0;
        for (int k = 1; k < 100; ++k) {
          const int32_t gen_ref = twin.st->phasor_ptr[ref][k - 1];
          const int32_t gen_other = twin.st->phasor_ptr[other][k - 1];
          const int32_t conj_ref =
              Pack(Unpack(gen_ref).real(),
                   std::max(-32768.0, std::min(32767.0, -Unpack(gen_ref).imag())));
          ASSERT_EQ(Pack(32767, 0), s.st->phasor_ptr[ref][k - 1]) << g << d << " bin " << k;
          const bool at_one = gen_ref == Pack(32767, 0);
          ASSERT_EQ(at_one ? gen_other : conj_ref, s.st->phasor_ptr[other][k - 1])
              << g << d << " bin " << k;
          moved += !at_one;
        }
        EXPECT_EQ(flat_reference ? 0 : 99, moved) << g << d;
      }
    }
  }
}

}  // namespace
