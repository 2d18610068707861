// bt_finder_host: a process that runs the Bluetooth HAL core on the UART
// (the configured port, brought up by the chip provisioner, as
// bt_hal_service does) with its termination-signal handler, opens it as the
// stack would, turns Bluetooth on with an HCI Reset and sets powered-off
// finder mode with COUNT precomputed keys (key i: 20 bytes of value i).
// It prints "ready" and waits for its end: a SIGTERM hands the controller
// to finder mode and the process ends itself with SIGKILL.
//
//   bt_finder_host COUNT
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/bluetooth_hci.h"
#include "bluetooth_hal/chip/chip_provisioner.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/transport/transport_uart_h4.h"
#include "bluetooth_hal/watch/extensions/finder_handler.h"

namespace {

using bluetooth_hal::BluetoothHciStatus;
using bluetooth_hal::hci::HalPacket;

// The stack's end: the initialisation status and the events, counted.
class Stack : public bluetooth_hal::BluetoothHciCallback {
 public:
  void InitializationComplete(BluetoothHciStatus status) override {
    std::lock_guard lock(mutex_);
    status_ = static_cast<int>(status);
    changed_.notify_all();
  }
  void HciEventReceived(const HalPacket&) override {
    std::lock_guard lock(mutex_);
    ++events_;
    changed_.notify_all();
  }
  void AclDataReceived(const HalPacket&) override {}
  void ScoDataReceived(const HalPacket&) override {}
  void IsoDataReceived(const HalPacket&) override {}

  // The status, or -1 after 20 s.
  int WaitForStatus() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return status_ >= 0; });
    return status_;
  }
  bool WaitForEvents(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_ >= count; });
  }
  int Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = -1;
  int events_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long count = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
  if (argc != 2 || *end != '\0' || count < 1 || count > 255) {
    std::fprintf(stderr, "usage: %s COUNT (1..255)\n", argv[0]);
    return 2;
  }
  bluetooth_hal::transport::TransportFactory::SetUartH4Builder(
      [] { return std::make_unique<bluetooth_hal::transport::TransportUartH4>(); });
  bluetooth_hal::hci::HciRouter::RegisterChipProvisioner(
      [] { return std::make_unique<bluetooth_hal::chip::AsyncChipProvisioner>(); });

  bluetooth_hal::BluetoothHci& hci = bluetooth_hal::BluetoothHci::GetHci();
  bluetooth_hal::BluetoothHci::InstallSignalHandler();
  auto stack = std::make_shared<Stack>();
  hci.Initialize(stack);
  if (const int status = stack->WaitForStatus(); status != 0) {
    std::fprintf(stderr, "initialisation failed: %d\n", status);
    return 1;
  }
  const int before = stack->Events();
  hci.SendHciCommand(HalPacket{0x01, 0x03, 0x0C, 0x00});
  if (!stack->WaitForEvents(before + 1)) {
    std::fprintf(stderr, "no answer to HCI Reset\n");
    return 1;
  }
  std::vector<bluetooth_hal::extensions::finder::FinderKey> keys(static_cast<size_t>(count));
  for (size_t i = 0; i < keys.size(); ++i) keys[i].fill(static_cast<uint8_t>(i));
  bluetooth_hal::extensions::finder::BluetoothFinderHandler::SetPoweredOffFinderMode(
      true, std::move(keys));
  std::printf("ready\n");
  std::fflush(stdout);
  while (true) pause();
}
