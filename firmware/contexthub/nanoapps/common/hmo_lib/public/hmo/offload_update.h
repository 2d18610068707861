#pragma once

// The record every consumer posts to the offload data provider nanoapp as
// CHRE event 0x8FFF: 176 bytes whose offsets the receiver reads, and the rule
// deciding which canonical types are posted at all.

#include <cstddef>
#include <cstdint>

#include "hmo/metric_data.h"
#include "hmo/protocol.h"
#include "vek/shared/nanoapp_ids.h"

namespace hmo {

inline constexpr uint64_t kOffloadDataProviderAppId = vek::nanoapp_ids::kOffloadDataProvider;
inline constexpr uint16_t kOffloadUpdateEventType = 0x8FFF;

enum class WorkoutState : uint8_t { kStart = 0, kResume = 1, kStop = 2 };

struct OffloadUpdate {
  CanonicalType canonical_type = CanonicalType::CANONICAL_TYPE_UNSPECIFIED;
  DataTypeDerivation derivation = DataTypeDerivation::DATA_TYPE_DERIVATION_UNSPECIFIED;
  int32_t segment_number = 0;
  uint8_t padding_1[4] = {};
  uint64_t timestamp = 0;  // host ns
  int32_t int_value = 0;
  float float_value = 0;
  StatsData<int> int_stats;
  StatsData<float> float_stats;
  WorkoutState workout_state = WorkoutState::kStart;
  uint8_t padding_2[7] = {};
  int64_t start_timestamp = 0;       // ns
  int64_t accumulated_duration = 0;  // ns
  int32_t accuracy = kNoAccuracy;
  uint8_t padding_3[4] = {};
  uint8_t reserved[32] = {};
};

static_assert(sizeof(OffloadUpdate) == 176);
static_assert(offsetof(OffloadUpdate, canonical_type) == 0);
static_assert(offsetof(OffloadUpdate, derivation) == 4);
static_assert(offsetof(OffloadUpdate, segment_number) == 8);
static_assert(offsetof(OffloadUpdate, timestamp) == 16);
static_assert(offsetof(OffloadUpdate, int_value) == 24);
static_assert(offsetof(OffloadUpdate, float_value) == 28);
static_assert(offsetof(OffloadUpdate, int_stats) == 32);
static_assert(offsetof(OffloadUpdate, float_stats) == 72);
static_assert(offsetof(OffloadUpdate, workout_state) == 112);
static_assert(offsetof(OffloadUpdate, start_timestamp) == 120);
static_assert(offsetof(OffloadUpdate, accumulated_duration) == 128);
static_assert(offsetof(OffloadUpdate, accuracy) == 136);
static_assert(offsetof(OffloadUpdate, reserved) == 144);
// The statistics inside the record.
static_assert(offsetof(StatsData<int>, segment_number) == 8);
static_assert(offsetof(StatsData<int>, timestamp) == 16);
static_assert(offsetof(StatsData<int>, count) == 24);
static_assert(offsetof(StatsData<float>, min) == 28);
static_assert(offsetof(StatsData<float>, average) == 36);

// 0x8FFF for the types the offload data provider reads, 0 for the others
// (not posted).
uint16_t MapCanonicalTypeToChreEventType(CanonicalType type);

// Records with everything not given left empty.
OffloadUpdate ToOffloadUpdate(const MetricData<int>& data);
OffloadUpdate ToOffloadUpdate(const MetricData<float>& data);
OffloadUpdate ToOffloadUpdate(const StatsData<int>& stats);
OffloadUpdate ToOffloadUpdate(const StatsData<float>& stats);
// OEM values: the consumer supplies the value's float form.
template <typename T>
OffloadUpdate ToOffloadUpdate(const MetricData<T>& data, float value, int32_t segment_number) {
  OffloadUpdate update;
  update.canonical_type = data.canonical_type;
  update.derivation = data.derivation;
  update.timestamp = data.timestamp;
  update.accuracy = data.accuracy;
  update.float_value = value;
  update.segment_number = segment_number;
  return update;
}
// A duration (derivations 41 and 42): the workout state, its start and the
// duration accumulated so far; both statistics stay empty.
OffloadUpdate ToDurationOffloadUpdate(CanonicalType type, DataTypeDerivation derivation,
                                      uint64_t timestamp, WorkoutState state,
                                      int64_t start_timestamp_ns, int64_t duration_ns);

// Posts the record to the offload data provider when its type is posted;
// false when it is not, or when the post failed (logged by the sender).
bool PostOffloadUpdate(const OffloadUpdate& update);

}  // namespace hmo
