// Seeds of gnss_offload_endpoint_fuzz, written with the schema's encoders:
//   gnss_offload_fuzz_seeds <corpus-dir>
// (firmware/services/gnss/fuzz_corpus).

#include "fuzz_testing/seed_writer.h"
#include "testing/offload_wire.h"

int main(int argc, char** argv) {
  using namespace vek::gnss::offload::testing;
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("location", Encode(LocationMessage(1700000000123456789, 473977000, 85456000, 4.5f)));
  writer.Add("cn0", Encode(Cn0Message(1700000000000000000, 31.5f)));
  writer.Add("location_response", Encode(ResponseMessage(1, 1, 1, 1)));
  writer.Add("cn0_response", Encode(ResponseMessage(1, 3, 2, 1)));
  writer.Add("stop_response", Encode(ResponseMessage(2, 1, 3, 0)));
  // Enumeration values the schema does not name (found by fuzzing).
  writer.Add("unnamed_enum_response", Encode(ResponseMessage(9, 4, 5, 1)));
  Wrapper start = gnss_offload_offload_location_MessageWrapper_init_zero;
  start.which_message = gnss_offload_offload_location_MessageWrapper_request_start_tag;
  start.message.request_start.has_data_type = true;
  start.message.request_start.data_type =
      gnss_offload_offload_location_GnssDataType_GNSS_DATA_TYPE_LOCATION;
  start.message.request_start.has_request_id = true;
  start.message.request_start.request_id = 4;
  start.message.request_start.has_min_interval_ms = true;
  start.message.request_start.min_interval_ms = 1000;
  writer.Add("request_start", Encode(start));
  Wrapper measurements = gnss_offload_offload_location_MessageWrapper_init_zero;
  measurements.which_message = gnss_offload_offload_location_MessageWrapper_gnss_measurements_tag;
  measurements.message.gnss_measurements.has_clock_time_ns = true;
  measurements.message.gnss_measurements.clock_time_ns = 1400000000000000000;
  writer.Add("measurements", Encode(measurements));
  // A measurement with entries, as the phone sends it (field 3, one entry).
  vek::fuzz::Seed with_entries = Encode(measurements);
  with_entries[1] = static_cast<uint8_t>(with_entries[1] + 4);
  with_entries.insert(with_entries.end(), {0x1A, 0x02, 0x10, 0x07});
  writer.Add("measurements_with_entries", with_entries);
  return writer.Finish();
}
