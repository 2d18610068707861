#pragma once

// The flow-priority service's stand-in (host only): it serves the client
// library on "/dev/socket/flowprid/flowprid" under the path root
// (VEK_SIM_ROOT), a SOCK_SEQPACKET socket (0660) for peers of its own user.
// A connection is one client; its first message registers it. Messages:
//   request  u32 type, u32 reply length, request bytes
//   answer   i32 status (0 or an error number), reply bytes (zeros)
// Type 1 registers (empty request), type 10 adds a flow (128 bytes: u32 id,
// i32 family 2 or 10, 16-byte source, 16-byte destination, u16 port), type 11
// deletes one (1,024 bytes: byte 0 = 1, u32 id at 4). The service keeps the
// flows until it stops (a restart forgets them); it sends nothing unasked. Each change
// is logged on standard output ("flowprid: flow 100 added family 2 port
// 4500", "flowprid: flow 100 deleted").

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace flowprid {

inline constexpr const char* kSocketPath = "/dev/socket/flowprid/flowprid";
inline constexpr uint32_t kRegister = 1;
inline constexpr uint32_t kAddFlow = 10;
inline constexpr uint32_t kDeleteFlow = 11;
inline constexpr uint32_t kAddLength = 128;
inline constexpr uint32_t kDeleteLength = 1024;
inline constexpr uint32_t kMaxReply = 4096;

struct Flow {
  int32_t family = 0;
  std::array<uint8_t, 16> source{};
  std::array<uint8_t, 16> destination{};
  uint16_t port = 0;  // host byte order
};

class Server {
 public:
  // Serves on its own thread from start() to stop().
  Server() = default;
  ~Server() { stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool start();
  // Closes the socket and every connection and forgets every flow.
  void stop();

  std::map<uint32_t, Flow> flows();
  int registrations();  // registration messages answered since start
  bool registered();    // a registered client is connected
  // The answer to the next registrations (0: accepted).
  void setRegistrationResult(int result);

 private:
  struct Client {
    bool registered = false;
  };
  void serve();
  // False when the connection is to be closed.
  bool handle(int fd, Client& client);

  std::mutex mutex_;
  std::thread thread_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::map<int, Client> clients_;
  std::map<uint32_t, Flow> flows_;
  int registrations_ = 0;
  int registration_result_ = 0;
};

}  // namespace flowprid
