#pragma once

// Power mode of the display, handed over with the display.

#include <cstdint>
#include <string>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

enum class DisplayPowerMode : int32_t {
  OFF = 0,
  DOZE = 1,
  ON = 2,
};

inline std::string toString(DisplayPowerMode value) {
  switch (value) {
    case DisplayPowerMode::OFF:
      return "OFF";
    case DisplayPowerMode::DOZE:
      return "DOZE";
    case DisplayPowerMode::ON:
      return "ON";
    default:
      return std::to_string(static_cast<int32_t>(value));
  }
}

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
