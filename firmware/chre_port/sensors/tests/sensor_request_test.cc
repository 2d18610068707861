// Merging of sensor requests and the request multiplexer.

#include <cstdint>

#include "chre/core/sensor.h"
#include "chre/core/sensor_request.h"
#include "gtest/gtest.h"

namespace {

using chre::SensorMode;
using chre::SensorRequest;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kDefault = SensorRequest::kDefault;

TEST(SensorRequestTest, MergeTakesFastestIntervalEarliestDeadlineAndStrongestMode) {
  struct Case {
    const char* name;
    SensorRequest a;
    SensorRequest b;
    SensorMode mode;
    uint64_t interval;
    uint64_t latency;
  };
  const Case cases[] = {
      {"deadline 120 ms",
       {SensorMode::ActiveContinuous, 20 * kMs, 100 * kMs},
       {SensorMode::PassiveContinuous, 10 * kMs, 500 * kMs},
       SensorMode::ActiveContinuous,
       10 * kMs,
       110 * kMs},
      {"default latency keeps the deadline",
       {SensorMode::PassiveContinuous, 20 * kMs, 100 * kMs},
       {SensorMode::ActiveContinuous, 50 * kMs, kDefault},
       SensorMode::ActiveContinuous,
       20 * kMs,
       100 * kMs},
      {"defaults lose",
       {SensorMode::ActiveOneShot, kDefault, kDefault},
       {SensorMode::PassiveOneShot, kDefault, 0},
       SensorMode::ActiveOneShot,
       kDefault,
       0},
  };
  for (const Case& c : cases) {
    SensorRequest merged;
    EXPECT_TRUE(merged.mergeWith(c.a)) << c.name;
    merged.mergeWith(c.b);
    EXPECT_EQ(merged.getMode(), c.mode) << c.name;
    EXPECT_EQ(merged.getInterval(), c.interval) << c.name;
    EXPECT_EQ(merged.getLatency(), c.latency) << c.name;
  }
}

TEST(SensorRequestTest, OffChangesNothingAndLargeValuesAreClamped) {
  SensorRequest merged(SensorMode::ActiveContinuous, 20 * kMs, 0);
  EXPECT_FALSE(merged.mergeWith(SensorRequest(SensorMode::Off, 1, 1)));
  EXPECT_FALSE(merged.mergeWith(SensorRequest(SensorMode::PassiveContinuous, 20 * kMs, 0)));
  const SensorRequest huge(SensorMode::ActiveContinuous, UINT64_MAX - 1, uint64_t{1} << 63);
  EXPECT_EQ(huge.getInterval(), uint64_t{INT64_MAX});
  EXPECT_EQ(huge.getLatency(), uint64_t{INT64_MAX});
  EXPECT_EQ(SensorRequest(SensorMode::ActiveContinuous, kDefault, kDefault).getInterval(),
            kDefault);

  SensorRequest biased = merged;
  biased.setBiasUpdatesRequested(true);
  EXPECT_TRUE(biased.onlyBiasRequestUpdated(merged));
  EXPECT_FALSE(biased.isEquivalentTo(merged));
}

TEST(SensorRequestTest, ConfigureModesMapOntoSensorModes) {
  EXPECT_EQ(chre::getSensorModeFromEnum(2), SensorMode::PassiveContinuous);
  EXPECT_EQ(chre::getSensorModeFromEnum(3), SensorMode::ActiveContinuous);
  EXPECT_EQ(chre::getSensorModeFromEnum(4), SensorMode::PassiveOneShot);
  EXPECT_EQ(chre::getSensorModeFromEnum(5), SensorMode::ActiveOneShot);
  EXPECT_EQ(chre::getSensorModeFromEnum(1), SensorMode::Off);
  EXPECT_STREQ(chre::getSensorModeName(SensorMode::PassiveOneShot), "PassiveOneShot");
}

TEST(RequestMultiplexerTest, RemovingRebuildsTheMaximalRequest) {
  chre::SensorRequestMultiplexer mux;
  size_t index = 0;
  bool changed = false;
  ASSERT_TRUE(mux.addRequest(SensorRequest(1, SensorMode::ActiveContinuous, 20 * kMs, 100 * kMs),
                             &index, &changed));
  EXPECT_TRUE(changed);
  ASSERT_TRUE(mux.addRequest(SensorRequest(2, SensorMode::ActiveContinuous, 10 * kMs, 500 * kMs),
                             &index, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(mux.getCurrentMaximalRequest().getInterval(), 10 * kMs);
  EXPECT_EQ(mux.getCurrentMaximalRequest().getLatency(), 110 * kMs);
  // A third request inside the maximal one changes nothing.
  ASSERT_TRUE(mux.addRequest(SensorRequest(3, SensorMode::PassiveContinuous, 50 * kMs, 1000 * kMs),
                             &index, &changed));
  EXPECT_FALSE(changed);
  ASSERT_TRUE(mux.findRequest(2, &index));
  mux.removeRequest(index, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(mux.getCurrentMaximalRequest().getInterval(), 20 * kMs);
  EXPECT_EQ(mux.getCurrentMaximalRequest().getLatency(), 100 * kMs);
  mux.removeAllRequests(&changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(mux.getCurrentMaximalRequest().getMode(), SensorMode::Off);
  EXPECT_FALSE(mux.findRequest(1, &index));
}

TEST(RequestMultiplexerDeathTest, AnIndexOutsideTheRequestsIsFatal) {
  chre::SensorRequestMultiplexer mux;
  bool changed = false;
  EXPECT_DEATH(mux.removeRequest(0, &changed), "index < mRequests.size\\(\\)");
}

}  // namespace
