#pragma once

// Results of the Bluetooth HCI interface's initialisation.

#include <cstdint>

namespace aidl::android::hardware::bluetooth {

enum class Status : int32_t {
  SUCCESS = 0,
  ALREADY_INITIALIZED = 1,
  UNABLE_TO_OPEN_INTERFACE = 2,
  HARDWARE_INITIALIZATION_ERROR = 3,
  UNKNOWN = 4,
};

}  // namespace aidl::android::hardware::bluetooth
