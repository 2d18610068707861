#pragma once

// The link driver's channel nodes: one node per channel, named as on the
// device ("/dev/pellak_rpc0", ...) and placed under the path root. A node
// is a Unix sequenced-packet socket: a program connects to open the channel
// (one program at a time), and each packet it writes or reads is one
// message of 1 to 255 bytes. Closing the connection closes the channel.
// While the driver holds all it may for the MCU on a channel, the node's
// client is not read: what it writes next waits in its socket, and its
// writes fail with EAGAIN (or wait) once that is full.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "pellak/link_driver.h"

namespace pellak {

// The node of each channel.
extern const std::array<const char*, kChannels> kChannelNodes;

class ChannelNodes {
 public:
  explicit ChannelNodes(LinkDriver& driver);
  ~ChannelNodes();
  ChannelNodes(const ChannelNodes&) = delete;
  ChannelNodes& operator=(const ChannelNodes&) = delete;

  // Creates the nodes under the path root and serves them; false when a
  // node cannot be created.
  bool Start();
  void Stop();

 private:
  struct Node {
    int listen_fd = -1;
    int client_fd = -1;
    uint32_t clients = 0;  // clients accepted so far
    std::string host_path;
    std::deque<Bytes> to_client;  // messages the client's socket could not take yet
    bool held = false;            // not read until the driver has send room
  };

  void Run();
  void Accept(uint8_t channel);
  void ReadClient(uint8_t channel);
  void Drop(uint8_t channel);
  void Deliver(uint8_t channel);
  // The events the node's client is watched for: input unless held, room
  // while messages wait for it.
  void Watch(uint8_t channel);
  void Wake();

  LinkDriver& driver_;
  std::array<Node, kChannels> nodes_;
  int epoll_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::mutex pending_mutex_;
  std::array<bool, kChannels> pending_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pellak
