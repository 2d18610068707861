/*
 * Feeds serialized nanoapp announcements to CapabilityBuilder on virtual time and checks when it
 * registers the binding, which clients it asks for and which metrics mapping results. The first
 * announcement opens a two-second window; when it closes, the binding callback and the client
 * callback run and the mapping becomes available. Without an announcement, a thirty-second
 * fallback does the registration alone. The remaining tests pin the fixed tables: flags by device
 * type, the canonical type and derivation lookups, and the mapping once data types without a flag
 * are removed.
 */
#include "health_service/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hmo_msg.pb.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using D = hs::DataType;
using E = hs::ExerciseType;

// Raw numbers are cast to the message's enums, so a test can name types and exercises by their
// wire values.
std::vector<uint8_t> Announcement(int32_t canonical_type, std::vector<int32_t> exercises) {
  hmo::msg::CanonicalTypeCapabilities message;
  message.set_canonical_type(static_cast<hmo::msg::CanonicalType>(canonical_type));
  for (int32_t e : exercises) message.add_exercise_types(static_cast<hmo::msg::ExerciseType>(e));
  std::string bytes = message.SerializeAsString();
  return {bytes.begin(), bytes.end()};
}

// The result points into the mapping passed in, so a caller that reads through it must keep that
// mapping in a variable. Matching against a one-element vector skips entries that list several
// exercise types.
const std::vector<D>* EntryOf(const std::vector<hs::MetricsMapping>& mapping, E e) {
  for (const auto& entry : mapping) {
    if (entry.exerciseTypes == std::vector<E>{e}) return &entry.dataTypes;
  }
  return nullptr;
}

bool Holds(const std::vector<D>& list, D d) {
  return std::find(list.begin(), list.end(), d) != list.end();
}

struct BuilderFixture : ::testing::Test {
  // Members are initialized in declaration order, so timers has to stand before builder, which
  // takes it. The callbacks are set in the body, when the counters they write to exist.
  BuilderFixture() : builder(timers, CapabilityFlagsForDeviceType(2)) {
    builder.SetHsvqBindingCallback([this] { ++bindings; });
    builder.SetBuildClientsCallback([this](auto nanoapps) {
      // assign replaces the earlier content, so built shows the last call and not a sum of calls.
      built.assign(nanoapps.begin(), nanoapps.end());
      return false;  // not looked at
    });
  }
  VirtualTimers timers;
  CapabilityBuilder builder;
  int bindings = 0;
  std::vector<CapabilityBuilder::HmoNanoappsCanonicalTypes> built;
};

TEST_F(BuilderFixture, TheWindowClosesTwoSecondsAfterTheFirstAnnouncement) {
  builder.OnNanoappMessage(0xA1, 4, Announcement(102, {1, 2}));
  // The virtual clock counts nanoseconds, so this is 1.5 s, still inside the window.
  timers.Advance(1500000000);
  builder.OnNanoappMessage(0xB2, 4, Announcement(103, {2}));
  builder.OnNanoappMessage(0xC3, 4, Announcement(102, {3}));  // repeated type: dropped
  builder.OnNanoappMessage(0xC3, 5, Announcement(104, {2}));  // not an announcement
  builder.OnNanoappMessage(0xC3, 4, {0xFF});                  // does not parse
  EXPECT_TRUE(builder.GetMetricsMapping().empty());
  timers.Advance(1000000000);  // 2.5 s after the first
  // The window ended at 2.0 s. Had the announcement at 1.5 s restarted it, it would run until 3.5
  // s and bindings would still be 0 here.
  EXPECT_EQ(bindings, 1);
  // The pairs are canonical type and nanoapp id, in order of arrival. Type 102 stays with 0xA1,
  // which announced it first, and 0xC3 gets no entry at all.
  EXPECT_EQ(built,
            (std::vector<CapabilityBuilder::HmoNanoappsCanonicalTypes>{{102, 0xA1}, {103, 0xB2}}));
  // Later (a restarted hub): known metrics change nothing, a new one gets
  // its client at once and no second registration.
  built.clear();
  builder.OnNanoappMessage(0xA1, 4, Announcement(102, {1, 2}));
  EXPECT_TRUE(built.empty());
  // Type 105 is new after the window closed, so the callback runs during this call, with that one
  // pair and without a timer.
  builder.OnNanoappMessage(0xD4, 4, Announcement(105, {2}));
  EXPECT_EQ(built, (std::vector<CapabilityBuilder::HmoNanoappsCanonicalTypes>{{105, 0xD4}}));
  timers.Advance(40000000000);  // the fallback was cancelled
  EXPECT_EQ(bindings, 1);
}

TEST_F(BuilderFixture, AChangedExerciseListChangesTheMapping) {
  builder.OnNanoappMessage(0xA1, 4, Announcement(102, {2}));
  timers.Advance(2000000000);
  // Fetches the mapping anew on each call, which is how a change after the first generation
  // becomes visible. The local copy keeps the pointer from EntryOf valid.
  auto heart_rate_while_biking = [&] {
    std::vector<hs::MetricsMapping> mapping = builder.GetMetricsMapping();
    const std::vector<D>* biking = EntryOf(mapping, E::BIKING);
    return biking != nullptr && Holds(*biking, D::HEART_RATE_BPM);
  };
  ASSERT_NE(EntryOf(builder.GetMetricsMapping(), E::RUNNING), nullptr);
  EXPECT_FALSE(heart_rate_while_biking());
  // The same nanoapp repeats type 102 with exercise 4 added. The repeat is not dropped as a
  // duplicate: its new list causes the mapping to be built again.
  builder.OnNanoappMessage(0xA1, 4, Announcement(102, {2, 4}));
  EXPECT_TRUE(heart_rate_while_biking());
  EXPECT_EQ(built.size(), 1u);  // the client was built once
}

TEST_F(BuilderFixture, HeartRateMapping) {
  builder.OnNanoappMessage(0xA1, 4, Announcement(102, {0, 2, 1, 96}));
  timers.Advance(2000000000);
  std::vector<hs::MetricsMapping> mapping = builder.GetMetricsMapping();
  EXPECT_EQ(mapping, builder.GetMetricsMapping());  // generated once
  // The NONE entry offers live heart rate first but no statistics, unlike the entries for real
  // exercises below.
  const std::vector<D>* none = EntryOf(mapping, E::NONE);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->front(), D::HEART_RATE_BPM);
  EXPECT_FALSE(Holds(*none, D::HEART_RATE_BPM_STATS));
  for (E e : {E::RUNNING, E::WALKING}) {
    const std::vector<D>* entry = EntryOf(mapping, e);
    ASSERT_NE(entry, nullptr) << toString(e);
    ASSERT_GE(entry->size(), 2u);
    // Announced metrics are placed ahead of those from the legacy mapping, so the order within the
    // entry is part of what is checked.
    EXPECT_EQ((*entry)[0], D::HEART_RATE_BPM);
    EXPECT_EQ((*entry)[1], D::HEART_RATE_BPM_STATS);
    EXPECT_TRUE(Holds(*entry, D::EXERCISE_ELEVATION_GAIN));  // from the legacy mapping
  }
  const std::vector<D>* multi = EntryOf(mapping, E::MULTI_SEGMENT);
  ASSERT_NE(multi, nullptr);
  ASSERT_GE(multi->size(), 2u);
  // For MULTI_SEGMENT the announced metrics go to the end of the entry instead of the front. The
  // size check above keeps these two index calculations from wrapping.
  EXPECT_EQ((*multi)[multi->size() - 2], D::HEART_RATE_BPM);
  EXPECT_EQ((*multi)[multi->size() - 1], D::HEART_RATE_BPM_STATS);
  // Ascending exercise-type order, one exercise type each.
  for (size_t i = 1; i < mapping.size(); ++i) {
    // Strictly less, so a second entry for the same exercise type would fail as well as a wrong
    // order.
    EXPECT_LT(mapping[i - 1].exerciseTypes[0], mapping[i].exerciseTypes[0]);
  }
}

TEST(CapabilityBuilderFallback, NoAnnouncementRegistersAfterThirtySeconds) {
  VirtualTimers timers;
  CapabilityBuilder builder(timers, CapabilityFlagsForDeviceType(0));
  int bindings = 0;
  builder.SetHsvqBindingCallback([&] { ++bindings; });
  // One nanosecond short of thirty seconds; the next step of 1 reaches the limit exactly.
  timers.Advance(29999999999);
  EXPECT_EQ(bindings, 0);
  timers.Advance(1);
  EXPECT_EQ(bindings, 1);
  // The fallback registers the binding but does not finish the builder, which stays open for
  // announcements that come late.
  EXPECT_FALSE(builder.done());
  EXPECT_TRUE(builder.GetMetricsMapping().empty());
  // The MCU comes up later: its nanoapps' clients are built then.
  std::vector<CapabilityBuilder::HmoNanoappsCanonicalTypes> built;
  builder.SetBuildClientsCallback([&](auto nanoapps) {
    built.assign(nanoapps.begin(), nanoapps.end());
    return true;
  });
  builder.OnNanoappMessage(0xA1, 4, Announcement(102, {2}));
  // The two-second window also applies after the fallback, counted from the late announcement.
  timers.Advance(2000000000);
  EXPECT_TRUE(builder.done());
  EXPECT_EQ(built, (std::vector<CapabilityBuilder::HmoNanoappsCanonicalTypes>{{102, 0xA1}}));
  EXPECT_FALSE(builder.GetMetricsMapping().empty());
}

TEST(CapabilityFlagsTest, ByDeviceType) {
  CapabilityFlags five = CapabilityFlagsForDeviceType(5);
  CapabilityFlags expected;
  expected.device_type_ = 5;
  expected.move_score_enabled_ = true;
  EXPECT_EQ(five, expected);
  for (int32_t none : {0, 4, 6, 8, -1}) {
    CapabilityFlags flags = CapabilityFlagsForDeviceType(none);
    // Clearing the device type lets the comparison cover the flags alone: these types, the
    // negative one included, switch nothing on.
    flags.device_type_ = 0;
    EXPECT_EQ(flags, CapabilityFlags{}) << none;
  }
  CapabilityFlags three = CapabilityFlagsForDeviceType(3);
  EXPECT_FALSE(three.swim_pool_metrics_enabled_);
  EXPECT_FALSE(three.move_score_enabled_);
  EXPECT_TRUE(three.offloading_enabled_ && three.water_detection_enabled_);
}

TEST(CanonicalTables, BothDirections) {
  EXPECT_EQ(MapCanonicalTypeToSensorDataType(102, 12), SensorDataType::kHeartRateStats);
  // 308 is the canonical type of kSwimLapCount, yet with derivation 20 it gives kUnsupported, so
  // type and derivation must match together.
  EXPECT_EQ(MapCanonicalTypeToSensorDataType(308, 20), SensorDataType::kUnsupported);
  EXPECT_EQ(MapCanonicalTypeToSensorDataType(306, 20), SensorDataType::kUnsupported);
  EXPECT_EQ(MapSensorDataTypeToDerivationType(SensorDataType::kDurationWorkout, true), 42);
  EXPECT_EQ(MapSensorDataTypeToDerivationType(SensorDataType::kSpeedStats, false), 11);
  // 0 is the answer when a sensor data type has no derivation, and likewise no canonical type, as
  // for kActivityRecognition below.
  EXPECT_EQ(MapSensorDataTypeToDerivationType(SensorDataType::kGnssMeasurements, false), 0);
  EXPECT_EQ(MapSensorDataTypeToCanonicalType(SensorDataType::kSwimLapCount), 308);
  EXPECT_EQ(MapSensorDataTypeToCanonicalType(SensorDataType::kAveragePace), 104);
  EXPECT_EQ(MapSensorDataTypeToCanonicalType(SensorDataType::kActivityRecognition), 0);
  EXPECT_EQ(GetDerivationsForCanonicalType(404), (std::vector<int32_t>{21, 22}));
  EXPECT_TRUE(GetDerivationsForCanonicalType(306).empty());
  // An accuracy of 5 passes through unchanged, while 6 falls back to 0.
  EXPECT_EQ(MapHmoMetricAccuracyToSensorAccuracy(6), 0);
  EXPECT_EQ(MapHmoMetricAccuracyToSensorAccuracy(5), 5);
}

TEST(DeviceTables, NoFlagsRemovesEveryGatedType) {
  std::vector<hs::MetricsMapping> mapping = CreateMetricsMapping(CapabilityFlags{});
  ASSERT_EQ(mapping.size(), 26u);
  // The gated list must be asked for with the same flags as the mapping, or the loop below would
  // compare two different devices.
  std::vector<D> gated = GetUnsupportedDataTypes(CapabilityFlags{});
  EXPECT_EQ(gated.size(), 31u);
  EXPECT_TRUE(Holds(gated, D(65549)) && Holds(gated, D::EXERCISE_SWIM_LAP_COUNT));
  for (const auto& entry : mapping) {
    for (D d : entry.dataTypes) EXPECT_FALSE(Holds(gated, d)) << toString(d);
  }
  // The entries are addressed by position here and in the next test, so inserting or reordering
  // rows in the table shifts what these checks look at.
  EXPECT_TRUE(Holds(mapping[2].dataTypes, D(131074)));  // not gated by a flag
  EXPECT_EQ(mapping[16].dataTypes, std::vector<D>{D::EXERCISE_ACTIVE_DURATION});  // water polo
  EXPECT_TRUE(ConnectedDeviceKinds(CapabilityFlags{}).empty());
  EXPECT_EQ(ConnectedDeviceKinds(CapabilityFlagsForDeviceType(2)), std::vector<int8_t>{0});
}

TEST(DeviceTables, AllButPoolMetricsKeepsSwimCounts) {
  CapabilityFlags flags = CapabilityFlagsForDeviceType(2);
  flags.move_score_enabled_ = true;
  std::vector<hs::MetricsMapping> mapping = CreateMetricsMapping(flags);
  const std::vector<D>& indoor = mapping[23].dataTypes;
  EXPECT_EQ(mapping[23].exerciseTypes, std::vector<E>{E::INDOOR_SWIMMING});
  // With no flags set the lap count is among the gated types, but the flags used here let it
  // through while the four types below are removed.
  EXPECT_TRUE(Holds(indoor, D::EXERCISE_SWIM_LAP_COUNT));
  EXPECT_TRUE(Holds(indoor, D::EXERCISE_SWIMMING_STROKE_COUNT));
  for (D gone : {D::LAP_TIME, D::SWIMMING_STROKE_RATE, D::SWIMMING_STROKE_TYPE, D::SWOLF_SCORE}) {
    EXPECT_FALSE(Holds(indoor, gone)) << toString(gone);
  }
  auto auto_start = CreateAutoStartCapabilities(CapabilityFlags{});
  ASSERT_EQ(auto_start.size(), 6u);
  EXPECT_EQ(auto_start[1].second, (std::vector<D>{D::EXERCISE_ACTIVE_DURATION, D::HEART_RATE_BPM,
                                                  D::EXERCISE_ALL_CALORIES}));
}

TEST(DeviceTables, DataTypesForAnExercise) {
  std::vector<hs::MetricsMapping> mapping = CreateMetricsMapping(CapabilityFlags{});
  // The requested types are filtered by the exercise's entry: heart rate is not in it and drops
  // out, active duration remains.
  EXPECT_EQ(GetDataTypesForExerciseType(E::SCUBA_DIVING,
                                        {D::HEART_RATE_BPM, D::EXERCISE_ACTIVE_DURATION}, mapping),
            std::vector<D>{D::EXERCISE_ACTIVE_DURATION});
  // An empty mapping has no entry to filter by, so nothing is returned, even for MULTI_SEGMENT.
  EXPECT_TRUE(GetDataTypesForExerciseType(E::MULTI_SEGMENT, {D::SPEED}, {}).empty());
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
