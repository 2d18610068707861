#pragma once

// Great-circle distance between two fixes.

#include <cstdint>

namespace chre::nanoapps::common::latlngutils {

// Haversine distance in metres between two points given in 1e-7 degrees
// (double precision inside; twice the Earth radius is 12 742 020 m).
float CalculateDistanceM(int32_t lat1_e7, int32_t lng1_e7, int32_t lat2_e7, int32_t lng2_e7);

}  // namespace chre::nanoapps::common::latlngutils
