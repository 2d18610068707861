// vek_chre_daemon: the context-hub daemon stand-in as the simulated watch's
// program. It serves "/dev/socket/chre" under the path root (VEK_SIM_ROOT)
// and relays every client message to the firmware's context hub, the
// "ChreMsg" server of the sensor framework on its link channel 15 (as a
// request of type 6, which the hub acknowledges), and every host-protocol
// message of the hub (type 6) back to the clients. The channel and the
// server are looked for every 200 ms for up to a minute, as the framework
// comes up after the link. Prints "ready" once it listens; runs until its
// standard input closes, or with "--until-signal" until SIGTERM or SIGINT.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "chre_host/chre_daemon.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace {

constexpr int32_t kChreHostMsgType = static_cast<int32_t>(vud::VudMsgType::ChreHostMsg);
// The link channel of its own: the driver serves a channel node to one
// program at a time, and the first ("/dev/pellak") is mcu_supervisord's and
// the tools'. The hub answers the host on the channel it last heard from.
constexpr int kChannel = 15;

}  // namespace

int main(int argc, char** argv) {
  const bool until_signal = argc > 1 && std::strcmp(argv[1], "--until-signal") == 0;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  if (until_signal) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  android::chre::ChreDaemon daemon;
  std::unique_ptr<vek::vud_tool::ChannelClient> channel;
  int32_t server = 0;
  std::string error = "not tried";
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    channel = vek::vud_tool::ChannelClient::Open(vek::vud_tool::ChannelNode(kChannel), &error);
    if (channel == nullptr) continue;
    const vek::vud_tool::ServerUuid* uuid = vek::vud_tool::FindKnownServer("ChreMsg");
    if (uuid != nullptr && channel->GetServer(*uuid, &server) == vud::kErrNone) break;
    error = "no ChreMsg server";
    channel.reset();
  }
  if (channel == nullptr) {
    std::printf("no context hub: %s\n", error.c_str());
    return 1;
  }
  channel->SetRawHandler([&daemon](vud::VudMsgType type, const uint8_t* data, size_t size) {
    if (static_cast<int32_t>(type) != kChreHostMsgType || data == nullptr) return;
    daemon.BroadcastFromHub(android::chre::Bytes(data, data + size));
  });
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
  if (until_signal) {
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } else {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
  }
  daemon.Stop();
  return 0;
}
