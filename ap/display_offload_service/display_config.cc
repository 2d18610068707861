#include "display_offload_service/display_config.h"

#include <algorithm>
#include <cmath>

namespace vendor::norvale::wearable::display::common {
namespace {

uint32_t ToDbv(double brightness, uint32_t min, uint32_t max) {
  if (!(brightness > 0)) return min;  // NaN as well
  if (brightness >= 1) return max;
  return min + static_cast<uint32_t>(std::lround(brightness * (max - min)));
}

double ToBrightness(uint32_t dbv, uint32_t min, uint32_t max) {
  const uint32_t clamped = std::clamp(dbv, min, max);
  return static_cast<double>(clamped - min) / static_cast<double>(max - min);
}

}  // namespace

DisplayConfig& DisplayConfig::GetInstance() {
  static DisplayConfig* config = new DisplayConfig;
  return *config;
}

bool DisplayConfig::initialize() {
  loaded_ = true;
  return true;
}

uint32_t DisplayConfig::getDozeDbv(double brightness) const {
  return ToDbv(brightness, kMinDozeDbv, kMaxDozeDbv);
}

uint32_t DisplayConfig::getNormalDbv(double brightness) const {
  return ToDbv(brightness, kMinNormalDbv, kMaxNormalDbv);
}

double DisplayConfig::getDozeBrightness(uint32_t dbv) const {
  return ToBrightness(dbv, kMinDozeDbv, kMaxDozeDbv);
}

double DisplayConfig::getNormalBrightness(uint32_t dbv) const {
  return ToBrightness(dbv, kMinNormalDbv, kMaxNormalDbv);
}

}  // namespace vendor::norvale::wearable::display::common
