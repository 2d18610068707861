/*
 * Brings the HAL service up in a fixed order: the registered extension initializers run first,
 * then the BQR handler and the debug monitor start, and last the HCI proxy is published. If
 * publishing fails, Start logs the error and returns instead of joining the thread pool.
 */
#include "bluetooth_hal/bluetooth_hal.h"

#include <utility>
#include <vector>

#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/debug/debug_monitor.h"
#include "bluetooth_hal/hci_proxy_aidl.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal {
namespace {

constexpr char kTag[] = "bluetooth_hal";

std::vector<std::function<void()>>& Initializers() {
  // Built on first use, so an extension can register from a static initializer in another source
  // file, whatever order those run in.
  static auto* const list = new std::vector<std::function<void()>>();  // lives to process exit
  return *list;
}

}  // namespace

namespace extensions {

void BluetoothHalRegisterExtension(std::function<void()> initializer) {
  Initializers().push_back(std::move(initializer));
}

}  // namespace extensions

BluetoothHal& BluetoothHal::GetHal() {
  static BluetoothHal hal;
  return hal;
}

bool BluetoothHal::RegisterVendorTransport(transport::TransportType type,
                                           transport::TransportFactory::VendorFactory factory) {
  return transport::TransportFactory::RegisterVendorTransport(type, std::move(factory));
}

void BluetoothHal::StartHalClients() {
  for (const std::function<void()>& initializer : Initializers()) {
    // Calling an empty std::function would throw, so empty entries are skipped.
    if (initializer) initializer();
  }
  bqr::BqrHandler::Start();
  debug::DebugMonitor::Start();
}

void BluetoothHal::Start() {
  StartHalClients();
  const std::shared_ptr<HciProxyAidl> service = HciProxyAidl::Create();
  if (!PublishHciService(service)) {
    util::Log(util::LogSeverity::kError, kTag, "Start: Could not register as a service!");
    return;
  }
  JoinServiceThreadPool();
}

}  // namespace bluetooth_hal
