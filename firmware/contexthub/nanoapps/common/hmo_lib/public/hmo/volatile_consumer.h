#pragma once

// The consumer of a momentary metric (heart rate, speed, pace, cadence,
// running dynamics, step length, absolute elevation): the value itself
// (derivation 10), statistics over the workout (11) and over the current
// segment (12), to the host through the batch and to the offload data
// provider as they change, and the goals on the metric (six trackers: 10, 11,
// 12 at or above and at or below; two segment-transition trackers on 12).
//
// A sample whose value is not a finite number is refused and counted: one
// would make the running average meaningless for the rest of the workout.
// CHRE event loop thread only.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "hmo/data_updates_batch.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/metric_value_type.h"
#include "hmo/offload_update.h"
#include "hmo/sample.h"
#include "hmo/stats_calculator.h"
#include "hmo/timer.h"

namespace hmo {

namespace internal {

// The code of a volatile consumer of one value type (int or float), shared
// by every metric and batch size of it; compiled once for each
// (consumer_instances.cc).
template <typename T>
class VolatileConsumerCore : public HealthMetricsConsumer {
 public:
  void OnSample(const Sample<T>& sample, bool skip_zero) {
    HandleSample(sample, std::nullopt, std::nullopt, skip_zero);
  }
  // With the averages the nanoapp computes itself instead of the running
  // ones.
  void OnSampleWithAverageStats(const Sample<T>& sample, T workout_average, T segment_average,
                                bool skip_zero) {
    HandleSample(sample, workout_average, segment_average, skip_zero);
  }

  // Statistics for the host, written by the batch right before a flush.
  void EncodeStatsData();

  void SetOffsets(const msg::pwpb::SetTracking::Message& message, const RawOemOffsets&) override;
  void StartTracking(DataTypeDerivation d) override;
  void StopTracking(DataTypeDerivation d) override;
  DataUpdatesBatchController* GetDataUpdatesBatchController() override { return &batch_; }
  void SendCurrentStateToOffloadNanoapp() override;
  pw::span<ThresholdTracker> GetThresholdTrackers() override { return trackers_; }
  pw::span<ThresholdTracker> GetSegmentTransitionThresholdTrackers() override {
    return segment_trackers_;
  }

  const StatsCalculator<T>& workout_stats() const { return workout_stats_; }
  const StatsCalculator<T>& segment_stats() const { return segment_stats_; }
  T latest_value() const { return latest_value_; }
  uint32_t non_finite_samples() const { return non_finite_samples_; }

 protected:
  // `batch` is the owner's, made before this and destroyed after it.
  VolatileConsumerCore(CanonicalType type, ValueDataUpdatesBatch<T>& batch)
      : HealthMetricsConsumer(type), batch_(batch) {}

 private:
  static constexpr DataTypeDerivation kInstantaneous =
      DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS;
  static constexpr DataTypeDerivation kWorkout =
      DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE;
  static constexpr DataTypeDerivation kSegment =
      DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_AVERAGE;

  bool OnlyInstantaneousActive() const {
    return active_derivations().size() == 1 && active_derivations()[0] == kInstantaneous;
  }

  void HandleSample(const Sample<T>& sample, std::optional<T> workout_average,
                    std::optional<T> segment_average, bool skip_zero);
  static void Update(StatsCalculator<T>& stats, uint64_t host_ts, T value, std::optional<T> average,
                     bool skip_zero);
  void SendInstantaneous(uint64_t host_ts, T value, int32_t accuracy);
  void SendStats(const StatsData<T>& stats, T value);
  void SendWorkoutStats(T value);
  void SendSegmentStats(T value);

  ValueDataUpdatesBatch<T>& batch_;
  StatsCalculator<T> workout_stats_;
  StatsCalculator<T> segment_stats_;
  T latest_value_ = 0;
  int32_t latest_accuracy_ = kNoAccuracy;
  std::array<ChreTimer, 8> timers_;
  ThresholdTracker trackers_[6] = {
      {kInstantaneous, ThresholdType::kAtOrAbove, timers_[0]},
      {kWorkout, ThresholdType::kAtOrAbove, timers_[1]},
      {kSegment, ThresholdType::kAtOrAbove, timers_[2]},
      {kInstantaneous, ThresholdType::kAtOrBelow, timers_[3]},
      {kWorkout, ThresholdType::kAtOrBelow, timers_[4]},
      {kSegment, ThresholdType::kAtOrBelow, timers_[5]},
  };
  ThresholdTracker segment_trackers_[2] = {
      {kSegment, ThresholdType::kAtOrAbove, timers_[6]},
      {kSegment, ThresholdType::kAtOrBelow, timers_[7]},
  };
  uint32_t non_finite_samples_ = 0;
};

template <typename T>
void VolatileConsumerCore<T>::EncodeStatsData() {
  const CanonicalType type = canonical_type();
  if (workout_stats_.count() > 0) {
    batch_.EncodeStatsData(workout_stats_.Stats(type, kWorkout, std::nullopt)).IgnoreError();
  }
  if (segment_stats_.count() > 0) {
    batch_.EncodeStatsData(segment_stats_.Stats(type, kSegment, segment_number())).IgnoreError();
  }
}

template <typename T>
void VolatileConsumerCore<T>::SetOffsets(const msg::pwpb::SetTracking::Message& message,
                                         const RawOemOffsets&) {
  if (!ValidateStatsOffset<T>(message)) return;
  if (message.workout_stats_offset && message.workout_stats_offset->count) {
    workout_stats_.SetInitialValue(ToStatsData<T>(*message.workout_stats_offset));
  }
  if (message.segment_stats_offset && message.segment_stats_offset->count) {
    segment_stats_.SetInitialValue(ToStatsData<T>(*message.segment_stats_offset));
  }
}

template <typename T>
void VolatileConsumerCore<T>::StartTracking(DataTypeDerivation d) {
  // A resume continues the statistics of the paused workout.
  if (d == kWorkout && workout_stats_.count() == 0) workout_stats_.ResetStats();
  if (d == kSegment && segment_stats_.count() == 0) segment_stats_.ResetStats();
}

template <typename T>
void VolatileConsumerCore<T>::StopTracking(DataTypeDerivation d) {
  if (d == kWorkout) workout_stats_.ResetStats();
  if (d == kSegment) segment_stats_.ResetStats();
}

template <typename T>
void VolatileConsumerCore<T>::SendCurrentStateToOffloadNanoapp() {
  if (IsDerivationActive(kWorkout)) SendWorkoutStats(latest_value_);
  if (IsDerivationActive(kSegment)) SendSegmentStats(latest_value_);
  if (OnlyInstantaneousActive()) {
    SendInstantaneous(last_host_timestamp(), latest_value_, latest_accuracy_);
  }
}

template <typename T>
void VolatileConsumerCore<T>::HandleSample(const Sample<T>& sample,
                                           std::optional<T> workout_average,
                                           std::optional<T> segment_average, bool skip_zero) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(sample.value)) {
      ++non_finite_samples_;
      return;
    }
  }
  const uint64_t host_ts = GetHostTimeTransformer().TransformToHostTimeNs(sample.timestamp);
  if (!ValidateAndUpdateLastSampleTimestamp(sample.timestamp, host_ts)) return;
  latest_value_ = sample.value;
  latest_accuracy_ = sample.accuracy;

  if (IsDerivationActive(kWorkout)) {
    Update(workout_stats_, host_ts, sample.value, workout_average, skip_zero);
    SendWorkoutStats(sample.value);
  }
  if (IsDerivationActive(kSegment)) {
    Update(segment_stats_, host_ts, sample.value, segment_average, skip_zero);
    SendSegmentStats(sample.value);
  }
  if (IsDerivationActive(kInstantaneous)) {
    batch_
        .EncodeMetricData(MetricData<T>{canonical_type(), kInstantaneous, std::nullopt,
                                        sample.accuracy, host_ts, sample.value})
        .IgnoreError();  // the batch logs and keeps what it could not send
    if (OnlyInstantaneousActive()) SendInstantaneous(host_ts, sample.value, sample.accuracy);
  } else if (batch_.streaming()) {
    // The statistics reach the host with every sample.
    batch_.Flush();
  }
  const Sample<float> offered{host_ts, kNoAccuracy, static_cast<float>(sample.value)};
  for (ThresholdTracker& tracker : trackers_) tracker.OnSample(offered);
  for (ThresholdTracker& tracker : segment_trackers_) tracker.OnSample(offered);
}

template <typename T>
void VolatileConsumerCore<T>::Update(StatsCalculator<T>& stats, uint64_t host_ts, T value,
                                     std::optional<T> average, bool skip_zero) {
  if (average) {
    stats.UpdateStatsOnSampleWithExternalAverage(host_ts, value, skip_zero);
    stats.SetExternalAverage(host_ts, *average);
  } else {
    stats.UpdateStatsOnSample(host_ts, value, skip_zero);
  }
}

template <typename T>
void VolatileConsumerCore<T>::SendInstantaneous(uint64_t host_ts, T value, int32_t accuracy) {
  SendMessageToOffloadNanoapp(ToOffloadUpdate(
      MetricData<T>{canonical_type(), kInstantaneous, std::nullopt, accuracy, host_ts, value}));
}

template <typename T>
void VolatileConsumerCore<T>::SendStats(const StatsData<T>& stats, T value) {
  OffloadUpdate update = ToOffloadUpdate(stats);
  if constexpr (std::is_same_v<T, int>) {
    update.int_value = value;
  } else {
    update.float_value = value;
  }
  update.accuracy = kNoAccuracy;
  SendMessageToOffloadNanoapp(update);
}

template <typename T>
void VolatileConsumerCore<T>::SendWorkoutStats(T value) {
  SendStats(workout_stats_.Stats(canonical_type(), kWorkout, std::nullopt), value);
}

template <typename T>
void VolatileConsumerCore<T>::SendSegmentStats(T value) {
  // Outside a segment the segment statistics stand for the workout's.
  const bool in_segment = segment_number() > 0;
  SendStats(
      segment_stats_.Stats(canonical_type(), in_segment ? kSegment : kWorkout, segment_number()),
      value);
}

extern template class VolatileConsumerCore<int>;
extern template class VolatileConsumerCore<float>;

}  // namespace internal

template <CanonicalType kType, typename BatchingParameters, typename OemType = void,
          bool kFlag = true>
class VolatileHealthMetricsConsumer
    : private internal::BatchHolder<
          DataUpdatesBatch<MetricValueType<kType>, BatchingParameters, 1, kFlag>>,
      public internal::VolatileConsumerCore<MetricValueType<kType>> {
  static_assert(std::is_void_v<OemType>, "volatile OEM values are not supported");

 public:
  using T = MetricValueType<kType>;
  using Batch = DataUpdatesBatch<T, BatchingParameters, 1, kFlag>;

  VolatileHealthMetricsConsumer()
      : internal::BatchHolder<Batch>([this] { this->EncodeStatsData(); }),
        internal::VolatileConsumerCore<T>(kType, internal::BatchHolder<Batch>::batch) {}

  const Batch& batch() const { return internal::BatchHolder<Batch>::batch; }
};

}  // namespace hmo
