/*
 * Exercises the heart-rate modules through their C functions and state structs, with expected
 * values in the modules' own fixed point: rates are in 1/256 bpm and neighbouring spectrum bins
 * lie 1500 of those units apart. The cases run from the sample filters and spectrum helpers
 * through motion analysis, rate tracking and peak selection to the time-domain estimate. Many
 * write struct fields directly to reach a state that would otherwise take minutes of input, so a
 * change of a field's unit or meaning shows up here. Each test builds its own state, so their
 * order does not matter.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gtest/gtest.h"
#include "wellness/hr_algo.h"

// Prints the failed expression and aborts. It does not return to the caller, so one failed
// assertion ends the whole test binary, not just the running case.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

TEST(HrPpgTest, JumpOf25000CountsContributesNothing) {
  hralgo_preprocessing_t p;
  hralgo_preprocessing_init(&p);
  EXPECT_EQ(hralgo_preprocessing_process_sample(&p, 1000, 0, 128), 1000);
  // Repeating the sample leaves only the leak: 1000 × 1023 / 1024 = 999. The cases leak once more
  // to 998, so a counted step of 25000 expects 25998 and a refused one expects 998.
  const int32_t y0 = hralgo_preprocessing_process_sample(&p, 1000, 0, 128);
  // +25000 still counts, +25001 and -25001 do not; a changed sample neither.
  struct {
    int32_t step;
    int changed;
    bool counts;
  } cases[] = {{25000, 0, true}, {25001, 0, false}, {-25001, 0, false}, {100, 1, false}};
  for (const auto& c : cases) {
    // Each case works on a copy, so that all of them start from the same history and the leak term
    // stays equal.
    hralgo_preprocessing_t q = p;
    const int32_t y = hralgo_preprocessing_process_sample(&q, 1000 + c.step, c.changed, 128);
    const int32_t leak = y0 * 1023 / 1024;
    EXPECT_EQ(y, c.counts ? c.step + leak : leak) << c.step;
  }
}

TEST(HrPpgTest, GainFollowsTheAcAmplitude) {
  const uint32_t values[25] = {};
  struct {
    uint32_t ac, gain;
  } cases[] = {{0, 128}, {1000, 1280}, {1280, 1280}, {6400, 256}, {12800, 128}, {20000, 128}};
  // Between its limits the gain is 1638400 / ac: 6400 gives 256 and 12800 gives 128. An amplitude
  // of 1000 would give 1638 and is held at 1280, while 20000 would give 81 and is held at 128.
  // Zero amplitude takes the low limit.
  for (const auto& c : cases) {
    hralgo_normalization_t n;
    hralgo_normalization_init(&n);
    n.ac = c.ac;
    n.level = 0;
    EXPECT_EQ(hralgo_normalization_update_gain(&n, values, 0, 0, 0, 1, 1), c.gain) << c.ac;
  }
  // Outside the first seconds the gain moves by 5 a second at most.
  hralgo_normalization_t n;
  hralgo_normalization_init(&n);
  n.ac = 1280;
  // The expected 389 is one step of 5 up from a starting gain of 384, although the target for 1280
  // is 1280. With the amplitude then at zero, the next call steps back to 384.
  EXPECT_EQ(hralgo_normalization_update_gain(&n, values, 0, 0, 0, 1, 0), 389u);
  n.ac = 0;
  EXPECT_EQ(hralgo_normalization_update_gain(&n, values, 0, 0, 0, 1, 0), 384u);
}

TEST(HrPpgTest, PrefilterPassesTheFirstSampleAndNeverWraps) {
  hralgo_prefilt_t f;
  hralgo_prefilt_conditioning_init(&f);
  EXPECT_EQ(hralgo_prefilt_conditioning_process(&f, 12345), 12345);
  // This value is INT32_MAX - 5000, so adding a full-scale sample would overflow. The filter must
  // leave the state as it is.
  f.high_passed = 2147478647;
  hralgo_prefilt_conditioning_process(&f, INT32_MAX);
  EXPECT_EQ(f.high_passed, 2147478647);
}

TEST(HrPpgTest, FlatSpectrumHasNoPeakAndFallingOneIsFlattened) {
  int32_t psd[HR_PSD_BINS];
  for (int32_t& v : psd) v = 500;
  hralgo_peak_query_t q = {psd, 5, 40, 5, 40, 10, 0, 0};
  hralgo_peak_result_t r;
  hralgo_spectralpeaks_full_find(&r, &q);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.frequency, 0);
  EXPECT_EQ(r.count, 0);
  for (int k = 0; k < HR_PSD_BINS; ++k) psd[k] = 100000 - 500 * k;
  // The spectrum falls by 500 a bin, so the upper bound must be exclusive: bin 40 is lower still,
  // yet 39 is returned. Bins 1 to 38 are pulled down to bin 39's value of 80500.
  const uint32_t m = hralgo_spectrum_dragmin(psd, 1, 40);
  EXPECT_EQ(m, 39u);
  for (int k = 1; k < 39; ++k) ASSERT_EQ(psd[k], psd[39]) << k;
}

TEST(HrPpgTest, PeakFinderInterpolatesBetweenBins) {
  int32_t psd[HR_PSD_BINS] = {};
  psd[11] = 4000;
  psd[12] = 10000;
  psd[13] = 8000;
  psd[30] = 3000;
  hralgo_peak_query_t q = {psd, 5, 40, 5, 40, 10, 0, 0};
  hralgo_peak_result_t r;
  hralgo_spectralpeaks_full_find(&r, &q);
  ASSERT_EQ(r.found, 1);
  EXPECT_EQ(r.bin, 12);
  EXPECT_EQ(r.count, 2);
  // The strongest value outside the peak is bin 30. The 8000 in bin 13 belongs to the peak's own
  // shoulder and must not count.
  EXPECT_EQ(r.off_peak, 3000);
  // (2000 - 1000) × 19 / 5500 = 3, × 93 = 279 above bin 12.
  EXPECT_EQ(r.frequency, 12 * 1500 + 279);
}

TEST(HrPpgTest, FrequencyToBinIsTheNearestLowerOnTies) {
  EXPECT_EQ(hralgo_spectrum_freq8_to_ind(1500 * 12), 12u);
  EXPECT_EQ(hralgo_spectrum_freq8_to_ind(1500 * 12 + 750), 12u);
  EXPECT_EQ(hralgo_spectrum_freq8_to_ind(1500 * 12 + 751), 13u);
  // 220 bpm is 56320 units, or 37.5 bins, and rounds up to 38. 30 bpm is 5.1 bins and rounds down
  // to 5.
  EXPECT_EQ(hralgo_spectrum_freq_to_ind(220), 38u);
  EXPECT_EQ(hralgo_spectrum_freq_to_ind(30), 5u);
}

TEST(HrPpgTest, SpectrumBufferShiftsAndStitchesWithoutAStep) {
  int32_t buffer[HR_SPECTRUM_SAMPLES];
  hralgo_spectrum_t s;
  hralgo_spectrum_init(&s, buffer, HR_SPECTRUM_SAMPLES);
  int32_t second[25];
  for (int i = 0; i < 25; ++i) second[i] = 100 + i;
  // The array is not initialised here, so the zero expected at 224 depends on the init call having
  // cleared it. The 25 new samples land at the end, in 225 to 249.
  hralgo_spectrum_shift_samples(&s, second, 25);
  EXPECT_EQ(buffer[225], 100);
  EXPECT_EQ(buffer[249], 124);
  EXPECT_EQ(buffer[224], 0);
  // Refiltered values 5000 higher keep the level at position 225.
  int32_t refiltered[25];
  for (int i = 0; i < 25; ++i) refiltered[i] = 5100 + 2 * i;
  // The stitch subtracts the 5000 offset found at the joint from the whole block, so its last
  // value is 5148 - 5000 = 148.
  hralgo_spectrum_stitch_samples(&s, refiltered, 25);
  EXPECT_EQ(buffer[225], 100);
  EXPECT_EQ(buffer[249], 148);
  EXPECT_EQ(hralgo_spectrum_buffer_maxmin(&s), 148);
}

TEST(HrPpgTest, HammingWindowEdgesAndCentre) {
  EXPECT_EQ(hamming_window[0], 20);
  EXPECT_EQ(hamming_window[128], 255);
}

TEST(HrMotionTest, WalkRunBoundaryAt145StepsPerMinute) {
  struct {
    float f;
    float average;
    uint8_t cls;
  } cases[] = {
      {145.0f, 1.0f, 1}, {145.0f, 1.5f, 2}, {146.0f, 0.5f, 2}, {125.0f, 2.0f, 1}, {60.0f, 0.0f, 0}};
  const int16_t still[25] = {};
  for (const auto& c : cases) {
    hralgo_walkrunclassifier_t w;
    hralgo_walkrunclassifier_init(&w);
    w.average = c.average;
    w.run_count = 1000;  // the magnitude of a still second barely moves A
    w.previous = 1;
    // A still second has magnitude 0 and the average weighs its past by at most 10, so 1.5 becomes
    // 1.36 and stays above 1.0. At exactly 145 the average decides; from 146 up it no longer
    // matters.
    hralgo_walkrunclassifier_process(&w, still, still, still, c.f);
    EXPECT_EQ(w.cls, c.cls) << c.f << " A " << c.average;
  }
}

TEST(HrMotionTest, CancellerRemovesAMotionCorrelatedComponent) {
  hralgo_lmsfilter_t f;
  hralgo_lmsfilter_init(&f);
  hralgo_lms_params_t p;
  hralgo_lmsfilter_params_accel(&p, 1, 0);
  int64_t first = 0, last = 0;
  for (int s = 0; s < 60; ++s) {
    int32_t ref[25], in[25], out[25];
    for (int i = 0; i < 25; ++i) {
      const double t = s + i / 25.0;
      ref[i] = static_cast<int32_t>(2000 * std::sin(2 * M_PI * 2.8 * t));
      in[i] = static_cast<int32_t>(300 * std::sin(2 * M_PI * 2.8 * t + 0.7));
    }
    // The same 2.8 Hz tone reaches the input at 0.15 of the reference amplitude and with a phase
    // shift, which the filter must build from its delayed taps. State carries over the 60 blocks,
    // and the last residual must hold under a tenth of the first block's energy.
    hralgo_lmsfilter_process(&f, in, ref, &p, out);
    int64_t e = 0;
    for (int v : out) e += static_cast<int64_t>(v) * v;
    if (s == 0) first = e;
    if (s == 59) last = e;
  }
  EXPECT_LT(last * 10, first);
}

TEST(HrMotionTest, SlbSecondWithoutSamplesClearsTheRing) {
  hralgo_slb_t s;
  hralgo_slb_init(&s);
  for (int i = 0; i < 25; ++i) hralgo_slb_process_20Hz_samples(&s, 60);
  // Each sample adds (60 - 20)² × 235 = 376000, so this call stores 9400000 in the ring. It also
  // resets the sample count, which makes the next call a second without samples.
  hralgo_slb_compute_bound(&s, 60, 60, &slb_params_workout);
  EXPECT_GT(s.sum, 0);
  hralgo_slb_compute_bound(&s, 60, 60, &slb_params_workout);
  EXPECT_EQ(s.sum, 0);
}

TEST(HrMotionTest, SameStrideRateTenTimesResetsTheSmoothedRate) {
  hralgo_stepratemetrics_t m;
  hralgo_stepratemetrics_init(&m);
  // The first nine calls close only 1/128 of the gap each, so the first one reaches just 100. The
  // tenth equal value jumps straight to 128 × 100.
  for (int i = 0; i < 10; ++i) hralgo_stepratemetrics_compute(&m, 100);
  EXPECT_EQ(m.s, 12800u);
}

TEST(HrTrackTest, SrpTableLookupAndInterpolation) {
  hralgo_srp_t s;
  hralgo_srp_init(&s);
  // An unlearned entry falls back to twice the stride rate: 66 gives 132 bpm. Rates below 66 lie
  // outside the table and give 0.
  EXPECT_EQ(hralgo_srp_tablehr_lookup(&s, 66), 33792);
  EXPECT_EQ(hralgo_srp_tablehr_lookup(&s, 120), 240 * 256);
  EXPECT_EQ(hralgo_srp_tablehr_lookup(&s, 65), 0);
  s.entries[10] = 150 * 256;
  // Only entry 10 is learned, and its neighbours are extrapolated at 2 bpm (512) per entry in
  // either direction. With the last argument 0 an empty entry stays 0.
  EXPECT_EQ(get_hr_table(&s, 12, 1), 150 * 256 + 2 * 512);
  EXPECT_EQ(get_hr_table(&s, 9, 1), 150 * 256 - 512);
  EXPECT_EQ(get_hr_table(&s, 9, 0), 0);
}

TEST(HrTrackTest, SrpLearnsOnlyAfter120SecondsInRangeAndFixesItsLowEnd) {
  hralgo_srp_t s;
  hralgo_srp_init(&s);
  hralgo_srp_tablehr_learn(&s, 90, 160 * 256);
  EXPECT_EQ(s.entries[8], 0);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(hralgo_srp_update(&s, 90, 1), 0);
  hralgo_srp_tablehr_learn(&s, 90, 160 * 256);
  EXPECT_NE(s.entries[8], 0);
  int changes = 0;
  for (int i = 0; i < 130; ++i) changes += hralgo_srp_update(&s, 30, 1);
  // The long stay outside the range triggers the low-end fill exactly once, copying entry 8 into
  // the unlearned entries below it.
  EXPECT_EQ(changes, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.entries[i], s.entries[8]) << i;
  uint8_t saved[HR_SRP_PERSIST_BYTES];
  hralgo_srp_save_persist(&s, saved);
  hralgo_srp_t loaded;
  hralgo_srp_init(&loaded);
  hralgo_srp_load_persist(&loaded, saved);
  // Saving keeps the high byte of an entry only, so a loaded table holds whole bpm.
  EXPECT_EQ(loaded.entries[8], s.entries[8] & 0xFF00);
}

TEST(HrTrackTest, KalmanObservationAtTheEstimateShrinksTheVariance) {
  hralgo_kalmanfilter_t kf;
  hralgo_kalmanfilter_init(&kf);
  const int32_t p = kf.P;
  // Observing the estimate itself must return it unchanged: 17920 is 70 bpm. Only the variance may
  // move.
  EXPECT_EQ(hralgo_kalmanfilter_run(&kf, kf.x, 1280, 1000), 17920);
  EXPECT_LT(kf.P, p);
}

TEST(HrTrackTest, SignalQualityModelsWithoutCoefficientsGiveTwo) {
  hralgo_sqe_t s;
  hralgo_signal_quality_est_init(&s);
  hralgo_signal_quality_est_process(&s, 150, 30);
  for (int32_t model : {3, 5}) {
    hralgo_sqe_coef_t c = sqe_run_coef;
    c.model = model;
    EXPECT_EQ(hralgo_signal_quality_est_calculate(&s, &c, 0, 0), 2);
  }
  // The real coefficients must give something else, which shows that 2 is the fallback and not a
  // constant result.
  EXPECT_NE(hralgo_signal_quality_est_calculate(&s, &sqe_run_coef, 0, 0), 2);
}

// Peak selection on a hand-made spectrum.
class HrSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hr_algo_init(&s_);
    in_.mode = HR_MODE_DEFAULT;
    in_.resting_hr = 60;
    for (int i = 0; i < 3; ++i) s_.motion[i].still_seconds = 10;
    s_.book.since_restart = 100;
    s_.kf.x = 160 * 256;
  }
  // Puts a symmetric peak on a flat floor of 10, at the bin nearest to q8. Equal neighbours mean
  // that interpolation adds nothing, so the observed rate is the bin's: 125 bpm lands on bin 21,
  // or 123 bpm.
  void Peak(int32_t q8) {
    for (int32_t& v : s_.psd) v = 10;
    const int k = static_cast<int>(hralgo_spectrum_freq8_to_ind(q8));
    s_.psd[k] = 8000;
    s_.psd[k - 1] = 2000;
    s_.psd[k + 1] = 2000;
  }
  hr_selection_t Select() {
    hr_selection_t out;
    hr_select_peak(&s_, &in_, 0, 5, 38, 38, 0, 0, 0, 6, &out);
    return out;
  }
  hr_state_t s_;
  hr_input_t in_{};
};

TEST_F(HrSelectTest, NoPeakGivesNoObservationWithReasonOne) {
  for (int32_t& v : s_.psd) v = 0;
  const hr_selection_t out = Select();
  EXPECT_EQ(out.observation, 0);
  EXPECT_EQ(out.reason, 1);
  EXPECT_EQ(out.path, 0);
}

TEST_F(HrSelectTest, PeakFarBelowTheLearnedSrpEntryIsRefused) {
  // Running at stride rate 90 with a fully learned table entry of 160 bpm.
  in_.mode = HR_MODE_RUN;
  s_.steps.run = 1;
  s_.srp.entries[(90 - 66) / 3] = 160 * 256;
  s_.srp.learning_count = 37;
  s_.srp.in_range = 120;
  s_.book.ratio = 200;  // a clear spectrum: no blending with the table
  Peak(125 * 256);
  hr_selection_t out;
  hr_select_peak(&s_, &in_, 90, 5, 38, 38, 0, 0, 0, 6, &out);
  // Bin 21 lies 37 bpm below the table's 160, hence the refusal; bin 23, at 134.8 bpm, is about 25
  // below and passes.
  EXPECT_EQ(out.reason, 4);
  // The SRP fallback stands in: the strongest bin near the table's rate.
  EXPECT_EQ(out.path, 6);
  EXPECT_EQ(out.observation, 26 * 1500);
  // 26 bpm below is still accepted.
  Peak(23 * 1500);
  hr_select_peak(&s_, &in_, 90, 5, 38, 38, 0, 0, 0, 6, &out);
  EXPECT_EQ(out.reason, 0);
  EXPECT_EQ(out.path, 1);
  EXPECT_EQ(out.observation, 23 * 1500);
  // No peak at all: the fallback gives path 6 too.
  for (int32_t& v : s_.psd) v = 0;
  hr_select_peak(&s_, &in_, 90, 5, 38, 38, 0, 0, 0, 6, &out);
  EXPECT_EQ(out.reason, 1);
  EXPECT_EQ(out.path, 6);
  EXPECT_EQ(out.observation, 26 * 1500);
  // A weak spectrum whose observations scatter blends with the table's
  // rate: the strongest bin within a bin of it (26 on this flat floor).
  s_.book.ratio = 100;
  Peak(23 * 1500);
  hr_select_peak(&s_, &in_, 90, 5, 38, 38, 0, 0, 0, 6, &out);
  EXPECT_EQ(out.path, 4);
  // Table side and peak are weighted 8 to 2: (8 × 39000 + 2 × 34500) / 10 = 38100, about 149 bpm.
  EXPECT_EQ(out.observation, (12000 * 26 + 2 * 23 * 1500) / 10);
}

TEST_F(HrSelectTest, AStrongIsolatedPeakEarnsHighConfidence) {
  Peak(29 * 1500);  // symmetric: interpolates to its bin, 169.9 bpm
  const hr_selection_t out = Select();
  ASSERT_EQ(out.observation, 29 * 1500);
  EXPECT_EQ(out.path, 1);
  EXPECT_EQ(out.high_confidence, 1);
  EXPECT_EQ(out.R, 200);
}

TEST(HrConfidenceTest, HighConfidenceEndsAt170Bpm) {
  hralgo_motion_state_t ms;
  hralgo_motion_state_init(&ms);
  ms.still_seconds = 10;
  ms.quiet = 0;
  hr_confidence_check_t k = {170 * 256, 160 * 256, 2000, 100, 50, 1, 20, 400, 0};
  EXPECT_EQ(hr_high_confidence(&k, &ms), 1);
  k.o = 170 * 256 + 1;
  EXPECT_EQ(hr_high_confidence(&k, &ms), 0);
  // Each condition refuses on its own.
  struct {
    const char* what;
    void (*change)(hr_confidence_check_t*, hralgo_motion_state_t*);
  } cases[] = {
      {"too many peaks", [](hr_confidence_check_t* c, hralgo_motion_state_t*) { c->peaks = 4; }},
      {"far below the track",
       [](hr_confidence_check_t* c, hralgo_motion_state_t*) { c->x = c->o + 20 * 256 + 1; }},
      {"strong background",
       [](hr_confidence_check_t* c, hralgo_motion_state_t*) { c->level = 700; }},
      {"recent restart",
       [](hr_confidence_check_t* c, hralgo_motion_state_t*) { c->since_restart = 12; }},
      {"not still", [](hr_confidence_check_t*, hralgo_motion_state_t* m) { m->still_seconds = 3; }},
      {"saturating peak",
       [](hr_confidence_check_t* c, hralgo_motion_state_t*) { c->value = 10000; }},
  };
  for (const auto& c : cases) {
    hr_confidence_check_t kk = k;
    // k.o was left one unit above the limit by the check before. Without this reset each case
    // would be refused for its rate and prove nothing about its own condition.
    kk.o = 170 * 256;
    hralgo_motion_state_t mm = ms;
    c.change(&kk, &mm);
    EXPECT_EQ(hr_high_confidence(&kk, &mm), 0) << c.what;
  }
}

}  // namespace

namespace {

TEST(HrTimeDomainTest, RegularBeatsGiveTheirRate) {
  // A filtered pulse at 75 bpm (20 samples a beat): slow rise, fast fall
  // (the photocurrent drops at each systole), one positive and one
  // negative lobe a beat.
  hralgo_timedomain_t t;
  hralgo_timedomain_init(&t);
  int32_t last = 0;
  for (int s = 0; s < 12; ++s) {
    int32_t v[25];
    for (int i = 0; i < 25; ++i) {
      // The phase uses the running sample number, so beats continue across the one-second blocks:
      // 25 samples a second over 20 a beat is 75 bpm.
      const double phase = 2 * M_PI * ((s * 25 + i) % 20) / 20.0;
      v[i] = static_cast<int32_t>(
          -300 * (std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase)));
    }
    last = hralgo_timedomain_process(&t, v);
  }
  EXPECT_EQ(last, 75 * 256);
  EXPECT_GE(t.matches, 7);
  // Flat input: no beat is accepted and the second has no estimate.
  int32_t flat[25] = {};
  EXPECT_EQ(hralgo_timedomain_process(&t, flat), 0);
}

}  // namespace
