/*
 * Decides from system properties whether this HAL is enabled, and starts it for the watch. Start
 * registers the vendor transports, extension services, watch plug-ins and router hooks first and
 * starts the core HAL last, so that they are in place when it comes up. It does not look at
 * enabled_ itself, so that choice is left to its caller.
 */
#include "bluetooth_hal/watch/bluetooth_hal_launcher.h"

#include <memory>
#include <string>

#include "bluetooth_hal/bluetooth_hal.h"
#include "bluetooth_hal/extensions/ccc/bluetooth_lmp_event.h"
#include "bluetooth_hal/thread/thread_handler.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/watch/bqr/zandrel_bqr_handler.h"
#include "bluetooth_hal/watch/client/event_mask_modifier.h"
#include "bluetooth_hal/watch/debug/zandrel_bluetooth_debug.h"
#include "bluetooth_hal/watch/extensions/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/watch/extensions/extension_services.h"
#include "bluetooth_hal/watch/power/wakelock_handler.h"
#include "bluetooth_hal/watch/power/zandrel_power_interface.h"
#include "bluetooth_hal/watch/transport/data_link_transport.h"
#include "bluetooth_hal/watch/transport/transport_uart_h4_software_rts.h"

namespace bluetooth_hal::zandrel::watch {
namespace {

constexpr char kTag[] = "bluetooth_hal.launcher";
constexpr char kEnabledProperty[] = "persist.vendor.bluetooth.bluetooth_hal.enabled";
constexpr char kForceEnabledProperty[] = "persist.vendor.bluetooth.bluetooth_hal.force_enabled";
constexpr char kBuildFlavorProperty[] = "ro.build.flavor";
constexpr char kFactoryPrefix[] = "factory";

bool Decide() {
  bluetooth_hal::util::AndroidBaseWrapper& properties =
      bluetooth_hal::util::AndroidBaseWrapper::GetWrapper();
  const bool enabled = properties.GetBoolProperty(kEnabledProperty, false);
  const bool force_enabled = properties.GetBoolProperty(kForceEnabledProperty, false);
  // rfind with position 0 tests only for a prefix: "factory_a" matches, "a_factory" does not. An
  // unset flavor reads as "default" and so counts as a normal build.
  const bool factory_build =
      properties.GetProperty(kBuildFlavorProperty, "default").rfind(kFactoryPrefix, 0) == 0;
  // Forcing wins over everything, even on a factory build. With neither switch set, both read
  // false and the result is off.
  return force_enabled || (enabled && !factory_build);
}

}  // namespace

BluetoothHalLauncher& BluetoothHalLauncher::GetLauncher() {
  static BluetoothHalLauncher* launcher = new BluetoothHalLauncher();
  return *launcher;
}

// The properties are read once, when GetLauncher first builds the object; later changes have no
// effect in this process.
BluetoothHalLauncher::BluetoothHalLauncher() : enabled_(Decide()) {}

void BluetoothHalLauncher::Start() {
  bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kInfo, kTag,
                           "Starting Zandrel Watch Bluetooth with common HAL!");
  RegisterVendorTransports();
  extensions::RegisterExtensionServices();
  extensions::ccc::RegisterCccServices();
  bluetooth_hal::extensions::ccc::RegisterLmpEventService();
  StartWatchPlugins();
  bluetooth_hal::thread::ThreadHandler::RegisterRouterHooks();
  BluetoothHal::GetHal().Start();
}

// Registers factories only; a transport object is built when its factory is called. The results
// are dropped, so a refused registration does not stop the start.
void BluetoothHalLauncher::RegisterVendorTransports() {
  (void)BluetoothHal::GetHal().RegisterVendorTransport(
      static_cast<bluetooth_hal::transport::TransportType>(transport::kDataLinkTransportType),
      [] { return std::make_unique<transport::DataLinkTransportInstance>(); });
  (void)BluetoothHal::GetHal().RegisterVendorTransport(
      static_cast<bluetooth_hal::transport::TransportType>(transport::kSoftwareRtsTransportType),
      [] { return std::make_unique<transport::TransportUartH4SoftwareRts>(); });
}

void BluetoothHalLauncher::StartWatchPlugins() {
  debug::ZandrelBluetoothDebug::Start();
  WakelockHandler::Start();
  // Enable only makes the core build this handler once its quality-report handling starts, so it
  // has to come before BluetoothHal's Start.
  zandrel::bqr::ZandrelBqrHandler::Enable();
  zandrel::util::power::ZandrelPowerInterface::Enable();
  zandrel::client::EventMaskModifier::Enable();
}

}  // namespace bluetooth_hal::zandrel::watch
