#include <cstring>

#include "display_offload/render_session_manager/render_session.h"
#include "vek/mf_services/uidata/data_bindings.h"

namespace vek::mf_services::uidata {
namespace {

using display_offload::render_session_manager::HealthDataEntry;
using display_offload::render_session_manager::HealthDataPayload;
constexpr uint64_t kNsPerMs = 1'000'000;

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

template <typename Data>
std::optional<HealthDataEntry> Float(const std::optional<Data>& record, float Data::*member) {
  if (!record.has_value()) return std::nullopt;
  return HealthDataEntry{static_cast<int64_t>(record->timestamp_ns / kNsPerMs),
                         FloatBits((*record).*member)};
}
template <typename Data, typename T>
std::optional<HealthDataEntry> Whole(const std::optional<Data>& record, T Data::*member) {
  if (!record.has_value()) return std::nullopt;
  return HealthDataEntry{static_cast<int64_t>(record->timestamp_ns / kNsPerMs),
                         static_cast<uint32_t>((*record).*member)};
}
template <typename Data, typename T>
std::optional<HealthDataEntry> WholeAsFloat(const std::optional<Data>& record, T Data::*member) {
  if (!record.has_value()) return std::nullopt;
  return HealthDataEntry{static_cast<int64_t>(record->timestamp_ns / kNsPerMs),
                         FloatBits(static_cast<float>((*record).*member))};
}

}  // namespace

// The elapsed-time entries carry the `now` of the computation (ms) as their
// timestamp.
HealthDataPayload DataBindings::GetRsmHealthDataPayload() const {
  constexpr MetricScope kDay = MetricScope::kDay;
  constexpr MetricScope kWorkout = MetricScope::kWorkout;
  constexpr MetricScope kSegment = MetricScope::kSegment;
  const std::optional<int64_t> now = Now();
  const BindingRecords& r = records_;
  HealthDataPayload payload;
  auto& e = payload.entries;
  e[0] = WholeAsFloat(r.heart_rate, &HeartRateData::beats_per_minute);
  e[1] = Whole(r.heart_rate, &HeartRateData::accuracy);
  e[2] = Whole(r.steps[kDay], &StepCounterData::steps);
  e[3] = Whole(r.steps[kWorkout], &StepCounterData::steps);
  e[4] = Whole(r.steps[kSegment], &StepCounterData::steps);
  e[5] = Float(r.calories[kDay], &CaloriesData::total);
  e[6] = Float(r.calories[kWorkout], &CaloriesData::total);
  e[7] = Float(r.calories[kSegment], &CaloriesData::total);
  e[8] = Float(r.distance[kDay], &FloatData::value);
  e[9] = Float(r.distance[kWorkout], &FloatData::value);
  e[10] = Float(r.distance[kSegment], &FloatData::value);
  e[11] = Float(r.pace[kWorkout], &AveragedFloatData::current);
  e[12] = Float(r.pace[kWorkout], &AveragedFloatData::average);
  e[13] = Float(r.pace[kSegment], &AveragedFloatData::average);
  e[14] = Float(r.speed[kWorkout], &AveragedFloatData::current);
  e[15] = Float(r.speed[kWorkout], &AveragedFloatData::average);
  e[16] = Float(r.speed[kSegment], &AveragedFloatData::average);
  e[17] = Float(r.elevation_gain[kDay], &FloatData::value);
  e[18] = Float(r.elevation_gain[kWorkout], &FloatData::value);
  e[19] = Float(r.elevation_gain[kSegment], &FloatData::value);
  e[20] = Float(r.absolute_elevation[kWorkout], &FloatData::value);
  e[21] = Float(r.floors[kDay], &FloatData::value);
  e[22] = Float(r.floors[kWorkout], &FloatData::value);
  const int64_t now_ms = now.has_value() ? *now / static_cast<int64_t>(kNsPerMs) : 0;
  if (auto ms = CalculateWorkoutElapsedTime(now)) {
    e[23] = HealthDataEntry{now_ms, static_cast<uint32_t>(*ms)};
  }
  if (auto ms = CalculateSegmentElapsedTime(now)) {
    e[24] = HealthDataEntry{now_ms, static_cast<uint32_t>(*ms)};
  }
  e[25] = WholeAsFloat(r.steps_per_minute[kWorkout], &AveragedCountData::current);
  e[26] = WholeAsFloat(r.steps_per_minute[kWorkout], &AveragedCountData::average);
  e[27] = WholeAsFloat(r.steps_per_minute[kSegment], &AveragedCountData::average);
  e[28] = Float(r.ground_contact_balance[kWorkout], &AveragedFloatData::current);
  e[29] = Float(r.ground_contact_balance[kWorkout], &AveragedFloatData::average);
  e[30] = Float(r.ground_contact_balance[kSegment], &AveragedFloatData::average);
  e[31] = Whole(r.ground_contact_time[kWorkout], &AveragedCountData::current);
  e[32] = Whole(r.ground_contact_time[kWorkout], &AveragedCountData::average);
  e[33] = Whole(r.ground_contact_time[kSegment], &AveragedCountData::average);
  e[34] = Float(r.vertical_oscillation[kWorkout], &AveragedFloatData::current);
  e[35] = Float(r.vertical_oscillation[kWorkout], &AveragedFloatData::average);
  e[36] = Float(r.vertical_oscillation[kSegment], &AveragedFloatData::average);
  e[37] = Float(r.vertical_ratio[kWorkout], &AveragedFloatData::current);
  e[38] = Float(r.vertical_ratio[kWorkout], &AveragedFloatData::average);
  e[39] = Float(r.vertical_ratio[kSegment], &AveragedFloatData::average);
  e[40] = Float(r.stride_length[kWorkout], &AveragedFloatData::current);
  e[41] = Float(r.stride_length[kWorkout], &AveragedFloatData::average);
  e[42] = Float(r.stride_length[kSegment], &AveragedFloatData::average);
  return payload;
}

}  // namespace vek::mf_services::uidata
