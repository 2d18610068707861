// Seeds of healthservices_transaction_fuzz: the arguments of each method,
// written as the proxy writes them, after the selector byte of its code.
//   healthservices_transaction_fuzz_seeds ap/interfaces/healthservices/test/transaction_corpus
#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

// Shared by main, which opens and finishes it, and Write, which adds to it. Open has to succeed
// before the first Write.
vek::fuzz::SeedWriter writer;
// Set by Write and never cleared, so one seed that cannot be built makes the whole run exit with
// 1, while the seeds after it are still tried.
bool failed = false;

// Builds one seed: a selector byte, then the arguments marshalled in the order given. The argument
// types choose the parcel writers, so they must match the method's signature exactly.
template <typename... Args>
void Write(const std::string& name, transaction_code_t code, const Args&... args) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // Once a write fails, the conditional keeps that status and skips the remaining arguments, so
  // the first error is the one tested below.
  binder_status_t status = STATUS_OK;
  ((status = status == STATUS_OK ? ndk::AParcel_writeData(parcel.get(), args) : status), ...);
  size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
  vek::fuzz::Seed seed(1 + size);
  // The fuzz target adds FIRST_CALL_TRANSACTION back to the selector, so the first method's code,
  // 1, is stored as 0.
  seed[0] = static_cast<uint8_t>(code - FIRST_CALL_TRANSACTION);
  // A method without arguments leaves an empty parcel; the size test then skips marshalling, and
  // the seed is the selector byte alone.
  if (status != STATUS_OK ||
      (size != 0 && AParcel_marshal(parcel.get(), seed.data() + 1, 0, size) != STATUS_OK)) {
    failed = true;
    return;
  }
  writer.Add(name, seed);
}

}  // namespace

// Exits with 2 when the writer cannot be opened, with 1 when a seed failed, and otherwise with the
// result of Finish.
int main(int argc, char** argv) {
  if (!writer.Open(argc, argv)) return 2;
  using I = hs::IHealthServices;
  hs::TrackingConfig tracking{hs::ExerciseType::RUNNING, true, 1000, false};
  std::vector<hs::DataType> types = {hs::DataType::HEART_RATE_BPM, hs::DataType::SPEED_STATS};
  hs::StatsOffset stats{hs::DataType::SPEED_STATS, 3, 60000, {}};
  stats.offsetValues.set<hs::StatsValue::Tag::floatStatsValue>(
      hs::StatsValue::FloatStatsValue{1.0f, 2.0f, 1.5f});
  // One offset of each union kind, so the seeds that carry this list reach both branches of the
  // union's reader.
  std::vector<hs::DataTypeOffset> offsets = {
      hs::DataTypeOffset::make<hs::DataTypeOffset::Tag::statsOffset>(stats),
      hs::DataTypeOffset::make<hs::DataTypeOffset::Tag::metricOffset>(
          hs::MetricOffset{hs::DataType::EXERCISE_STEP_COUNT,
                           hs::MetricValue::make<hs::MetricValue::Tag::intValue>(10)})};
  hs::AggregationConfig segment{types, offsets, hs::AggregationType::SEGMENT,
                                hs::ExerciseType::WALKING};
  hs::DataTypeGoal goal;
  goal.dataType = hs::DataType::EXERCISE_STEP_COUNT;
  goal.thresholdValue.set<hs::DataTypeGoal::ThresholdValue::Tag::intValue>(1000);
  goal.id = 3;

  Write("get_supported_metrics_mapping", I::TRANSACTION_getSupportedMetricsMapping);
  Write("start_tracking", I::TRANSACTION_startTracking, tracking, types, offsets, false);
  Write("start_tracking_with_aggregations", I::TRANSACTION_startTrackingWithAggregations, tracking,
        types, offsets, false, std::vector<hs::AggregationConfigWithStartInfo>{{1, 1000, segment}});
  Write("start_new_aggregations", I::TRANSACTION_startNewAggregations,
        std::vector<hs::AggregationConfig>{segment});
  Write("flush", I::TRANSACTION_flush, int32_t{7}, types);
  Write("add_goal", I::TRANSACTION_addGoal, goal);
  Write("schedule_transition", I::TRANSACTION_scheduleAggregationTransition,
        hs::AggregationTransitionConfig{goal, segment});
  Write("auto_start", I::TRANSACTION_startAutomaticExerciseDetection,
        std::vector<hs::AutoStartConfig>{{hs::ExerciseType::WALKING, 30000}},
        std::optional<hs::AutoStartEvent>(hs::AutoStartEvent{hs::ExerciseType::WALKING, 5}));
  // The f suffixes matter: a plain 175.0 would be deduced as a double and take eight bytes where
  // the method reads a four-byte float.
  Write("set_profile", I::TRANSACTION_setProfile, 175.0f, 70.0f, int32_t{40}, hs::Gender::FEMALE);
  Write("set_oem_configuration", I::TRANSACTION_setOemCustomConfiguration, int32_t{2},
        std::vector<uint8_t>{1, 2, 3});
  // A typed empty pointer is needed, since a bare nullptr would not tell the template which
  // interface to write.
  Write("set_listener_null", I::TRANSACTION_setDataListener,
        std::shared_ptr<hs::IHealthServicesCallback>());
  Write("hr_alert", I::TRANSACTION_setHeartRateAlertParams, hs::HrAlertParams{1, 60, 40});
  return failed ? 1 : writer.Finish();
}
