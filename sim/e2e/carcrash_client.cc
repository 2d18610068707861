// carcrash_client: the car safety application's side of the car crash
// nanoapp, as an application-processor program. It opens the sensor
// framework's first link channel ("/dev/pellak"), finds "ChreMsg",
// announces host endpoint 0x0052 as the safety application's package, sends
// the nanoapp an enable request (message 144) whose configuration runs the
// accelerometer at once (200 Hz) and leaves out the checks that need a car,
// a location or the wrist, and waits for crash events (message 146). An event
// too large for one host message comes in pieces: their bytes, joined in
// order, are the whole event.
//
//   carcrash_client <include-debug-data 0|1> [wait-seconds]
//
// One line per step on standard output ("enabled" once the request was
// taken); exit status 0 when a confirmed crash (event type 1) arrived and
// decoded.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "carcrash.pb.h"
#include "chre_msg_client.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "vek/shared/nanoapp_ids.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kCarCrashAppId = vek::nanoapp_ids::kCarCrash;
constexpr uint16_t kEndpoint = 0x0052;
constexpr char kSafetyPackage[] = "com.norv.safety";
constexpr uint32_t kMessageRequest = 144;
constexpr uint32_t kMessageEvent = 146;

bool EncodeBytes(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* bytes = static_cast<const std::string*>(*arg);
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(bytes->data()), bytes->size());
}

bool CountSamples(pb_istream_t* stream, const pb_field_t*, void** arg) {
  carcrash_SensorSample sample = carcrash_SensorSample_init_zero;
  if (!pb_decode(stream, carcrash_SensorSample_fields, &sample)) return false;
  ++*static_cast<size_t*>(*arg);
  return true;
}

bool SkipField(pb_istream_t* stream, const pb_field_t*, void**) {
  return pb_read(stream, nullptr, stream->bytes_left);
}

std::string EnableRequest(bool include_debug) {
  carcrash_CarCrashConfig config = carcrash_CarCrashConfig_init_default;
  config.has_sensor_config = true;
  config.sensor_config.has_sensors_always_on = true;
  config.sensor_config.sensors_always_on = true;
  config.sensor_config.has_use_gps = true;
  config.sensor_config.use_gps = false;
  // The watch's accelerometer runs at up to 200 Hz.
  config.sensor_config.has_accel_interval_ns = true;
  config.sensor_config.accel_interval_ns = 5'000'000;
  config.has_crash_detector_config = true;
  auto& detector = config.crash_detector_config;
  detector.has_bypass_pre_checks = detector.has_ignore_off_wrist = true;
  detector.bypass_pre_checks = detector.ignore_off_wrist = true;
  detector.has_confirm_timeout_ms = true;
  detector.confirm_timeout_ms = 1000;
  detector.has_include_debug_data = true;
  detector.include_debug_data = include_debug;
  // The simulated chip's resting signal holds one axis still; the fault it
  // reports must not veto the crash.
  config.has_sensor_fault_config = true;
  config.sensor_fault_config.has_fault_veto_ms = true;
  config.sensor_fault_config.fault_veto_ms = 0;
  uint8_t config_bytes[512];
  pb_ostream_t config_stream = pb_ostream_from_buffer(config_bytes, sizeof(config_bytes));
  if (!pb_encode(&config_stream, carcrash_CarCrashConfig_fields, &config)) return {};
  std::string serialized(reinterpret_cast<char*>(config_bytes), config_stream.bytes_written);

  carcrash_CarCrashRequest request = carcrash_CarCrashRequest_init_zero;
  request.has_enable_request = true;
  request.enable_request.config.funcs.encode = &EncodeBytes;
  request.enable_request.config.arg = &serialized;
  uint8_t encoded[600];
  pb_ostream_t stream = pb_ostream_from_buffer(encoded, sizeof(encoded));
  if (!pb_encode(&stream, carcrash_CarCrashRequest_fields, &request)) return {};
  return std::string(reinterpret_cast<char*>(encoded), stream.bytes_written);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::printf("usage: carcrash_client <include-debug-data 0|1> [wait-seconds]\n");
    return 2;
  }
  const bool include_debug = std::strcmp(argv[1], "1") == 0;
  const int wait_s = argc == 3 ? std::atoi(argv[2]) : 60;
  const std::string request = EnableRequest(include_debug);
  if (request.empty()) {
    std::printf("cannot encode the request\n");
    return 1;
  }

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  const Bytes connected = HostRequest(fbs::ChreMessage::HostEndpointConnected, [&](auto& b) {
    std::vector<int8_t> name(kSafetyPackage, kSafetyPackage + sizeof(kSafetyPackage));
    std::vector<int8_t> tag{'e', '2', 'e', 0};
    return fbs::CreateHostEndpointConnected(b, kEndpoint, /*type=*/3, b.CreateVector(name),
                                            b.CreateVector(tag));
  });
  if (!Send(*client, server, "endpoint-connected", connected)) return 1;
  const Bytes enable = HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(
        b, kCarCrashAppId, kMessageRequest, kEndpoint,
        b.CreateVector(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
  });
  if (!Send(*client, server, "enable", enable)) return 1;
  std::printf("enabled\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
  std::string joined;  // the pieces of the event that is coming in pieces
  uint32_t next_piece = 0;
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!inbox.NextAny(&reply, std::chrono::milliseconds(500))) continue;
    const auto* container = fbs::GetMessageContainer(reply.data());
    if (container->message_type() != fbs::ChreMessage::NanoappMessage) continue;
    const auto* message = container->message_as_NanoappMessage();
    if (message->app_id() != kCarCrashAppId || message->host_endpoint() != kEndpoint) continue;
    if (message->message_type() != kMessageEvent) {
      std::printf("message: type=%u bytes=%u\n", static_cast<unsigned>(message->message_type()),
                  message->message()->size());
      continue;
    }
    const auto* data = message->message()->data();
    const size_t size = message->message()->size();

    carcrash_CarCrashEvent piece = carcrash_CarCrashEvent_init_zero;
    piece.debug_event.accel.funcs.decode = &SkipField;
    piece.debug_event.gps.funcs.decode = &SkipField;
    piece.debug_event.pre_crash_activity.funcs.decode = &SkipField;
    piece.debug_event.post_crash_activity.funcs.decode = &SkipField;
    piece.debug_event.audio_features.funcs.decode = &SkipField;
    piece.debug_event.gyro.funcs.decode = &SkipField;
    piece.debug_event.baro.funcs.decode = &SkipField;
    piece.exception.data.accel.samples.funcs.decode = &SkipField;
    pb_istream_t in = pb_istream_from_buffer(data, size);
    if (!pb_decode(&in, carcrash_CarCrashEvent_fields, &piece)) {
      std::printf("event: cannot decode (%s)\n", PB_GET_ERROR(&in));
      return 1;
    }
    if (piece.has_part && piece.part.count > 1) {
      std::printf("piece: %u of %u, %zu bytes\n", static_cast<unsigned>(piece.part.index),
                  static_cast<unsigned>(piece.part.count), size);
      if (piece.part.index != next_piece) {
        // A piece went missing: start again with the next event.
        std::printf("piece out of order, expected %u\n", static_cast<unsigned>(next_piece));
        joined.clear();
        next_piece = 0;
        continue;
      }
      joined.append(reinterpret_cast<const char*>(data), size);
      if (++next_piece < piece.part.count) continue;
      next_piece = 0;
    } else {
      joined.assign(reinterpret_cast<const char*>(data), size);
    }

    size_t samples = 0;
    carcrash_CarCrashEvent event = carcrash_CarCrashEvent_init_zero;
    event.debug_event.accel.funcs.decode = &CountSamples;
    event.debug_event.accel.arg = &samples;
    event.debug_event.gps.funcs.decode = &SkipField;
    event.debug_event.pre_crash_activity.funcs.decode = &SkipField;
    event.debug_event.post_crash_activity.funcs.decode = &SkipField;
    event.debug_event.audio_features.funcs.decode = &SkipField;
    event.debug_event.gyro.funcs.decode = &SkipField;
    event.debug_event.baro.funcs.decode = &SkipField;
    event.exception.data.accel.samples.funcs.decode = &SkipField;
    pb_istream_t whole =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(joined.data()), joined.size());
    if (!pb_decode(&whole, carcrash_CarCrashEvent_fields, &event)) {
      std::printf("event: cannot decode (%s)\n", PB_GET_ERROR(&whole));
      return 1;
    }
    std::printf(
        "event: type=%u bytes=%zu crash_time=%s samples=%zu peak_b=%s\n",
        static_cast<unsigned>(event.event_type), joined.size(),
        event.has_timestamp_ms ? "present" : "none", samples,
        event.debug_event.has_peak_b && event.debug_event.peak_b > 7.5f ? "above" : "below");
    std::fflush(stdout);
    joined.clear();
    if (event.event_type == 1) return 0;
  }
  std::printf("event: no confirmed crash\n");
  return 1;
}
