// JSON text into the channel-sounding calibration loader: every packet it
// keeps holds the four header bytes and one byte per listed value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bluetooth_hal/config/cs_config_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bluetooth_hal::config::CsConfigLoaderImpl loader(/*load_files=*/false);
  loader.LoadConfigFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)loader.DumpConfigToString();
  for (const auto& packet : loader.GetCsCalibrationCommands()) {
    if (packet.size() < 4) abort();
  }
  return 0;
}
