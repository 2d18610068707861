#pragma once

// The choice between the two HAL generations of bt_hal_service, taken once
// per process, and the start of the common generation.
//
// The common generation runs when
// "persist.vendor.bluetooth.bluetooth_hal.force_enabled" is true, or when
// "persist.vendor.bluetooth.bluetooth_hal.enabled" is true and
// "ro.build.flavor" (default "default") does not begin with "factory".
// Absent or unparsable booleans count as false.

namespace bluetooth_hal::zandrel::watch {

class BluetoothHalLauncher {
 public:
  // The process-wide launcher, which decides on its first use.
  static BluetoothHalLauncher& GetLauncher();

  // Takes the decision from the properties as they are now.
  BluetoothHalLauncher();

  bool IsEnabled() const { return enabled_; }

  // Registers the watch's vendor transports, starts its plug-ins, publishes
  // the extension services (CCC) and then starts the core, which publishes the HCI service and
  // serves Binder calls on this thread; returns only if the core's Start does.
  void Start();

  // Registers the watch's vendor transports with the HAL core, each with a
  // factory that makes a new instance at every call: 100, the controller
  // behind the MCU, and 101, the controller on the UART with RTS voted by
  // software. The core's configuration picks the one it uses.
  void RegisterVendorTransports();

  // Starts the watch's plug-ins before the core: the debug plug-in, the
  // wakelock handler, the quality-report handler, the power interface and
  // the event-mask modifier.
  void StartWatchPlugins();

 private:
  const bool enabled_;
};

}  // namespace bluetooth_hal::zandrel::watch
