#pragma once

// What the ambient-light sensor's clients and the sensor share: its name,
// type and request, the accuracies, the number of published values and the
// display states the sensor is told about.

#include <cstdint>

#include "vek/sensors/sensor_names.h"

namespace vek::sensors::als {

inline constexpr const auto& kAlsSensorName = names::kAmbientLight;
inline constexpr char kAlsVendor[] = "AMS";
inline constexpr uint32_t kAlsSensorType = 9;
inline constexpr uint32_t kAlsDisplayInfoReq = 1001;
inline constexpr uint8_t kAccuracyValid = 4;
inline constexpr uint8_t kAccuracyLow = 2;
inline constexpr uint32_t kAlsValueCount = 15;

// The display states the sensor is told about.
enum DisplayStatus : uint8_t {
  kDisplayOff = 0,
  kDisplayOn = 1,
  kDisplayAod = 2,
  kDisplayHbm = 3,
  kDisplayBrightnessOnly = 6,
};

}  // namespace vek::sensors::als
