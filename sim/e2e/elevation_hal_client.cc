// elevation_hal_client: the health service's side of the elevation nanoapp,
// as an application-processor program. It opens the sensor framework's
// first link channel, finds "ChreMsg" and, as host endpoint 0x9026, names
// itself the elevation nanoapp's health service (SetHostId, message type
// 7), then starts a walking workout's tracking of floors (SetTracking,
// message type 1, streaming, the all-day and workout totals). It decodes
// the nanoapp's FlatDataUpdates (chunk types 15 and 16) and prints each
// floors update until one counts <floors> floors or <seconds> pass.
//
//   elevation_hal_client <floors> <seconds>
//
// One line per step on standard output; exit status 0 when a floors update
// of at least <floors> arrived.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chre_msg_client.h"
#include "hmo_msg.pb.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint64_t kElevationAppId = vek::nanoapp_ids::kElevation;
constexpr uint16_t kHealthServiceEndpoint = 0x9026;
constexpr uint32_t kSetTracking = 1;
constexpr uint32_t kSetHostId = 7;
constexpr uint32_t kUpdatesChunk = 15;
constexpr uint32_t kUpdatesLast = 16;

bool SendToElevation(ChannelClient& client, int32_t server, const char* what, uint32_t type,
                     const std::string& bytes) {
  const Bytes payload(bytes.begin(), bytes.end());
  return Send(client, server, what, HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
                return fbs::CreateNanoappMessage(b, kElevationAppId, type, kHealthServiceEndpoint,
                                                 b.CreateVector(payload));
              }));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: elevation_hal_client <floors> <seconds>\n");
    return 2;
  }
  const float wanted = std::strtof(argv[1], nullptr);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::strtol(argv[2], nullptr, 0));

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!SendToElevation(*client, server, "set-host-id", kSetHostId, "")) return 1;

  hmo::msg::SetTracking tracking;
  tracking.set_canonical_type(hmo::msg::CANONICAL_TYPE_FLOORS);
  tracking.set_command(hmo::msg::TRACKING_COMMAND_START);
  tracking.add_derivations(hmo::msg::DATA_TYPE_DERIVATION_ALL_DAY_TOTAL);
  tracking.add_derivations(hmo::msg::DATA_TYPE_DERIVATION_WORKOUT_TOTAL);
  tracking.mutable_tracking_config()->set_exercise_type(hmo::msg::EXERCISE_TYPE_WALKING);
  tracking.mutable_tracking_config()->set_batching_period_s(0);
  tracking.set_start_timestamp_ms(0);
  if (!SendToElevation(*client, server, "set-tracking", kSetTracking,
                       tracking.SerializeAsString())) {
    return 1;
  }
  std::printf("tracking floors\n");
  std::fflush(stdout);

  std::string joined;
  float most = 0.0f;
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!inbox.NextAny(&reply, 1s)) continue;
    const auto* container = fbs::GetMessageContainer(reply.data());
    if (container->message_type() != fbs::ChreMessage::NanoappMessage) continue;
    const auto* message = container->message_as_NanoappMessage();
    if (message->app_id() != kElevationAppId) continue;
    if (message->message_type() != kUpdatesChunk && message->message_type() != kUpdatesLast) {
      continue;
    }
    if (message->host_endpoint() != kHealthServiceEndpoint) {
      std::printf("update to another endpoint: 0x%x\n",
                  static_cast<unsigned>(message->host_endpoint()));
      return 1;
    }
    joined.append(reinterpret_cast<const char*>(message->message()->data()),
                  message->message()->size());
    if (message->message_type() != kUpdatesLast) continue;
    hmo::msg::FlatDataUpdates updates;
    if (!updates.ParseFromString(joined)) {
      std::printf("updates: cannot decode\n");
      return 1;
    }
    joined.clear();
    if (updates.canonical_type() != hmo::msg::CANONICAL_TYPE_FLOORS) continue;
    for (const auto& update : updates.data_updates()) {
      std::printf("floors: all-day=%g workout=%g\n", update.cumulative_passive_count_value_float(),
                  update.cumulative_exercise_count_value_float());
      most = std::max({most, update.cumulative_passive_count_value_float(),
                       update.cumulative_exercise_count_value_float()});
    }
    std::fflush(stdout);
    if (most >= wanted) return 0;
  }
  std::printf("floors: %g by the deadline\n", most);
  return 1;
}
