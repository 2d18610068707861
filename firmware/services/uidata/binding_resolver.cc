/*
 * Turns a numbered UI property into a typed value taken from a data snapshot. The position of a
 * name in kTroveBindings is the key getProperty switches on, so the table and the switch are two
 * halves of one mapping and must change together. A case picks the field, a small writer stores it
 * with its type tag, and the boolean result says whether the value was present.
 */
#include <cstring>

#include "vek/mf_services/uidata/data_bindings.h"

namespace vek::mf_services::uidata {

// The index of a string is its key: "hsvq.day.steps" sits at 5 and is served by case 5. An entry
// put in the middle would shift the later ones away from their cases, so a new name belongs at the
// end with a new case. Too few strings still compile and leave null pointers at the end; too many
// do not compile.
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
// The scope picks one of several records of the same metric: steps are key 5 for kDay, 11 for
// kWorkout and 44 for kSegment.
constexpr MetricScope kDay = MetricScope::kDay;
constexpr MetricScope kWorkout = MetricScope::kWorkout;
constexpr MetricScope kSegment = MetricScope::kSegment;

// Each writer fills `out` and returns true when its value is present.
bool Unsigned(Property* out, Property::Type type, uint64_t value) {
  *out = Property::Make(type, value);
  // True without a test, so a caller can write "presence && writer" and get the stored value and
  // the answer from one expression.
  return true;
}
bool Signed(Property* out, int64_t value) {
  // The signed value travels as its 64-bit pattern: -1 becomes 0xFFFFFFFFFFFFFFFF, and the kI64
  // tag marks it as signed.
  return Unsigned(out, Property::kI64, static_cast<uint64_t>(value));
}
bool Float(Property* out, float value) {
  *out = Property::MakeFloat(value);
  return true;
}
bool Bool(Property* out, bool value) { return Unsigned(out, Property::kBool, value ? 1 : 0); }

// The pointer to member lets one function serve records of different types. The has_value test
// runs first, so an empty optional is not dereferenced and `out` stays untouched. The cast accepts
// integer fields too, though whole numbers above 2^24 may be rounded.
template <typename Data, typename Member>
bool FloatOf(Property* out, const std::optional<Data>& record, Member member) {
  return record.has_value() && Float(out, static_cast<float>((*record).*member));
}
// The tag is kU32 whatever the type of the field, so the field has to hold values that fit in 32
// bits.
template <typename Data, typename Member>
bool U32Of(Property* out, const std::optional<Data>& record, Member member) {
  return record.has_value() && Unsigned(out, Property::kU32, (*record).*member);
}
template <typename Data, typename Member>
bool U16Of(Property* out, const std::optional<Data>& record, Member member) {
  return record.has_value() && Unsigned(out, Property::kU16, (*record).*member);
}

}  // namespace

// Reads the snapshot afresh for the one key asked for. False covers both an absent value and a key
// with no case, and in both `out` keeps what it held, so a caller must check the result before
// using the property.
bool BindingResolver::getProperty(uint16_t key, Property* out) const {
  const DataBindingSnapshot& s = *snapshot_;
  const BindingRecords& r = s.records;
  Property value;
  bool present = false;
  // The cases test the optional and not the number, so midnight itself, 0 ms, still counts as
  // present.
  const auto tod = s.time_of_day_ms;
  switch (key) {
    case 0:
      // For 45296789 ms the time keys give 12, 34, 56 and, in case 29, 789. The % 24 wraps a value
      // past a full day: 90000000 ms is hour 25 and comes out as 1.
      present = tod && Unsigned(&value, Property::kU16, (*tod / 3600000) % 24);
      break;
    case 1:
      present = tod && Unsigned(&value, Property::kU16, (*tod / 60000) % 60);
      break;
    case 2:
      present = tod && Unsigned(&value, Property::kU16, (*tod / 1000) % 60);
      break;
    case 3:
      // Key 22 reads the accuracy from this same record, so rate and confidence are present or
      // absent together.
      present = r.heart_rate && Unsigned(&value, Property::kU8, r.heart_rate->beats_per_minute);
      break;
    case 4:
      // The name mentions no scope, but the value comes from the workout record.
      present = FloatOf(&value, r.absolute_elevation[kWorkout], &FloatData::value);
      break;
    case 5:
      present = U32Of(&value, r.steps[kDay], &StepCounterData::steps);
      break;
    case 6:
      present = FloatOf(&value, r.distance[kDay], &FloatData::value);
      break;
    case 7:
      present = FloatOf(&value, r.calories[kDay], &CaloriesData::total);
      break;
    case 8:
      present = FloatOf(&value, r.calories[kDay], &CaloriesData::active);
      break;
    case 9:
      present = FloatOf(&value, r.calories[kDay], &CaloriesData::basal);
      break;
    case 10:
      present = FloatOf(&value, r.elevation_gain[kDay], &FloatData::value);
      break;
    case 11:
      present = U32Of(&value, r.steps[kWorkout], &StepCounterData::steps);
      break;
    case 12:
      present = FloatOf(&value, r.distance[kWorkout], &FloatData::value);
      break;
    case 13:
      present = FloatOf(&value, r.calories[kWorkout], &CaloriesData::total);
      break;
    case 14:
      present = FloatOf(&value, r.calories[kWorkout], &CaloriesData::active);
      break;
    case 15:
      present = FloatOf(&value, r.calories[kWorkout], &CaloriesData::basal);
      break;
    case 16:
      present = FloatOf(&value, r.elevation_gain[kWorkout], &FloatData::value);
      break;
    case 17:
      // Elapsed times live in the snapshot itself and not in the records. They are tagged as
      // 64-bit, which a millisecond count needs after about 49 days.
      present = s.workout_elapsed_ms && Unsigned(&value, Property::kU64, *s.workout_elapsed_ms);
      break;
    case 18:
      // Current and average come from one record, so keys 18 and 19 appear together; pace does the
      // same at 20 and 21.
      present = FloatOf(&value, r.speed[kWorkout], &AveragedFloatData::current);
      break;
    case 19:
      present = FloatOf(&value, r.speed[kWorkout], &AveragedFloatData::average);
      break;
    case 20:
      present = FloatOf(&value, r.pace[kWorkout], &AveragedFloatData::current);
      break;
    case 21:
      present = FloatOf(&value, r.pace[kWorkout], &AveragedFloatData::average);
      break;
    case 22:
      present = r.heart_rate && Unsigned(&value, Property::kU8, r.heart_rate->accuracy);
      break;
    case 23:
      present = U16Of(&value, r.active_zone_minutes[kDay], &ActiveZoneMinuteData::minutes);
      break;
    case 24:
      present = U16Of(&value, r.active_zone_minutes[kWorkout], &ActiveZoneMinuteData::minutes);
      break;
    case 25:
      // This record is not optional, so the key is present even when key 3 has no heart rate.
      present = Unsigned(&value, Property::kU8, r.last_good_heart_rate.beats_per_minute);
      break;
    case 26:
      present = U32Of(&value, r.steps_per_minute[kWorkout], &AveragedCountData::current);
      break;
    case 27:
      // Tilt state and factor are plain fields with no empty state, so keys 27 and 28 return true
      // on every call.
      present = Bool(&value, r.tilted);
      break;
    case 28:
      present = Float(&value, s.tilt_factor);
      break;
    case 29:
      present = tod && Unsigned(&value, Property::kU16, *tod % 1000);
      break;
    case 30:
      present = FloatOf(&value, r.floors[kDay], &FloatData::value);
      break;
    case 31:
      present = FloatOf(&value, r.floors[kWorkout], &FloatData::value);
      break;
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
      // The five zone keys are consecutive and share one array: key 34 reads seconds[2], named as
      // the cardio zone. The order of the names must match the order of the array, and the record
      // is tested before it is indexed.
      present = r.hr_zones[kWorkout] &&
                Unsigned(&value, Property::kU32, r.hr_zones[kWorkout]->seconds[key - 32]);
      break;
    case 37:
      // Division drops the fraction, so 1999 ms gives 1 second. The value stays signed, and times
      // before the epoch round towards zero: -1500 ms gives -1.
      present = s.unix_time_ms && Signed(&value, *s.unix_time_ms / 1000);
      break;
    case 38:
      present = s.unix_time_ms && Signed(&value, *s.unix_time_ms);
      break;
    case 39:
      present = FloatOf(&value, r.move_score, &MoveScoreData::score);
      break;
    case 40:
      present = s.segment_elapsed_ms && Unsigned(&value, Property::kU64, *s.segment_elapsed_ms);
      break;
    case 41:
      present = FloatOf(&value, r.speed[kSegment], &AveragedFloatData::average);
      break;
    case 42:
      present = FloatOf(&value, r.pace[kSegment], &AveragedFloatData::average);
      break;
    case 43:
      present = FloatOf(&value, r.distance[kSegment], &FloatData::value);
      break;
    case 44:
      present = U32Of(&value, r.steps[kSegment], &StepCounterData::steps);
      break;
    case 45:
      // From here to key 59 the keys go in threes: workout current, workout average, segment
      // average. Keys 48 to 50 hold contact time as counts and use U32Of, while the others are
      // floats.
      present = FloatOf(&value, r.ground_contact_balance[kWorkout], &AveragedFloatData::current);
      break;
    case 46:
      present = FloatOf(&value, r.ground_contact_balance[kWorkout], &AveragedFloatData::average);
      break;
    case 47:
      present = FloatOf(&value, r.ground_contact_balance[kSegment], &AveragedFloatData::average);
      break;
    case 48:
      present = U32Of(&value, r.ground_contact_time[kWorkout], &AveragedCountData::current);
      break;
    case 49:
      present = U32Of(&value, r.ground_contact_time[kWorkout], &AveragedCountData::average);
      break;
    case 50:
      present = U32Of(&value, r.ground_contact_time[kSegment], &AveragedCountData::average);
      break;
    case 51:
      present = FloatOf(&value, r.vertical_oscillation[kWorkout], &AveragedFloatData::current);
      break;
    case 52:
      present = FloatOf(&value, r.vertical_oscillation[kWorkout], &AveragedFloatData::average);
      break;
    case 53:
      present = FloatOf(&value, r.vertical_oscillation[kSegment], &AveragedFloatData::average);
      break;
    case 54:
      present = FloatOf(&value, r.vertical_ratio[kWorkout], &AveragedFloatData::current);
      break;
    case 55:
      present = FloatOf(&value, r.vertical_ratio[kWorkout], &AveragedFloatData::average);
      break;
    case 56:
      present = FloatOf(&value, r.vertical_ratio[kSegment], &AveragedFloatData::average);
      break;
    case 57:
      present = FloatOf(&value, r.stride_length[kWorkout], &AveragedFloatData::current);
      break;
    case 58:
      present = FloatOf(&value, r.stride_length[kWorkout], &AveragedFloatData::average);
      break;
    case 59:
      present = FloatOf(&value, r.stride_length[kSegment], &AveragedFloatData::average);
      break;
    case 60:
      present = FloatOf(&value, r.cardio_load[kDay], &CardioLoadData::load);
      break;
    case 61:
      present = FloatOf(&value, r.cardio_load[kWorkout], &CardioLoadData::load);
      break;
    case 62:
      present = FloatOf(&value, r.cardio_load[kSegment], &CardioLoadData::load);
      break;
    case 63:
      // The average from the record whose current value is key 26. The two are far apart because
      // the numbers follow the name table, not the metric.
      present = U32Of(&value, r.steps_per_minute[kWorkout], &AveragedCountData::average);
      break;
    case 64:
      present = U32Of(&value, r.steps_per_minute[kSegment], &AveragedCountData::average);
      break;
    case 65:
      present = FloatOf(&value, r.calories[kSegment], &CaloriesData::total);
      break;
    case 66:
      present = U32Of(&value, r.swim_laps[kWorkout], &SwimLapCountData::laps);
      break;
    case 67:
      present = U32Of(&value, r.swim_laps[kSegment], &SwimLapCountData::laps);
      break;
    case 68:
      // Keys 68 to 72 read one rotation record, so a snapshot offers the four components and the
      // accuracy together or none of them.
      present = FloatOf(&value, r.rotation, &RotationData::x);
      break;
    case 69:
      present = FloatOf(&value, r.rotation, &RotationData::y);
      break;
    case 70:
      present = FloatOf(&value, r.rotation, &RotationData::z);
      break;
    case 71:
      present = FloatOf(&value, r.rotation, &RotationData::w);
      break;
    case 72:
      present = FloatOf(&value, r.rotation, &RotationData::accuracy);
      break;
    case 73:
      present = FloatOf(&value, r.elevation_gain[kSegment], &FloatData::value);
      break;
    case 74:
      // Two separate answers: a missing record makes the function return false, while a record
      // with the indicator off returns true with a value of false.
      present = r.rtt_visual_indicator && Bool(&value, r.rtt_visual_indicator->indicator);
      break;
    default:
      break;
  }
  // The value is built in a local and copied on success, which is what keeps `out` unchanged after
  // a failed lookup.
  if (present) *out = value;
  return present;
}

}  // namespace vek::mf_services::uidata
