// Test doubles: stand-ins of the HCI shim, the controller bring-up, the
// activities logger and the event monitor for the diagnostics' tests.

#include <unistd.h>

#include <cstring>

#include "bluetooth_hal/legacy/common/legacy_peers.h"
#include "bluetooth_hal/legacy/testing/peer_doubles.h"

namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers {
namespace {

void WriteMarker(int fd, const char* marker) {
  if (fd >= 0) (void)!::write(fd, marker, std::strlen(marker));
}

}  // namespace

namespace testing {

PeerDoubles& Doubles() {
  static PeerDoubles* doubles = new PeerDoubles();
  return *doubles;
}

void ResetDoubles() { Doubles() = PeerDoubles(); }

}  // namespace testing

bool IsSerialUartPort() { return testing::Doubles().serial_uart; }

bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                const std::string& lpm_log_path) {
  testing::PeerDoubles& doubles = testing::Doubles();
  ++doubles.transport_dump_calls;
  doubles.transport_dump_uart_path = uart_log_path;
  doubles.transport_dump_lpm_path = lpm_log_path;
  WriteMarker(fd, testing::kTransportDumpMarker);
  return true;
}

void DumpHciShim(int fd) { WriteMarker(fd, testing::kShimDumpMarker); }

std::string ControllerLocalName() { return testing::Doubles().local_name; }

void DumpBtActivitiesStatistics(int fd) { WriteMarker(fd, testing::kActivitiesDumpMarker); }

void StartEventMonitor(hci::HciFlowControl*) { ++testing::Doubles().monitor_starts; }

void StopEventMonitor() { ++testing::Doubles().monitor_stops; }

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers
