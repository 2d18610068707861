#pragma once

// The GNSS test nanoapp's reports to the host, encoded from the runtime's
// GNSS events as chre_data_collection messages (chre_data_collection.proto):
//   a location fix      -> LatLngExtraElement, host message type 3, into a
//                          buffer of kLocationReportSize bytes;
//   a measurement report -> GnssDataEvent, host message type 6, into a
//                          buffer of MeasurementReportSize(count) bytes.
// The buffer sizes hold the largest encoding of any event; an encoder that
// still runs out of room reports failure (0) and the caller sends nothing.

#include <cstddef>
#include <cstdint>

#include "chre/gnss.h"

namespace vek::nanoapps::gnss_test {

inline constexpr uint32_t kLocationReportType = 3;
inline constexpr uint32_t kMeasurementReportType = 6;
inline constexpr size_t kLocationReportSize = 97;
inline constexpr size_t kMeasurementReportBaseSize = 174;
inline constexpr size_t kMeasurementReportSizeEach = 129;

constexpr size_t MeasurementReportSize(size_t count) {
  return kMeasurementReportBaseSize + kMeasurementReportSizeEach * count;
}

// Bytes written, or 0 when the message did not fit.
size_t EncodeLocationReport(const chreGnssLocationEvent& fix, int64_t host_time_ns, uint8_t* buffer,
                            size_t size);
// `measurements` holds the report's measurement_count records.
size_t EncodeMeasurementReport(const chreGnssDataEvent& report,
                               const chreGnssMeasurement* measurements, uint8_t* buffer,
                               size_t size);

}  // namespace vek::nanoapps::gnss_test
