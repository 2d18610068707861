// Harmonic-product pitch tracker and harmonic/tonal marking: record layout,
// the zero spectrum, the octave rules of the voicing decision, the lag
// history, and the marking rules.
#include <gtest/gtest.h>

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
