// hmo_ap_client: the health service's first words to the health nanoapps.
// It opens the sensor framework's first link channel, finds "ChreMsg" and
// sends the test nanoapp a SetHostId (message type 7, no payload) as host
// endpoint 0x9026, then collects the nanoapp's messages until a final chunk
// of the capabilities tag (type 4) arrives, joins the chunks and decodes them
// with the protobuf classes of the library's own .proto (and prints them in
// hex for protoc). Prints one line per step; exit status 0 when the capabilities arrived and
// decoded.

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

}  // namespace

int main() {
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
    return 0;
  }
  std::printf("no capabilities\n");
  return 1;
}
