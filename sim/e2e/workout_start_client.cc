// workout_start_client: the health service starts a walking workout (exercise
// type 1) on the watch. It opens the sensor framework's first link channel,
// finds "ChreMsg" and, as host endpoint 0x9026, names itself the sensor
// publisher nanoapp's health service (SetHostId, message type 7) and starts
// the workout's tracking of steps (SetTracking, message type 1, streaming);
// the nanoapp announces the workout to the firmware's services.
//
//   workout_start_client
//
// Exit status 0 when both messages were acknowledged.

#include <cstdio>
#include <string>

#include "chre_msg_client.h"
#include "hmo_msg.pb.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint64_t kSensorPublisherAppId = vek::nanoapp_ids::kSensorPublisher;
constexpr uint16_t kHealthServiceEndpoint = 0x9026;
constexpr uint32_t kSetTracking = 1;
constexpr uint32_t kSetHostId = 7;

bool SendToPublisher(ChannelClient& client, int32_t server, const char* what, uint32_t type,
                     const std::string& bytes) {
  const Bytes payload(bytes.begin(), bytes.end());
  return Send(client, server, what, HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
                return fbs::CreateNanoappMessage(b, kSensorPublisherAppId, type,
                                                 kHealthServiceEndpoint, b.CreateVector(payload));
              }));
}

}  // namespace

int main() {
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!SendToPublisher(*client, server, "set-host-id", kSetHostId, "")) return 1;

  hmo::msg::SetTracking tracking;
  tracking.set_canonical_type(hmo::msg::CANONICAL_TYPE_STEPS);
  tracking.set_command(hmo::msg::TRACKING_COMMAND_START);
  tracking.add_derivations(hmo::msg::DATA_TYPE_DERIVATION_WORKOUT_TOTAL);
  tracking.mutable_tracking_config()->set_exercise_type(hmo::msg::EXERCISE_TYPE_WALKING);
  tracking.mutable_tracking_config()->set_batching_period_s(0);
  tracking.set_start_timestamp_ms(0);
  if (!SendToPublisher(*client, server, "set-tracking", kSetTracking,
                       tracking.SerializeAsString())) {
    return 1;
  }
  std::printf("walking workout started\n");
  return 0;
}
