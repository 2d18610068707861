// A calibration file's text into the loader (JSON to CsCalibrationCommands,
// then the four commands). Works on the text in memory: no file is made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using android::hardware::bluetooth::ranging::aidl::implementation::ParseCalibration;
  const std::string json(reinterpret_cast<const char*>(data), size);
  if (auto commands = ParseCalibration(json, "fuzz")) {
    for (const auto& command : *commands) {
      if (command.bytes.size() != 3u + command.parameter_length) __builtin_trap();
    }
  }
  return 0;
}
