#include "wellness/hrv_beats.h"
#include "wellness/hrv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "hrv_test_signals.h"

namespace {

struct Beat {
  uint64_t time_ms;
  uint16_t rr;
  int gap;
};

void Collect(void* ctx, uint64_t time_ms, uint16_t rr, int gap) {
  static_cast<std::vector<Beat>*>(ctx)->push_back({time_ms, rr, gap});
}

class HrvBeatsTest : public ::testing::Test {
 protected:
  void SetUp() override { txalg_hrv_detector_init(&d_, Collect, &beats_); }

  void Run(const hrv_test::PpgTrace& t, int motion_from = -1, int motion_to = -1) {
    for (size_t i = 0; i < t.ppg.size(); ++i) {
      int16_t ax = 0;
      if (static_cast<int>(i) >= motion_from && static_cast<int>(i) < motion_to)
        ax = static_cast<int16_t>((i % 2) ? 8000 : -8000);
      txalg_hrv_detector_add_sample(&d_, t.time_ms[i], t.ppg[i], 0, ax, 0, 4096);
    }
  }

  hrv_detector_t d_;
  std::vector<Beat> beats_;
};

// Trimmed SDNN and RMSSD (5th-95th percentiles) of an RR series.
void Trimmed(const std::vector<double>& rr, double* sdnn, double* rmssd) {
  auto trim = [](std::vector<double> v, bool centred) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size(), lo = (5 * n - 5) / 100, hi = (95 * n - 95) / 100;
    double sum = 0, sq = 0;
    for (size_t i = lo; i <= hi; ++i) sum += v[i], sq += v[i] * v[i];
    const double m = static_cast<double>(hi - lo + 1);
    return centred ? std::sqrt((sq - sum * sum / m) / m) : std::sqrt(sq / m);
  };
  std::vector<double> d;
  for (size_t i = 1; i < rr.size(); ++i) d.push_back(rr[i] - rr[i - 1]);
  *sdnn = trim(rr, true);
  *rmssd = trim(d, false);
}

TEST_F(HrvBeatsTest, StillJitteredSeriesKeepsItsVariability) {
  const std::vector<uint16_t> rr = hrv_test::JitteredRr(375);  // five minutes
  const hrv_test::PpgTrace t = hrv_test::MakePpg(rr);
  Run(t);
  // Each accepted interval matches the true one that ends at its beat (the
  // filters delay every beat alike; the delay is taken from the first).
  ASSERT_FALSE(beats_.empty());
  const int64_t delay =
      static_cast<int64_t>(beats_[0].time_ms) -
      static_cast<int64_t>(
          *std::min_element(t.beat_ms.begin(), t.beat_ms.end(), [&](uint64_t x, uint64_t y) {
            return std::llabs(static_cast<int64_t>(x) - static_cast<int64_t>(beats_[0].time_ms)) <
                   std::llabs(static_cast<int64_t>(y) - static_cast<int64_t>(beats_[0].time_ms));
          }));
  std::vector<double> detected, truth;
  int worst = 0;
  for (const Beat& b : beats_) {
    if (b.gap) continue;
    const int64_t at = static_cast<int64_t>(b.time_ms) - delay;
    size_t k = 0;
    while (k + 1 < t.beat_ms.size() && static_cast<int64_t>(t.beat_ms[k]) < at - 200) ++k;
    ASSERT_LT(std::llabs(static_cast<int64_t>(t.beat_ms[k]) - at), 60) << b.time_ms;
    ASSERT_GT(k, 0u);
    worst = std::max(worst, std::abs(static_cast<int>(b.rr) - rr[k]));
    detected.push_back(b.rr);
  }
  EXPECT_LE(worst, 15);
  for (uint16_t r : rr) truth.push_back(r);
  EXPECT_GE(d_.accepted, 0.95 * rr.size()) << "refused " << d_.refused;
  double sdnn_true, rmssd_true, sdnn, rmssd;
  Trimmed(truth, &sdnn_true, &rmssd_true);
  Trimmed(detected, &sdnn, &rmssd);
  EXPECT_NEAR(sdnn, sdnn_true, 0.05 * sdnn_true);
  EXPECT_NEAR(rmssd, rmssd_true, 0.05 * rmssd_true);
  EXPECT_NEAR(d_.ref_rr, 800, 40);
}

TEST_F(HrvBeatsTest, EctopicBeatsGapsAndMotionAreNotAccepted) {
  // 60 beats at 800 ms with an early beat (500 then 1100 ms), a missing
  // beat (1600 ms) and, later, a motion burst of four seconds.
  std::vector<uint16_t> rr = hrv_test::JitteredRr(120, 800, 10);
  rr[30] = 500;
  rr[31] = 1100;
  rr[50] = 1600;
  std::vector<double> scale(rr.size(), 1.0);
  scale[30] = 0.4;  // the premature beat is weak and wide
  const hrv_test::PpgTrace t = hrv_test::MakePpg(rr, 1000000, 200000.0, 1500.0, scale);
  const int burst_from = static_cast<int>((t.beat_ms[80] - t.time_ms[0]) / 40);
  Run(t, burst_from, burst_from + 100);
  for (const Beat& b : beats_) {
    if (b.gap) continue;
    EXPECT_GT(b.rr, 700) << b.time_ms;
    EXPECT_LT(b.rr, 900) << b.time_ms;
    // Nothing accepted while the wrist moves.
    const uint64_t burst_start = t.time_ms[burst_from], burst_end = t.time_ms[burst_from + 100];
    EXPECT_FALSE(b.time_ms > burst_start + 400 && b.time_ms < burst_end) << b.time_ms;
  }
  // A gap entry marks the start of each interval after refused beats.
  const size_t gaps =
      std::count_if(beats_.begin(), beats_.end(), [](const Beat& b) { return b.gap; });
  EXPECT_GE(gaps, 3u);
  EXPECT_GE(d_.accepted, 100u);
}

// Beats fed straight into the grading, all with the same waveform.
class HrvGradingTest : public HrvBeatsTest {
 protected:
  void Push(uint16_t rr, int16_t peak = 500, bool odd_shape = false, bool motion = false) {
    time_ms_ += rr;
    int16_t wave[HRV_WAVEFORM];
    for (int i = 0; i < HRV_WAVEFORM; ++i) {
      const double x = (i - 9) / 3.0;
      wave[i] = static_cast<int16_t>(peak * std::exp(-0.5 * x * x) - peak / 4);
      if (odd_shape) wave[i] = static_cast<int16_t>(peak * std::sin(i * 0.7));
    }
    txalg_hrv_push_beat(&d_, time_ms_, peak, static_cast<int16_t>(-peak / 2), wave, motion);
  }
  bool Accepted(uint16_t rr) const {
    for (const Beat& b : beats_)
      if (!b.gap && b.rr == rr) return true;
    return false;
  }
  uint64_t time_ms_ = 50000;
};

TEST_F(HrvGradingTest, FirstAcceptedIntervalBecomesTheReference) {
  for (int i = 0; i < 9; ++i) Push(static_cast<uint16_t>(900 + i));
  ASSERT_FALSE(beats_.empty());
  EXPECT_EQ(beats_[0].gap, 0);
  // The first accepted RR is the reference; later ones move it slowly.
  txalg_hrv_detector_init(&d_, Collect, &beats_);
  beats_.clear();
  for (int i = 0; i < 20 && beats_.empty(); ++i) Push(900);
  ASSERT_EQ(beats_.size(), 1u);
  EXPECT_EQ(d_.ref_rr, 900);
  Push(1000);
  Push(1000);
  EXPECT_GT(d_.ref_rr, 900);
  EXPECT_LT(d_.ref_rr, 1000);
}

TEST_F(HrvGradingTest, IntervalRangeIs330To1900) {
  struct Case {
    uint16_t rr;
    bool accepted;
  } cases[] = {{329, false}, {330, true}, {1900, true}, {1901, false}};
  for (const Case& c : cases) {
    txalg_hrv_detector_init(&d_, Collect, &beats_);
    beats_.clear();
    for (int i = 0; i < 14; ++i) Push(c.rr);
    EXPECT_EQ(Accepted(c.rr), c.accepted) << c.rr;
    EXPECT_EQ((d_.extrema.flags[(d_.extrema.write + 14) % 16] & HRV_BEAT_RR_RANGE) != 0,
              !c.accepted)
        << c.rr;
  }
}

TEST_F(HrvGradingTest, OutOfRangeBeatAmongGoodOnesIsRefused) {
  for (int i = 0; i < 12; ++i) Push(800);
  Push(1901);  // grades the last 800 ms beat
  const uint32_t accepted = d_.accepted;
  Push(800);  // grades the 1901 beat
  EXPECT_EQ(d_.accepted, accepted);
  EXPECT_FALSE(Accepted(1901));
  EXPECT_TRUE(d_.merge);
}

TEST_F(HrvGradingTest, RefusedBeatIsMergedIntoTheNextInterval) {
  for (int i = 0; i < 12; ++i) Push(800);
  Push(300, 200, /*odd_shape=*/true);  // an extra, misshapen beat
  Push(500);                           // where the next beat belongs
  Push(800);                           // grades the 500 ms beat: merged to 800
  ASSERT_FALSE(beats_.empty());
  EXPECT_FALSE(Accepted(300));
  EXPECT_FALSE(Accepted(500));
  EXPECT_EQ(beats_.back().rr, 800);
  EXPECT_EQ(beats_.back().gap, 0);  // the merged interval closes the run
  // Further than 1899 ms from the beat before: no merge.
  Push(1200, 200, true);
  Push(800);  // 2000 ms after the last good beat
  Push(800);
  EXPECT_FALSE(Accepted(2000));
}

TEST_F(HrvGradingTest, MotionBeatsAreNotGraded) {
  for (int i = 0; i < 12; ++i) Push(800);
  Push(800, 500, false, /*motion=*/true);
  const uint32_t accepted = d_.accepted, refused = d_.refused;
  Push(800);  // would grade the motion beat
  EXPECT_EQ(d_.accepted, accepted);
  EXPECT_EQ(d_.refused, refused);
  Push(800);  // the beat after it: its previous beat moved, so it waits
  EXPECT_EQ(d_.accepted, accepted);
  Push(800);
  EXPECT_EQ(d_.accepted, accepted + 1);
  EXPECT_TRUE(beats_.back().rr == 800);
  EXPECT_EQ(beats_[beats_.size() - 2].gap, 1);  // the gap entry before it
}

TEST(HrvBeatHelpersTest, MedianTemplateAndSubSampleTiming) {
  const uint16_t odd[5] = {900, 700, 800, 1000, 600}, even[4] = {700, 900, 800, 1000};
  EXPECT_EQ(median_local_rr(odd, 5), 800);
  EXPECT_EQ(median_local_rr(even, 4), 850);
  int16_t a[HRV_WAVEFORM], b[HRV_WAVEFORM], c[HRV_WAVEFORM];
  for (int i = 0; i < HRV_WAVEFORM; ++i) {
    a[i] = static_cast<int16_t>(100 * std::sin(i * 0.35));
    b[i] = static_cast<int16_t>(3 * a[i]);
    c[i] = static_cast<int16_t>(-a[i]);
  }
  EXPECT_EQ(txalg_hrv_template_score(a, b), 255);  // shape, not scale
  EXPECT_EQ(txalg_hrv_template_score(a, c), 0);
  // The peak between samples: toward the larger neighbour.
  EXPECT_EQ(txalg_hrv_subsample_offset_ms(10, 12, 10), 0);
  EXPECT_LT(txalg_hrv_subsample_offset_ms(10, 12, 4), 0);
  EXPECT_GT(txalg_hrv_subsample_offset_ms(4, 12, 10), 0);
  // A parabola with its vertex 0.25 samples after the centre: 10 ms.
  auto p = [](double x) {
    return static_cast<int32_t>(std::lround(1000 - 100 * (x - 0.25) * (x - 0.25)));
  };
  EXPECT_EQ(txalg_hrv_subsample_offset_ms(p(-1), p(0), p(1)), 10);
}

}  // namespace

namespace {

TEST(HrvBreathingTest, PeriodFromTheCorrelationPeaks) {
  // A peak at lag index 10 (lag 20 × 500 ms = 10 s).
  int32_t c[22];
  for (int i = 0; i < 22; ++i)
    c[i] = static_cast<int32_t>(250 * std::cos(2 * M_PI * (i + 10) / 20.0));
  int32_t best = 0;
  EXPECT_EQ(txalg_hrv_breathing_period(c, &best), 10000);
  EXPECT_EQ(best, 250);
  // A peak at index 2 gives the 7.5 s default; a weak one nothing.
  for (int i = 0; i < 22; ++i) c[i] = 200 - 20 * std::abs(i - 2);
  EXPECT_EQ(txalg_hrv_breathing_period(c, &best), 7500);
  for (int i = 0; i < 22; ++i) c[i] = 170 - std::abs(i - 12);
  EXPECT_EQ(txalg_hrv_breathing_period(c, &best), 0);
}

TEST(HrvBreathingTest, SessionFindsATenSecondBreath) {
  // Beats whose rate swings with a 10 s breath (6 breaths a minute).
  std::vector<uint16_t> rr;
  double t = 0;
  while (t < 120.0) {
    const double bpm = 70 + 8 * std::sin(2 * M_PI * t / 10.0);
    rr.push_back(static_cast<uint16_t>(60000.0 / bpm));
    t += rr.back() / 1000.0;
  }
  const hrv_test::PpgTrace trace = hrv_test::MakePpg(rr);
  hrv_detector_t d;
  txalg_hrv_detector_init(&d, nullptr, nullptr);
  hrv_breathing_t b;
  Txalg_Hrv_Breathing_Reset(&b);
  for (size_t i = 0; i < trace.ppg.size(); ++i) {
    txalg_hrv_detector_add_sample(&d, trace.time_ms[i], trace.ppg[i], 0, 0, 0, 4096);
    Txalg_Hrv_Breathing_Proc25Hz(&b, &d, trace.time_ms[i]);
  }
  EXPECT_NEAR(b.period_ms, 10000, 1000);
  EXPECT_EQ(b.rate, 2 * b.period_ms / 1000);
  EXPECT_GE(b.best_correlation, 171);
}

}  // namespace
