#pragma once

// The entry object of the common HAL in bt_hal_service: vendor transports
// are registered through it, extensions add their initialisers before
// main, and Start brings up the HAL's clients and publishes the HCI
// service.

#include <functional>
#include <memory>

#include "bluetooth_hal/transport/transport_factory.h"

namespace bluetooth_hal {

class BluetoothHal {
 public:
  static BluetoothHal& GetHal();

  bool RegisterVendorTransport(transport::TransportType type,
                               transport::TransportFactory::VendorFactory factory);

  // Starts the HAL clients and the HCI service, publishes the service and
  // serves Binder calls on the calling thread; returns only when the
  // service could not be published.
  void Start();
  // Extension initialisers in registration order, then the quality-report
  // handler and the debug monitor.
  void StartHalClients();
};

namespace extensions {

// Appends an initialiser (called without arguments by Start, in order of
// registration; an empty one is skipped). Extensions call it during static
// initialisation.
void BluetoothHalRegisterExtension(std::function<void()> initializer);

}  // namespace extensions

}  // namespace bluetooth_hal
