/*
 * Steps, fixes and workout updates are logged first and then turned into simple scripted results
 * for the listener. OnStep grows the two distance totals, while OnWorkoutUpdate sets
 * active_workout, which decides whether the workout total grows too. The Emit methods bypass the
 * log and the totals, so a test can report any value without disturbing them.
 */
#include "fitness_doubles/trevant_double.h"

namespace fitness::doubles {

void TrevantDouble::OnStep(int64_t timestamp_ns, float value) {
  log.Record(kOnStep, double(timestamp_ns), value);
  // Totals grow even without a listener. With 0.75 m steps, one step before a workout and one
  // during it give 1.5 m always-on and 0.75 m workout; the first step reports kNoDistance as its
  // workout distance.
  always_on_m += step_length_m;
  if (active_workout) workout_m += step_length_m;
  if (listener_ == nullptr) return;
  listener_->OnDistance(timestamp_ns, always_on_m,
                        active_workout ? workout_m : morvel::sensors::distance::kNoDistance);
  if (report_step_length) listener_->OnStepLength(timestamp_ns, step_length_m);
}

void TrevantDouble::OnGnss(int64_t now_ns, int64_t utc_ns, int32_t latitude_e7,
                           int32_t longitude_e7, float speed, float /*bearing*/, float /*accuracy*/,
                           uint8_t flags) {
  log.Record(kOnGnss, double(now_ns), double(utc_ns), latitude_e7, longitude_e7);
  (void)flags;
  // The report is stamped with now_ns, not the fix's UTC time.
  if (listener_ != nullptr) listener_->OnSpeed(now_ns, speed);
}

float TrevantDouble::OnWorkoutUpdate(uint8_t action, uint8_t mode) {
  log.Record(kOnWorkoutUpdate, action, mode);
  if (action == morvel::sensors::distance::kWorkoutActionStart) active_workout = true;
  if (action == morvel::sensors::distance::kWorkoutActionStop) active_workout = false;
  // Any action gets the current workout total back, and neither start nor stop clears it.
  return workout_m;
}

bool TrevantDouble::PullCalibration(distance_elevation_CalibrationModel* model) {
  log.Record(kPullCalibration);
  // The attempt is logged even when it fails, and the caller's model is then left untouched.
  if (!has_calibration) return false;
  *model = calibration;
  return true;
}

void TrevantDouble::PushCalibration(const distance_elevation_CalibrationModel& model) {
  log.Record(kPushCalibration);
  pushed = model;
}

void TrevantDouble::DebugDump(morvel::sensors::distance::DumpSink sink) {
  log.Record(kDebugDump);
  sink("distance double: always-on %.2f m, workout %.2f m\n", double(always_on_m),
       double(workout_m));
}

void TrevantDouble::EmitDistance(int64_t timestamp_ns, float always_on, float workout) {
  if (listener_ != nullptr) listener_->OnDistance(timestamp_ns, always_on, workout);
}

void TrevantDouble::EmitSpeed(int64_t timestamp_ns, float mps) {
  if (listener_ != nullptr) listener_->OnSpeed(timestamp_ns, mps);
}

}  // namespace fitness::doubles
