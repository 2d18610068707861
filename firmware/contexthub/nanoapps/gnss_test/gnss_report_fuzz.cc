// Fuzz target: the GNSS test nanoapp's reports of arbitrary events. Input:
// a location event (48 bytes) and a measurement report's header (56 bytes,
// its pointer slot ignored) in the runtime's layout, then measurements of
// 64 bytes each (as many as the input holds). Each report must encode into
// the buffer the nanoapp allocates for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gnss_test/gnss_report.h"

namespace report = vek::nanoapps::gnss_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chreGnssLocationEvent fix{};
  chreGnssDataEvent header{};
  if (size < sizeof(fix) + sizeof(header)) return 0;
  std::memcpy(&fix, data, sizeof(fix));
  std::memcpy(&header, data + sizeof(fix), sizeof(header));
  data += sizeof(fix) + sizeof(header);
  size -= sizeof(fix) + sizeof(header);

  int64_t host_time_ns;
  std::memcpy(&host_time_ns, &header.clock.time_ns, sizeof(host_time_ns));
  uint8_t location[report::kLocationReportSize];
  if (report::EncodeLocationReport(fix, host_time_ns, location, sizeof(location)) == 0) {
    std::abort();
  }

  const size_t count = std::min<size_t>(size / sizeof(chreGnssMeasurement), UINT8_MAX);
  std::vector<chreGnssMeasurement> measurements(count);
  if (count > 0) std::memcpy(measurements.data(), data, count * sizeof(chreGnssMeasurement));
  header.measurement_count = static_cast<uint8_t>(count);
  std::vector<uint8_t> buffer(report::MeasurementReportSize(count));
  if (report::EncodeMeasurementReport(header, measurements.data(), buffer.data(), buffer.size()) ==
      0) {
    std::abort();
  }
  return 0;
}
