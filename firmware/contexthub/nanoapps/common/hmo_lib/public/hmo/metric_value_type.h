#pragma once

// The value type of a platform metric: counts are int, measures float.

#include <type_traits>

#include "hmo/protocol.h"

namespace hmo {

constexpr bool IsIntMetric(CanonicalType type) {
  return type == CanonicalType::CANONICAL_TYPE_STEPS_PER_MINUTE ||
         type == CanonicalType::CANONICAL_TYPE_GROUND_CONTACT_TIME ||
         type == CanonicalType::CANONICAL_TYPE_STEPS ||
         type == CanonicalType::CANONICAL_TYPE_SWIM_LAPS;
}

template <CanonicalType kType>
using MetricValueType = std::conditional_t<IsIntMetric(kType), int, float>;

}  // namespace hmo
