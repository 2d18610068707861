// Harmonic-product pitch tracker and harmonic/tonal marking: record layout,
// the zero spectrum, the octave rules of the voicing decision, the lag
// history, and the marking rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_pitch.h"
#include "vx_compat.h"

namespace {

mm_pitch_params_t Params() {
  mm_pitch_params_t p{};
  p.lag_limit = 42;
  p.history_len = 400;
  p.record_min = INT32_MIN;
  p.histo_start = 2;
  p.agree_max = 0;
  p.level_offset = 0;
  p.level_top = 1 << 28;
  p.tracker_cfg = vpb_minstat_defaults(0, 0);
  p.periodic_min = 1 << 30;
  p.energy_floor = 1;
  p.alpha_periodic = 29491;
  p.voiced_min = INT32_MAX;  // every frame in the middle zone
  p.unvoiced_max = INT32_MIN;
  p.pair_count_max = 4;
  p.pair_distance = 3;
  p.peak_shift = -3;
  p.pair_shift = 1;
  return p;
}

// A record in 8-byte aligned memory.
struct Record {
  std::vector<uint64_t> mem;
  int32_t bytes = 0;
  mm_pitch_t* st = nullptr;
  Record(const mm_pitch_params_t& p, int32_t mode, int32_t fft) {
    bytes = (uint16_t)mm_pitch_init(&p, nullptr, mode, fft);
    mem.assign(bytes / 8 + 1, 0x5555555555555555ull);
    st = reinterpret_cast<mm_pitch_t*>(mem.data());
    EXPECT_EQ(mm_pitch_init(&p, st, mode, fft), 0);
  }
  const uint8_t* end() const { return reinterpret_cast<const uint8_t*>(mem.data()) + bytes; }
};

TEST(MmPitch, SizeQueryIsTheLayout) {
  const auto p = Params();
  const int32_t tracker = (int32_t)vx_level_tracker_init(&p.tracker_cfg, nullptr);
  struct Case {
    int32_t mode, fft, extra, bins;
  };
  const Case cases[] = {{0, 512, 1920, 257}, {0, 256, 1408, 129}, {1, 512, 5032, 257},
                        {1, 256, 2984, 129}, {2, 512, 0, 257},    {3, 512, 1032, 257},
                        {3, 128, 520, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " fft " << c.fft);
    Record r(p, c.mode, c.fft);
    if (sizeof(void*) == 4) {
      EXPECT_EQ(r.bytes, 520 + 808 + tracker + c.extra);
    }
    EXPECT_EQ(r.st->bins, c.bins);
    EXPECT_EQ(r.st->span, c.bins == 257 ? 513 : 257);
    EXPECT_EQ(r.st->lag, 0);
    EXPECT_EQ(r.st->hang, 3);
    EXPECT_EQ(r.st->hold, 3);
    EXPECT_EQ(r.st->harmonic_hang, 3);
    EXPECT_EQ(r.st->flatness, INT32_MAX);
    EXPECT_EQ(r.st->product[41], INT32_MAX);
    EXPECT_EQ(r.st->energy_amp, p.energy_floor);
    // The last array ends at the queried size.
    const uint8_t* last = reinterpret_cast<const uint8_t*>(r.st->interp) + 520;
    if (r.st->marks != nullptr) last = reinterpret_cast<const uint8_t*>(r.st->marks) + 4 * c.bins;
    if (r.st->tonal_marks != nullptr) {
      last = reinterpret_cast<const uint8_t*>(r.st->tonal_marks) + 2 * c.bins;
      EXPECT_EQ(r.st->peaks_final[c.bins - 1], 0);
    }
    EXPECT_LE(last, r.end());
    EXPECT_GT(last + 8, r.end());
    EXPECT_EQ(r.st->history != nullptr, c.mode < 2);
    if (r.st->histo != nullptr) {
      EXPECT_EQ(r.st->histo[0], 2);
      EXPECT_EQ(r.st->mode_count, 402);
    }
  }
}

TEST(MmPitch, ZeroSpectrumGivesTheLastLag) {
  const auto p = Params();
  for (const int32_t fft : {512, 256}) {
    Record r(p, 0, fft);
    std::vector<int16_t> zero(257, 0);
    mm_pitch_analyse(&p, r.st, zero.data(), zero.data(), 0);
    EXPECT_EQ(r.st->lag, 41);
    EXPECT_EQ(r.st->peak, 0);
  }
}

// The analysis written out from its definition, in plain 64-bit arithmetic:
// the 2x interpolation, the six rows, the product over the rows and its peak.
namespace ref {

int64_t Sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v; }

// (sat32(sum of 2 c[i] b[j + i], the running sum saturated) + 32768) >> 16.
int16_t Tap(const std::vector<int64_t>& b, size_t j, const std::vector<int64_t>& c) {
  int64_t acc = 0;
  for (size_t i = 0; i < c.size(); ++i) acc = Sat32(acc + 2 * c[i] * b[j + i]);
  return (int16_t)(Sat32(acc + 32768) >> 16);
}

int32_t Norm(int64_t v) {
  int32_t n = 0;
  while (v != 0 && n < 31 && Sat32(v * ((int64_t)1 << (n + 1))) == v * ((int64_t)1 << (n + 1))) ++n;
  return n;
}

struct Analysis {
  std::vector<int16_t> input;  // the row input, entries 0..257
  int16_t rows[6][42];
  int64_t product[42];
  int32_t lag = -1;
  int64_t peak = 0;
};

// spectrum: `bins` entries (257 wide, else 129 interpolated first).
Analysis Run(const std::vector<int16_t>& spectrum, bool wide) {
  Analysis a;
  if (wide) {
    a.input.assign(spectrum.begin(), spectrum.begin() + 257);
  } else {
    std::vector<int64_t> b(264, 0);
    for (int32_t i = 0; i < 129; ++i) b[3 + 2 * i] = spectrum[i];
    const std::vector<int64_t> c = {-3039, 0, 19207, 32767, 19207, 0, -3039};
    for (int32_t j = 0; j <= 256; ++j) a.input.push_back(Tap(b, j, c));
  }
  a.input.push_back(0);  // entry 257, one past the spectrum
  const std::vector<std::vector<int64_t>> lp = {
      {1515, 29738, 1515},
      {553, 7468, 16724, 7468, 553},
      {278, 2286, 8029, 11582, 8029, 2286, 278},
      {166, 962, 3629, 7187, 8879, 7187, 3629, 962, 166},
      {110, 500, 1826, 4066, 6278, 7207, 6278, 4066, 1826, 500, 110}};
  for (int32_t k = 0; k < 42; ++k) a.rows[0][k] = a.input[k];
  for (int32_t h = 1; h <= 5; ++h) {
    std::vector<int64_t> b(600, 0);
    for (size_t i = 0; i < a.input.size(); ++i) b[h + i] = a.input[i];
    for (int32_t k = 0; k < 42; ++k) a.rows[h][k] = Tap(b, (h + 1) * (k + 1), lp[h - 1]);
  }
  for (auto& v : a.product) v = INT32_MAX;
  int32_t shift = 0;
  for (int32_t r = 0; r < 6; ++r) {
    int64_t best = INT64_MIN;
    for (int32_t k = 0; k < 42; ++k) {
      const int64_t p = a.product[k] * a.rows[r][k];
      a.product[k] = Sat32(shift >= 15 ? p * ((int64_t)1 << (shift - 15)) : p >> (15 - shift));
      if (a.product[k] >= best) {
        best = a.product[k];
        a.lag = k;
      }
    }
    shift = best == 0 ? 0 : Norm(best);
  }
  for (auto& v : a.product) {
    v = Sat32(v * ((int64_t)1 << shift));
    a.peak = std::max(a.peak, v);
  }
  return a;
}

}  // namespace ref

// Rows, product, lag and peak against the definition, on seeded spectra
// from quiet to full scale (where the filters' sums saturate), in both
// geometries; the caller's array past the spectrum is not read.
TEST(MmPitch, AnalysisMatchesItsDefinition) {
  const auto p = Params();
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const bool wide : {true, false}) {
    for (const int32_t top : {300, 4000, 32767}) {
      for (int32_t trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(testing::Message()
                     << (wide ? "512" : "256") << " top " << top << " trial " << trial);
        const int32_t bins = wide ? 257 : 129;
        // Harmonic peaks on a random floor, and past the spectrum a guard
        // that would show in the last candidates if it were read.
        std::vector<int16_t> x(513, 32767);
        const int32_t f0 = 3 + (int32_t)(next() % 12);
        for (int32_t k = 0; k < bins; ++k) {
          const int32_t floor = (int32_t)(next() % (uint32_t)(top / 8 + 1));
          x[k] = (int16_t)(k % f0 == 0 ? top : floor);
        }
        Record r(p, 0, wide ? 512 : 256);
        mm_pitch_analyse(&p, r.st, x.data(), x.data(), 0);
        const auto want = ref::Run(x, wide);
        if (!wide) {
          for (int32_t j = 0; j <= 256; ++j) ASSERT_EQ(r.st->interp[j], want.input[j]) << j;
        }
        for (int32_t h = 0; h < 6; ++h) {
          for (int32_t k = 0; k < 42; ++k)
            ASSERT_EQ(r.st->rows[h][k], want.rows[h][k]) << h << " " << k;
        }
        for (int32_t k = 0; k < 42; ++k) ASSERT_EQ(r.st->product[k], want.product[k]) << k;
        EXPECT_EQ(r.st->lag, want.lag);
        EXPECT_EQ(r.st->peak, want.peak);
      }
    }
  }
}

// One middle-zone frame of a voiced record with the given lags.
struct LagCase {
  int16_t prev, now, hold_in, lag_out, hold_out;
};

TEST(MmPitch, OctaveCorrectionInTheMiddleZone) {
  const auto p = Params();
  const LagCase cases[] = {
      {10, 20, 3, 10, 1},                      // doubled: halved back, (20 + 1) >> 1
      {20, 10, 3, 20, 1},                      // halved: doubled, min(20, 41)
      {30, 15, 3, 30, 1}, {25, 24, 3, 24, 1},  // close: kept, held
      {25, 40, 1, 25, 0},  // none of the ranges: the previous lag while a hold is left
      {25, 40, 0, 40, 0},  // and then the new one
      {30, 16, 3, 32, 1},  // q - 1 <= c <= q + 1 doubles
      {22, 11, 3, 22, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.prev << " -> " << c.now);
    Record r(p, 0, 512);
    r.st->voiced = 1;
    r.st->hang = 0;
    r.st->hold = c.hold_in;
    r.st->lag_prev = c.prev;
    r.st->lag = c.now;
    r.st->log_level = 1 << 20;
    mm_pitch_track(&p, r.st);
    EXPECT_EQ(r.st->lag, c.lag_out);
    EXPECT_EQ(r.st->hold, c.hold_out);
    EXPECT_EQ(r.st->voiced, 1);
  }
}

TEST(MmPitch, HistoryOfOneAndNoLagLimit) {
  auto p = Params();
  p.history_len = 1;
  p.voiced_min = INT32_MIN;  // voiced: no lag correction
  Record r(p, 0, 512);
  for (int16_t lag : {5, 9, 9, 17, 3}) {
    r.st->lag = lag;
    r.st->log_level = 1 << 22;
    mm_pitch_track(&p, r.st);
    mm_pitch_confidence(&p, r.st, r.st->histo);
  }
  EXPECT_EQ(r.st->history_count, 1);
  EXPECT_EQ(r.st->history[0], 3);
  int32_t above = 0;
  for (int32_t k = 0; k < 42; ++k) above += r.st->histo[k] - p.histo_start;
  EXPECT_EQ(above, 1);
  EXPECT_EQ(r.st->histo[3], p.histo_start + 1);

  p = Params();
  p.lag_limit = 0;
  Record z(p, 0, 512);
  for (int32_t i = 0; i < 50; ++i) {
    z.st->lag = (int16_t)(i % 40);
    z.st->log_level = (i + 1) << 22;
    mm_pitch_track(&p, z.st);
    mm_pitch_confidence(&p, z.st, z.st->histo);
    EXPECT_EQ(z.st->periodic_level, 0);
  }
  EXPECT_EQ(z.st->history_count, 0);
  for (int32_t k = 0; k < 42; ++k) EXPECT_EQ(z.st->histo[k], p.histo_start);
}

// A tracker configuration naming more bins than the one tracked value reads
// zeros for them (the address sanitizer build checks nothing past it is read).
TEST(MmPitch, TrackerConfigurationWiderThanTheValue) {
  auto p = Params();
  p.tracker_cfg.last_bin = 40;
  Record r(p, 0, 512);
  for (int32_t i = 0; i < 5; ++i) {
    r.st->log_level = 1 << 24;
    mm_pitch_track(&p, r.st);
  }
  EXPECT_EQ(r.st->started, 1);
  EXPECT_GE(r.st->floor, 0);
}

TEST(MmHarmonicMark, FlatSpectrumAndTooManyPairs) {
  auto p = Params();
  p.peak_shift = 0;
  Record r0(p, 0, 512), r1(p, 1, 512);
  r1.st->position = 12345;
  std::vector<int16_t> flat(257, 800);
  mm_harmonic_mark(&p, r0.st, r1.st, flat.data());
  for (int32_t k = 0; k < 257; ++k) ASSERT_EQ(r1.st->marks[k], 0) << k;

  // Isolated peaks at 10, 20, ... : marked on the peak and its neighbours
  // until pair_count_max 0 has let three frames pass.
  p = Params();
  p.pair_count_max = 0;
  Record a0(p, 0, 512), a1(p, 1, 512);
  a1.st->position = 777;
  std::vector<int16_t> x(257, 10);
  for (int32_t k = 10; k < 95; k += 10) x[k] = 5000;
  for (int32_t frame = 1; frame <= 5; ++frame) {
    mm_harmonic_mark(&p, a0.st, a1.st, x.data());
    const int32_t want = frame <= 3 ? 777 : 0;
    EXPECT_EQ(a1.st->marks[19], want) << frame;
    EXPECT_EQ(a1.st->marks[20], want) << frame;
    EXPECT_EQ(a1.st->marks[21], want) << frame;
    EXPECT_EQ(a1.st->marks[22], 0);
  }
}

TEST(MmTonalMark, RatioFollowsOnceStarted) {
  auto p = Params();
  mm_tonal_params_t t{};
  t.hb_split = INT32_MAX;
  t.curve_a[0] = 100;
  t.curve_a[2] = 100;
  t.mark_min = 0;
  t.ratio_start = 1 << 29;
  Record r(p, 1, 512);
  std::vector<int16_t> x(257, 1000);
  for (int32_t k = 0; k < 257; ++k) r.st->snr_bins[k] = 0;
  r.st->voiced = 1;
  // Nothing reaches the curve: nothing marked, no ratio.
  mm_tonal_mark(&t, r.st, nullptr, 0, x.data(), 512);
  EXPECT_EQ(r.st->tonal_valid, 0);
  // Bins 20..39 (marked by the harmonic marking, ratio above the curve)
  // carry 20 of the 52 bins 12..63: r = 20 / 52 of one, in Q31.
  for (int32_t k = 20; k < 40; ++k) {
    r.st->snr_bins[k] = 1000;
    r.st->marks[k] = 5;
  }
  mm_tonal_mark(&t, r.st, nullptr, 0, x.data(), 512);
  EXPECT_EQ(r.st->tonal_valid, 1);
  EXPECT_EQ(r.st->tonal_marks[20], 1);
  EXPECT_EQ(r.st->tonal_marks[40], 0);
  EXPECT_NEAR(r.st->tonal_ratio / 2147483648.0, 20.0 / 52, 1e-6);
  // Below ratio_start, but the ratio has started: it follows.
  for (int32_t k = 24; k < 40; ++k) r.st->marks[k] = 0;
  mm_tonal_mark(&t, r.st, nullptr, 0, x.data(), 512);
  EXPECT_NEAR(r.st->tonal_ratio / 2147483648.0, 4.0 / 52, 1e-6);
  // Unvoiced: reset.
  r.st->voiced = 0;
  mm_tonal_mark(&t, r.st, nullptr, 0, x.data(), 512);
  EXPECT_EQ(r.st->tonal_ratio, 0);
  EXPECT_EQ(r.st->tonal_on, 0);
  // From 0, a share below ratio_start does not start it.
  r.st->voiced = 1;
  mm_tonal_mark(&t, r.st, nullptr, 0, x.data(), 512);
  EXPECT_EQ(r.st->tonal_ratio, 0);
  EXPECT_EQ(r.st->tonal_valid, 1);
}

}  // namespace
