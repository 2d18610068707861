#include "bluetooth_hal/hci/sim_chip_provisioner.h"

#include <utility>

namespace bluetooth_hal::hci {

SimChipProvisioner::~SimChipProvisioner() {
  for (std::thread& thread : threads_) thread.join();
}

void SimChipProvisioner::PostInitialize(StateCallback on_state) { on_state_ = std::move(on_state); }

void SimChipProvisioner::Run(std::vector<HalState> states) {
  threads_.emplace_back([on_state = on_state_, states = std::move(states)] {
    for (HalState state : states) on_state(state);
  });
}

void SimChipProvisioner::PostDownloadFirmware() {
  Run({HalState::kPreFirmwareDownload, HalState::kFirmwareDownloading,
       HalState::kFirmwareDownloadCompleted, HalState::kFirmwareReady, HalState::kBtChipReady});
}

void SimChipProvisioner::PostResetFirmware() {
  const HalState now = HciRouter::GetRouter().GetHalState();
  Run({now == HalState::kRunning ? HalState::kBtChipReady : HalState::kRunning});
}

}  // namespace bluetooth_hal::hci
