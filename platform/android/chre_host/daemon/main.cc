// vek_chre_daemon: the context-hub daemon stand-in as the simulated watch's
// program. It serves "/dev/socket/chre" under the path root (VEK_SIM_ROOT)
// and relays every client message to the firmware's context hub, the
// "ChreMsg" server of the sensor framework on its first link channel (as a
// request of type 6, which the hub acknowledges), and every host-protocol
// message of the hub (type 6) back to the clients. Prints "ready" once it
// listens and runs until its standard input closes.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "chre_host/chre_daemon.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace {

constexpr int32_t kChreHostMsgType = static_cast<int32_t>(vud::VudMsgType::ChreHostMsg);

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<vek::vud_tool::ChannelClient> channel =
      vek::vud_tool::ChannelClient::Open(vek::vud_tool::ChannelNode(1), &error);
  if (channel == nullptr) {
    std::printf("cannot open the sensor framework's channel: %s\n", error.c_str());
    return 1;
  }
  android::chre::ChreDaemon daemon;
  channel->SetRawHandler([&daemon](vud::VudMsgType type, const uint8_t* data, size_t size) {
    if (static_cast<int32_t>(type) != kChreHostMsgType || data == nullptr) return;
    daemon.BroadcastFromHub(android::chre::Bytes(data, data + size));
  });
  const vek::vud_tool::ServerUuid* uuid = vek::vud_tool::FindKnownServer("ChreMsg");
  int32_t server = 0;
  if (uuid == nullptr || channel->GetServer(*uuid, &server) != vud::kErrNone) {
    std::printf("no ChreMsg server\n");
    return 1;
  }
  daemon.SetRelay([&](const android::chre::Bytes& message) {
    const vek::vud_tool::Response r = channel->Call(server, kChreHostMsgType, message);
    return r.err == vud::kErrNone && r.resp_type == kChreHostMsgType;
  });
  if (!daemon.Start()) {
    std::printf("cannot listen\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (read(STDIN_FILENO, &c, 1) > 0) {
  }
  daemon.Stop();
  return 0;
}
