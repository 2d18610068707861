// hmo_ap_client: the health service's first words to the health nanoapps.
// It opens the sensor framework's first link channel, finds "ChreMsg" and
// sends the test nanoapp a SetHostId (message type 7, no payload) as host
// endpoint 0x9026, then collects the nanoapp's messages until a final chunk
// of the capabilities tag (type 4) arrives, joins the chunks and decodes them
// with the protobuf classes of the library's own .proto (and prints them in
// hex for protoc). Prints one line per step; exit status 0 when the capabilities arrived and
// decoded.
//
// With the argument "workout" it then starts a running workout's tracking of
// the instantaneous heart rate and its workout statistics (SetTracking,
// message type 1, streaming) and decodes the FlatDataUpdates messages (tag 7,
// chunk types 15 and 16) until workout statistics of three samples arrive.

#include <cstdio>
#include <string>

#include "chre_msg_client.h"
#include "hmo_msg.pb.h"
#include "hmo_test_nanoapp.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint16_t kHealthServiceEndpoint = 0x9026;
constexpr uint32_t kSetHostId = 7;
constexpr uint32_t kCapabilitiesChunk = 3;
constexpr uint32_t kCapabilitiesLast = 4;
constexpr uint32_t kSetTracking = 1;
constexpr uint32_t kUpdatesChunk = 15;
constexpr uint32_t kUpdatesLast = 16;

// Starts tracking {10, 11} of the heart rate for a run, streaming.
bool StartWorkout(ChannelClient& client, int32_t server) {
  hmo::msg::SetTracking tracking;
  tracking.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  tracking.set_command(hmo::msg::TRACKING_COMMAND_START);
  tracking.add_derivations(hmo::msg::DATA_TYPE_DERIVATION_INSTANTANEOUS);
  tracking.add_derivations(hmo::msg::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE);
  tracking.mutable_tracking_config()->set_exercise_type(hmo::msg::EXERCISE_TYPE_RUNNING);
  tracking.mutable_tracking_config()->set_batching_period_s(0);
  tracking.set_start_timestamp_ms(0);
  const std::string bytes = tracking.SerializeAsString();
  const Bytes payload(bytes.begin(), bytes.end());
  return Send(client, server, "set-tracking",
              HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
                return fbs::CreateNanoappMessage(b, hmo_e2e::kTestNanoappAppId, kSetTracking,
                                                 kHealthServiceEndpoint, b.CreateVector(payload));
              }));
}

// Decodes the updates until the workout statistics hold three samples.
int ReadWorkout(Inbox& inbox) {
  std::string joined;
  Bytes reply;
  while (inbox.Next(fbs::ChreMessage::NanoappMessage, &reply)) {
    const auto* message = fbs::GetMessageContainer(reply.data())->message_as_NanoappMessage();
    if (message->app_id() != hmo_e2e::kTestNanoappAppId) continue;
    if (message->message_type() != kUpdatesChunk && message->message_type() != kUpdatesLast) {
      continue;
    }
    joined.append(reinterpret_cast<const char*>(message->message()->data()),
                  message->message()->size());
    if (message->message_type() != kUpdatesLast) continue;
    hmo::msg::FlatDataUpdates updates;
    if (!updates.ParseFromString(joined)) {
      std::printf("updates do not decode\n");
      return 1;
    }
    joined.clear();
    for (const auto& update : updates.data_updates()) {
      if (update.has_volatile_base_value_float()) {
        std::printf("heart rate: %g\n", update.volatile_base_value_float());
      }
      if (!update.has_workout_stats()) continue;
      const auto& stats = update.workout_stats().stats_value().float_stats();
      std::printf("workout statistics: count=%d min=%g max=%g average=%g\n",
                  update.workout_stats().count(), stats.min(), stats.max(), stats.average());
      if (update.workout_stats().count() == 3) return 0;
    }
  }
  std::printf("no workout statistics\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool workout = argc > 1 && std::string(argv[1]) == "workout";
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;

  const Bytes empty;
  const bool acked = Send(
      *client, server, "set-host-id", HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
        return fbs::CreateNanoappMessage(b, hmo_e2e::kTestNanoappAppId, kSetHostId,
                                         kHealthServiceEndpoint, b.CreateVector(empty));
      }));
  if (!acked) return 1;

  std::string joined;
  Bytes reply;
  while (inbox.Next(fbs::ChreMessage::NanoappMessage, &reply)) {
    const auto* message = fbs::GetMessageContainer(reply.data())->message_as_NanoappMessage();
    std::printf("nanoapp message: app=0x%llx type=%u endpoint=0x%x bytes=%u\n",
                static_cast<unsigned long long>(message->app_id()),
                static_cast<unsigned>(message->message_type()),
                static_cast<unsigned>(message->host_endpoint()),
                static_cast<unsigned>(message->message()->size()));
    if (message->app_id() != hmo_e2e::kTestNanoappAppId) continue;
    if (message->message_type() != kCapabilitiesChunk &&
        message->message_type() != kCapabilitiesLast) {
      continue;
    }
    joined.append(reinterpret_cast<const char*>(message->message()->data()),
                  message->message()->size());
    if (message->message_type() != kCapabilitiesLast) continue;
    std::printf("capabilities bytes:");
    for (unsigned char c : joined) std::printf(" %02x", c);
    std::printf("\n");
    hmo::msg::CanonicalTypeCapabilities capabilities;
    if (!capabilities.ParseFromString(joined)) {
      std::printf("capabilities do not decode\n");
      return 1;
    }
    std::string types;
    for (int type : capabilities.exercise_types()) {
      types += " " + hmo::msg::ExerciseType_Name(static_cast<hmo::msg::ExerciseType>(type));
    }
    std::printf("capabilities: %s:%s\n",
                hmo::msg::CanonicalType_Name(capabilities.canonical_type()).c_str(), types.c_str());
    if (!workout) return 0;
    if (!StartWorkout(*client, server)) return 1;
    return ReadWorkout(inbox);
  }
  std::printf("no capabilities\n");
  return 1;
}
