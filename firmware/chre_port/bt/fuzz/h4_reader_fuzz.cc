// Fuzz target: bytes from the controller into the UART driver's H4 reader
// and on through the arbiter, on a freshly powered offload each time.

#include <cstddef>
#include <cstdint>
#include <vector>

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
  bench.sim.controller().InjectRaw(std::vector<uint8_t>(data, data + size));
  bench.Pump();
  bench.PowerOff();
  return 0;
}
