// Fuzz target: a vendor configuration file as the legacy generation reads
// it, written under a temporary path root (removed after each input).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "bluetooth_hal/legacy/common/config.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using android::hardware::bluetooth::conf::Config;
  vek::pathroot::TempRoot root("bt_legacy_config_fuzz");
  vek::pathroot::MakeParentDirs(Config::kConfigFile);
  {
    std::ofstream file(vek::pathroot::Resolve(Config::kConfigFile), std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Config config;
  config.LoadConfig(Config::kConfigFile);
  (void)config.GetBaudRate();
  return 0;
}
