// smart_wake_client: an application-processor program that sets a smart
// alarm. It opens the sensor framework's first link channel
// ("/dev/pellak"), finds "ChreMsg", sends the smart wake nanoapp an alarm
// request (a smart_wake SmartWakeRequest with the 16-byte alarm id, deep
// sleep configuration) from host endpoint 0x0051, then, as the developer
// utility (endpoint 0x9027), asks the nanoapp to trigger the alarm now, and
// waits for the trigger: a SmartWakeResponse of CHRE message type 0 to
// endpoint 0x0051.
//
//   smart_wake_client <alarm-id (16 characters)>
//
// One line per step on standard output; exit status 0 when a trigger with
// the same alarm id arrived.

#include <cstdio>
#include <cstring>
#include <string>

#include "chre_msg_client.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "smart_wake.pb.h"
#include "vek/shared/nanoapp_ids.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kSmartWakeAppId = vek::nanoapp_ids::kSmartWake;
constexpr uint16_t kAlarmEndpoint = 0x0051;
constexpr uint16_t kUtilityEndpoint = 0x9027;

Bytes NanoappMessage(uint16_t endpoint, const uint8_t* bytes, size_t size) {
  return HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(b, kSmartWakeAppId, /*message_type=*/0, endpoint,
                                     b.CreateVector(bytes, size));
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strlen(argv[1]) != 16) {
    std::printf("usage: smart_wake_client <alarm-id of 16 characters>\n");
    return 2;
  }
  smart_wake_SmartWakeRequest request = smart_wake_SmartWakeRequest_init_default;
  request.has_alarm_id = true;
  std::memcpy(request.alarm_id, argv[1], 16);
  request.has_algorithm_config = true;
  request.algorithm_config.which_config = smart_wake_AlgorithmConfig_deep_sleep_tag;
  request.algorithm_config.config.deep_sleep = smart_wake_DeepSleepConfig_init_default;
  uint8_t encoded[64];
  pb_ostream_t stream = pb_ostream_from_buffer(encoded, sizeof(encoded));
  if (!pb_encode(&stream, smart_wake_SmartWakeRequest_fields, &request)) {
    std::printf("cannot encode the request\n");
    return 1;
  }

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!Send(*client, server, "start-alarm",
            NanoappMessage(kAlarmEndpoint, encoded, stream.bytes_written))) {
    return 1;
  }
  // The utility's request: field 25 (smart wake) carrying field 8 (trigger now).
  const uint8_t trigger_now[] = {0xCA, 0x01, 0x02, 0x42, 0x00};
  if (!Send(*client, server, "trigger-now",
            NanoappMessage(kUtilityEndpoint, trigger_now, sizeof(trigger_now)))) {
    return 1;
  }

  Bytes reply;
  while (inbox.Next(fbs::ChreMessage::NanoappMessage, &reply)) {
    const auto* answer = fbs::GetMessageContainer(reply.data())->message_as_NanoappMessage();
    if (answer->app_id() != kSmartWakeAppId || answer->host_endpoint() != kAlarmEndpoint) {
      continue;
    }
    smart_wake_SmartWakeResponse response = smart_wake_SmartWakeResponse_init_default;
    pb_istream_t in = pb_istream_from_buffer(answer->message()->data(), answer->message()->size());
    if (!pb_decode(&in, smart_wake_SmartWakeResponse_fields, &response)) {
      std::printf("trigger: cannot decode (%s)\n", PB_GET_ERROR(&in));
      return 1;
    }
    const std::string id(reinterpret_cast<const char*>(response.alarm_id), 16);
    std::printf("trigger: type=%u alarm_id=%s\n", static_cast<unsigned>(answer->message_type()),
                response.has_alarm_id ? id.c_str() : "(none)");
    return response.has_alarm_id && id == argv[1] ? 0 : 1;
  }
  std::printf("trigger: none\n");
  return 1;
}
