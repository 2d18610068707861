#pragma once

// The unit in which a nanoapp hands a value to a consumer.

#include <cstdint>

#include "hmo/metric_data.h"

namespace hmo {

template <typename T>
struct Sample {
  uint64_t timestamp = 0;  // ns, CHRE time
  int32_t accuracy = kNoAccuracy;
  T value{};
};

}  // namespace hmo
