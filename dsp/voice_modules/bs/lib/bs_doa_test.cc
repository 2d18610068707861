// The BS direction estimator: its areas, scoring of a microphone pair,
// sector search and tracking, and per-bin directions.
#include "bs_doa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bs_lib_impl.h"

namespace {

constexpr int32_t kBins = 257;

int32_t Pack(double re, double im) {
  const auto q = [](double v) {
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
  };
  return static_cast<int32_t>(q(re) | (static_cast<uint32_t>(q(im)) << 16));
}

// A 6-degree grid over 0 .. 180 degrees, bins 2 .. 59, microphones 0 and 1.
bs_doa_tuning_t SmallTuning() {
  bs_doa_tuning_t t{};
  t.step = 6;
  t.n = 31;
  t.lo_a = t.lo_b = 2;
  t.hi_a = t.hi_b = 60;
  t.spacing[0][0] = t.spacing[1][0] = 18350;
  t.exponent[0][0] = t.exponent[1][0] = -2;
  t.pairs[0][0][0] = 0;
  t.pairs[0][0][1] = 1;
  t.bounds[0] = 70;
  t.bounds[1] = 120;
  t.bounds[2] = 225;
  t.bounds[3] = 315;
  t.steer_scale = 6144;
  t.bg_alpha = 29491;
  t.kernel_eps = 21474836;
  t.busy_thr = 100;
  t.n_pairs = 1;
  t.list_len[0] = 30;
  t.list_len[1] = 10;
  t.taps[2] = 32767;
  t.enable[0] = t.enable[1] = 1;
  t.count_min = 20;
  t.strong_factor = 24576;
  t.strong_shift = 3;
  t.sector_factor = 22938;
  t.list_gate = INT32_MIN;
  t.switch_factor = 28672;
  t.switch_shift = 3;
  t.gate1 = INT32_MAX;  // no switch by level unless a test opens it
  t.second_factor = 16384;
  t.second_shift = 3;
  t.idle_thr = 2000;
  t.min_sep = 13;
  return t;
}

class Doa {
 public:
  explicit Doa(const bs_doa_tuning_t& t) : t_(t) {
    EXPECT_EQ(bs_doa_init(&t_, nullptr, nullptr, &sizes_), 0);
    state_.assign(static_cast<size_t>(sizes_.state_bytes) / 8 + 1, 0);
    work_.assign(static_cast<size_t>(sizes_.work_bytes) / 8 + 1, 0);
    EXPECT_EQ(bs_doa_init(&t_, st(), wk(), &sizes_), 0);
  }
  bs_doa_state_t* st() { return reinterpret_cast<bs_doa_state_t*>(state_.data()); }
  bs_doa_work_t* wk() { return reinterpret_cast<bs_doa_work_t*>(work_.data()); }
  // One frame of two microphones, the second `delay` samples behind the
  // first (a 512-point transform), both flat at 8000.
  void Score(double delay, int32_t active) {
    std::vector<int32_t> a(kBins), b(kBins);
    for (int32_t k = 0; k < kBins; ++k) {
      const double w = 2.0 * M_PI * k * delay / 512.0;
      a[k] = Pack(8000.0, 0.0);
      b[k] = Pack(8000.0 * std::cos(w), -8000.0 * std::sin(w));
    }
    const int32_t* spectra[2] = {a.data(), b.data()};
    bs_doa_score(&t_, st(), wk(), &active, spectra, 2, kBins);
  }
  int32_t Best() const {
    auto* s = reinterpret_cast<const bs_doa_state_t*>(state_.data());
    int32_t best = 1;
    for (int32_t c = 1; c < s->n - 1; ++c) {
      if (s->score[c] > s->score[best]) best = c;
    }
    return best;
  }
  std::vector<int32_t> Scores() { return {st()->score, st()->score + st()->n}; }
  std::vector<int32_t> Background() { return {wk()->background, wk()->background + st()->n}; }

  bs_doa_tuning_t t_;
  bs_doa_sizes_t sizes_{};
  std::vector<uint64_t> state_, work_;
};

int32_t R8(int32_t v) { return (v + 7) & ~7; }

// The default direction record: its settings, and the two areas sized by
// the layout (state: record, score vector, two lists; tables: 184 references
// and the n x n background, then per candidate its rows); one byte short of
// either is refused.
TEST(BsDoa, DefaultRecordAreasAndRefusal) {
  bs_doa_tuning_t t{};
  bs_doa_read_tuning(bs_default_image() + BS_T_DOA, &t);
  EXPECT_EQ(t.step, 3);
  EXPECT_EQ(t.n, 61);
  EXPECT_EQ(t.hi_a, 100);
  EXPECT_EQ(t.n_pairs, 1);
  EXPECT_EQ(t.list_len[0], 30);
  EXPECT_EQ(t.list_len[1], 10);
  EXPECT_EQ(t.bounds[3], 315);
  EXPECT_EQ(t.steer_scale, 6144);
  bs_doa_sizes_t sz{};
  ASSERT_EQ(bs_doa_init(&t, nullptr, nullptr, &sz), 0);
  const int32_t n = 61, L = 100;
  EXPECT_EQ(sz.state_bytes,
            R8(static_cast<int32_t>(sizeof(bs_doa_state_t))) + R8(4 * n) + R8(60) + R8(20));
  EXPECT_EQ(sz.work_bytes, R8(184 * static_cast<int32_t>(sizeof(void*)) + 4 * n * n) +
                               n * (((4 * L + 15) & ~15) + R8(4 * L)));
  std::vector<uint64_t> st(sz.state_bytes / 8 + 1), wk(sz.work_bytes / 8 + 1);
  for (int which = 0; which < 2; ++which) {
    bs_doa_sizes_t shorter = sz;
    (which == 0 ? shorter.state_bytes : shorter.work_bytes) -= 1;
    EXPECT_EQ(bs_doa_init(&t, reinterpret_cast<bs_doa_state_t*>(st.data()),
                          reinterpret_cast<bs_doa_work_t*>(wk.data()), &shorter),
              BS_DOA_TOO_SMALL);
  }
  ASSERT_EQ(bs_doa_init(&t, reinterpret_cast<bs_doa_state_t*>(st.data()),
                        reinterpret_cast<bs_doa_work_t*>(wk.data()), &sz),
            0);
  const auto* s = reinterpret_cast<const bs_doa_state_t*>(st.data());
  EXPECT_EQ(s->dir_angle[60], 180);
  EXPECT_EQ(s->dir_phase[0], -90 * 46604);
  EXPECT_EQ(s->primary, 1);  // sectors 0 and 1 enabled: sector 1 leads
}

// Equal spectra have no phase difference: the talker is broadside (90
// degrees). A second microphone behind the first puts it on the first
// microphone's side (below 90), ahead of it on the other side: half a
// sample at this spacing is about 23.6 degrees off broadside.
TEST(BsDoa, PairPhaseGivesTheDirection) {
  struct Case {
    double delay;
    int32_t lo, hi;  // degrees
  } cases[] = {{0.0, 90, 90}, {0.5, 60, 72}, {-0.5, 108, 120}};
  for (const Case& c : cases) {
    Doa d(SmallTuning());
    d.Score(c.delay, 1);
    const int32_t angle = d.st()->dir_angle[d.Best()];
    EXPECT_GE(angle, c.lo) << c.delay;
    EXPECT_LE(angle, c.hi) << c.delay;
    EXPECT_EQ(d.st()->score[0], 0);
    EXPECT_EQ(d.st()->score[30], 0);
  }
}

// The background follows the scores only in idle frames and is taken off in
// every frame; its sum sets the busy flag.
TEST(BsDoa, BackgroundAdaptsWhenIdleAndIsAlwaysSubtracted) {
  Doa raw(SmallTuning());
  raw.Score(0.5, 1);
  const std::vector<int32_t> R = raw.Scores();  // nothing to subtract yet
  Doa d(SmallTuning());
  d.Score(0.5, 0);
  const std::vector<int32_t> B = d.Background();
  int64_t sum = 0;
  for (int32_t c = 1; c < 30; ++c) {
    const int32_t want = R[c] + static_cast<int32_t>((29491LL * -static_cast<int64_t>(R[c])) >> 15);
    EXPECT_EQ(B[c], want) << c;
    EXPECT_EQ(d.st()->score[c], std::max(0, R[c] - B[c])) << c;
    sum += B[c];
  }
  EXPECT_EQ(d.st()->bg_sum, sum);
  EXPECT_EQ(d.st()->busy_flag, sum >= 100 ? 1 : 0);
  d.Score(0.5, 1);
  EXPECT_EQ(d.Background(), B);
  for (int32_t c = 1; c < 30; ++c) EXPECT_EQ(d.st()->score[c], std::max(0, R[c] - B[c]));
}

// With two candidates or fewer there is nothing to score: the busy flag
// follows the threshold alone, and its count stops at 32767.
TEST(BsDoa, TinyGridAndBusyCount) {
  for (int16_t n : {1, 2}) {
    for (int32_t thr : {-1, 0, 1}) {
      bs_doa_tuning_t t = SmallTuning();
      t.n = n;
      t.busy_thr = thr;
      Doa d(t);
      d.Score(0.5, 0);
      for (int32_t c = 0; c < n; ++c) EXPECT_EQ(d.st()->score[c], 0);
      EXPECT_EQ(d.st()->bg_sum, 0);
      EXPECT_EQ(d.st()->busy_flag, thr <= 0 ? 1 : 0) << n << " " << thr;
    }
  }
  bs_doa_tuning_t t = SmallTuning();
  t.n = 2;
  t.busy_thr = 0;
  t.hi_a = t.hi_b = 3;
  Doa d(t);
  for (int32_t i = 0; i < 32770; ++i) d.Score(0.0, 1);
  EXPECT_EQ(d.st()->busy_count, 32767);
}

// A score vector peaked at candidate `c`, zero elsewhere.
void Peak(Doa* d, int32_t c, int32_t v) {
  for (int32_t i = 0; i < d->st()->n; ++i) d->st()->score[i] = 0;
  d->st()->score[c] = v;
}

// The byte map mirrors the half circle; scores that are all zero leave the
// overall sector, the second choice and the primary as they were.
TEST(BsDoa, ByteMapMirrorsAndZeroScoresChangeNothing) {
  bs_doa_tuning_t t = SmallTuning();
  t.taps[0] = t.taps[4] = 2048;
  t.taps[1] = t.taps[3] = 10240;
  t.taps[2] = 20480;
  t.map_shift = -4;
  Doa d(t);
  const int32_t active = 1;
  const bs_doa_levels_t lv{};
  Peak(&d, 25, 3000);  // 150 degrees: sector 2
  bs_doa_track3(&d.t_, d.st(), &active, &lv, 0);
  EXPECT_EQ(d.st()->overall_sector, 2);
  EXPECT_EQ(d.st()->second_choice, 2);
  EXPECT_GT(d.st()->map_bytes[150], 0);
  for (int32_t j = 1; j <= 180; ++j) EXPECT_EQ(d.st()->map_bytes[360 - j], d.st()->map_bytes[j]);
  const int16_t primary = d.st()->primary;
  Peak(&d, 25, 0);
  bs_doa_track3(&d.t_, d.st(), &active, &lv, 0);
  EXPECT_EQ(d.st()->overall_sector, 2);
  EXPECT_EQ(d.st()->second_choice, 2);
  EXPECT_EQ(d.st()->primary, primary);
  EXPECT_EQ(d.st()->overall_max, 0);
}

// Equal maxima in sectors 0 and 1: the lower sector is the overall one and
// the second choice, but a primary that must be chosen anew takes the later.
TEST(BsDoa, TiesGoLowExceptForTheNewPrimary) {
  Doa d(SmallTuning());
  const int32_t active = 1;
  const bs_doa_levels_t lv{};
  Peak(&d, 5, 1000);         // 30 degrees
  d.st()->score[15] = 1000;  // 90 degrees
  d.st()->primary = 3;       // not enabled
  bs_doa_track3(&d.t_, d.st(), &active, &lv, 0);
  EXPECT_EQ(d.st()->overall_sector, 0);
  EXPECT_EQ(d.st()->second_choice, 0);
  EXPECT_EQ(d.st()->primary, 1);
}

// A talker held in sector 0 takes the primary from sector 1 once its votes
// pass the count minimum (20 of a 30-entry list), and at once when the level
// switch is open.
TEST(BsDoa, VotesAndLevelsSwitchThePrimary) {
  const int32_t active = 1;
  const bs_doa_levels_t lv{1000, 1000, 0, 0, 0, 0};
  Doa d(SmallTuning());
  ASSERT_EQ(d.st()->primary, 1);
  for (int32_t frame = 1; frame <= 21; ++frame) {
    Peak(&d, 5, 3000);
    bs_doa_track3(&d.t_, d.st(), &active, &lv, 0);
    EXPECT_EQ(d.st()->primary, frame < 21 ? 1 : 0) << frame;
  }
  EXPECT_EQ(d.st()->switched, 1);
  EXPECT_EQ(d.st()->votes[0][0], 21);

  bs_doa_tuning_t t = SmallTuning();
  t.gate1 = 0;
  Doa open(t);
  Peak(&open, 5, 3000);
  bs_doa_track3(&open.t_, open.st(), &active, &lv, 0);
  EXPECT_EQ(open.st()->primary, 0);
  EXPECT_EQ(open.st()->switched, 0);
  // A held frame keeps the primary.
  Doa held(t);
  const bs_doa_levels_t hold{1000, 1000, 0, 0, 1, 0};
  Peak(&held, 5, 3000);
  bs_doa_track3(&held.t_, held.st(), &active, &hold, 0);
  EXPECT_EQ(held.st()->primary, 1);
}

// Four sectors: the secondary direction is the background's peak, kept the
// minimum separation (13 degrees: 3 candidates) away from the primary.
TEST(BsDoa, BackgroundPeakKeptAwayFromThePrimary) {
  struct Case {
    int16_t primary_idx;
    int32_t peak;
    int16_t want;
  } cases[] = {{10, 10, 7}, {1, 1, 4}, {10, 11, 13}, {10, 20, 20}, {28, 27, 25}};
  const int32_t idle = 0;
  const bs_doa_levels_t lv{};
  for (const Case& c : cases) {
    Doa d(SmallTuning());
    d.st()->smooth_idx[1] = c.primary_idx;  // an idle frame keeps the tracked index
    for (int32_t i = 0; i < 31; ++i) d.wk()->background[i] = i == c.peak ? 500 : 10;
    Peak(&d, 15, 0);
    bs_doa_track4(&d.t_, d.st(), d.wk(), &idle, &lv, 0, 1);
    EXPECT_EQ(d.st()->primary_idx, c.primary_idx);
    EXPECT_EQ(d.st()->secondary_idx, c.want) << c.primary_idx << " " << c.peak;
    EXPECT_EQ(d.st()->secondary_angle, 6 * c.want);
  }
  Doa d(SmallTuning());
  const std::vector<uint64_t> before = d.state_;
  bs_doa_track4(&d.t_, d.st(), d.wk(), &idle, &lv, 0, 0);
  EXPECT_EQ(d.state_, before);
}

// Per bin, a candidate replaces the reference only where its kernel beats
// four times the reference's: with equal spectra the broadside candidate
// wins the high bins, where the reference's expected phase is far off, and
// the low bins keep the reference.
TEST(BsDoa, BinDirectionsKeepTheReferenceUnlessFourTimesBetter) {
  constexpr int32_t kRef = 11;  // 66 degrees
  Doa d(SmallTuning());
  d.Score(0.0, 1);
  d.st()->overall_sector = 0;
  d.st()->sector_best[0] = kRef;
  std::vector<int32_t> index(256, -1);
  std::vector<int16_t> angle(256, -1);
  bs_doa_bins_t bins{512, index.data(), angle.data()};
  bs_doa_bin_dirs(&d.t_, d.st(), d.wk(), &bins);
  int kept = 0, moved = 0;
  const auto K = [&](int32_t c, int32_t k) { return d.wk()->kernel[c][k]; };
  for (int32_t k = 1; k < 59; ++k) {
    const int32_t i = static_cast<int16_t>(index[k]);
    int32_t top = K(0, k);
    for (int32_t c = 1; c < 31; ++c) top = std::max(top, K(c, k));
    const bool better = static_cast<int64_t>(top) > 4 * static_cast<int64_t>(K(kRef, k));
    if (better) {
      EXPECT_EQ(K(i, k), top) << k;
      EXPECT_NE(i, kRef) << k;
    } else {
      EXPECT_EQ(i, kRef) << k;
    }
    EXPECT_EQ(angle[k], 6 * i);
    (i == kRef ? kept : moved) += 1;
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(moved, 0);
  EXPECT_EQ(static_cast<int16_t>(index[0]), -1);  // below the band
  EXPECT_EQ(static_cast<int16_t>(index[59]), -1);
}

}  // namespace
