// Seeds of spo2_request_fuzz: the health service's requests to the
// nighttime SpO2 nanoapp, encoded with nanopb.
//   spo2_request_fuzz_seeds firmware/contexthub/nanoapps/spo2/fuzz_corpus

#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_oem_nighttime_spo2.pb.h"
#include "pb_encode.h"

namespace {

// The 256 bytes are only working space; cutting the buffer to bytes_written keeps trailing zeros,
// which a decoder would try to read as further fields, out of the seed.
vek::fuzz::Seed Encode(const hsvq_hal_oem_nighttime_spo2_Request& r) {
  vek::fuzz::Seed bytes(256);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, hsvq_hal_oem_nighttime_spo2_Request_fields, &r);
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Builds a request with an id and the chosen member, whose own fields stay zero. Members that need
// content, such as the delivery type, are filled in by the caller.
hsvq_hal_oem_nighttime_spo2_Request Of(pb_size_t member) {
  hsvq_hal_oem_nighttime_spo2_Request r = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
  r.has_request_id = true;
  r.request_id = 3;
  r.which_request = member;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  auto r = Of(hsvq_hal_oem_nighttime_spo2_Request_request_data_tag);
  r.request.request_data.has_delivery_type = true;
  r.request.request_data.delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING;
  writer.Add("enable", Encode(r));
  // The member and its has flag are still set from the enable seed, so only the type changes.
  r.request.request_data.delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP;
  writer.Add("disable", Encode(r));
  // A fresh request, because the new member shares its storage with the old one.
  r = Of(hsvq_hal_oem_nighttime_spo2_Request_push_configuration_tag);
  r.request.push_configuration.has_host_boot_timestamp_ns = true;
  r.request.push_configuration.host_boot_timestamp_ns = 1'700'000'000'000'000'000;
  writer.Add("wall_clock_offset", Encode(r));
  writer.Add("start_workout", Encode(Of(hsvq_hal_oem_nighttime_spo2_Request_start_workout_tag)));
  writer.Add("stop_workout", Encode(Of(hsvq_hal_oem_nighttime_spo2_Request_stop_workout_tag)));
  // The decoder answers this one with nullopt, which gives the fuzzer a start on the ignored path.
  writer.Add("pause_workout", Encode(Of(hsvq_hal_oem_nighttime_spo2_Request_pause_workout_tag)));
  return writer.Finish();
}
