// Fuzz target: the host's H4 packets into the arbiter (through the host
// client), answered by the simulated controller. Input: records of
// [flags][length][bytes]; flags bit 0 = command, bit 1 = hold the
// controller's answers, bit 2 = release them.

#include <cstddef>
#include <cstdint>

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vek::freertos::test::ResetPort();
    chre::bt_test::StartSteadyClock();
    return true;
  }();
  (void)started;
  chre::bt_test::OffloadBench bench;
  bench.PowerOn();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t flags = data[at];
    const size_t length = data[at + 1];
    at += 2;
    if (length > size - at) break;
    if (flags & 0x02) bench.sim.controller().HoldResponses(true);
    bench.host.sendHciMessage(data + at, static_cast<uint32_t>(length), (flags & 0x01) != 0);
    if (flags & 0x04) {
      bench.sim.controller().HoldResponses(false);
      bench.sim.controller().ReleaseResponses();
    }
    bench.Pump();
    at += length;
  }
  bench.sim.controller().HoldResponses(false);
  bench.sim.controller().ReleaseResponses();
  bench.Pump();
  bench.PowerOff();
  return 0;
}
