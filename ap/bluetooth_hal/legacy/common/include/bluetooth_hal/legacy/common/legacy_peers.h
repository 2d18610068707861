#pragma once

// What the legacy diagnostics ask of the legacy components around them: the
// HCI shim (transport kind and its dumps), the controller bring-up (the
// local name it read), the activities logger (its statistics dump) and the
// controller event monitor (its watchers). Each component defines its
// functions here; until it lands, the test doubles of
// `bt_legacy_peer_doubles` (testing/) do.

#include <string>

namespace android::hardware::bluetooth::hci {
class HciFlowControl;
}  // namespace android::hardware::bluetooth::hci

namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers {

// HCI shim: whether the transport is the direct serial UART.
bool IsSerialUartPort();
// HCI shim: appends its transport-layer dump to `fd` (-1: only triggers it).
bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                const std::string& lpm_log_path);
// HCI shim: its section of the HAL's dump.
void DumpHciShim(int fd);
// Controller bring-up: the local name of the last Read Local Name.
std::string ControllerLocalName();
// Activities logger: its statistics section of the HAL's dump.
void DumpBtActivitiesStatistics(int fd);
// Event monitor: starts and stops the debug central's event watchers.
void StartEventMonitor(hci::HciFlowControl* flow_control);
void StopEventMonitor();

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers
