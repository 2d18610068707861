// bt_hal_config <file.json>: prints the HAL configuration state that the
// file gives (the defaults for every key it leaves out).
#include <cstdio>

#include "bluetooth_hal/config/hal_config_loader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.json>\n", argc > 0 ? argv[0] : "bt_hal_config");
    return 2;
  }
  bluetooth_hal::config::HalConfigLoaderImpl loader(/*load_file=*/false);
  if (!loader.LoadConfigFromFile(argv[1])) return 1;
  std::fputs(loader.DumpConfigToString().c_str(), stdout);
  return 0;
}
