// Fuzz target: the HCI event converters and the advertising report
// conversion with its legacy TX power walk.

#include <cstddef>
#include <cstdint>

#include "chre/bt/hci_utils.h"
#include "chre/bt/testing/bt_test_support.h"
#include "chre/core/ble_report_utils.h"

namespace {

// Runs one converter over the whole input with a zeroed record of its own. The result is dropped:
// a rejected input is as good an outcome here as an accepted one.
template <typename Record>
void Convert(bool (*convert)(const uint8_t*, size_t, Record*), const uint8_t* data, size_t size) {
  Record record{};
  convert(data, size, &record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, so the clock is started for the first input only.
  static bool started = [] {
    chre::bt_test::StartSteadyClock();
    return true;
  }();
  (void)started;
  using namespace chre;
  Convert(convertHciCommandCompleteToChre, data, size);
  Convert(convertHciCommandCompleteWithStatusToChre, data, size);
  Convert(convertHciCommandStatusToChre, data, size);
  Convert(convertHciDisconnectionCompleteEventToChre, data, size);
  Convert(convertHciLoopbackEventToChre, data, size);
  Convert(convertHciModeChangeEventToChre, data, size);
  Convert(convertConnectionCompleteEventToChre, data, size);
  Convert(convertHciSynchronousConnectionCompleteEventToChre, data, size);
  Convert(convertHciVendorCapabilitiesToChre, data, size);
  Convert(convertHciWriteLinkPolicyCommandToChre, data, size);
  Convert(convertReadRssiCompleteToChre, data, size);
  Convert(convertSniffSubratingCompleteEventToChre, data, size);
  Convert(convertWriteLinkPolicyCompleteEventToChre, data, size);
  getOneMScanDutyCycleRatio(data, size);
  uint16_t opcode = 0;
  getCommandOpCode(data, size, &opcode);

  // Starts zeroed because the converter leaves the event untouched when it rejects the input
  // early; the loop and the free below then see no reports.
  chreBleAdvertisementEvent event{};
  convertLeExtendedAdvertisingReportEventToChre(data, size, &event);
  // Runs even after a failed conversion: reports past the failing one are still zeroed. The cast
  // is needed because the event exposes its heap array as const.
  for (size_t i = 0; i < event.numReports; ++i) {
    populateLegacyAdvertisingReportFields(const_cast<chreBleAdvertisingReport&>(event.reports[i]));
  }
  // Needed whatever the conversion returned, since a failure part-way leaves the array attached to
  // the event.
  freeAdvertisementEvent(&event);
  return 0;
}
