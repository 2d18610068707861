#include "tarvix/algorithms/cardio_load/cardio_load_algorithm.h"

#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace tarvix::algorithms::cardio_load {
namespace {

constexpr uint64_t kS = CardioLoadAlgorithm::kSecondNs;

// Reserve bands: below 0.2 weighs 0, 0.2 to 0.5 weighs 0.5, 0.5 and above 1;
// activity level 10 is moving; a minute reserve above 0.6 is active; three
// still samples end an active period.
constexpr CardioLoadAlgorithmConfig kConfig{1.92f, 1.67f, 1.0f, 0.5f, 0.5f, 0.2f, 10, 0.6f, 3};
constexpr CardioLoadUserConfiguration kUser{1, 200.0f, 60.0f};

extensions::SprennSample Activity(uint8_t level) {
  extensions::SprennSample sample;
  sample.set_activity_level(level);
  return sample;
}

class CardioLoadTest : public ::testing::Test {
 protected:
  CardioLoadTest() { algorithm_.SetUserConfiguration(kUser); }

  // One heart rate per second over [from, to).
  void HeartRate(float bpm, uint64_t from_s, uint64_t to_s) {
    for (uint64_t t = from_s; t < to_s; ++t) algorithm_.HandleHeartRateData(bpm, t * kS);
  }

  pw::log_host::ScopedCapture logs_;
  CardioLoadAlgorithm algorithm_{kConfig};
};

TEST_F(CardioLoadTest, LoadIsTheWeightedExponentialOfTheReserveRoundedToHundredths) {
  struct Case {
    uint32_t sex;
    float bpm;
    float load;
  };
  for (const Case& c : std::vector<Case>{
           {1, 59.0f, 0.0f},    // below resting
           {1, 60.0f, 0.0f},    // reserve 0
           {1, 87.0f, 0.0f},    // reserve 0.19: below the low threshold
           {1, 95.0f, 0.19f},   // reserve 0.25, middle weight: 0.25·0.5·e^(1.67·0.25)
           {1, 130.0f, 1.15f},  // reserve 0.5, high weight: 0.5·e^(1.67·0.5)
           {1, 220.0f, 5.31f},  // clipped to the maximum: e^1.67
           {2, 130.0f, 1.31f},  // sex 2 takes the first coefficient: 0.5·e^(1.92·0.5)
           {0, 130.0f, 1.15f},
       }) {
    algorithm_.SetUserConfiguration({c.sex, 200.0f, 60.0f});
    EXPECT_FLOAT_EQ(algorithm_.CalculateCardioLoad(c.bpm), c.load) << c.sex << " " << c.bpm;
  }
  EXPECT_FLOAT_EQ(RoundToHundredths(0.125f), 0.13f);
  EXPECT_FLOAT_EQ(RoundToHundredths(0.124f), 0.12f);
}

TEST_F(CardioLoadTest, MinuteAverageHoldsEachSampleUntilTheNext) {
  // One sample holds for the whole minute.
  algorithm_.SetOnWrist(true);
  algorithm_.HandleHeartRateData(100.0f, 10 * kS);
  EXPECT_FLOAT_EQ(algorithm_.CalculateMinuteAverageHeartRate(70 * kS), 100.0f);
  // Before the minute's first sample the oldest one stands in.
  EXPECT_FLOAT_EQ(algorithm_.CalculateMinuteAverageHeartRate(40 * kS), 100.0f);

  // 80 from before the minute holds for its first 10 s, then 100 for 50 s.
  CardioLoadAlgorithm held(kConfig);
  held.SetOnWrist(true);
  held.HandleHeartRateData(80.0f, 0);
  held.HandleHeartRateData(100.0f, 70 * kS);
  EXPECT_NEAR(held.CalculateMinuteAverageHeartRate(120 * kS), (10 * 80.0f + 50 * 100.0f) / 60,
              1e-3);

  // Half a minute each: time-weighted, not the mean of the samples.
  CardioLoadAlgorithm weighted(kConfig);
  weighted.SetOnWrist(true);
  weighted.HandleHeartRateData(100.0f, 60 * kS);
  weighted.HandleHeartRateData(160.0f, 90 * kS);
  weighted.HandleHeartRateData(160.0f, 91 * kS);
  EXPECT_FLOAT_EQ(weighted.CalculateMinuteAverageHeartRate(120 * kS), 130.0f);
}

TEST_F(CardioLoadTest, OffTheWristEverySampleIsIgnoredAndNothingAccrues) {
  HeartRate(150.0f, 0, 60);
  algorithm_.HandleSprennSampleData(Activity(50));
  CardioLoadData data = algorithm_.GenerateCardioLoadData(60 * kS);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kDisabledOffwrist);
  EXPECT_EQ(data.cardio_load, 0.0f);

  // On the wrist neither the earlier heart rate nor the activity counts.
  algorithm_.SetOnWrist(true);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kInactive);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(61 * kS).cardio_load, 0.0f);
  EXPECT_EQ(algorithm_.minute_average_heart_rate(), 0.0f);

  // Going off the wrist forgets the minute.
  HeartRate(150.0f, 61, 121);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(121 * kS).cardio_load, 1.88f);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
  algorithm_.SetOnWrist(false);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kDisabledOffwrist);
  EXPECT_EQ(algorithm_.minute_average_heart_rate(), 0.0f);
  algorithm_.SetOnWrist(true);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(122 * kS).cardio_load, 0.0f);
  EXPECT_TRUE(logs_.Contains("New is_on_wrist_: n"));
  EXPECT_TRUE(logs_.Contains("New is_on_wrist_: y"));
}

TEST_F(CardioLoadTest, MovementStartsAnActivePeriodThatEndsAfterTheStillSampleLimit) {
  algorithm_.SetOnWrist(true);
  algorithm_.HandleSprennSampleData(Activity(10));
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
  HeartRate(130.0f, 0, 60);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(60 * kS).cardio_load, 1.15f);

  // Reserve 0.5 is not above the activity threshold: only the count holds it.
  algorithm_.HandleSprennSampleData(Activity(9));
  algorithm_.HandleSprennSampleData(Activity(0));
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
  algorithm_.HandleSprennSampleData(Activity(0));
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kInactive);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(61 * kS).cardio_load, 0.0f);
  EXPECT_TRUE(logs_.Contains("State change: kActive to kInactive"));

  // A high enough minute makes the wearer active without movement.
  HeartRate(150.0f, 61, 121);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(121 * kS).cardio_load, 1.88f);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
}

TEST_F(CardioLoadTest, OverrideIsActiveOnTheWristAndABelowRestingMinuteStillGivesZero) {
  algorithm_.SetOnWrist(true);
  algorithm_.SetOverrideActivityFiltering(true);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
  HeartRate(50.0f, 0, 60);
  const CardioLoadData data = algorithm_.GenerateCardioLoadData(60 * kS);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
  EXPECT_EQ(data.cardio_load, 0.0f);
  EXPECT_EQ(data.start_ns, 0u);
  EXPECT_EQ(data.end_ns, 60 * kS);
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(90 * kS).start_ns, 30 * kS);
  // Less than a minute since start: the minute starts at 0.
  EXPECT_EQ(algorithm_.GenerateCardioLoadData(59 * kS).start_ns, 0u);

  // Without the override the active period ends as any other does.
  algorithm_.SetOverrideActivityFiltering(false);
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kActive);
  for (int i = 0; i < 3; ++i) algorithm_.HandleSprennSampleData(Activity(0));
  EXPECT_EQ(algorithm_.state(), CardioLoadState::kInactive);
}

TEST_F(CardioLoadTest, UnusableUserConfigurationsChangeNothing) {
  CardioLoadAlgorithm fresh(kConfig);
  for (const CardioLoadUserConfiguration& config : std::vector<CardioLoadUserConfiguration>{
           {2, 0.0f, 60.0f}, {2, 190.0f, 0.0f}, {2, 70.0f, 70.0f}, {2, 60.0f, 70.0f}}) {
    fresh.SetUserConfiguration(config);
    EXPECT_EQ(fresh.max_heart_rate(), 183.6f);
    EXPECT_EQ(fresh.resting_heart_rate(), 60.0f);
  }
  EXPECT_EQ(logs_.Count("Invalid heart rate configuration"), 2u);
  // Still the default sex: the second coefficient.
  EXPECT_FLOAT_EQ(fresh.CalculateCardioLoad(183.6f), 5.31f);

  fresh.SetUserConfiguration({2, 190.0f, 50.0f});
  EXPECT_EQ(fresh.max_heart_rate(), 190.0f);
  EXPECT_EQ(fresh.resting_heart_rate(), 50.0f);
}

TEST_F(CardioLoadTest, TheQueueKeepsTheLastSixtySamples) {
  algorithm_.SetOnWrist(true);
  HeartRate(200.0f, 0, 30);
  HeartRate(100.0f, 30, 90);
  // The 200s were overwritten; the oldest kept sample stands in for them.
  EXPECT_FLOAT_EQ(algorithm_.CalculateMinuteAverageHeartRate(60 * kS), 100.0f);
}

}  // namespace
}  // namespace tarvix::algorithms::cardio_load
