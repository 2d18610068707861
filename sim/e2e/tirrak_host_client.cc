// tirrak_host_client: an application-processor client of the low-SpO2
// nanoapp. It opens the sensor framework's first link channel, finds
// "ChreMsg", enables the nanoapp from host endpoint 0x0042 (message type 1,
// an empty TirrakEnableRequest), asks its status once the enable is
// acknowledged (type 6) and decodes the TirrakStatusEvent (type 7).
//
//   tirrak_host_client <seconds>
//
// One line per message on standard output; exit status 0 once the
// acknowledgement and a decoded status have arrived, 1 when <seconds> pass
// first or a message does not decode.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "chre_msg_client.h"
#include "pb_decode.h"
#include "tirrak.pb.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint64_t kTirrakAppId = vek::nanoapp_ids::kTirrak;
constexpr uint16_t kClientEndpoint = 0x0042;
constexpr uint32_t kEnableRequest = 1, kEnableResponse = 2, kStatusRequest = 6, kStatusResponse = 7;

bool SendToNanoapp(ChannelClient& client, int32_t server, const char* name, uint32_t type) {
  return vek::e2e::chremsg::SendToNanoapp(client, server, name, kTirrakAppId, type,
                                          kClientEndpoint);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: tirrak_host_client <seconds>\n");
    return 2;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::strtol(argv[1], nullptr, 0));

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!SendToNanoapp(*client, server, "enable", kEnableRequest)) return 1;

  bool enabled = false;
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto* message = NextNanoappMessage(inbox, &reply, kTirrakAppId, kClientEndpoint, 1s);
    if (message == nullptr) continue;
    const uint32_t type = message->message_type();
    if (type == kEnableResponse) {
      std::printf("enabled\n");
      enabled = true;
      if (!SendToNanoapp(*client, server, "status", kStatusRequest)) return 1;
    } else if (type == kStatusResponse) {
      // Repeated fields have no callbacks here: nanopb skips them.
      tirrak_TirrakStatusEvent status = tirrak_TirrakStatusEvent_init_zero;
      pb_istream_t in =
          pb_istream_from_buffer(message->message()->data(), message->message()->size());
      if (!pb_decode(&in, tirrak_TirrakStatusEvent_fields, &status)) {
        std::printf("cannot decode (%s)\n", PB_GET_ERROR(&in));
        return 1;
      }
      std::printf("status: algo_version=%u enabled=%d on_wrist=%d sleep_gate=%d time=%s\n",
                  static_cast<unsigned>(status.algo_version), status.nanoapp_enabled ? 1 : 0,
                  status.on_wrist ? 1 : 0, status.sleep_gate_open ? 1 : 0,
                  status.has_timestamp_ns && status.timestamp_ns > 0 ? "present" : "absent");
      std::fflush(stdout);
      if (enabled) return 0;
    } else {
      std::printf("message: type=%u bytes=%u\n", static_cast<unsigned>(type),
                  static_cast<unsigned>(message->message()->size()));
    }
    std::fflush(stdout);
  }
  std::printf("by the deadline: enabled=%d\n", enabled ? 1 : 0);
  return 1;
}
