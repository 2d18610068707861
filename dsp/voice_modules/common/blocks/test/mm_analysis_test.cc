// Noise analysis: the feature-set and analysis containers (sizes and
// layout), the noise-floor record, spectral change, roll-off capture and
// the harmonic interference attenuation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_pitch.h"
#include "vx_compat.h"

namespace {

// With 4-byte pointers the container heads have fixed sizes, such as 2616 and 48 bytes. Hosts with
// wider pointers get a larger head, so the tests fall back to sizeof there.
constexpr bool kDsp = sizeof(void*) == 4;

// The base settings for every tracker in these tests. Fields not set here stay zero through the
// value initialisation, so a test that depends on another field has to set it itself.
mm_pitch_params_t PitchParams() {
  mm_pitch_params_t p{};
  p.lag_limit = 42;
  p.history_len = 100;
  p.histo_start = 1;
  p.level_top = 1 << 28;
  p.tracker_cfg = vpb_minstat_defaults(0, 0);
  p.voiced_min = 1 << 30;
  p.unvoiced_max = 1 << 28;
  return p;
}

// The two bin spans differ on purpose: 4 to 100 bounds the delay factors and 6 to 90 the bin mask,
// so a mix-up of the two would show at bins 4, 5 and 91 to 100.
efnn_feature_params_t FeatureParams() {
  efnn_feature_params_t f{};
  f.pitch = PitchParams();
  f.bin_hz_scale = 100;
  f.dir_first = 4;
  f.dir_last = 100;
  f.mask_first = 6;
  f.mask_last = 90;
  f.delay_gain = 16384;
  return f;
}

// Rounds up to whole 64-bit words, which gives 8-byte alignment and at least the requested size:
// 22768 bytes become 2847 words, or 22776 bytes. The fill makes an int16 entry that set-up never
// writes read back as 0x5555, which several tests rely on.
std::vector<uint64_t> Memory(int32_t bytes) {
  return std::vector<uint64_t>(bytes / 8 + 1, 0x5555555555555555ull);
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// Set-up runs in two calls: a null state returns the size in bytes, and a second call with memory
// of that size returns 0. Both calls must get the same tuning, flag and transform size, or the
// block may not fit.
TEST(MmFeatureSet, SizesAndLayout) {
  const auto f = FeatureParams();
  EXPECT_EQ(mm_noise_floor_init(nullptr), 22768);
  struct Case {
    int32_t fft, nb, pitch_fft;
  };
  // Bins are half the transform plus one. The pitch trackers do not go below a 256-point
  // transform, so the 128 and 64 cases have 65 and 33 level bins but still 129 pitch bins.
  for (const Case c :
       {Case{512, 257, 512}, Case{256, 129, 256}, Case{128, 65, 256}, Case{64, 33, 256}}) {
    SCOPED_TRACE(c.fft);
    // The expected total is the head, 3632 bytes of level difference, the four trackers added in
    // the loop and 22768 bytes of noise floor, with no padding between the parts.
    int32_t want = (kDsp ? 2616 : (int32_t)sizeof(efnn_feature_set_t)) + 3632 + 22768;
    int32_t pitch[4];
    for (int32_t m = 0; m < 4; ++m) {
      // The size is asked for each tracker index separately, because the layout checks below step
      // from one tracker to the next by its own size.
      pitch[m] = mm_pitch_init(&f.pitch, nullptr, m, c.pitch_fft);
      want += pitch[m];
    }
    const int32_t size = efnn_feature_set_init(&f, nullptr, 0, c.fft);
    EXPECT_EQ(size, want);
    EXPECT_EQ(ef_ns_front_init(&f, nullptr, 0, c.fft), size);
    auto mem = Memory(size);
    auto* fs = reinterpret_cast<efnn_feature_set_t*>(mem.data());
    ASSERT_EQ(efnn_feature_set_init(&f, fs, 0, c.fft), 0);
    // Measured back from the end of the block, so this check does not need the head size, which
    // depends on the pointer width.
    EXPECT_EQ(Bytes(fs->level_diff),
              Bytes(fs) + size - 22768 - pitch[0] - pitch[1] - pitch[2] - pitch[3] - 3632);
    EXPECT_EQ(Bytes(fs->pitch[0]), Bytes(fs->level_diff) + 3632);
    for (int32_t m = 1; m < 4; ++m)
      EXPECT_EQ(Bytes(fs->pitch[m]), Bytes(fs->pitch[m - 1]) + pitch[m - 1]);
    EXPECT_EQ(Bytes(fs->noise_floor) + 22768, Bytes(fs) + size);
    EXPECT_EQ(fs->level_diff->bins, c.nb);
    EXPECT_EQ(fs->pitch[1]->bins, c.pitch_fft == 512 ? 257 : 129);
    EXPECT_EQ(fs->bin_mask[5], 0);
    EXPECT_EQ(fs->bin_mask[6], 1);
    // The last bin is 256, 128, 64 or 32 in the four cases. Only the last two lie within mask_last
    // = 90 and are marked.
    EXPECT_EQ(fs->bin_mask[c.nb - 1], c.nb - 1 <= 90 ? 1 : 0);
    EXPECT_EQ(fs->dir_lo, 4);
    EXPECT_EQ(fs->dir_hi, 100);
    // Index 512 is beyond the 257 bins of the largest frame here, so this shows that set-up
    // replaces the fill pattern past the bins in use. INT32_MAX is a gain of one in Q31.
    EXPECT_EQ(fs->noise_floor->gain_smooth[512], INT32_MAX);
    EXPECT_EQ(fs->noise_floor->harm[5][512], 0);
    EXPECT_EQ(fs->noise_floor->ref_level, INT32_MAX);
    EXPECT_EQ(fs->energy_a, 0);
  }
}

TEST(MmFeatureSet, DelayFactors) {
  auto f = FeatureParams();
  f.bin_hz_scale = 0;  // division by zero: the largest value
  f.delay_gain = 12000;
  auto mem = Memory(efnn_feature_set_init(&f, nullptr, 0, 512));
  auto* fs = reinterpret_cast<efnn_feature_set_t*>(mem.data());
  ASSERT_EQ(efnn_feature_set_init(&f, fs, 0, 512), 0);
  // The saturated quotient is one step short of 1.0 in Q31, so the rounded product is delay_gain
  // itself: 12000.
  const int16_t top = (int16_t)(((((int64_t)12000 * INT32_MAX) >> 15) + 32768) >> 16);
  for (int32_t k = 4; k <= 100; ++k) ASSERT_EQ(fs->delay_factor[k], top) << k;
  // The entries on either side of the span 4 to 100 keep the fill pattern, so a reader must not
  // use delay_factor outside dir_lo to dir_hi.
  EXPECT_EQ(fs->delay_factor[3], 0x5555);
  EXPECT_EQ(fs->delay_factor[101], 0x5555);

  // 256 x 10 / (2 x 100 x 9k) of delay_gain 0.5: a delay that falls as 1 / k.
  f = FeatureParams();
  auto m2 = Memory(efnn_feature_set_init(&f, nullptr, 0, 512));
  fs = reinterpret_cast<efnn_feature_set_t*>(m2.data());
  ASSERT_EQ(efnn_feature_set_init(&f, fs, 0, 512), 0);
  for (int32_t k : {4, 10, 50, 100}) {
    // The default delay_gain of 16384 is 0.5 in Q15. Bin 4 gives 2560 / 7200 x 16384, about 5825,
    // and bin 100 about 233. The tolerance of 2 covers fixed-point rounding.
    const double want = 2560.0 / (1800.0 * k) * 0.5 * 32768.0;
    EXPECT_NEAR(fs->delay_factor[k], want, 2.0) << k;
  }

  // dir_lo above dir_hi writes no entry.
  f.dir_first = f.mask_first = 200;
  f.dir_last = f.mask_last = 100;
  auto m3 = Memory(efnn_feature_set_init(&f, nullptr, 0, 512));
  fs = reinterpret_cast<efnn_feature_set_t*>(m3.data());
  ASSERT_EQ(efnn_feature_set_init(&f, fs, 0, 512), 0);
  for (int32_t k = 0; k < 257; ++k) ASSERT_EQ(fs->delay_factor[k], 0x5555) << k;

  // Bins outside the 257-entry table are not written.
  f = FeatureParams();
  f.dir_first = -20;
  f.dir_last = 400;
  auto m4 = Memory(efnn_feature_set_init(&f, nullptr, 0, 512));
  fs = reinterpret_cast<efnn_feature_set_t*>(m4.data());
  ASSERT_EQ(efnn_feature_set_init(&f, fs, 0, 512), 0);
  // The limits are stored as given and only the table writes are bounded, so dir_lo and dir_hi
  // cannot be taken as valid indices without a check.
  EXPECT_EQ(fs->dir_lo, -20);
  EXPECT_EQ(fs->dir_hi, 400);
  EXPECT_EQ(fs->bin_scaled[0], 0);
}

// The analysis tuning: level difference at 0, tracker settings at byte 32,
// the two spectral-change tracker configurations at byte 204.
struct AnalysisTuning {
  mm_level_diff_params_t level;
  int16_t pad;
  mm_pitch_params_t pitch;
  // Covers bytes 160 to 203 and stays zero. It puts flux at byte 204 only while pitch ends at byte
  // 160.
  uint8_t gap[204 - 160];
  vpb_minstat_cfg_t flux[2];
};
// mm_analysis_init also accepts a plain byte array as its tuning, so the compiler would not notice
// a field that moved. These assertions stop the build instead.
static_assert(offsetof(AnalysisTuning, pitch) == 32);
static_assert(offsetof(AnalysisTuning, flux) == 204);

AnalysisTuning Tuning() {
  AnalysisTuning t{};
  t.pitch = PitchParams();
  t.flux[0] = vpb_minstat_defaults(0, 0);
  t.flux[1] = vpb_minstat_defaults(0, 0);
  // Makes the second configuration differ from the first, so the size check has to ask for each
  // tracker with its own settings.
  t.flux[1].n_sub = 4;
  return t;
}

TEST(MmAnalysis, SizesAndLayout) {
  const auto t = Tuning();
  EXPECT_EQ(mm_rolloff_init(nullptr, 0, 512), 10856);
  const int32_t flux = mm_flux_init(t.flux, nullptr, 1);
  if (kDsp) {
    EXPECT_EQ(flux, 1968 + (int32_t)vx_level_tracker_init(&t.flux[0], nullptr) +
                        (int32_t)vx_level_tracker_init(&t.flux[1], nullptr));
  }
  for (const int32_t n : {512, 256, 128}) {
    SCOPED_TRACE(n);
    // The pitch trackers use at least 256 points, so a frame size of 128 pairs 65 level bins with
    // 129 pitch bins.
    const int32_t m = n > 256 ? n : 256;
    int32_t pitch[4],
        want = (kDsp ? 48 : (int32_t)sizeof(mm_analysis_state_t)) + 3632 + 22768 + flux + 10856;
    // Keeps each tracker's size for the pointer checks while adding it to the total.
    for (int32_t i = 0; i < 4; ++i) want += pitch[i] = mm_pitch_init(&t.pitch, nullptr, i, m);
    const int32_t size = mm_analysis_init(&t, nullptr, 1, n);
    EXPECT_EQ(size, want);
    auto mem = Memory(size);
    auto* a = reinterpret_cast<mm_analysis_state_t*>(mem.data());
    ASSERT_EQ(mm_analysis_init(&t, a, 1, n), 0);
    EXPECT_EQ(Bytes(a->level_diff), Bytes(a) + (kDsp ? 48 : sizeof(mm_analysis_state_t)));
    EXPECT_EQ(Bytes(a->pitch[0]), Bytes(a->level_diff) + 3632);
    for (int32_t i = 1; i < 4; ++i)
      EXPECT_EQ(Bytes(a->pitch[i]), Bytes(a->pitch[i - 1]) + pitch[i - 1]);
    EXPECT_EQ(Bytes(a->noise_floor), Bytes(a->pitch[3]) + pitch[3]);
    EXPECT_EQ(Bytes(a->flux), Bytes(a->noise_floor) + 22768);
    EXPECT_EQ(Bytes(a->rolloff), Bytes(a->flux) + flux);
    EXPECT_EQ(Bytes(a->rolloff) + 10856, Bytes(a) + size);
    EXPECT_EQ(a->frame_size, n);
    EXPECT_EQ(a->words[0], 0);
    EXPECT_EQ(a->level_diff->bins, n == 128 ? 65 : n == 256 ? 129 : 257);
    EXPECT_EQ(a->pitch[2]->fft_size, m);
    EXPECT_EQ(a->pitch[2]->bins, n == 512 ? 257 : 129);
    // The spectral-change state has 513 bins at all three frame sizes, unlike the other parts,
    // whose bin counts depend on n.
    EXPECT_EQ(a->flux->bins, 513);
    EXPECT_EQ(a->flux->level_floor, 21600);
    EXPECT_EQ(a->rolloff->n_bins_full, n == 512 ? 513 : 257);
    EXPECT_EQ(a->rolloff->band_min[512], INT32_MAX);
  }
}

// The vectors own the memory and per and st point into them. A copied Flux would still point into
// the original's memory, so use it in place.
struct Flux {
  AnalysisTuning t = Tuning();
  std::vector<uint64_t> pm, fm;
  mm_pitch_t* per;
  mm_flux_state_t* st;
  mm_flux_params_t fp{};
  Flux() {
    pm = Memory(mm_pitch_init(&t.pitch, nullptr, 0, 512));
    per = reinterpret_cast<mm_pitch_t*>(pm.data());
    mm_pitch_init(&t.pitch, per, 0, 512);
    fm = Memory(mm_flux_init(t.flux, nullptr, 0));
    st = reinterpret_cast<mm_flux_state_t*>(fm.data());
    mm_flux_init(t.flux, st, 0);
    // A frame counts as periodic once the tracker's position is raised to this value, as the
    // full-window test does. Until then frames go to the quiet class.
    fp.p_thr = 1 << 30;
    fp.quiet_len = 5;
    fp.since_cap = 20;
  }
  // The spectrum must hold one value for each bin of the 512-point tracker, 257 in all, since only
  // its address is passed on.
  void Frame(const std::vector<int16_t>& x, int32_t shift = 0) {
    mm_flux_update(&fp, per, t.flux, st, shift, x.data());
  }
};

TEST(MmFlux, QuietRunTakesTheReference) {
  Flux f;
  const std::vector<int16_t> quiet(257, 1000);
  // Exactly quiet_len quiet frames: not yet quiet; the next one is.
  for (int32_t i = 0; i < 5; ++i) {
    f.Frame(quiet);
    EXPECT_EQ(f.st->is_quiet, 0) << i;
    EXPECT_EQ(f.st->hist_count, i + 1);
    EXPECT_EQ(f.st->count_quiet_class, i + 1);
  }
  EXPECT_EQ(f.st->reference[0], 0);
  // The reference is still zero, so each of the 257 bins differs from it by 1000.
  EXPECT_EQ(f.st->change, 257 * 1000);
  // The run must exceed quiet_len, not just reach it: the sixth frame makes it 6 against 5, and
  // only then is the spectrum copied to the reference.
  f.Frame(quiet);
  EXPECT_EQ(f.st->is_quiet, 1);
  EXPECT_EQ(f.st->quiet_run, 6);
  EXPECT_EQ(f.st->reference[100], 1000);
  EXPECT_EQ(f.per->started, 1);
  // Equal to the reference: C = 0 (and the frame stays quiet); below it: 54.
  f.Frame(quiet);
  EXPECT_EQ(f.st->change, 0);
  EXPECT_EQ(f.st->is_quiet, 1);
  f.Frame(std::vector<int16_t>(257, 400));
  EXPECT_EQ(f.st->change, 54);
  EXPECT_EQ(f.st->sum_all, 257 * 400);
}

// Silence: no change, no excess, and a zero divisor for the excess ratio;
// the ratio is 0 (no excess), so silence becomes quiet like any quiet input.
TEST(MmFlux, SilenceBecomesQuiet) {
  Flux f;
  const std::vector<int16_t> zero(257, 0);
  for (int32_t i = 0; i < 6; ++i) f.Frame(zero);
  EXPECT_EQ(f.st->change, 0);
  EXPECT_EQ(f.st->mean_quiet_prev, 0);
  EXPECT_EQ(f.st->excess_ratio, 0);
  EXPECT_EQ(f.st->is_quiet, 1);
}

TEST(MmFlux, LevelFloorAndFullWindow) {
  Flux f;
  std::vector<int16_t> x(257, 300);
  for (int32_t i = 1; i <= 130; ++i) {
    f.Frame(x);
    ASSERT_EQ(f.st->level_floor, 21600) << i;
    ASSERT_EQ(f.st->level_min, 27000);
  }
  // The window holds 40 entries, so the count stops there although 130 frames have passed.
  EXPECT_EQ(f.st->hist_count, 40);
  // Frame 131: the minimum follows level A (0 here, its input word is 0).
  f.Frame(x);
  EXPECT_EQ(f.st->level_min, f.st->level_a < 27000 ? f.st->level_a : 27000);
  // A full window pushing out a non-periodic entry: counter one below its entries.
  EXPECT_EQ(f.st->count_quiet_class, 39);
  EXPECT_EQ(f.st->count_periodic_class, 0);
  f.per->position = 1 << 30;  // periodic from here on
  f.Frame(x);
  // An old quiet entry leaves and a periodic one enters, so the quiet count goes from 39 to 38 and
  // the periodic count from 0 to 1. The newest entry is at index 39, the end of the window.
  EXPECT_EQ(f.st->count_quiet_class, 38);
  EXPECT_EQ(f.st->count_periodic_class, 1);
  EXPECT_EQ(f.st->hist_periodic[39], 1);
}

struct Rolloff {
  std::vector<uint64_t> pm, rm;
  mm_pitch_t* per;
  mm_rolloff_state_t* st;
  mm_rolloff_params_t t{};
  // Room for two spectra of 513 bins, one after the other: the second microphone starts at index
  // 513, whatever the number of bins in use.
  std::vector<int32_t> powers = std::vector<int32_t>(1026, 0);
  std::vector<int16_t> spectra = std::vector<int16_t>(1026, 0);
  int16_t exps[2] = {3, 5};
  Rolloff() {
    const auto p = PitchParams();
    pm = Memory(mm_pitch_init(&p, nullptr, 0, 512));
    per = reinterpret_cast<mm_pitch_t*>(pm.data());
    mm_pitch_init(&p, per, 0, 512);
    rm = Memory(10856);
    st = reinterpret_cast<mm_rolloff_state_t*>(rm.data());
    mm_rolloff_init(st, 0, 512);
    t.per_margin = 1000;
    t.per_ceiling = 1 << 30;
    t.hold_periodic_len = 10;
    t.drop_prev2 = 20;
    t.drop_prev = 20;
    t.drop_level = 60;
    t.hold_drop_len = 10;
    t.low_roll = 40;
    t.mid_roll = 80;
    t.roll_tol = 10;
    t.capture_extra = 5;
  }
  // Returns the roll-off of the frame just processed. The return value of mm_rolloff_capture is
  // one frame older, so it is not used here.
  int32_t Frame() {
    mm_rolloff_capture(&t, per, st, powers.data(), spectra.data(), exps);
    return st->roll_hist[0];
  }
};

TEST(MmRolloff, RollOffEdges) {
  Rolloff r;
  EXPECT_EQ(r.Frame(), 255);  // all zero
  r.powers[0] = 1 << 20;
  EXPECT_EQ(r.Frame(), 0);
  // Returns the previous frame's roll-off.
  EXPECT_EQ(mm_rolloff_capture(&r.t, r.per, r.st, r.powers.data(), r.spectra.data(), r.exps), 0);
  // Flat over 0..99: 85 % lies below bin 85 (sum of 86 bins exceeds 85).
  std::fill(r.powers.begin(), r.powers.begin() + 100, 1000);
  EXPECT_EQ(r.Frame(), 85);
  // 129 bins: the doubled total puts the threshold out of reach.
  const auto p = PitchParams();
  std::vector<uint64_t> pm = Memory(mm_pitch_init(&p, nullptr, 0, 256));
  auto* small = reinterpret_cast<mm_pitch_t*>(pm.data());
  mm_pitch_init(&p, small, 0, 256);
  // The roll-off state stays set up for 512 points; only the pitch tracker's bin count changes.
  // The tracker's memory belongs to the local vector, which outlives the last call.
  r.per = small;
  EXPECT_EQ(r.Frame(), 255);
}

TEST(MmRolloff, FirstMachineTakesTwoFrames) {
  Rolloff r;
  // A high roll-off, then a sharp drop to bin 10 in a periodic frame.
  std::fill(r.powers.begin(), r.powers.begin() + 200, 1000);
  // Two frames fill the previous two roll-off values with about bin 170, so the next frame can be
  // compared with both of them.
  r.Frame();
  r.Frame();
  std::fill(r.powers.begin(), r.powers.end(), 0);
  // 85 % of 12 equal bins is 10.2, which the running sum first exceeds at the eleventh bin, index
  // 10. The fall from about 170 is well past the drop settings of 20, 20 and 60.
  std::fill(r.powers.begin(), r.powers.begin() + 12, 1000);
  r.per->position = 1 << 20;  // well above its two previous values
  for (int32_t k = 0; k < 257; ++k) {
    r.spectra[k] = 100;
    r.spectra[513 + k] = 1000;
  }
  r.Frame();
  EXPECT_GT(r.st->hold_periodic, 0);
  EXPECT_GT(r.st->hold_drop, 0);
  EXPECT_EQ(r.st->roll_state, 1);  // not 2, though r < low_roll already
  // The first machine runs: the louder microphone is captured, aligned to e = 5.
  EXPECT_EQ(r.st->captured[7], 1000);
  EXPECT_EQ(r.st->captured_exp, 10);
  // The state moves one step per frame, so the same input has to be run again to go from 1 to 2.
  r.Frame();
  EXPECT_EQ(r.st->roll_state, 2);
  EXPECT_EQ(r.st->roll_ref, 10);
}

struct Atten {
  mm_harm_params_a_t a{};
  mm_harm_params_b_t b{};
  std::vector<uint64_t> pm, nm;
  mm_pitch_t* t1;
  mm_noise_floor_t* r;
  Atten() {
    const auto p = PitchParams();
    pm = Memory(mm_pitch_init(&p, nullptr, 2, 512));
    t1 = reinterpret_cast<mm_pitch_t*>(pm.data());
    mm_pitch_init(&p, t1, 2, 512);
    nm = Memory(22768);
    r = reinterpret_cast<mm_noise_floor_t*>(nm.data());
    mm_noise_floor_init(r);
    // A weight of 0.25 in Q15 for the new raw gain. The attenuated gain on the next line is also
    // 0.25, but in Q31.
    a.gain_alpha = 8192;
    a.atten_gain = 1 << 29;
    a.hold_frames2 = 32767;
    a.per_limit = INT32_MAX;
    b.decay_thr[0] = b.decay_thr[1] = INT32_MAX;
  }
};

TEST(MmHarmAtten, TalkerActiveMovesTowardsUnity) {
  Atten s;
  // Bands 3 and 4 well above the threshold: their harmonics are attenuated.
  s.r->band_diff[3] = 1000000;
  s.r->harm_thr = 10;
  for (int32_t i = 0; i < 3; ++i) mm_harm_gains(s.t1, &s.a, &s.b, s.r, 0, 160, 1);
  EXPECT_EQ(s.r->gain_raw[9], 1 << 29);
  EXPECT_EQ(s.r->gain_raw[3], 1 << 29);
  EXPECT_EQ(s.r->gain_raw[30], INT32_MAX);
  EXPECT_EQ(s.r->quiet_frames, 3);
  // With the raw gain held at 0.25 the smoothed gain settles near 0.25, below the half checked
  // here.
  const int32_t low = s.r->gain_smooth[9];
  EXPECT_LT(low, INT32_MAX / 2);
  // The talker: raw gains unity, smooth = a x unity + (1 - a) x previous raw.
  s.r->talker_active = 1;
  mm_harm_gains(s.t1, &s.a, &s.b, s.r, 0, 160, 1);
  // In fractions: 0.25 x 1 + 0.75 x 0.25 = 0.4375. The old term is the previous raw gain, not the
  // previous smoothed one.
  const int64_t want = (((int64_t)8192 * INT32_MAX) >> 15) + (((int64_t)24575 * (1 << 29)) >> 15);
  EXPECT_EQ(s.r->gain_smooth[9], want);
  EXPECT_EQ(s.r->quiet_frames, 0);
  // The call before left the raw gains at unity, so both terms are now unity and the smoothed gain
  // has recovered fully after two talker frames.
  mm_harm_gains(s.t1, &s.a, &s.b, s.r, 0, 160, 1);
  // Q15 weights summing to 32767: unity less one part in 32768.
  const int32_t unity =
      (int32_t)((((int64_t)8192 * INT32_MAX) >> 15) + (((int64_t)24575 * INT32_MAX) >> 15));
  EXPECT_EQ(s.r->gain_smooth[9], unity);
  EXPECT_EQ(s.r->gain_smooth[100], unity);
  // The zero does not mute bin 0, because mm_harm_apply leaves that bin of the output as it is.
  EXPECT_EQ(s.r->gain_smooth[0], 0);
}

TEST(MmHarmAtten, QuietFramesStopAndBinZeroKept) {
  Atten s;
  // Starts one below the int16 limit: the first call reaches 32767 and the second must stay there
  // instead of wrapping to a negative count.
  s.r->quiet_frames = 32766;
  mm_harm_gains(s.t1, &s.a, &s.b, s.r, 0, 160, 1);
  EXPECT_EQ(s.r->quiet_frames, 32767);
  mm_harm_gains(s.t1, &s.a, &s.b, s.r, 0, 160, 1);
  EXPECT_EQ(s.r->quiet_frames, 32767);

  std::vector<int32_t> out(257), gains(257, 1 << 30);  // one half
  // Two 16-bit values share a word, 3000 in the low half and -2000 in the high half. The cast
  // through uint16_t avoids shifting a negative number.
  for (int32_t k = 0; k < 257; ++k) out[k] = (int32_t)(((uint32_t)(uint16_t)(-2000) << 16) | 3000u);
  mm_harm_apply(gains.data(), out.data(), 257);
  EXPECT_EQ(out[0], (int32_t)(((uint32_t)(uint16_t)(-2000) << 16) | 3000u));
  EXPECT_EQ((int16_t)(out[5] & 0xFFFF), 1500);
  EXPECT_EQ((int16_t)(out[5] >> 16), -1000);
}

TEST(MmHarmAtten, BandsAgainstTheFloors) {
  Atten s;
  s.a.floor_gain = 16384;  // half of each tracker's level
  const auto p = PitchParams();
  std::vector<uint64_t> m2 = Memory(mm_pitch_init(&p, nullptr, 2, 512));
  std::vector<uint64_t> m3 = Memory(mm_pitch_init(&p, nullptr, 3, 512));
  auto* t2 = reinterpret_cast<mm_pitch_t*>(m2.data());
  auto* t3 = reinterpret_cast<mm_pitch_t*>(m3.data());
  mm_pitch_init(&p, t2, 2, 512);
  mm_pitch_init(&p, t3, 3, 512);
  // With a floor gain of one half, the peaks 1000 and 800 give floors of 500 and 400.
  t2->peak = 1000;
  t3->peak = 800;
  for (int32_t b = 0; b < 42; ++b) {
    t2->product[b] = 1200;
    t3->product[b] = b == 5 ? 399 : 500;  // band 5 below tracker 3's floor 400
  }
  t2->product[7] = 950;  // excess 450 below harm_thr 500
  t2->product[9] = 2000;
  // Tracker 3 comes before tracker 2 in the call. Both have the same type, so swapping them would
  // compile and reverse the differences.
  mm_harm_bands(&s.a, s.r, t3, t2);
  // 399 is below the floor of 400, so the band is cleared in the tracker itself, and its
  // difference becomes the full 1200 - 0.
  EXPECT_EQ(t3->product[5], 0);
  EXPECT_EQ(s.r->harm_thr, 500);
  EXPECT_EQ(s.r->band_diff[5], 1200);
  EXPECT_EQ(s.r->band_diff[6], 700);
  // 950 - 500 = 450 does not reach the threshold of 500, so the difference is cleared. Band 9
  // gives 2000 - 500 = 1500 and is kept.
  EXPECT_EQ(s.r->band_diff[7], 0);
  EXPECT_EQ(s.r->band_diff[9], 1500);
  // Tracker 2's peak replaces the INT32_MAX that set-up left here.
  EXPECT_EQ(s.r->ref_level, 1000);
}

}  // namespace
