#include "algorithms/common/latlngutils.h"

#include <cmath>

namespace chre::nanoapps::common::latlngutils {
namespace {

// Pi as the single-precision constant, widened: the distance must match the
// value computed elsewhere from the same constant.
constexpr double kPi = 3.1415927410125732;
constexpr double kEarthDiameterM = 12742020.0;

double ToRadians(int32_t e7) { return static_cast<double>(e7) * 1e-7 * kPi / 180.0; }

}  // namespace

float CalculateDistanceM(int32_t lat1_e7, int32_t lng1_e7, int32_t lat2_e7, int32_t lng2_e7) {
  const double lat1 = ToRadians(lat1_e7);
  const double lat2 = ToRadians(lat2_e7);
  const double half_dlat = (lat2 - lat1) / 2.0;
  const double half_dlng = (ToRadians(lng2_e7) - ToRadians(lng1_e7)) / 2.0;
  double h = std::sin(half_dlat) * std::sin(half_dlat) +
             std::cos(lat1) * std::cos(lat2) * std::sin(half_dlng) * std::sin(half_dlng);
  if (h > 1.0) h = 1.0;
  return static_cast<float>(kEarthDiameterM * std::asin(std::sqrt(h)));
}

}  // namespace chre::nanoapps::common::latlngutils
