// Test doubles: stand-ins of the HCI shim, the controller bring-up, the
// activities logger and the event monitor for the diagnostics' tests.

#include <unistd.h>

#include <cstring>

#include "bluetooth_hal/legacy/common/legacy_peers.h"
#include "bluetooth_hal/legacy/testing/peer_doubles.h"

namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers::testing {
namespace {

void WriteMarker(int fd, const char* marker) {
  if (fd >= 0) (void)!::write(fd, marker, std::strlen(marker));
}

class DoublePeers : public LegacyPeers {
 public:
  bool IsSerialUartPort() override { return Doubles().serial_uart; }
  bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                  const std::string& lpm_log_path) override {
    PeerDoubles& doubles = Doubles();
    ++doubles.transport_dump_calls;
    doubles.transport_dump_uart_path = uart_log_path;
    doubles.transport_dump_lpm_path = lpm_log_path;
    WriteMarker(fd, kTransportDumpMarker);
    return true;
  }
  void DumpHciShim(int fd) override { WriteMarker(fd, kShimDumpMarker); }
  std::string ControllerLocalName() override { return Doubles().local_name; }
  void DumpBtActivitiesStatistics(int fd) override { WriteMarker(fd, kActivitiesDumpMarker); }
  void StartEventMonitor(hci::HciFlowControl*) override { ++Doubles().monitor_starts; }
  void StopEventMonitor() override { ++Doubles().monitor_stops; }
};

DoublePeers& Installed() {
  static DoublePeers* peers = [] {
    auto* made = new DoublePeers();
    SetLegacyPeers(made);
    return made;
  }();
  return *peers;
}

[[maybe_unused]] const DoublePeers& installed_at_start = Installed();

}  // namespace

PeerDoubles& Doubles() {
  static PeerDoubles* doubles = new PeerDoubles();
  return *doubles;
}

void ResetDoubles() {
  Doubles() = PeerDoubles();
  SetLegacyPeers(&Installed());
}

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers::testing
