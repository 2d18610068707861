#pragma once

// A stand-in of the context-hub daemon: it serves the socket
// "/dev/socket/<name>" (under the path root) to the host's clients, one
// host-protocol message per SOCK_SEQPACKET packet, and either hosts
// scripted nanoapps or relays every client message to a hub (the firmware's
// "ChreMsg" server, see chre_daemon_main.cc) and every hub message back.
//
// Hosting: a nanoapp list request is answered with the hosted nanoapps; a
// nanoapp message goes to the nanoapp of its app id (others are dropped and
// counted); what a nanoapp sends goes to every connected client. Each client
// has a reader thread; the nanoapps run on it under one lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace android::chre {

using Bytes = std::vector<uint8_t>;

// What a scripted nanoapp can do towards the host.
class NanoappHost {
 public:
  virtual ~NanoappHost() = default;
  virtual void SendToHost(uint64_t app_id, uint32_t message_type, uint16_t host_endpoint,
                          const Bytes& payload) = 0;
};

class ScriptedNanoapp {
 public:
  virtual ~ScriptedNanoapp() = default;
  virtual uint64_t app_id() const = 0;
  virtual uint32_t version() const { return 1; }
  virtual bool enabled() const { return true; }
  virtual void OnMessage(uint32_t message_type, uint16_t host_endpoint, const Bytes& payload,
                         NanoappHost& host) = 0;
};

class ChreDaemon : private NanoappHost {
 public:
  // Relay: hands a client's message (whole, as received) to the hub.
  using Relay = std::function<bool(const Bytes& message)>;

  static constexpr size_t kMaxClients = 8;

  explicit ChreDaemon(std::string socket_name = "chre");
  ~ChreDaemon() override;
  ChreDaemon(const ChreDaemon&) = delete;
  ChreDaemon& operator=(const ChreDaemon&) = delete;

  void AddNanoapp(std::unique_ptr<ScriptedNanoapp> nanoapp);
  void SetRelay(Relay relay);
  // Sees every client message that verifies, before it is handled (tests).
  void SetObserver(std::function<void(const Bytes& message)> observer);
  // Binds and listens (replacing a stale socket file); false on failure.
  bool Start();
  void Stop();
  // Drops every client connection (the clients see a loss and reconnect).
  void DropClients();

  // A hub message (relay mode): to every client.
  void BroadcastFromHub(const Bytes& message);
  // Sends as the nanoapp 'app_id' would (tests).
  void SendFromNanoapp(uint64_t app_id, uint32_t type, const Bytes& payload);

  size_t clients() const;
  uint32_t dropped_messages() const { return dropped_.load(); }

 private:
  struct Client {
    int fd = -1;
    std::thread reader;
  };
  void SendToHost(uint64_t app_id, uint32_t message_type, uint16_t host_endpoint,
                  const Bytes& payload) override;
  void AcceptLoop();
  void ReadLoop(int fd);
  void Handle(int fd, const Bytes& message);
  void Broadcast(const Bytes& message);

  std::string socket_name_;
  std::string path_;
  std::mutex nanoapps_mutex_;  // the nanoapps run under it
  std::vector<std::unique_ptr<ScriptedNanoapp>> nanoapps_;
  Relay relay_;
  std::function<void(const Bytes&)> observer_;
  mutable std::mutex clients_mutex_;
  std::map<int, Client> clients_;
  std::vector<std::thread> finished_;
  int listen_fd_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> dropped_{0};
  std::thread acceptor_;
};

}  // namespace android::chre
