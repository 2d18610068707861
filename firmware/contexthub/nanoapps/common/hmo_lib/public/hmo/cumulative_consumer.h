#pragma once

// The consumer of a counted metric (steps, distance, calories, floors,
// elevation gain, swim laps, and OEM aggregates): three running totals, all
// day (derivation 20), this workout (21) and this segment (22). A total is
// absent until a start or an offset makes it present; increments move only
// present totals of active derivations. Every new total goes to the host
// through the batch and to the offload data provider, and is compared with
// the goals on its own derivation.
//
// OEM types (OemType not void) are handled through four callbacks the owner
// gives: serialize (bytes of a total for the batch), parse (an offset's raw
// bytes), accumulate (total + increment) and to_float (the number compared
// with goals and posted). A float increment or offset that is not a finite
// number is refused and counted. CHRE event loop thread only.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "hmo/data_updates_batch.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/metric_value_type.h"
#include "hmo/offload_update.h"
#include "hmo/sample.h"
#include "hmo/timer.h"

namespace hmo {

namespace internal {
template <CanonicalType kType, typename OemType>
struct CumulativeValue {
  using type = OemType;
};
template <CanonicalType kType>
struct CumulativeValue<kType, void> {
  using type = MetricValueType<kType>;
};
}  // namespace internal

namespace internal {

// The code of a cumulative consumer of one value type, shared by every
// metric and batch size of it (int and float are compiled once each, in
// consumer_instances.cc; an OEM type where its owner uses it).
template <typename T, bool kOem>
class CumulativeConsumerCore : public HealthMetricsConsumer {
 public:
  using Serialize = pw::Function<pw::ConstByteSpan(const T&)>;
  using Parse = pw::Function<T(pw::ConstByteSpan)>;
  using Accumulate = pw::Function<T(const T&, const T&)>;
  using ToFloat = pw::Function<float(const T&)>;

  // Counts an increment into every active, present total.
  void OnSample(const Sample<T>& increment) { HandleIncrement(increment, true); }
  // Into the workout and segment totals only.
  void OnSampleWorkoutOnly(const Sample<T>& increment) { HandleIncrement(increment, false); }

  void StartTracking(DataTypeDerivation d) override;
  void StopTracking(DataTypeDerivation d) override {
    if (std::optional<T>* total = TotalOf(d)) total->reset();
  }
  void SetOffsets(const msg::pwpb::SetTracking::Message& message,
                  const RawOemOffsets& raw) override;
  DataUpdatesBatchController* GetDataUpdatesBatchController() override { return &batch_; }
  void SendCurrentStateToOffloadNanoapp() override;
  pw::span<ThresholdTracker> GetThresholdTrackers() override { return trackers_; }
  pw::span<ThresholdTracker> GetSegmentTransitionThresholdTrackers() override {
    return segment_trackers_;
  }

  const std::optional<T>& always_on_total() const { return always_on_; }
  const std::optional<T>& workout_total() const { return workout_; }
  const std::optional<T>& segment_total() const { return segment_; }
  uint32_t non_finite_samples() const { return non_finite_samples_; }

 protected:
  // `batch` is the owner's, made before this and destroyed after it.
  CumulativeConsumerCore(CanonicalType type, ValueDataUpdatesBatch<BatchValue<T>>& batch)
      : HealthMetricsConsumer(type), batch_(batch) {}
  CumulativeConsumerCore(CanonicalType type, ValueDataUpdatesBatch<BatchValue<T>>& batch,
                         Serialize serialize, Parse parse, Accumulate accumulate, ToFloat to_float)
      : HealthMetricsConsumer(type),
        serialize_(std::move(serialize)),
        parse_(std::move(parse)),
        accumulate_(std::move(accumulate)),
        to_float_(std::move(to_float)),
        batch_(batch) {}

 private:
  static constexpr DataTypeDerivation kAllDay =
      DataTypeDerivation::DATA_TYPE_DERIVATION_ALL_DAY_TOTAL;
  static constexpr DataTypeDerivation kWorkout =
      DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL;
  static constexpr DataTypeDerivation kSegment =
      DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL;
  static constexpr DataTypeDerivation kDerivations[3] = {kAllDay, kWorkout, kSegment};

  std::optional<T>* TotalOf(DataTypeDerivation d) {
    if (d == kAllDay) return &always_on_;
    if (d == kWorkout) return &workout_;
    if (d == kSegment) return &segment_;
    return nullptr;
  }
  const std::optional<T>* TotalOf(DataTypeDerivation d) const {
    return const_cast<CumulativeConsumerCore*>(this)->TotalOf(d);
  }
  static T Zero() {
    if constexpr (kOem) {
      T zero;
      std::memset(static_cast<void*>(&zero), 0, sizeof(T));
      return zero;
    } else {
      return T{0};
    }
  }
  float AsFloat(const T& value) {
    if constexpr (kOem) {
      return to_float_(value);
    } else {
      return static_cast<float>(value);
    }
  }

  void HandleIncrement(const Sample<T>& increment, bool all_day);
  void EncodeMetricData(DataTypeDerivation d, uint64_t host_ts, const T& total);
  void SendToOffloadNanoapp(uint64_t host_ts, DataTypeDerivation d, const T& total);
  void EncodeMetricsAndSendToOffloadNanoapp(DataTypeDerivation d, uint64_t host_ts,
                                            const T& total) {
    EncodeMetricData(d, host_ts, total);
    SendToOffloadNanoapp(host_ts, d, total);
  }

  Serialize serialize_;
  Parse parse_;
  Accumulate accumulate_;
  ToFloat to_float_;
  std::optional<T> always_on_;
  std::optional<T> workout_;
  std::optional<T> segment_;
  ValueDataUpdatesBatch<BatchValue<T>>& batch_;
  std::array<ChreTimer, 4> timers_;
  ThresholdTracker trackers_[3] = {
      {kAllDay, ThresholdType::kAtOrAbove, timers_[0]},
      {kWorkout, ThresholdType::kAtOrAbove, timers_[1]},
      {kSegment, ThresholdType::kAtOrAbove, timers_[2]},
  };
  ThresholdTracker segment_trackers_[1] = {{kSegment, ThresholdType::kAtOrAbove, timers_[3]}};
  uint32_t non_finite_samples_ = 0;
};

template <typename T, bool kOem>
void CumulativeConsumerCore<T, kOem>::StartTracking(DataTypeDerivation d) {
  std::optional<T>* total = TotalOf(d);
  if (total == nullptr) return;
  if (!*total) {
    *total = Zero();
    return;
  }
  // A total kept through a pause or given as an offset continues at once.
  const uint64_t now = GetSystemClock().NowNs();
  const uint64_t host_now = GetHostTimeTransformer().TransformToHostTimeNs(now);
  if (ValidateAndUpdateLastSampleTimestamp(now, host_now)) {
    EncodeMetricsAndSendToOffloadNanoapp(d, host_now, **total);
  }
}

template <typename T, bool kOem>
void CumulativeConsumerCore<T, kOem>::SetOffsets(const msg::pwpb::SetTracking::Message& message,
                                                 const RawOemOffsets& raw) {
  if (!ValidateMetricOffset<BatchValue<T>>(message, raw)) return;
  const std::optional<msg::pwpb::MetricValue::Message>* offsets[] = {
      &message.always_on_offset, &message.workout_offset, &message.segment_offset};
  const std::optional<pw::ConstByteSpan>* raw_offsets[] = {&raw.always_on, &raw.workout,
                                                           &raw.segment};
  bool present[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    std::optional<T>& total = *TotalOf(kDerivations[i]);
    if constexpr (kOem) {
      if (!*raw_offsets[i]) continue;
      total = parse_(**raw_offsets[i]);
    } else if constexpr (std::is_same_v<T, int>) {
      if (!*offsets[i] || !(*offsets[i])->int_value) continue;
      total = static_cast<int>(*(*offsets[i])->int_value);
    } else {
      if (!*offsets[i] || !(*offsets[i])->float_value) continue;
      // A total that is not a number would stay one for the rest of the day.
      if (!std::isfinite(*(*offsets[i])->float_value)) {
        ++non_finite_samples_;
        continue;
      }
      total = *(*offsets[i])->float_value;
    }
    present[i] = true;
  }
  const uint64_t now = GetSystemClock().NowNs();
  const uint64_t host_now = GetHostTimeTransformer().TransformToHostTimeNs(now);
  for (size_t i = 0; i < 3; ++i) {
    if (!present[i] || !IsDerivationActive(kDerivations[i])) continue;
    if (!ValidateAndUpdateLastSampleTimestamp(now, host_now)) continue;
    EncodeMetricsAndSendToOffloadNanoapp(kDerivations[i], host_now, **TotalOf(kDerivations[i]));
  }
}

template <typename T, bool kOem>
void CumulativeConsumerCore<T, kOem>::SendCurrentStateToOffloadNanoapp() {
  for (DataTypeDerivation d : kDerivations) {
    const std::optional<T>& total = *TotalOf(d);
    if (IsDerivationActive(d) && total) SendToOffloadNanoapp(last_host_timestamp(), d, *total);
  }
}

template <typename T, bool kOem>
void CumulativeConsumerCore<T, kOem>::HandleIncrement(const Sample<T>& increment, bool all_day) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(increment.value)) {
      ++non_finite_samples_;
      return;
    }
  }
  const uint64_t host_ts = GetHostTimeTransformer().TransformToHostTimeNs(increment.timestamp);
  if (!ValidateAndUpdateLastSampleTimestamp(increment.timestamp, host_ts)) return;
  for (size_t i = all_day ? 0 : 1; i < 3; ++i) {
    const DataTypeDerivation d = kDerivations[i];
    std::optional<T>& total = *TotalOf(d);
    if (!IsDerivationActive(d) || !total) continue;
    if constexpr (kOem) {
      total = accumulate_(*total, increment.value);
    } else if constexpr (std::is_same_v<T, int>) {
      // A host offset near the limit must not overflow: the total stops there.
      int sum;
      if (__builtin_add_overflow(*total, increment.value, &sum)) {
        sum =
            increment.value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
      }
      *total = sum;
    } else {
      *total = *total + increment.value;
    }
    const Sample<float> offered{host_ts, kNoAccuracy, AsFloat(*total)};
    trackers_[i].OnSample(offered);
    if (d == kSegment) segment_trackers_[0].OnSample(offered);
    EncodeMetricsAndSendToOffloadNanoapp(d, host_ts, *total);
  }
}

template <typename T, bool kOem>
void CumulativeConsumerCore<T, kOem>::EncodeMetricData(DataTypeDerivation d, uint64_t host_ts,
                                                       const T& total) {
  MetricData<BatchValue<T>> data;
  data.canonical_type = canonical_type();
  data.derivation = d;
  if (d == kSegment) data.segment_number = segment_number();
  data.accuracy = kNoAccuracy;
  data.timestamp = host_ts;
  if constexpr (kOem) {
    data.value = serialize_(total);
  } else {
    data.value = total;
  }
  batch_.EncodeMetricData(data).IgnoreError();  // the batch keeps what it could not send
}

template <typename T, bool kOem>
void CumulativeConsumerCore<T, kOem>::SendToOffloadNanoapp(uint64_t host_ts, DataTypeDerivation d,
                                                           const T& total) {
  OffloadUpdate update;
  update.canonical_type = canonical_type();
  update.derivation = d;
  update.segment_number = segment_number();
  update.timestamp = host_ts;
  if constexpr (std::is_same_v<T, int>) {
    update.int_value = total;
  } else {
    update.float_value = AsFloat(total);
  }
  update.accuracy = kNoAccuracy;
  SendMessageToOffloadNanoapp(update);
}

extern template class CumulativeConsumerCore<int, false>;
extern template class CumulativeConsumerCore<float, false>;

}  // namespace internal

template <CanonicalType kType, typename BatchingParameters, typename OemType = void,
          bool kFlag = true>
class CumulativeHealthMetricsConsumer
    : private internal::BatchHolder<DataUpdatesBatch<
          typename internal::CumulativeValue<kType, OemType>::type, BatchingParameters, 2, kFlag>>,
      public internal::CumulativeConsumerCore<
          typename internal::CumulativeValue<kType, OemType>::type, !std::is_void_v<OemType>> {
 public:
  using T = typename internal::CumulativeValue<kType, OemType>::type;
  static constexpr bool kOem = !std::is_void_v<OemType>;
  using Batch = DataUpdatesBatch<T, BatchingParameters, 2, kFlag>;
  using Core = internal::CumulativeConsumerCore<T, kOem>;
  using typename Core::Accumulate;
  using typename Core::Parse;
  using typename Core::Serialize;
  using typename Core::ToFloat;

  // int and float totals take no callbacks; an OEM total needs all four.
  CumulativeHealthMetricsConsumer() requires(!kOem)
      : Core(kType, internal::BatchHolder<Batch>::batch) {}
  CumulativeHealthMetricsConsumer(Serialize serialize, Parse parse, Accumulate accumulate,
                                  ToFloat to_float) requires(kOem)
      : Core(kType, internal::BatchHolder<Batch>::batch, std::move(serialize), std::move(parse),
             std::move(accumulate), std::move(to_float)) {}
};

}  // namespace hmo
