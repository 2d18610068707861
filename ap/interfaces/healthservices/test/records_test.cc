/*
 * Pins the log text of the records and unions and checks that they survive a trip through a
 * parcel. Two builders supply sample records to both groups of tests, and RoundTrip writes a
 * value, rewinds the parcel and reads it into a fresh object. The last test feeds in a tag that
 * the union does not have.
 */
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include "aidl/vendor/norvale_hathwick/healthservices/AggregationConfigWithStartInfo.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AvailabilityUpdate.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataUpdate.h"
#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"

namespace aidl::vendor::norvale_hathwick::healthservices {
namespace {

// Leaves offsets empty, which the text test expects to see as "offsets: []".
AggregationConfig RunningSegment() {
  AggregationConfig config;
  config.dataTypes = {DataType::HEART_RATE_BPM, DataType::SPEED};
  config.aggregationType = AggregationType::SEGMENT;
  config.optionalSegmentExerciseType = ExerciseType::RUNNING;
  return config;
}

// The three floats are minimum, maximum and average in that order, as the expected text shows: 1,
// 2 and 1.5.
StatsOffset SpeedStats() {
  StatsOffset offset;
  offset.dataType = DataType::SPEED_STATS;
  offset.numSampleDataPoints = 3;
  offset.activeTrackingDurationMs = 60000;
  offset.offsetValues.set<StatsValue::Tag::floatStatsValue>(
      StatsValue::FloatStatsValue{1.0f, 2.0f, 1.5f});
  return offset;
}

TEST(HealthRecordsText, LogExamplesPrintByteForByte) {
  const std::string config =
      "AggregationConfig{dataTypes: [HEART_RATE_BPM, SPEED], offsets: [], aggregationType: "
      "SEGMENT, optionalSegmentExerciseType: RUNNING}";
  EXPECT_EQ(RunningSegment().toString(), config);

  // Brace initialization follows declaration order: id 2, time 1000, then the nested config, whose
  // text must appear unchanged inside the outer one.
  AggregationConfigWithStartInfo with_start{2, 1000, RunningSegment()};
  EXPECT_EQ(with_start.toString(),
            "AggregationConfigWithStartInfo{id: 2, elapsedTimeSinceBootNanos: 1000, "
            "aggregationConfig: " +
                config + "}");

  auto availability = AvailabilityUpdate::make<AvailabilityUpdate::Tag::dataTypeAvailability>(
      AvailabilityUpdate::DataTypeAvailability{
          DataType::HEART_RATE_BPM,
          AvailabilityUpdate::DataTypeAvailability::DataTypeAvailabilityStatus::ACQUIRING, 5});
  EXPECT_EQ(availability.toString(),
            "AvailabilityUpdate{dataTypeAvailability: DataTypeAvailability{dataType: "
            "HEART_RATE_BPM, dataTypeAvailabilityStatus: ACQUIRING, elapsedTimeSinceBootNanos: "
            "5}}");

  auto offset = DataTypeOffset::make<DataTypeOffset::Tag::metricOffset>(MetricOffset{
      DataType::EXERCISE_STEP_COUNT, MetricValue::make<MetricValue::Tag::intValue>(10)});
  EXPECT_EQ(offset.toString(),
            "DataTypeOffset{metricOffset: MetricOffset{dataType: EXERCISE_STEP_COUNT, "
            "offsetValue: MetricValue{intValue: 10}}}");

  // Floats print with six decimals, so 1.5f becomes 1.500000; a union prints its own name around
  // the one member it holds.
  EXPECT_EQ(SpeedStats().toString(),
            "StatsOffset{dataType: SPEED_STATS, numSampleDataPoints: 3, "
            "activeTrackingDurationMs: 60000, offsetValues: StatsValue{floatStatsValue: "
            "FloatStatsValue{minimumValue: 1.000000, maximumValue: 2.000000, averageValue: "
            "1.500000}}}");
}

TEST(HealthRecordsText, UnnamedValuesPrintTheirNumber) {
  // A cast can give an enumeration a value without a name, as a newer peer might send; the text
  // falls back to the number, so nothing is lost from the log.
  EXPECT_EQ(toString(static_cast<DataType>(65537)), "65537");
  EXPECT_EQ(toString(static_cast<ExerciseType>(97)), "97");
  EXPECT_EQ(toString(ExerciseType::MULTI_SEGMENT), "MULTI_SEGMENT");
  EXPECT_EQ(toString(static_cast<AggregationType>(3)), "3");
  // ToString with a capital is the vector template, while the lower-case toString takes single
  // values; named and unnamed elements can be mixed.
  EXPECT_EQ(ToString(std::vector<DataType>{DataType::SPEED, static_cast<DataType>(131073)}),
            "[SPEED, 131073]");
  // Bytes must print as unsigned numbers: as characters, 1 would be unprintable, and as a signed
  // byte 255 would show as -1.
  EXPECT_EQ(MetricValue::make<MetricValue::Tag::byteValue>(std::vector<uint8_t>{1, 255}).toString(),
            "MetricValue{byteValue: [1, 255]}");
}

// Uses EXPECT rather than ASSERT because a failing ASSERT returns without a value, which a
// function returning T cannot do.
template <typename T>
T RoundTrip(const T& value) {
  ndk::ScopedAParcel parcel(AParcel_create());
  EXPECT_EQ(value.writeToParcel(parcel.get()), STATUS_OK);
  // Writing leaves the position at the end of the data, so without this rewind the read would find
  // nothing.
  AParcel_setDataPosition(parcel.get(), 0);
  T back;
  EXPECT_EQ(back.readFromParcel(parcel.get()), STATUS_OK);
  return back;
}

TEST(HealthRecordsParcel, RecordsAndUnionsRoundTrip) {
  AggregationConfig config = RunningSegment();
  // Adds depth to the case: a vector holding a union, holding a record, holding another union.
  config.offsets.push_back(DataTypeOffset::make<DataTypeOffset::Tag::statsOffset>(SpeedStats()));
  // The outer parentheses around the expected value keep the commas inside its braces from being
  // taken as separators of macro arguments.
  EXPECT_EQ(RoundTrip(AggregationConfigWithStartInfo{7, 99, config}),
            (AggregationConfigWithStartInfo{7, 99, config}));
  MetricData metric;
  metric.dataType = DataType::HEART_RATE_BPM;
  metric.value.set<MetricValue::Tag::floatValue>(72.5f);
  auto update = DataUpdate::make<DataUpdate::Tag::metricData>(metric);
  EXPECT_EQ(RoundTrip(update), update);
}

TEST(HealthRecordsParcel, UnknownUnionTagIsABadValue) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // Writes only the tag, with no payload after it, so the read has to be refused on the tag
  // itself.
  AParcel_writeInt32(parcel.get(), 8);
  AParcel_setDataPosition(parcel.get(), 0);
  DataUpdate update;
  EXPECT_EQ(update.readFromParcel(parcel.get()), STATUS_BAD_VALUE);
  // The failed read must leave the union as it was constructed, holding its default member
  // metricData.
  EXPECT_EQ(update.getTag(), DataUpdate::Tag::metricData);
}

}  // namespace
}  // namespace aidl::vendor::norvale_hathwick::healthservices
