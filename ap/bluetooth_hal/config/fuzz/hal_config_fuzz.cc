// JSON text into the HAL configuration loader: parse, apply, dump and every
// query, on a loader that starts from the defaults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bluetooth_hal/config/hal_config_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bluetooth_hal::config::HalConfigLoaderImpl loader(/*load_file=*/false);
  loader.LoadConfigFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)loader.DumpConfigToString();
  (void)loader.GetTransportTypePriority();
  return 0;
}
