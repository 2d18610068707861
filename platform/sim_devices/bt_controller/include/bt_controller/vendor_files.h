#pragma once

// The vendor files that configure bt_hal_service for the simulator on the
// UART (platform/sim_devices/bt_controller/vendor/, see its README), laid out under a path
// root as the watch holds them. For the HAL's end-to-end test and benchmark;
// sim/run-watch.sh does the same.

#include <filesystem>
#include <system_error>

namespace bt_sim {

// False when a file could not be copied.
inline bool LayOutVendorFiles(const std::filesystem::path& vendor,
                              const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  struct Placement {
    const char* file;
    const char* folder;
  };
  static constexpr Placement kPlacements[] = {
      {"hal_config.json", "vendor/etc/bluetooth"},
      {"firmware_config.json", "vendor/etc/bluetooth"},
      {"sim_controller_patch.bin", "vendor/firmware"},
      {"bdaddr.txt", "mnt/vendor/persist/bluetooth"},
  };
  std::error_code error;
  fs::create_directories(root / "dev", error);
  for (const Placement& placement : kPlacements) {
    fs::create_directories(root / placement.folder, error);
    if (!fs::copy_file(vendor / placement.file, root / placement.folder / placement.file,
                       fs::copy_options::overwrite_existing, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace bt_sim
