#pragma once

// The daemon's end of the client socket (ifmx/ClientProtocol.h). One thread
// accepts connections and answers each command through the handlers before
// it accepts the next; subscriptions are kept (at most kMaxSubscribers) and
// every broadcast event goes to each of them without blocking: a subscriber
// whose queue is full misses the event, one that has gone is dropped (and
// also before a new subscription is taken or the subscribers are counted,
// so clients that went between events hold no place).
// Peers of another user than the daemon's (and not root) are refused.

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ifmx/Module.h"

namespace Ifmx {

class ClientServer {
 public:
  static constexpr size_t kMaxSubscribers = 16;
  // `request` 288 bytes; `response` 928 bytes, zeroed.
  using CommandHandler =
      std::function<void(uint32_t command, const uint8_t* request, uint8_t* response)>;
  // 28 bytes each; `response` zeroed.
  using VendorHandler = std::function<void(const uint8_t* request, uint8_t* response)>;

  ClientServer(CommandHandler commands, VendorHandler vendor);
  ~ClientServer();
  ClientServer(const ClientServer&) = delete;
  ClientServer& operator=(const ClientServer&) = delete;

  // Binds the socket (an old one at the path is replaced) and starts the
  // thread; false when the socket cannot be made.
  bool start();
  void stop();
  void broadcast(const IfmxEventInfo& event);
  size_t subscriberCount();

 private:
  void serve();
  void handle(int fd);
  // Closes the subscriptions whose client has hung up (mutex_ held).
  void dropGoneSubscribersNolock();

  CommandHandler commands_;
  VendorHandler vendor_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> subscribers_;
};

}  // namespace Ifmx
