#pragma once

// The controller bring-up of a simulated controller, which needs neither
// firmware nor set-up: it steps the HAL from kInit to kBtChipReady on its
// own thread, and a firmware reset goes to kRunning from kBtChipReady and
// back. Used by the host service and the tests.

#include <thread>
#include <vector>

#include "bluetooth_hal/hci/hci_router.h"

namespace bluetooth_hal::hci {

class SimChipProvisioner : public ChipProvisioner {
 public:
  ~SimChipProvisioner() override;
  void PostInitialize(StateCallback on_state) override;
  void PostDownloadFirmware() override;
  void PostResetFirmware() override;

 private:
  void Run(std::vector<HalState> states);
  StateCallback on_state_;
  std::vector<std::thread> threads_;
};

}  // namespace bluetooth_hal::hci
