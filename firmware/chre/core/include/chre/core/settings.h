#pragma once

// The runtime's settings, as the host reports them.

#include <cstdint>

namespace chre {

enum class Setting : uint8_t {
  LOCATION = 0,
  WIFI_AVAILABLE = 1,
  AIRPLANE_MODE = 2,
  MICROPHONE = 3,
  BLE_AVAILABLE = 4,
  SETTING_MAX = 5,
};

}  // namespace chre
