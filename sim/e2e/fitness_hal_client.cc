// fitness_hal_client: the health HAL's side of the exercise tracking
// nanoapp, as an application-processor program. It opens the sensor
// framework's first link channel ("/dev/pellak"), finds "ChreMsg", sends a
// request from host endpoint 0x9026 to the exercise tracking nanoapp (an
// hsvq_hal_ar Request in a NanoappMessage): a start-workout request, or,
// given a notification latency, an automatic-start configuration for the
// exercise type. It then waits up to <wait-s> seconds for the nanoapp's
// answer (an hsvq_hal_ar Response of CHRE message type 0 to the same
// endpoint) and decodes it.
//
//   fitness_hal_client <request-id> <exercise-type> <wait-s> [<latency-ms>]
//
// One line per step on standard output; exit status 0 when the request was
// acknowledged and, with a wait above 0, an answer for the request arrived
// and decoded.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "chre_msg_client.h"
#include "hsvq_hal_ar.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "vek/shared/nanoapp_ids.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kExerciseTrackingAppId = vek::nanoapp_ids::kExerciseTracking;
constexpr uint16_t kHalEndpoint = 0x9026;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::printf("usage: fitness_hal_client <request-id> <exercise-type> <wait-s> [<latency-ms>]\n");
    return 2;
  }
  const uint64_t request_id = std::strtoull(argv[1], nullptr, 0);
  const auto exercise = static_cast<exercise_type_ExerciseType>(std::strtoul(argv[2], nullptr, 0));
  const auto wait = std::chrono::seconds(std::strtoul(argv[3], nullptr, 0));

  hsvq_hal_ar_Request request = hsvq_hal_ar_Request_init_zero;
  request.has_request_id = true;
  request.request_id = request_id;
  const char* what = "start-workout";
  if (argc == 5) {
    what = "auto-start";
    request.which_request = hsvq_hal_ar_Request_push_configuration_tag;
    auto& push = request.request.push_configuration;
    push.auto_start_configurations_count = 1;
    auto& config = push.auto_start_configurations[0];
    config.has_exercise_type = true;
    config.exercise_type = exercise;
    config.has_notification_latency_ms = true;
    config.notification_latency_ms = std::strtoull(argv[4], nullptr, 0);
    config.has_disable_auto_start = true;
    config.disable_auto_start = false;
  } else {
    request.which_request = hsvq_hal_ar_Request_start_workout_tag;
    request.request.start_workout.has_exercise_type = true;
    request.request.start_workout.exercise_type = exercise;
  }
  uint8_t encoded[64];
  pb_ostream_t stream = pb_ostream_from_buffer(encoded, sizeof(encoded));
  if (!pb_encode(&stream, hsvq_hal_ar_Request_fields, &request)) {
    std::printf("cannot encode the request\n");
    return 1;
  }

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  const Bytes message = HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(b, kExerciseTrackingAppId, /*message_type=*/0, kHalEndpoint,
                                     b.CreateVector(encoded, stream.bytes_written));
  });
  if (!Send(*client, server, what, message)) return 1;
  if (wait.count() == 0) return 0;

  Bytes reply;
  while (inbox.Next(fbs::ChreMessage::NanoappMessage, &reply, wait)) {
    const auto* answer = fbs::GetMessageContainer(reply.data())->message_as_NanoappMessage();
    if (answer->app_id() != kExerciseTrackingAppId || answer->host_endpoint() != kHalEndpoint) {
      continue;
    }
    hsvq_hal_ar_Response response = hsvq_hal_ar_Response_init_zero;
    pb_istream_t in = pb_istream_from_buffer(answer->message()->data(), answer->message()->size());
    if (!pb_decode(&in, hsvq_hal_ar_Response_fields, &response)) {
      std::printf("answer: cannot decode (%s)\n", PB_GET_ERROR(&in));
      return 1;
    }
    const auto& data = response.timestamped_data;
    const auto& event = data.ar_event;
    std::printf("answer: type=%u request=%llu event=%d kind=%d exercise=%d timestamp=%s\n",
                static_cast<unsigned>(answer->message_type()),
                static_cast<unsigned long long>(response.request_id),
                static_cast<int>(event.which_event),
                static_cast<int>(event.event.auto_start_event.state),
                static_cast<int>(event.event.auto_start_event.exercise_type),
                data.has_timestamp ? "present" : "absent");
    return response.request_id == request_id ? 0 : 1;
  }
  std::printf("answer: none\n");
  return 1;
}
