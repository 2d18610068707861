/*
 * Exercises the five-minute HRV window and its statistics with synthetic RR series whose results
 * can be worked out by hand or recomputed in double precision. The fixture feeds whole minutes
 * through the start, add and finish calls, and a test then computes a record and compares its
 * fields. Timestamps and the position in the pattern carry on from minute to minute, so the window
 * holds one continuous series. The filter and the histogram binning are also called directly, and
 * the last tests check a refused computation and an assertion.
 */
#include "wellness/hrv_features.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"

// Has C linkage so that C code can call it. Printing the expression to stderr before aborting
// gives the death test a text to match.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

// The threshold of 0 means percent_good cannot cause a refusal in these tests.
class HrvFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override { txalg_hrv_features_init(&state_, 0.0f); }

  // One minute of beats with the given intervals, repeated to fill it.
  void AddMinute(const std::vector<uint16_t>& pattern, size_t beats = 0) {
    txalg_hrv_features_start_minute(&state_);
    std::vector<txalg_hrv_rr_item> items;
    uint64_t used = 0;
    // A nonzero beats fixes the number of intervals; otherwise beats are added until they cover at
    // least 60000 ms. The pattern {800, 840} reaches 59840 ms after 73 beats, so it takes 74.
    for (size_t i = 0; beats ? items.size() < beats : used < 60000; ++i) {
      const uint16_t rr = pattern[next_ % pattern.size()];
      ++next_;
      time_ms_ += rr;
      used += rr;
      txalg_hrv_rr_item item;
      item.timestamp_ms = time_ms_;
      item.rr_ms = rr;
      items.push_back(item);
    }
    // A fatal assertion in a helper returns from the helper only, so on failure the minute is not
    // finished but the calling test goes on.
    ASSERT_EQ(txalg_hrv_features_add_rrs(&state_, items.data(), items.size()), 0);
    txalg_hrv_features_finish_minute(&state_);
  }

  txalg_hrv_features_state state_;
  uint64_t time_ms_ = 100000;
  size_t next_ = 0;
};

// Intervals alternating by 10 ms all survive: each deviates by 10 from its reference, so sigma is
// 10 and the limit 30. That leaves 111 of each value, and both mean and median are 805.
TEST_F(HrvFeaturesTest, NeedsThreeMinutesAndBoundedBatches) {
  AddMinute({800, 810}, 74);
  AddMinute({800, 810}, 74);
  txalg_hrv_features f;
  EXPECT_EQ(txalg_hrv_features_compute(&state_, &f, 1.0f), -2);
  AddMinute({800, 810}, 74);
  ASSERT_EQ(txalg_hrv_features_compute(&state_, &f, 7.0f), 0);
  EXPECT_EQ(f.value, 7.0f);
  EXPECT_FLOAT_EQ(f.mean_rr, 805.0f);
  EXPECT_FLOAT_EQ(f.median_rr, 805.0f);

  // One item over the batch limit. Both calls are refused before any write, so making them outside
  // a minute does no harm.
  txalg_hrv_rr_item items[241] = {};
  EXPECT_EQ(txalg_hrv_features_add_rrs(&state_, items, 0), -1);
  EXPECT_EQ(txalg_hrv_features_add_rrs(&state_, items, 241), -1);
}

TEST_F(HrvFeaturesTest, WindowKeepsTheLastFiveMinutes) {
  for (int m = 0; m < 5; ++m) AddMinute({1000}, 60);
  EXPECT_EQ(state_.count, 300u);
  AddMinute({750}, 80);  // the first minute leaves
  EXPECT_EQ(state_.count, 320u);
  EXPECT_EQ(state_.minutes, 5u);
  txalg_hrv_features f;
  ASSERT_EQ(txalg_hrv_features_compute(&state_, &f, 0.0f), 0);
  // 240 beats of 1000 and 80 of 750 give 937.5. The step between the rates is not masked, since
  // the median of 1000, 750, 750 is 750 itself.
  EXPECT_NEAR(f.mean_rr, (240.0 * 1000 + 80 * 750) / 320.0, 1e-3);
}

TEST_F(HrvFeaturesTest, IsolatedShortBeatIsMasked) {
  // An isolated 300 ms interval among 800 ms ones, at window index 40.
  for (int m = 0; m < 3; ++m) AddMinute({800}, 75);
  // Edits the stored interval directly, after the minutes were added; its timestamp stays as it
  // was.
  state_.items[(state_.start + 40) % HRV_FEATURES_ITEMS].rr_ms = 300;
  txalg_hrv_features f;
  ASSERT_EQ(txalg_hrv_features_compute(&state_, &f, 0.0f), 0);
  EXPECT_TRUE(txalg_hrv_features_was_rr_removed(&state_.filter, 40));
  // The neighbour is kept because the median of 800, 800, 300 is still 800.
  EXPECT_FALSE(txalg_hrv_features_was_rr_removed(&state_.filter, 39));
  EXPECT_FLOAT_EQ(f.mean_rr, 800.0f);
  EXPECT_FLOAT_EQ(f.pnn30, 0.0f);

  // The range rule alone: with wide jitter sigma is large, but 300 still goes.
  std::vector<uint16_t> rr = {600, 1000, 620, 980, 300, 990, 610, 1010, 640};
  txalg_hrv_filter_result r;
  // The deviations give a sigma of about 420, so the limit is about 1260 and the 680 by which 300
  // deviates does not reach it. Only the range rule can mask index 4.
  txalg_hrv_features_get_filter_mask(rr.data(), rr.size(), &r);
  EXPECT_TRUE(txalg_hrv_features_was_rr_removed(&r, 4));
}

TEST_F(HrvFeaturesTest, Pnn30CountsDifferencesOf31MsOrMore) {
  struct Case {
    std::vector<uint16_t> pattern;
    float pnn30;
  } cases[] = {
      {{800, 820, 840, 820}, 0.0f},  // steps of 20 ms
      {{800, 840}, 1.0f},            // steps of 40 ms
      {{800, 830}, 0.0f},            // 30 ms is below the limit
      {{800, 831}, 1.0f},
  };
  for (const Case& c : cases) {
    // Empties the window between cases. time_ms_ and next_ carry on, so a pattern may start
    // partway through, which leaves its step sizes unchanged.
    SetUp();
    for (int m = 0; m < 3; ++m) AddMinute(c.pattern);
    txalg_hrv_features f;
    ASSERT_EQ(txalg_hrv_features_compute(&state_, &f, 0.0f), 0);
    EXPECT_FLOAT_EQ(f.pnn30, c.pnn30) << c.pattern[1];
  }
}

TEST_F(HrvFeaturesTest, HistogramBinsAndEntropy) {
  EXPECT_EQ(txalg_hrv_features_rr_bin(350), 0);
  EXPECT_EQ(txalg_hrv_features_rr_bin(349), -1);
  EXPECT_EQ(txalg_hrv_features_rr_bin(1999), 329);
  EXPECT_EQ(txalg_hrv_features_rr_bin(2000), 329);
  EXPECT_EQ(txalg_hrv_features_rr_bin(2001), -1);
  EXPECT_EQ(txalg_hrv_features_diff_bin(-1000), 0);
  EXPECT_EQ(txalg_hrv_features_diff_bin(1000), 399);
  EXPECT_EQ(txalg_hrv_features_diff_bin(1001), -1);
  // Two RR bins equally full: ln 2; differences ±40 fill two bins too.
  for (int m = 0; m < 3; ++m) AddMinute({800, 840});
  txalg_hrv_features f;
  ASSERT_EQ(txalg_hrv_features_compute(&state_, &f, 0.0f), 0);
  // 222 beats split evenly over two RR bins. The 221 differences split 111 to 110, close enough to
  // even for the tolerance.
  EXPECT_NEAR(f.shen_rr, std::log(2.0), 1e-3);
  EXPECT_NEAR(f.shen_rrd, std::log(2.0), 1e-3);
  EXPECT_NEAR(f.rmssd_5_95, 40.0, 1e-3);
  EXPECT_FLOAT_EQ(f.p20_rr, 800.0f);
  EXPECT_FLOAT_EQ(f.p80_rr, 840.0f);
}

// The trimmed statistics of a true series, in double precision.
void TrueFeatures(const std::vector<uint16_t>& rr, double* sdnn, double* rmssd) {
  std::vector<double> s(rr.begin(), rr.end());
  std::sort(s.begin(), s.end());
  size_t n = s.size(), lo = (5 * n - 5) / 100, hi = (95 * n - 95) / 100;
  double sum = 0, sq = 0;
  for (size_t i = lo; i <= hi; ++i) sum += s[i], sq += s[i] * s[i];
  double m = static_cast<double>(hi - lo + 1);
  *sdnn = std::sqrt((sq - sum * sum / m) / m);
  std::vector<double> d;
  // Differences come from rr in time order; s is already sorted and would give the wrong
  // neighbours.
  for (size_t i = 1; i < rr.size(); ++i) d.push_back(static_cast<double>(rr[i]) - rr[i - 1]);
  std::sort(d.begin(), d.end());
  // There is one difference fewer than intervals, so the trim bounds are worked out again: for 375
  // intervals hi is 355, for 374 differences 354.
  n = d.size(), lo = (5 * n - 5) / 100, hi = (95 * n - 95) / 100;
  sq = 0;
  for (size_t i = lo; i <= hi; ++i) sq += d[i] * d[i];
  *rmssd = std::sqrt(sq / static_cast<double>(hi - lo + 1));
}

TEST_F(HrvFeaturesTest, JitteredSeriesMatchesItsTrueStatistics) {
  // 800 ms ± 20 ms, a fixed pseudo-random sequence.
  std::vector<uint16_t> rr;
  uint32_t seed = 12345;
  for (int i = 0; i < 375; ++i) {
    // Unsigned overflow wraps by definition, so the sequence is the same on every run. The
    // remainder 0 to 40 gives 780 to 820 ms.
    seed = seed * 1103515245u + 12345u;
    rr.push_back(static_cast<uint16_t>(780 + (seed >> 16) % 41));
  }
  for (int m = 0; m < 5; ++m) {
    std::vector<uint16_t> minute(rr.begin() + m * 75, rr.begin() + (m + 1) * 75);
    next_ = 0;
    AddMinute(minute, 75);
  }
  txalg_hrv_features f;
  ASSERT_EQ(txalg_hrv_features_compute(&state_, &f, 0.0f), 0);
  double sdnn, rmssd;
  TrueFeatures(rr, &sdnn, &rmssd);
  // TrueFeatures applies no outlier filter, so any beat masked by the code shows up as a deviation
  // within this 5 % tolerance.
  EXPECT_NEAR(f.sdnn_5_95, sdnn, 0.05 * sdnn);
  EXPECT_NEAR(f.rmssd_5_95, rmssd, 0.05 * rmssd);
  EXPECT_GT(f.percent_good, 0.98f);
}

TEST(HrvFeaturesGoodDataTest, TooLittleGoodDataLeavesTheStateAlone) {
  txalg_hrv_features_state state;
  txalg_hrv_features_init(&state, 0.9f);
  // Every other interval out of range: under half of the time is good.
  uint64_t t = 0;
  for (int m = 0; m < 3; ++m) {
    txalg_hrv_features_start_minute(&state);
    txalg_hrv_rr_item items[40];
    for (int i = 0; i < 40; ++i) {
      // Sigma is 800 here, so nothing exceeds 3 sigma and the range rule does the masking. With
      // each 1600 masked no two neighbours survive, and percent_good is 0, under the 0.9
      // threshold.
      items[i].rr_ms = (i % 2) ? 1600 : 800;
      t += items[i].rr_ms;
      items[i].timestamp_ms = t;
    }
    ASSERT_EQ(txalg_hrv_features_add_rrs(&state, items, 40), 0);
    txalg_hrv_features_finish_minute(&state);
  }
  txalg_hrv_features f;
  EXPECT_EQ(txalg_hrv_features_compute(&state, &f, 0.0f), -3);
  // The filter result was worked out in a local and dropped on refusal, so the state still holds
  // the zeros from init.
  EXPECT_EQ(state.filter.masked, 0u);
  EXPECT_FALSE(txalg_hrv_features_was_rr_removed(&state.filter, 1));
}

TEST(HrvFeaturesDeathTest, ThresholdOutsideZeroToOne) {
  txalg_hrv_features_state state;
  // The pattern is matched against what the dying child process writes to stderr.
  EXPECT_DEATH(txalg_hrv_features_init(&state, 1.5f), "percent_good_threshold");
}

}  // namespace
