#pragma once

// What the legacy diagnostics ask of the legacy components around them: the
// HCI shim (transport kind and its dumps), the controller bring-up (the
// local name it read), the activities logger (its statistics dump) and the
// controller event monitor (its watchers). The program that runs the legacy
// generation installs their implementation once, before its service starts;
// until then each answer is that of an absent component (no serial UART,
// no name, empty sections, no watchers). The tests install the doubles of
// `bt_legacy_peer_doubles` (testing/).

#include <string>

namespace android::hardware::bluetooth::hci {
class HciFlowControl;
}  // namespace android::hardware::bluetooth::hci

namespace android::hardware::bluetooth::V1_1::btlinux::debug {

class LegacyPeers {
 public:
  virtual ~LegacyPeers() = default;

  // HCI shim: whether the transport is the direct serial UART.
  virtual bool IsSerialUartPort() { return false; }
  // HCI shim: appends its transport-layer dump to `fd` (-1: only triggers it).
  virtual bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                          const std::string& lpm_log_path) {
    return false;
  }
  // HCI shim: its section of the HAL's dump.
  virtual void DumpHciShim(int fd) {}
  // Controller bring-up: the local name of the last Read Local Name.
  virtual std::string ControllerLocalName() { return ""; }
  // Activities logger: its statistics section of the HAL's dump.
  virtual void DumpBtActivitiesStatistics(int fd) {}
  // Event monitor: starts and stops the debug central's event watchers.
  virtual void StartEventMonitor(hci::HciFlowControl* flow_control) {}
  virtual void StopEventMonitor() {}
};

// Installs `peers` (nullptr: the absent components); returns the one before.
// `peers` must outlive its use.
LegacyPeers* SetLegacyPeers(LegacyPeers* peers);
LegacyPeers& GetLegacyPeers();

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
