// Seeds of car_host_request_fuzz: the car crash and car key messages
// encoded with nanopb from their .proto files, behind the byte that picks
// the receiver (see host_request_fuzz.cc).
//   car_host_request_fuzz_seeds
//   firmware/contexthub/nanoapps/car_fuzz/fuzz_corpus
#include <string>

#include "carcrash.pb.h"
#include "dck.pb.h"
#include "fuzz_testing/seed_writer.h"
#include "pb_encode.h"

namespace {

// Builds the starting inputs for the car crash and car key fuzzer. Body encodes a nanopb struct,
// Minion optionally wraps the bytes in a fragment header, and Seed puts the receiver byte in
// front. EnableRequest encodes twice, because the configuration travels as a byte string inside
// the request. main reuses some structs between seeds, which works because every seed holds its
// own encoded bytes.
template <typename Message>
std::vector<uint8_t> Body(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<uint8_t> bytes(1024);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, fields, &message);
  // The 1024 bytes are only room to encode into; the body shrinks to what was written, possibly to
  // nothing.
  bytes.resize(stream.bytes_written);
  return bytes;
}

// The fuzzer takes this byte modulo 5, so the receivers 0 to 4 used below select their case
// directly. A body of 5 bytes gives a seed of 6.
vek::fuzz::Seed Seed(uint8_t receiver, const std::vector<uint8_t>& body) {
  vek::fuzz::Seed seed(1 + body.size());
  seed[0] = receiver;
  for (size_t i = 0; i < body.size(); ++i) seed[1 + i] = body[i];
  return seed;
}

// One NanoMinion fragment carrying a whole message.
std::vector<uint8_t> Minion(uint16_t type, const std::vector<uint8_t>& payload) {
  // The length covers the payload and the four header bytes from index 4 to 7, but not the first
  // four. It and the type are stored high byte first: an empty payload of type 1 gives 01 00 00 04
  // 00 00 01 01. Bytes 1 and 4 keep the vector's initial zero.
  const size_t length = payload.size() + 4;
  std::vector<uint8_t> out(8 + payload.size());
  out[0] = 0x01;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  out[5] = static_cast<uint8_t>(type >> 8);
  out[6] = static_cast<uint8_t>(type);
  out[7] = 1;
  for (size_t i = 0; i < payload.size(); ++i) out[8 + i] = payload[i];
  return out;
}

// nanopb calls this twice for a field inside a submessage, once to measure and once to write, so
// it must produce the same bytes each time and leave the vector alone.
bool WriteConfig(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* bytes = static_cast<const std::vector<uint8_t>*>(*arg);
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, bytes->data(), bytes->size());
}

std::vector<uint8_t> EnableRequest(const carcrash_CarCrashConfig& config) {
  std::vector<uint8_t> config_bytes = Body(carcrash_CarCrashConfig_fields, config);
  carcrash_CarCrashRequest request = carcrash_CarCrashRequest_init_zero;
  request.has_enable_request = true;
  request.enable_request.config.funcs.encode = &WriteConfig;
  // Only the address is stored, so config_bytes has to live until Body has encoded the request
  // below.
  request.enable_request.config.arg = &config_bytes;
  return Body(carcrash_CarCrashRequest_fields, request);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  carcrash_CarCrashConfig config = carcrash_CarCrashConfig_init_zero;
  writer.Add("carcrash_enable_empty", Seed(0, EnableRequest(config)));
  // Changes the struct already used for the empty seed; that seed is encoded by now and keeps its
  // content.
  config.has_sensor_config = true;
  config.sensor_config.has_sensors_always_on = true;
  config.sensor_config.sensors_always_on = true;
  config.has_system_config = true;
  config.system_config.has_message_buffer_bytes = true;
  config.system_config.message_buffer_bytes = 4096;
  config.has_crash_detector_config = true;
  config.crash_detector_config.has_window_b_ms = true;
  config.crash_detector_config.window_b_ms = 2000;
  writer.Add("carcrash_enable_config", Seed(0, EnableRequest(config)));
  carcrash_CarCrashRequest disable = carcrash_CarCrashRequest_init_zero;
  disable.has_disable_request = true;
  writer.Add("carcrash_disable", Seed(0, Body(carcrash_CarCrashRequest_fields, disable)));
  // The same request as carcrash_enable_config, but inside a fragment, so that it reaches the
  // nanoapp by the platform services path.
  writer.Add("minion_enable", Seed(1, Minion(144, EnableRequest(config))));
  // With no payload this is the shortest fragment seed: the receiver byte and eight header bytes.
  writer.Add("minion_ping", Seed(1, Minion(1, {})));
  carcrash_LocationEvent location = carcrash_LocationEvent_init_zero;
  location.has_latitude = location.has_longitude = location.has_speed = true;
  location.latitude = 480000000;
  location.longitude = 80000000;
  location.speed = 15;
  writer.Add("minion_location", Seed(1, Minion(6, Body(carcrash_LocationEvent_fields, location))));

  dck_Request start = dck_Request_init_zero;
  start.has_request_id = true;
  start.request_id = 1;
  // which_request selects the union member that nanopb encodes; a member filled in without its tag
  // would not be written.
  start.which_request = dck_Request_start_motion_detect_tag;
  start.request.start_motion_detect.has_client_type = true;
  start.request.start_motion_detect.client_type = dck_MotionDetectorClientType_CLIENT_TYPE_HOST;
  writer.Add("dck_start_motion", Seed(2, Body(dck_Request_fields, start)));
  // No request_id is set from here on, so these requests also cover the case where it is absent.
  dck_Request idle = dck_Request_init_zero;
  idle.which_request = dck_Request_start_idle_timeout_tag;
  idle.request.start_idle_timeout.has_conn_handle = true;
  idle.request.start_idle_timeout.conn_handle = 3;
  writer.Add("dck_start_idle", Seed(2, Body(dck_Request_fields, idle)));
  dck_Request presence = dck_Request_init_zero;
  presence.which_request = dck_Request_start_proximity_monitor_tag;
  presence.request.start_proximity_monitor.has_address = true;
  presence.request.start_proximity_monitor.address = 0x112233445566;
  // The flag makes nanopb write the address type even though its value is 0.
  presence.request.start_proximity_monitor.has_address_type = true;
  presence.request.start_proximity_monitor.address_type = 0;
  writer.Add("dck_start_presence", Seed(2, Body(dck_Request_fields, presence)));
  dck_Request rssi = dck_Request_init_zero;
  rssi.which_request = dck_Request_start_rssi_monitor_tag;
  rssi.request.start_rssi_monitor.has_conn_handle = true;
  rssi.request.start_rssi_monitor.conn_handle = 7;
  writer.Add("dck_start_rssi", Seed(2, Body(dck_Request_fields, rssi)));
  dck_Request stats = dck_Request_init_zero;
  stats.which_request = dck_Request_fetch_proximity_monitor_stats_tag;
  writer.Add("dck_fetch_presence_stats", Seed(2, Body(dck_Request_fields, stats)));

  dck_Event event = dck_Event_init_zero;
  event.which_event = dck_Event_proximity_presence_report_tag;
  event.event.proximity_presence_report.has_address = true;
  // Matches the address in dck_start_presence, so the report concerns the peer which that seed
  // asks to monitor.
  event.event.proximity_presence_report.address = 0x112233445566;
  event.event.proximity_presence_report.has_presence_code = true;
  event.event.proximity_presence_report.presence_code = dck_ProximityPresenceCode_PRESENCE_PRESENT;
  writer.Add("hal_presence_report", Seed(3, Body(dck_Event_fields, event)));

  dck_UtilityRequest utility = dck_UtilityRequest_init_zero;
  utility.which_request = dck_UtilityRequest_dck_request_tag;
  // Copies the whole start request, including its request_id of 1, into the utility wrapper.
  utility.request.dck_request = start;
  writer.Add("utility_start_motion", Seed(4, Body(dck_UtilityRequest_fields, utility)));
  return writer.Finish();
}
