// Seeds of skin_temperature_request_fuzz: the health service's requests,
// encoded with nanopb behind road byte 0, and the utility's message types
// behind road byte 1.
//   skin_temperature_request_fuzz_seeds firmware/contexthub/nanoapps/skin_temperature/fuzz_corpus

#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_oem_skin_temp.pb.h"
#include "pb_encode.h"

namespace {

// Byte 0 selects the health-service road, so the message is encoded from index 1 and may take up
// to 255 bytes. The final resize keeps the road byte plus what was written; without it the unused
// zeros would reach the decoder as part of the message.
vek::fuzz::Seed Host(const hsvq_hal_oem_skin_temp_Request& r) {
  vek::fuzz::Seed bytes(256);
  bytes[0] = 0;
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data() + 1, bytes.size() - 1);
  pb_encode(&stream, hsvq_hal_oem_skin_temp_Request_fields, &r);
  bytes.resize(stream.bytes_written + 1);
  return bytes;
}

hsvq_hal_oem_skin_temp_Request Delivery(hsvq_hal_DataDeliveryType type) {
  hsvq_hal_oem_skin_temp_Request r = hsvq_hal_oem_skin_temp_Request_init_zero;
  // nanopb skips an optional field whose has_ flag is false, so the flag must be set along with
  // the value, here and for the delivery type below.
  r.has_request_id = true;
  r.request_id = 7;
  r.which_request = hsvq_hal_oem_skin_temp_Request_request_data_tag;
  r.request.request_data.has_delivery_type = true;
  r.request.request_data.delivery_type = type;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("host_enable", Host(Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING)));
  writer.Add("host_stop", Host(Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP)));
  hsvq_hal_oem_skin_temp_Request r = hsvq_hal_oem_skin_temp_Request_init_zero;
  r.which_request = hsvq_hal_oem_skin_temp_Request_push_configuration_tag;
  r.request.push_configuration.has_host_boot_timestamp_ns = true;
  r.request.push_configuration.host_boot_timestamp_ns = 1'700'000'000'000'000'000;
  writer.Add("host_wall_clock_offset", Host(r));
  // Two bytes are the whole input here: the odd road byte, then the message type, 1 to disable and
  // 2 to enable.
  writer.Add("utility_disable", vek::fuzz::Seed{1, 1});
  writer.Add("utility_enable", vek::fuzz::Seed{1, 2});
  return writer.Finish();
}
