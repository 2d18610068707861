// Vendor debug events from the controller into the watch's debug plug-in:
// the input is a run of packets, each a length byte and that many bytes
// (from the H4 type byte on), delivered as the router delivers monitored
// packets. The dump files go to a scratch root removed at exit, and the
// restart that the first dump schedules kills nothing.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/watch/debug/zandrel_bluetooth_debug.h"
#include "pathroot/pathroot.h"

namespace {

class NoKill : public bluetooth_hal::util::SystemCallWrapperImpl {
 public:
  int Kill(pid_t, int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoKill* no_kill = [] {
    auto* wrapper = new NoKill();
    bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(wrapper);
    return wrapper;
  }();
  (void)no_kill;
  static const std::string scratch = [] {
    char pattern[] = "/tmp/watch_dump_event_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string path = made != nullptr ? made : "/tmp/watch_dump_event_fuzz";
    static std::string removed;
    removed = path;
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(removed, error);
    });
    return path;
  }();
  static vek::pathroot::ScopedRoot root(scratch);
  static auto* debug = new bluetooth_hal::zandrel::watch::debug::ZandrelBluetoothDebugImpl();
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++];
    const size_t end = at + length <= size ? at + length : size;
    const bluetooth_hal::hci::HalPacket packet(std::vector<uint8_t>(data + at, data + end));
    debug->OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kIntercept, packet);
    debug->OnCommandCallback(packet);
    at = end;
  }
  debug->OnBluetoothDisabled();
  return 0;
}
