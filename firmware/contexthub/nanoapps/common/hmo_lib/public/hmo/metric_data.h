#pragma once

// One value of one derivation of a metric (MetricData) and the statistics of
// a volatile metric (StatsData), as consumers hand them to their batch and to
// the offload data provider. Timestamps are host time in ns.

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "hmo/protocol.h"
#include "pw_bytes/span.h"

namespace hmo {

// Accuracy of a value the library has none for; never written to the host.
inline constexpr int32_t kNoAccuracy = 5;

template <typename T>
struct MetricData {
  CanonicalType canonical_type = CanonicalType::CANONICAL_TYPE_UNSPECIFIED;
  DataTypeDerivation derivation = DataTypeDerivation::DATA_TYPE_DERIVATION_UNSPECIFIED;
  std::optional<int32_t> segment_number;  // segment totals only
  int32_t accuracy = kNoAccuracy;
  uint64_t timestamp = 0;  // host ns
  T value{};               // OEM values: the serialized bytes (a view)
};

// Empty statistics: an int's min is INT32_MAX and max INT32_MIN; a float's
// min is the largest float and max the smallest positive normal float.
template <typename T>
struct StatsData {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>);

  CanonicalType canonical_type = CanonicalType::CANONICAL_TYPE_UNSPECIFIED;
  DataTypeDerivation derivation = DataTypeDerivation::DATA_TYPE_DERIVATION_UNSPECIFIED;
  std::optional<int32_t> segment_number;
  uint64_t timestamp = 0;  // host ns
  int32_t count = 0;
  T min = std::numeric_limits<T>::max();
  T max = std::numeric_limits<T>::min();  // float: the smallest normal
  T average = 0;
};

static_assert(sizeof(StatsData<int>) == 40 && sizeof(StatsData<float>) == 40);

// Statistics offsets of a SetTracking message; the caller has checked that
// count, min, max and average are all present in the member of type T.
template <typename T>
StatsData<T> ToStatsData(const msg::pwpb::StatsData::Message& message) {
  StatsData<T> stats;
  stats.count = message.count.value_or(0);
  if constexpr (std::is_same_v<T, int>) {
    const auto& v = message.stats_value->int_stats.value();
    stats.min = static_cast<int>(v.min.value());
    stats.max = static_cast<int>(v.max.value());
    stats.average = static_cast<int>(v.average.value());
  } else {
    const auto& v = message.stats_value->float_stats.value();
    stats.min = v.min.value();
    stats.max = v.max.value();
    stats.average = v.average.value();
  }
  return stats;
}

}  // namespace hmo
