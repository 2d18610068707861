#pragma once

// The eight states of the HAL from power-off to running, their text names
// and the table of allowed changes that every change is checked against.

#include <cstdint>
#include <string>

namespace bluetooth_hal {

enum class HalState : uint8_t {
  kShutdown = 0,
  kInit = 1,
  kPreFirmwareDownload = 2,
  kFirmwareDownloading = 3,
  kFirmwareDownloadCompleted = 4,
  kFirmwareReady = 5,
  kBtChipReady = 6,
  kRunning = 7,
};

// "Shutdown", "Init", ... ; a value above 7 gives "Unknown".
std::string HalStateToString(HalState state);

// Whether the table lets the HAL go from `current` to `next`; false when
// `current` has no entry.
bool IsHalStateValid(HalState current, HalState next);

}  // namespace bluetooth_hal
