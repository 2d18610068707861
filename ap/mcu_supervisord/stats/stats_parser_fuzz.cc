// Statistics buffers of the MCU's metrics channel into vendor atoms.
#include <android/log.h>

#include <cstddef>
#include <cstdint>

#include "mcu_supervisord/stats/stats_receiver.h"

namespace {

// Takes the place of a reporter that needs the service. It accepts every atom and adds up the
// value counts, so the parsed result is used.
class CountingHelper : public mcu_supervisord::base_stats_helper::BaseStatsHelper {
 public:
  bool WaitForServiceAndReportVendorAtom(const mcu_supervisord::VendorAtom&) override {
    return true;
  }
  bool ReportVendorAtom(const mcu_supervisord::VendorAtom& atom) override {
    count += atom.values.size();
    return true;
  }
  size_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression sets the log level once, on the first call, and yields true.
  static bool quiet = (__android_log_set_minimum_priority(ANDROID_LOG_SILENT), true);
  (void)quiet;
  CountingHelper helper;
  // The whole input is one buffer, which may hold several records or a cut one.
  mcu_supervisord::StatsParser::ParseBufferAndReport(helper, data, static_cast<int>(size));
  return 0;
}
