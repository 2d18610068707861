/*
 * Turns a numeric binding key into a name and a typed current value. The key is the index into
 * kTroveBindings and also the case number in the property functions below, so the table and the
 * switches must change together. getProperty offers the key to one group of functions after
 * another until one recognises it, and that group reads the value from the snapshot. Nothing is
 * cached: each call reflects what the snapshot holds at that moment.
 */
#include <cstring>

#include "vek/mf_services/uidata/data_bindings.h"

namespace vek::mf_services::uidata {

// The position is the key, so an entry inserted in the middle would shift every later name away
// from its case number. Index 3 is "hsvq.hr.bpm", answered by case 3 in HeartProperty; the last
// entry, "oem.rtt_visual_indicator", is 74.
const char* const kTroveBindings[BindingResolver::kPropertyCount] = {
    "time.hour24",
    "time.min",
    "time.sec",
    "hsvq.hr.bpm",
    "hsvq.elevation.m",
    "hsvq.day.steps",
    "hsvq.day.distance.m",
    "hsvq.day.cals.total",
    "hsvq.day.cals.active",
    "hsvq.day.cals.bmr",
    "hsvq.day.elevation.gain.m",
    "hsvq.workout.steps",
    "hsvq.workout.distance.m",
    "hsvq.workout.cals.total",
    "hsvq.workout.cals.active",
    "hsvq.workout.cals.bmr",
    "hsvq.workout.elevation.gain.m",
    "hsvq.workout.elapsed.ms",
    "hsvq.workout.speed.current.mps",
    "hsvq.workout.speed.avg.mps",
    "hsvq.workout.pace.current.ms_per_km",
    "hsvq.workout.pace.avg.ms_per_km",
    "hsvq.hr.confidence",
    "hsvq.day.activezone.min",
    "hsvq.workout.activezone.min",
    "hsvq.hr.lkg.bpm",
    "hsvq.workout.steps_per_minute",
    "tilt.tilted",
    "tilt.factor",
    "time.msec",
    "hsvq.day.flights_of_stairs",
    "hsvq.workout.flights_of_stairs",
    "oem.workout.hrzones.belowzone.sec",
    "oem.workout.hrzones.fatburnzone.sec",
    "oem.workout.hrzones.cardiozone.sec",
    "oem.workout.hrzones.peakzone.sec",
    "oem.workout.hrzones.customzone.sec",
    "time.epoch.sec",
    "time.epoch.ms",
    "day.movescore",
    "hsvq.workout.segment.elapsed.ms",
    "hsvq.workout.segment.speed.avg.mps",
    "hsvq.workout.segment.pace.avg.ms_per_km",
    "hsvq.workout.segment.distance.m",
    "hsvq.workout.segment.steps",
    "hsvq.workout.ground_contact_balance",
    "hsvq.workout.avg.ground_contact_balance",
    "hsvq.workout.segment.avg.ground_contact_balance",
    "hsvq.workout.ground_contact_time.ms",
    "hsvq.workout.avg.ground_contact_time.ms",
    "hsvq.workout.segment.avg.ground_contact_time.ms",
    "hsvq.workout.vertical_oscillation.cm",
    "hsvq.workout.avg.vertical_oscillation.cm",
    "hsvq.workout.segment.avg.vertical_oscillation.cm",
    "hsvq.workout.vertical_ratio",
    "hsvq.workout.avg.vertical_ratio",
    "hsvq.workout.segment.avg.vertical_ratio",
    "hsvq.workout.stride_length.m",
    "hsvq.workout.avg.stride_length.m",
    "hsvq.workout.segment.avg.stride_length.m",
    "oem.day.cardio_load",
    "oem.workout.cardio_load",
    "oem.workout.segment.cardio_load",
    "hsvq.workout.avg.steps_per_minute",
    "hsvq.workout.segment.avg.steps_per_minute",
    "hsvq.workout.segment.cals.total",
    "hsvq.workout.swim.lap_count",
    "hsvq.workout.segment.swim.lap_count",
    "oem.rotation_vector_sensor.x",
    "oem.rotation_vector_sensor.y",
    "oem.rotation_vector_sensor.z",
    "oem.rotation_vector_sensor.w",
    "oem.rotation_vector_sensor.accuracy",
    "hsvq.workout.segment.elevation.gain.m",
    "oem.rtt_visual_indicator",
};

namespace {

using lumet::Property;
// Indices into the record arrays, which keep one entry per scope; the same kind of record can be
// present for the day and absent for the workout.
constexpr MetricScope kDay = MetricScope::kDay;
constexpr MetricScope kWorkout = MetricScope::kWorkout;
constexpr MetricScope kSegment = MetricScope::kSegment;

// Each writer fills `out` and returns true when its value is present.
bool Unsigned(Property* out, Property::Type type, uint64_t value) {
  *out = Property::Make(type, value);
  // The constant true lets a caller write "present && Unsigned(...)" and get the presence as the
  // result of the whole expression.
  return true;
}
bool Signed(Property* out, int64_t value) {
  // The cast keeps the bit pattern and kI64 marks it as signed: -1 travels as 2^64 - 1 and is
  // still -1 for a reader that honours the type.
  return Unsigned(out, Property::kI64, static_cast<uint64_t>(value));
}
bool Float(Property* out, float value) {
  *out = Property::MakeFloat(value);
  return true;
}
bool Bool(Property* out, bool value) { return Unsigned(out, Property::kBool, value ? 1 : 0); }

// These three helpers take a pointer to member, so one template serves every field of every record
// type. They differ in the type tag they attach.
template <typename Data, typename Member>
bool FloatOf(Property* out, const std::optional<Data>& record, Member member) {
  // The && stops at an absent record, so the record is not dereferenced and out is not written.
  return record.has_value() && Float(out, static_cast<float>((*record).*member));
}
template <typename Data, typename Member>
bool U32Of(Property* out, const std::optional<Data>& record, Member member) {
  // The field keeps its integer form, so counts are not rounded through a float.
  return record.has_value() && Unsigned(out, Property::kU32, (*record).*member);
}
template <typename Data, typename Member>
bool U16Of(Property* out, const std::optional<Data>& record, Member member) {
  return record.has_value() && Unsigned(out, Property::kU16, (*record).*member);
}

// The time of day, the Unix time and the workout's and segment's elapsed time.
// Whether `key` is one of them; `*present` whether it has a value now.
bool ClockProperty(const DataBindingSnapshot& s, uint16_t key, Property* value, bool* present) {
  // Milliseconds since midnight, or empty when the time of day is unknown. A value of 52205250
  // reads as hour 14, minute 30, second 5 and millisecond 250.
  const auto tod = s.time_of_day_ms;
  switch (key) {
    // The remainder by 24 keeps the hour within 0 to 23 even if the count runs past one day.
    case 0:
      *present = tod && Unsigned(value, Property::kU16, (*tod / 3600000) % 24);
      // True says that the key belongs to this group, even if its value is absent. The search in
      // getProperty then ends here, and *present alone decides the outcome.
      return true;
    case 1:
      *present = tod && Unsigned(value, Property::kU16, (*tod / 60000) % 60);
      return true;
    case 2:
      *present = tod && Unsigned(value, Property::kU16, (*tod / 1000) % 60);
      return true;
    // Elapsed times keep 64 bits and are passed on in milliseconds, not split into hours and
    // minutes.
    case 17:
      *present = s.workout_elapsed_ms && Unsigned(value, Property::kU64, *s.workout_elapsed_ms);
      return true;
    // The part within the current second, 0 to 999, not the milliseconds of the day.
    case 29:
      *present = tod && Unsigned(value, Property::kU16, *tod % 1000);
      return true;
    // Whole seconds, with the rest dropped: 1700000000999 ms gives 1700000000.
    // TivroBindingResolver uses this value as the timestamp of every property, so its absence
    // hides the others there.
    case 37:
      *present = s.unix_time_ms && Signed(value, *s.unix_time_ms / 1000);
      return true;
    case 38:
      *present = s.unix_time_ms && Signed(value, *s.unix_time_ms);
      return true;
    case 40:
      *present = s.segment_elapsed_ms && Unsigned(value, Property::kU64, *s.segment_elapsed_ms);
      return true;
    default:
      // False passes the key on to the next group; value and present are left untouched.
      return false;
  }
}

// The heart rate, its zones and zone minutes, and the cardio load.
// Whether `key` is one of them; `*present` whether it has a value now.
bool HeartProperty(const DataBindingSnapshot& s, uint16_t key, Property* value, bool* present) {
  const BindingRecords& r = s.records;
  switch (key) {
    // The rate and its accuracy come from one optional record, so keys 3 and 22 appear and
    // disappear together.
    case 3:
      *present = r.heart_rate && Unsigned(value, Property::kU8, r.heart_rate->beats_per_minute);
      return true;
    case 22:
      *present = r.heart_rate && Unsigned(value, Property::kU8, r.heart_rate->accuracy);
      return true;
    // Zone minutes are passed as U16. The day's and the workout's records are checked separately,
    // so one can be present without the other.
    case 23:
      *present = U16Of(value, r.active_zone_minutes[kDay], &ActiveZoneMinuteData::minutes);
      return true;
    case 24:
      *present = U16Of(value, r.active_zone_minutes[kWorkout], &ActiveZoneMinuteData::minutes);
      return true;
    // This record is not optional, so the key has a value in every snapshot, also when the current
    // heart rate of key 3 is absent.
    case 25:
      *present = Unsigned(value, Property::kU8, r.last_good_heart_rate.beats_per_minute);
      return true;
    // Five consecutive keys share one array, with key - 32 as the index from 0 to 4: key 35, the
    // peak zone, reads seconds[3]. The five names in the table must therefore stay together and in
    // the order of that array.
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
      *present = r.hr_zones[kWorkout] &&
                 Unsigned(value, Property::kU32, r.hr_zones[kWorkout]->seconds[key - 32]);
      return true;
    // The three cardio load keys read the same field and differ only in scope: day, workout,
    // segment.
    case 60:
      *present = FloatOf(value, r.cardio_load[kDay], &CardioLoadData::load);
      return true;
    case 61:
      *present = FloatOf(value, r.cardio_load[kWorkout], &CardioLoadData::load);
      return true;
    case 62:
      *present = FloatOf(value, r.cardio_load[kSegment], &CardioLoadData::load);
      return true;
    default:
      return false;
  }
}

// The day's totals and move score.
// Whether `key` is one of them; `*present` whether it has a value now.
bool DayTotalProperty(const DataBindingSnapshot& s, uint16_t key, Property* value, bool* present) {
  const BindingRecords& r = s.records;
  switch (key) {
    // Step counts are tagged U32, while distance, calories and elevation gain go out as floats.
    case 5:
      *present = U32Of(value, r.steps[kDay], &StepCounterData::steps);
      return true;
    case 6:
      *present = FloatOf(value, r.distance[kDay], &FloatData::value);
      return true;
    // Keys 7 to 9 read three fields of one calories record, so the day's total, active and basal
    // values are present or absent together.
    case 7:
      *present = FloatOf(value, r.calories[kDay], &CaloriesData::total);
      return true;
    case 8:
      *present = FloatOf(value, r.calories[kDay], &CaloriesData::active);
      return true;
    case 9:
      *present = FloatOf(value, r.calories[kDay], &CaloriesData::basal);
      return true;
    case 10:
      *present = FloatOf(value, r.elevation_gain[kDay], &FloatData::value);
      return true;
    case 30:
      *present = FloatOf(value, r.floors[kDay], &FloatData::value);
      return true;
    // The move score has a single record with no scope, hence no index.
    case 39:
      *present = FloatOf(value, r.move_score, &MoveScoreData::score);
      return true;
    default:
      return false;
  }
}

// The workout's totals and its elevation.
// Whether `key` is one of them; `*present` whether it has a value now.
bool WorkoutTotalProperty(const DataBindingSnapshot& s, uint16_t key, Property* value,
                          bool* present) {
  const BindingRecords& r = s.records;
  switch (key) {
    // The current elevation, kept apart from the gain under key 16. Each has its own record, so
    // either can be present alone.
    case 4:
      *present = FloatOf(value, r.absolute_elevation[kWorkout], &FloatData::value);
      return true;
    case 11:
      *present = U32Of(value, r.steps[kWorkout], &StepCounterData::steps);
      return true;
    case 12:
      *present = FloatOf(value, r.distance[kWorkout], &FloatData::value);
      return true;
    // As with the day, one workout record supplies all three calorie values.
    case 13:
      *present = FloatOf(value, r.calories[kWorkout], &CaloriesData::total);
      return true;
    case 14:
      *present = FloatOf(value, r.calories[kWorkout], &CaloriesData::active);
      return true;
    case 15:
      *present = FloatOf(value, r.calories[kWorkout], &CaloriesData::basal);
      return true;
    case 16:
      *present = FloatOf(value, r.elevation_gain[kWorkout], &FloatData::value);
      return true;
    case 31:
      *present = FloatOf(value, r.floors[kWorkout], &FloatData::value);
      return true;
    // A segment value answered in the workout group. Dispatch goes by key alone, so the group
    // makes no difference to the result.
    case 65:
      *present = FloatOf(value, r.calories[kSegment], &CaloriesData::total);
      return true;
    // The segment's own lap count is key 67, in SegmentProperty.
    case 66:
      *present = U32Of(value, r.swim_laps[kWorkout], &SwimLapCountData::laps);
      return true;
    default:
      return false;
  }
}

// The segment's averages and totals.
// Whether `key` is one of them; `*present` whether it has a value now.
bool SegmentProperty(const DataBindingSnapshot& s, uint16_t key, Property* value, bool* present) {
  const BindingRecords& r = s.records;
  switch (key) {
    // For records that hold both a current value and an average, the segment keys read the
    // average; current values are offered for the workout in RunningProperty.
    case 41:
      *present = FloatOf(value, r.speed[kSegment], &AveragedFloatData::average);
      return true;
    case 42:
      *present = FloatOf(value, r.pace[kSegment], &AveragedFloatData::average);
      return true;
    case 43:
      *present = FloatOf(value, r.distance[kSegment], &FloatData::value);
      return true;
    case 44:
      *present = U32Of(value, r.steps[kSegment], &StepCounterData::steps);
      return true;
    case 47:
      *present = FloatOf(value, r.ground_contact_balance[kSegment], &AveragedFloatData::average);
      return true;
    // Contact time is a count, so it is tagged U32, whereas balance, oscillation, ratio and stride
    // length are floats.
    case 50:
      *present = U32Of(value, r.ground_contact_time[kSegment], &AveragedCountData::average);
      return true;
    case 53:
      *present = FloatOf(value, r.vertical_oscillation[kSegment], &AveragedFloatData::average);
      return true;
    case 56:
      *present = FloatOf(value, r.vertical_ratio[kSegment], &AveragedFloatData::average);
      return true;
    case 59:
      *present = FloatOf(value, r.stride_length[kSegment], &AveragedFloatData::average);
      return true;
    case 64:
      *present = U32Of(value, r.steps_per_minute[kSegment], &AveragedCountData::average);
      return true;
    case 67:
      *present = U32Of(value, r.swim_laps[kSegment], &SwimLapCountData::laps);
      return true;
    // Far from the other segment keys because the number follows the position in the name table,
    // not the topic.
    case 73:
      *present = FloatOf(value, r.elevation_gain[kSegment], &FloatData::value);
      return true;
    default:
      return false;
  }
}

// The workout's speed, pace, cadence and running form, now and on average.
// Whether `key` is one of them; `*present` whether it has a value now.
bool RunningProperty(const DataBindingSnapshot& s, uint16_t key, Property* value, bool* present) {
  const BindingRecords& r = s.records;
  switch (key) {
    // Each pair of keys reads two fields of one record, so the current value and the average
    // become present together.
    case 18:
      *present = FloatOf(value, r.speed[kWorkout], &AveragedFloatData::current);
      return true;
    case 19:
      *present = FloatOf(value, r.speed[kWorkout], &AveragedFloatData::average);
      return true;
    case 20:
      *present = FloatOf(value, r.pace[kWorkout], &AveragedFloatData::current);
      return true;
    case 21:
      *present = FloatOf(value, r.pace[kWorkout], &AveragedFloatData::average);
      return true;
    // The cadence now; its average over the workout is key 63, from the same record.
    case 26:
      *present = U32Of(value, r.steps_per_minute[kWorkout], &AveragedCountData::current);
      return true;
    // From 45 to 59 the keys run in threes: workout current, workout average, segment average. The
    // third of each, such as 47, is answered by SegmentProperty.
    case 45:
      *present = FloatOf(value, r.ground_contact_balance[kWorkout], &AveragedFloatData::current);
      return true;
    case 46:
      *present = FloatOf(value, r.ground_contact_balance[kWorkout], &AveragedFloatData::average);
      return true;
    case 48:
      *present = U32Of(value, r.ground_contact_time[kWorkout], &AveragedCountData::current);
      return true;
    case 49:
      *present = U32Of(value, r.ground_contact_time[kWorkout], &AveragedCountData::average);
      return true;
    case 51:
      *present = FloatOf(value, r.vertical_oscillation[kWorkout], &AveragedFloatData::current);
      return true;
    case 52:
      *present = FloatOf(value, r.vertical_oscillation[kWorkout], &AveragedFloatData::average);
      return true;
    case 54:
      *present = FloatOf(value, r.vertical_ratio[kWorkout], &AveragedFloatData::current);
      return true;
    case 55:
      *present = FloatOf(value, r.vertical_ratio[kWorkout], &AveragedFloatData::average);
      return true;
    case 57:
      *present = FloatOf(value, r.stride_length[kWorkout], &AveragedFloatData::current);
      return true;
    case 58:
      *present = FloatOf(value, r.stride_length[kWorkout], &AveragedFloatData::average);
      return true;
    case 63:
      *present = U32Of(value, r.steps_per_minute[kWorkout], &AveragedCountData::average);
      return true;
    default:
      return false;
  }
}

// The watch's tilt and rotation, and the real-time-text indicator.
// Whether `key` is one of them; `*present` whether it has a value now.
bool MotionProperty(const DataBindingSnapshot& s, uint16_t key, Property* value, bool* present) {
  const BindingRecords& r = s.records;
  switch (key) {
    // A plain bool and not an optional, so this key has a value in every snapshot; false is passed
    // on as 0.
    case 27:
      *present = Bool(value, r.tilted);
      return true;
    // Taken from the snapshot itself and not from its records, and likewise present each time.
    case 28:
      *present = Float(value, s.tilt_factor);
      return true;
    // Keys 68 to 72 come from one rotation record, so the four components and the accuracy belong
    // to the same reading.
    case 68:
      *present = FloatOf(value, r.rotation, &RotationData::x);
      return true;
    case 69:
      *present = FloatOf(value, r.rotation, &RotationData::y);
      return true;
    case 70:
      *present = FloatOf(value, r.rotation, &RotationData::z);
      return true;
    case 71:
      *present = FloatOf(value, r.rotation, &RotationData::w);
      return true;
    case 72:
      *present = FloatOf(value, r.rotation, &RotationData::accuracy);
      return true;
    // Absent and off are different: with no record the key has no value, while a record whose
    // indicator is false gives a present value of 0.
    case 74:
      *present = r.rtt_visual_indicator && Bool(value, r.rtt_visual_indicator->indicator);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool BindingResolver::getProperty(uint16_t key, Property* out) const {
  // Read through a pointer, so the snapshot must outlive the resolver, and new contents show up in
  // the next call without rebuilding it.
  const DataBindingSnapshot& s = *snapshot_;
  // Filled locally first, so the caller's out keeps its old content whenever this function returns
  // false.
  Property value;
  bool present = false;
  // The || stops at the first group that knows the key. No key appears in two groups, so their
  // order affects only how many switches are tried: key 0 needs one, key 74 all seven.
  const bool known =
      ClockProperty(s, key, &value, &present) || HeartProperty(s, key, &value, &present) ||
      DayTotalProperty(s, key, &value, &present) ||
      WorkoutTotalProperty(s, key, &value, &present) || SegmentProperty(s, key, &value, &present) ||
      RunningProperty(s, key, &value, &present) || MotionProperty(s, key, &value, &present);
  // An unknown key and a known key without data both return false, so a caller cannot tell them
  // apart.
  if (!known || !present) return false;
  *out = value;
  return true;
}

}  // namespace vek::mf_services::uidata
