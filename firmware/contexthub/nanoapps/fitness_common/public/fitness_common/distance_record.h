#pragma once

// The distance record nanoapps pass as an event payload: a presence flag,
// then the data part, each optional value a presence byte and the value.

#include <cstdint>

namespace fitness {

struct OptionalFloat {
  bool has;
  float value;
};

struct DistanceNanoappData {
  bool has_data;
  struct Data {
    int64_t timestamp_ns;
    OptionalFloat offload_value;
    OptionalFloat workout_distance_m;
    OptionalFloat other;
    OptionalFloat step_length_m;
  } data;
};

}  // namespace fitness
