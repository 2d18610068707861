// bt_hal_service: the Bluetooth HAL. It loads the HAL configuration (the
// platform's file, or --config FILE), installs the transports and the
// controller bring-up, starts one Binder pool thread and asks the launcher
// which HAL generation this process runs. The common generation starts the
// HAL: extension initialisers, the quality-report handler, the debug monitor
// and the HCI service, published as
// "android.hardware.bluetooth.IBluetoothHci/default", and serves Binder
// calls on the main thread. The legacy generation registers its services
// and serves them: of its services this build carries the HCI service,
// which reaches the controller through the legacy HCI shim (the MCU data
// link by default).
//
// The controller is on the UART H4 transport (the configured UART port,
// "/dev/ttySAC16" by default) and is brought up by the chip provisioner
// from "/vendor/etc/bluetooth/firmware_config.json".
//
// --sim-controller SOCKET: the controller is the controller simulator on
// that socket (the test transport, type 150, with the simulated bring-up).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <android/binder_process.h>

#include "bluetooth_hal/bluetooth_hal.h"
#include "bluetooth_hal/chip/chip_provisioner.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/sim_chip_provisioner.h"
#include "bluetooth_hal/legacy/aidl/legacy_service.h"
#include "bluetooth_hal/transport/sim_controller_transport.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/transport/transport_uart_h4.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/watch/bluetooth_hal_launcher.h"

namespace {

using bluetooth_hal::BluetoothHal;
using bluetooth_hal::config::HalConfigLoader;

constexpr char kTag[] = "bt_hal_service";

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--config FILE] [--sim-controller SOCKET]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_file;
  std::string sim_socket;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_file = argv[++i];
    } else if (std::strcmp(argv[i], "--sim-controller") == 0 && i + 1 < argc) {
      sim_socket = argv[++i];
    } else {
      return Usage(argv[0]);
    }
  }

  HalConfigLoader& config = HalConfigLoader::GetLoader();
  if (!config_file.empty() && !config.LoadConfigFromFile(config_file)) {
    bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kError, kTag,
                             "Cannot load the HAL configuration " + config_file);
    return 1;
  }
  if (!sim_socket.empty()) {
    if (config_file.empty()) config.LoadConfigFromString(R"({"transport_type_priority": [150]})");
    BluetoothHal::GetHal().RegisterVendorTransport(
        bluetooth_hal::transport::kSimControllerTransportType, [sim_socket] {
          return std::make_unique<bluetooth_hal::transport::SimControllerTransport>(sim_socket);
        });
    bluetooth_hal::hci::HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<bluetooth_hal::hci::SimChipProvisioner>(); });
  } else {
    bluetooth_hal::transport::TransportFactory::SetUartH4Builder(
        [] { return std::make_unique<bluetooth_hal::transport::TransportUartH4>(); });
    bluetooth_hal::hci::HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<bluetooth_hal::chip::AsyncChipProvisioner>(); });
  }

  ABinderProcess_setThreadPoolMaxThreadCount(1);
  ABinderProcess_startThreadPool();

  bluetooth_hal::zandrel::watch::BluetoothHalLauncher& launcher =
      bluetooth_hal::zandrel::watch::BluetoothHalLauncher::GetLauncher();
  if (launcher.IsEnabled()) {
    launcher.Start();
    return 0;
  }
  // The legacy generation.
  if (!android::hardware::bluetooth::aidl::btlinux::RegisterLegacyServices()) {
    bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kError, kTag,
                             "Could not register as a service!");
    return 0;
  }
  ABinderProcess_joinThreadPool();
  return 0;
}
