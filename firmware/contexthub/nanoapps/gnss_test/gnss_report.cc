/*
 * Turns GNSS events of the runtime into nanopb messages inside a buffer that the caller owns. Both
 * entry points fill a zero-initialised message, set the has_ flag beside each value, and encode
 * into a stream limited to the given size. They return the number of bytes written, or 0 when
 * encoding fails. Measurements are not gathered into the message: a callback walks the caller's
 * array while pb_encode runs, so that array must stay valid until the function returns. Nothing is
 * kept between calls.
 */
#include "gnss_test/gnss_report.h"

#include <cmath>
#include <limits>

#include "chre_data_collection.pb.h"
#include "pb_encode.h"

namespace vek::nanoapps::gnss_test {
namespace {

constexpr float kMillimetresPerMetre = 1000.0f;
constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;

// Metres to whole millimetres, truncated toward zero; values beyond int32
// saturate and NaN gives 0.
int32_t ToMillimetres(float metres) {
  // 3.9996 m becomes about 3999.6 here and 3999 after the cast at the end.
  const float millimetres = metres * kMillimetresPerMetre;
  // NaN compares false with both limits below, so without this check it would reach the cast,
  // which is undefined for NaN.
  if (std::isnan(millimetres)) return 0;
  // The limit is 2^31, which a float holds exactly; the largest int32, 2^31 - 1, has no float of
  // its own. With >=, 2^31 itself saturates too instead of overflowing the cast.
  if (millimetres >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (millimetres <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(millimetres);
}

// Carries array and length through the single void* argument of a nanopb callback. It only borrows
// the records.
struct Measurements {
  const chreGnssMeasurement* records;
  size_t count;
};

// Nanopb leaves out an optional field whose has_ flag is false, so each flag is set even when the
// value is zero. A new field needs both lines, or it silently stays out of the report.
chre_data_collection_GnssMeasurement ToMessage(const chreGnssMeasurement& in) {
  chre_data_collection_GnssMeasurement out = chre_data_collection_GnssMeasurement_init_zero;
  out.has_time_offset_ns = true;
  out.time_offset_ns = in.time_offset_ns;
  out.has_accumulated_delta_range_um = true;
  out.accumulated_delta_range_um = in.accumulated_delta_range_um;
  out.has_received_sv_time_in_ns = true;
  out.received_sv_time_in_ns = in.received_sv_time_in_ns;
  out.has_received_sv_time_uncertainty_in_ns = true;
  out.received_sv_time_uncertainty_in_ns = in.received_sv_time_uncertainty_in_ns;
  out.has_pseudorange_rate_mps = true;
  out.pseudorange_rate_mps = in.pseudorange_rate_mps;
  out.has_pseudorange_rate_uncertainty_mps = true;
  out.pseudorange_rate_uncertainty_mps = in.pseudorange_rate_uncertainty_mps;
  out.has_accumulated_delta_range_uncertainty_m = true;
  out.accumulated_delta_range_uncertainty_m = in.accumulated_delta_range_uncertainty_m;
  out.has_c_n0_dbhz = true;
  out.c_n0_dbhz = in.c_n0_dbhz;
  out.has_carrier_frequency_hz = true;
  out.carrier_frequency_hz = in.carrier_frequency_hz;
  // Unsigned fields keep their bits; the satellite id keeps its sign.
  out.has_state = true;
  // For example 0x80000001 is stored as -2147483647, with the same 32 bits.
  out.state = static_cast<int32_t>(in.state);
  out.has_accumulated_delta_range_state = true;
  out.accumulated_delta_range_state = in.accumulated_delta_range_state;
  out.has_svid = true;
  out.svid = in.svid;
  out.has_constellation = true;
  out.constellation = in.constellation;
  out.has_multipath_indicator = true;
  // Going through uint8_t sends -1 as 255 instead of a sign-extended value.
  out.multipath_indicator = static_cast<uint8_t>(in.multipath_indicator);
  return out;
}

// Writes every measurement as one field-4 entry, in report order; fails at
// the first that does not fit.
bool EncodeGnssMeasurementContainer(pb_ostream_t* stream, const pb_field_t* field,
                                    void* const* arg) {
  // Nanopb passes the address of the message's arg member, hence one dereference before the cast.
  const auto* measurements = static_cast<const Measurements*>(*arg);
  for (size_t i = 0; i < measurements->count; ++i) {
    const chre_data_collection_GnssMeasurement message = ToMessage(measurements->records[i]);
    // A callback has to write the tag itself, once per entry. pb_encode_submessage then runs over
    // the message twice, first to learn its length for the prefix and then to write it.
    if (!pb_encode_tag_for_field(stream, field) ||
        !pb_encode_submessage(stream, chre_data_collection_GnssMeasurement_fields, &message)) {
      // Returning false makes the enclosing pb_encode fail, so the whole report is given up rather
      // than sent with fewer entries.
      return false;
    }
  }
  return true;
}

}  // namespace

// The host time comes from the caller and goes out apart from the fix's own time, which is
// converted from milliseconds further down.
size_t EncodeLocationReport(const chreGnssLocationEvent& fix, int64_t host_time_ns, uint8_t* buffer,
                            size_t size) {
  chre_data_collection_LatLngExtraElement message =
      chre_data_collection_LatLngExtraElement_init_zero;
  message.has_timestamp_ns = true;
  message.timestamp_ns = host_time_ns;
  message.has_latitude_deg_e7 = true;
  message.latitude_deg_e7 = fix.latitude_deg_e7;
  message.has_longitude_deg_e7 = true;
  message.longitude_deg_e7 = fix.longitude_deg_e7;
  message.has_horizontal_accuracy_mm = true;
  message.horizontal_accuracy_mm = ToMillimetres(fix.accuracy);
  message.has_speed_mps = true;
  message.speed_mps = fix.speed;
  message.has_speed_accuracy_mps = true;
  message.speed_accuracy_mps = fix.speed_accuracy;
  message.has_bearing_deg = true;
  message.bearing_deg = fix.bearing;
  message.has_bearing_accuracy_deg = true;
  message.bearing_accuracy_deg = fix.bearing_accuracy;
  message.has_altitude_m = true;
  message.altitude_m = fix.altitude;
  message.has_vertical_accuracy_mm = true;
  message.vertical_accuracy_mm = ToMillimetres(fix.altitude_accuracy);
  message.has_fix_time_ns = true;
  // 1'700'000'000'000 ms becomes 1'700'000'000'000'000'000 ns. The product is formed in uint64,
  // where an overflow wraps instead of being undefined: UINT64_MAX ms ends up as -1'000'000.
  message.fix_time_ns =
      static_cast<int64_t>(fix.timestamp * static_cast<uint64_t>(kNanosecondsPerMillisecond));
  // The fix's source is the byte that follows its flags.
  message.has_source = true;
  message.source = fix.reserved[0];
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  // A full stream makes pb_encode fail. The buffer may then hold the start of a message, which the
  // result 0 tells the caller to ignore.
  if (!pb_encode(&stream, chre_data_collection_LatLngExtraElement_fields, &message)) return 0;
  return stream.bytes_written;
}

// The array is a parameter of its own and the report's pointer is not read, so a caller may pass a
// header whose pointer means nothing. A non-null array must hold at least measurement_count
// records.
size_t EncodeMeasurementReport(const chreGnssDataEvent& report,
                               const chreGnssMeasurement* measurements, uint8_t* buffer,
                               size_t size) {
  chre_data_collection_GnssDataEvent message = chre_data_collection_GnssDataEvent_init_zero;
  message.has_version = true;
  message.version = report.version;
  message.has_measurement_count = true;
  message.measurement_count = report.measurement_count;
  message.has_clock = true;
  chre_data_collection_GnssClock& clock = message.clock;
  clock.has_time_ns = true;
  clock.time_ns = report.clock.time_ns;
  clock.has_full_bias_ns = true;
  clock.full_bias_ns = report.clock.full_bias_ns;
  clock.has_bias_ns = true;
  clock.bias_ns = report.clock.bias_ns;
  clock.has_drift_nsps = true;
  clock.drift_nsps = report.clock.drift_nsps;
  clock.has_bias_uncertainty_ns = true;
  clock.bias_uncertainty_ns = report.clock.bias_uncertainty_ns;
  clock.has_drift_uncertainty_nsps = true;
  clock.drift_uncertainty_nsps = report.clock.drift_uncertainty_nsps;
  clock.has_hw_clock_discontinuity_count = true;
  clock.hw_clock_discontinuity_count = report.clock.hw_clock_discontinuity_count;
  clock.has_flags = true;
  clock.flags = report.clock.flags;
  // A null array yields no entries. The list must outlive pb_encode below, because the message
  // stores only its address.
  Measurements list{measurements, measurements != nullptr ? report.measurement_count : 0u};
  // Nanopb calls this when it reaches the field, so the entries land between the clock and the
  // flags whatever the order of the assignments here.
  message.measurements.funcs.encode = EncodeGnssMeasurementContainer;
  message.measurements.arg = &list;
  // The byte that follows the measurement count.
  message.has_flags = true;
  message.flags = report.reserved[0];
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, chre_data_collection_GnssDataEvent_fields, &message)) return 0;
  return stream.bytes_written;
}

}  // namespace vek::nanoapps::gnss_test
