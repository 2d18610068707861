/*
 * Computes batch buffer sizes at compile time, so that DataUpdatesBatch can dimension its arrays
 * from BatchingParameters::kBufferSize. A metric's struct adds no member of its own: it inherits
 * the constant from a base that either derives it from a value type and an update count or takes a
 * byte count as given. The assertions at the end pin the derived sizes.
 */
#pragma once

// Buffer sizes of the library's batches. An int or float batch holds N + 1
// updates of the estimated size of one update field (the update plus its
// tag and length) and 15 bytes of message header; OEM batches are sized by
// their owners' payloads.

#include <cstddef>

#include "hmo/data_updates_batch.h"

namespace hmo {

template <typename T, size_t kUpdates>
struct ValueBatchingParameters {
  // Gives 8 + 2 = 10 bytes for int and 9 + 2 = 11 for float; the estimate counts any type other
  // than int as a float and ignores its argument.
  static constexpr size_t kUpdateFieldSize =
      FlatDataUpdatesEncoder::EstimateDataUpdateSize<T>(1) + 2;
  // 900 float updates need 901 * 11 + 15 = 9926 bytes, 900 int updates 901 * 10 + 15 = 9025.
  static constexpr size_t kBufferSize = (kUpdates + 1) * kUpdateFieldSize + 15;
};

template <size_t kBytes>
struct FixedBatchingParameters {
  static constexpr size_t kBufferSize = kBytes;
};

struct AbsoluteElevationBatchingParameters : ValueBatchingParameters<float, 60> {};
struct FloorsBatchingParameters : ValueBatchingParameters<float, 30> {};
struct ElevationGainBatchingParameters : ValueBatchingParameters<float, 120> {};
struct DistanceBatchingParameters : ValueBatchingParameters<float, 2160> {};
struct PaceBatchingParameters : ValueBatchingParameters<float, 900> {};
struct StepLengthBatchingParameters : ValueBatchingParameters<float, 2250> {};
struct HeartRateBatchingParameters : ValueBatchingParameters<float, 900> {};
struct StepsBatchingParameters : ValueBatchingParameters<int, 2400> {};
struct StepsPerMinuteBatchingParameters : ValueBatchingParameters<int, 900> {};
struct AdvancedRunningDynamicsFloatBatchingParameters : ValueBatchingParameters<float, 300> {};
struct AdvancedRunningDynamicsIntBatchingParameters : ValueBatchingParameters<int, 300> {};
struct CaloriesMetricsBatchingParameters : ValueBatchingParameters<float, 30> {};
struct SwimLapsMetricsBatchingParameters : ValueBatchingParameters<int, 30> {};
struct ActiveZoneMinutesMetricsBatchingParameters : FixedBatchingParameters<1627> {};
struct HeartrateZonesMetricsBatchingParameters : FixedBatchingParameters<119> {};
struct CardioLoadBatchingParameters : FixedBatchingParameters<573> {};
struct BreathingQualityMetricsBatchingParameters : FixedBatchingParameters<303> {};
// A batch that serializes its values adds a pending buffer of the same size, so there this number
// costs 2 * 34609 = 69218 bytes.
struct SensorCompressionBatchingParameters : FixedBatchingParameters<34609> {};

// Changing an estimate or an update count stops the build here until the expected size is updated
// too: one more byte per float field would turn 61 * 11 + 15 = 686 into 747. The fixed sizes have
// no such check.
static_assert(AbsoluteElevationBatchingParameters::kBufferSize == 686);
static_assert(FloorsBatchingParameters::kBufferSize == 356);
static_assert(ElevationGainBatchingParameters::kBufferSize == 1346);
static_assert(DistanceBatchingParameters::kBufferSize == 23786);
static_assert(PaceBatchingParameters::kBufferSize == 9926);
static_assert(StepLengthBatchingParameters::kBufferSize == 24776);
static_assert(HeartRateBatchingParameters::kBufferSize == 9926);
static_assert(StepsBatchingParameters::kBufferSize == 24025);
static_assert(StepsPerMinuteBatchingParameters::kBufferSize == 9025);
static_assert(AdvancedRunningDynamicsFloatBatchingParameters::kBufferSize == 3326);
static_assert(AdvancedRunningDynamicsIntBatchingParameters::kBufferSize == 3025);
static_assert(CaloriesMetricsBatchingParameters::kBufferSize == 356);
static_assert(SwimLapsMetricsBatchingParameters::kBufferSize == 325);

}  // namespace hmo
