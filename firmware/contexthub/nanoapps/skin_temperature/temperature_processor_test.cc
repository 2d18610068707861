/*
 * Checks the record encoding through the processor's public calls: the unit of each sensor, the
 * ways a record closes (full, a jump, finalizing), and the rejection and clamping of samples. Most
 * tests feed samples one minute apart, which satisfies the spacing check, and compare bytes of the
 * record handed out or still being filled. Byte positions are written as plain numbers, so a
 * change of the record layout must be carried over here.
 */
#include "skin_temperature/temperature_processor.h"

#include <gtest/gtest.h>

namespace chre::skin_temperature {
namespace {

constexpr uint8_t kSkin = static_cast<uint8_t>(ThermalSensorType::kSkin);
constexpr uint8_t kAmbient = static_cast<uint8_t>(ThermalSensorType::kAmbient);

// Both clocks advance together: minute 15 gives 900,000 ms and a wall clock 900 s past the base.
TemperatureSample Minute(uint32_t minute, int32_t centi) {
  return {static_cast<uint64_t>(minute) * 60'000, 1'700'000'000u + minute * 60, centi};
}

uint16_t FirstValue(const TemperatureRecordBytes& b) {
  return static_cast<uint16_t>(b[5] | (b[6] << 8));
}

TEST(TemperatureProcessorTest, EncodesReadingsInEachSensorsUnit) {
  struct Case {
    double celsius;
    ThermalSensorType type;
    uint16_t encoded;
  };
  const Case cases[] = {
      {33.1234, ThermalSensorType::kSkin, 6624},
      {21.57, ThermalSensorType::kAmbient, 215},
      {0.05, ThermalSensorType::kAmbient, 0},
  };
  for (const Case& c : cases) {
    // A new processor per case makes every sample the first of its record; a shared one would
    // reject the second ambient sample, which has the same time.
    TemperatureProcessor p;
    TemperatureRecordBytes out{};
    // The cast drops the fraction: 33.1234 becomes 3312, and doubling gives 6624.
    const auto centi = static_cast<int32_t>(c.celsius * 100);
    EXPECT_EQ(p.Process(Minute(0, centi), static_cast<uint8_t>(c.type), &out),
              ProcessResult::kIncomplete);
    EXPECT_EQ(p.record(c.type).first_value(), c.encoded) << c.celsius;
    EXPECT_EQ(p.record(c.type).bytes()[4], static_cast<uint8_t>(c.type));
    EXPECT_EQ(p.record(c.type).wall_clock_s(), 1'700'000'000u);
  }
}

TEST(TemperatureProcessorTest, FifteenMinutesMakeARecordAndTheSixteenthStartsANewOne) {
  TemperatureProcessor p;
  TemperatureRecordBytes out{};
  for (uint32_t m = 0; m < 14; ++m) {
    ASSERT_EQ(p.Process(Minute(m, 3300 + static_cast<int32_t>(m)), kSkin, &out),
              ProcessResult::kIncomplete);
  }
  // The fifteenth value fills the last difference: 3295 doubles to 6590, which is 10 below the
  // first value of 6600.
  ASSERT_EQ(p.Process(Minute(14, 3300 - 5), kSkin, &out), ProcessResult::kComplete);
  EXPECT_EQ(FirstValue(out), 6600);
  for (uint32_t m = 1; m < 14; ++m)
    EXPECT_EQ(static_cast<int8_t>(out[6 + m]), 2 * static_cast<int>(m));
  EXPECT_EQ(static_cast<int8_t>(out[20]), -10);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).count(), 0u);

  // The full record was cleared, so 6800 becomes a first value; measured against the old 6600 it
  // would be a difference of 200.
  EXPECT_EQ(p.Process(Minute(15, 3400), kSkin, &out), ProcessResult::kIncomplete);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).first_value(), 6800);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).wall_clock_s(), 1'700'000'000u + 15 * 60);
}

TEST(TemperatureProcessorTest, AJumpBeyondADifferenceClosesTheRecordWithMissingMinutes) {
  TemperatureProcessor p;
  TemperatureRecordBytes out{};
  ASSERT_EQ(p.Process(Minute(0, 3300), kSkin, &out), ProcessResult::kIncomplete);
  ASSERT_EQ(p.Process(Minute(1, 3363), kSkin, &out), ProcessResult::kIncomplete);  // +126
  // 3370 doubles to 6740, 140 above the first value and too far for a one-byte difference,
  // although it is just 14 above the previous sample.
  ASSERT_EQ(p.Process(Minute(2, 3370), kSkin, &out), ProcessResult::kComplete);    // +0.7 degC
  EXPECT_EQ(FirstValue(out), 6600);
  EXPECT_EQ(static_cast<int8_t>(out[7]), 126);
  // The jumping sample leaves no trace in the closed record: every byte after the one stored
  // difference is marked missing.
  for (size_t i = 8; i < kTemperatureRecordSize; ++i) EXPECT_EQ(out[i], kMissingDelta) << i;
  // The jumping sample starts the next record.
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).first_value(), 6740);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).count(), 1u);
}

TEST(TemperatureProcessorTest, DropsSamplesTooCloseToTheLastAndBadTypes) {
  TemperatureProcessor p;
  TemperatureRecordBytes out{};
  ASSERT_EQ(p.Process({0, 0, 3300}, kSkin, &out), ProcessResult::kIncomplete);
  EXPECT_EQ(p.Process({57'000, 0, 3310}, kSkin, &out), ProcessResult::kError);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).count(), 1u);
  // The other sensor keeps its own time.
  EXPECT_EQ(p.Process({57'000, 0, 2000}, kAmbient, &out), ProcessResult::kIncomplete);
  // Accepted because the spacing counts from the sample at 0 ms; the one rejected at 57,000 ms did
  // not move the stored time.
  EXPECT_EQ(p.Process({58'000, 0, 3310}, kSkin, &out), ProcessResult::kIncomplete);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).count(), 2u);
  // The time would pass here, so the error comes from the type, which is checked before it is used
  // as an index.
  EXPECT_EQ(p.Process({200'000, 0, 3310}, 2, &out), ProcessResult::kError);
}

TEST(TemperatureProcessorTest, AmbientBelowFreezingIsClampedAndCounted) {
  TemperatureProcessor p;
  TemperatureRecordBytes out{};
  // -500 converts to -50, which is below the unsigned field and is stored as 0.
  ASSERT_EQ(p.Process(Minute(0, -500), kAmbient, &out), ProcessResult::kIncomplete);
  EXPECT_EQ(p.record(ThermalSensorType::kAmbient).first_value(), 0);
  EXPECT_EQ(p.clamped_values(), 1u);
  // A later value above freezing is a difference from the clamped value.
  ASSERT_EQ(p.Process(Minute(1, 150), kAmbient, &out), ProcessResult::kIncomplete);
  // 150 converts to 15, and 15 - 0 is stored; the unclamped first value would have given 65.
  EXPECT_EQ(static_cast<int8_t>(p.record(ThermalSensorType::kAmbient).bytes()[7]), 15);
  EXPECT_EQ(p.clamped_values(), 1u);
}

TEST(TemperatureProcessorTest, FinalizingPublishesOnlyARecordHoldingValues) {
  TemperatureProcessor p;
  TemperatureRecordBytes out{};
  // With no value held, finalizing reports false and leaves the output untouched.
  EXPECT_FALSE(p.FinalizeRecord(ThermalSensorType::kSkin, &out));
  ASSERT_EQ(p.Process(Minute(0, 3300), kSkin, &out), ProcessResult::kIncomplete);
  ASSERT_EQ(p.Process(Minute(1, 3301), kSkin, &out), ProcessResult::kIncomplete);
  ASSERT_TRUE(p.FinalizeRecord(ThermalSensorType::kSkin, &out));
  EXPECT_EQ(FirstValue(out), 6600);
  // 3301 doubles to 6602, a difference of 2 from 6600; the bytes from 8 on have no sample behind
  // them.
  EXPECT_EQ(static_cast<int8_t>(out[7]), 2);
  for (size_t i = 8; i < kTemperatureRecordSize; ++i) EXPECT_EQ(out[i], kMissingDelta);
  EXPECT_EQ(p.record(ThermalSensorType::kSkin).count(), 0u);
}

}  // namespace
}  // namespace chre::skin_temperature
