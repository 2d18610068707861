#pragma once

// The context-hub client library's connection to the context-hub daemon: a
// Unix socket "/dev/socket/<name>" (under the path root), SOCK_SEQPACKET,
// one host-protocol message per packet. A receive thread connects, calls
// back on connection, on each message and on loss, and reconnects after a
// loss (10 ms, doubling to 1 s, between attempts) until disconnect().

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace android::chre {

class SocketClient {
 public:
  class ICallbacks {
   public:
    virtual ~ICallbacks() = default;
    // On the receive thread, one message at a time.
    virtual void onMessageReceived(const void* data, size_t length) = 0;
    virtual void onConnected() {}
    // Never called by this library: it keeps trying until disconnect().
    virtual void onConnectionAborted() {}
    virtual void onDisconnected() {}
  };

  // The largest packet received; a longer one is dropped.
  static constexpr size_t kMaxPacketSize = 64 * 1024;

  SocketClient() = default;
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // The host path of the daemon's socket named 'name'.
  static std::string SocketPath(const char* name);

  // Starts the receive thread, which connects in the background. False when
  // already started or the name is empty. The callbacks are kept (strongly)
  // until disconnect().
  bool connectInBackground(const char* socketName, const std::shared_ptr<ICallbacks>& callbacks);
  // Ends the connection and the receive thread (not from a callback).
  void disconnect();
  bool isConnected() const { return connected_.load(); }
  // One packet; false when not connected or not taken whole.
  bool sendMessage(const void* data, size_t length);

 private:
  void ReceiveLoop();
  bool TryConnect();
  // Waits 'ms' or until disconnect(); false once disconnecting.
  bool Pause(int ms);

  std::string path_;
  std::shared_ptr<ICallbacks> callbacks_;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  int fd_ = -1;
  bool stopping_ = false;
  std::atomic<bool> connected_{false};
  std::thread receiver_;
};

}  // namespace android::chre
