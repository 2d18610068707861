// vek_chre_daemon: the context-hub daemon stand-in as the simulated watch's
// program. It serves "/dev/socket/chre" under the path root (VEK_SIM_ROOT)
// and relays every client message to the firmware's context hub, the
// "ChreMsg" server of the sensor framework on its link channel 15 (as a
// request of type 6, which the hub acknowledges), and every host-protocol
// message of the hub (type 6) back to the clients. The channel and the
// server are looked for every 200 ms for up to a minute, as the framework
// comes up after the link. Prints "ready" once it listens; runs until its
// standard input closes, or with "--until-signal" until SIGTERM or SIGINT.
// When the MCU restarts, the daemon finds the restarted hub again and gives
// its clients the restart event: the hub's nanoapp list, unasked.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chre_host/chre_daemon.h"
#include "chre_host/host_protocol_host.h"
#include "vud/vud_msg.h"
#include "vud_client/channel_client.h"

namespace {

constexpr int32_t kChreHostMsgType = static_cast<int32_t>(vud::VudMsgType::ChreHostMsg);
// The link channel of its own: the driver serves a channel node to one
// program at a time, and the first ("/dev/pellak") is mcu_supervisord's and
// the tools'. The hub answers the host on the channel it last heard from.
constexpr int kChannel = 15;

// Finds the hub: the channel and its "ChreMsg" server, tried every 200 ms
// `attempts` times; false (with `error` set) when it did not answer.
bool FindHub(std::unique_ptr<vek::vud_client::ChannelClient>& channel, int32_t& server,
             std::string& error, int attempts, const std::atomic<bool>& stop) {
  for (int attempt = 0; attempt < attempts && !stop; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (channel == nullptr || channel->hung_up()) {
      channel.reset();
      channel =
          vek::vud_client::ChannelClient::Open(vek::vud_client::ChannelNode(kChannel), &error);
      if (channel == nullptr) continue;
    }
    const vek::vud_client::ServerUuid* uuid = vek::vud_client::FindKnownServer("ChreMsg");
    if (uuid != nullptr && channel->GetServer(*uuid, &server) == vud::kErrNone) return true;
    error = "no ChreMsg server";
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool until_signal = argc > 1 && std::strcmp(argv[1], "--until-signal") == 0;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  if (until_signal) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  android::chre::ChreDaemon daemon;
  // The hub's channel and server; replaced when the hub comes back after
  // the MCU restarted (under `hub_mutex`).
  std::mutex hub_mutex;
  std::unique_ptr<vek::vud_client::ChannelClient> channel;
  int32_t server = 0;
  std::atomic<bool> stop{false};
  std::string error = "not tried";
  const auto attach = [&daemon](vek::vud_client::ChannelClient& client) {
    client.SetRawHandler([&daemon](vud::VudMsgType type, const uint8_t* data, size_t size) {
      if (static_cast<int32_t>(type) != kChreHostMsgType || data == nullptr) return;
      daemon.BroadcastFromHub(android::chre::Bytes(data, data + size));
    });
  };
  if (!FindHub(channel, server, error, 300, stop)) {
    std::printf("no context hub: %s\n", error.c_str());
    return 1;
  }
  attach(*channel);
  daemon.SetRelay([&](const android::chre::Bytes& message) {
    std::lock_guard lock(hub_mutex);
    if (channel == nullptr) return false;
    const vek::vud_client::Response r = channel->Call(server, kChreHostMsgType, message);
    return r.err == vud::kErrNone && r.resp_type == kChreHostMsgType;
  });
  if (!daemon.Start()) {
    std::printf("cannot listen\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // The hub's restarts: the MCU restarts (a crash, a watchdog reset), its
  // context hub comes up afresh and its nanoapps with it, knowing nothing of
  // the host. The hub is asked every second whether it is still there; once
  // it stopped answering and answers again, the daemon tells its clients as
  // their restart event: the restarted hub's nanoapp list, unasked (the
  // daemon asks the hub for it; the answer goes to every client).
  std::thread monitor([&] {
    bool lost = false;
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (stop) break;
      if (!lost) {
        std::lock_guard lock(hub_mutex);
        int32_t handle = 0;
        const vek::vud_client::ServerUuid* uuid = vek::vud_client::FindKnownServer("ChreMsg");
        lost = channel == nullptr || channel->hung_up() || channel->disconnected() ||
               uuid == nullptr || channel->GetServer(*uuid, &handle) != vud::kErrNone;
        if (lost) std::printf("context hub lost\n");
        std::fflush(stdout);
        continue;
      }
      std::unique_ptr<vek::vud_client::ChannelClient> found;
      {
        std::lock_guard lock(hub_mutex);
        if (channel != nullptr && !channel->hung_up() && !channel->disconnected()) {
          found = std::move(channel);
        }
      }
      int32_t handle = 0;
      std::string why;
      if (!FindHub(found, handle, why, 1, stop)) {
        std::lock_guard lock(hub_mutex);
        if (channel == nullptr) channel = std::move(found);
        continue;
      }
      attach(*found);
      {
        std::lock_guard lock(hub_mutex);
        channel = std::move(found);
        server = handle;
      }
      lost = false;
      std::printf("context hub restarted\n");
      std::fflush(stdout);
      flatbuffers::FlatBufferBuilder builder(1024);
      android::chre::HostProtocolHost::encodeNanoappListRequest(builder);
      const android::chre::Bytes request(builder.GetBufferPointer(),
                                         builder.GetBufferPointer() + builder.GetSize());
      std::lock_guard lock(hub_mutex);
      const vek::vud_client::Response r = channel->Call(server, kChreHostMsgType, request);
      if (r.err != vud::kErrNone) std::printf("restarted hub: no nanoapp list asked\n");
      std::fflush(stdout);
    }
  });

  if (until_signal) {
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } else {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
  }
  stop = true;
  monitor.join();
  daemon.Stop();
  return 0;
}
