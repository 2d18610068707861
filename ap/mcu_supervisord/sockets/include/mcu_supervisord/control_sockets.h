#pragma once

// The daemon's control sockets "mcu_xrb_rpc" (a bridge to the MCU's debug
// console: what a client writes goes to the console, the MCU's framed
// "ack", "rpc", "log" and "stream" UART messages come back) and
// "mcu_event" (the names of the MCU's UART events), and the handler that
// follows MCU restarts in the daemon's state property.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "mcu_supervisord/io_loop.h"
#include "mcu_supervisord/mcu_uart.h"
#include "mcu_supervisord/socket_server.h"

namespace mcu_supervisord {

inline constexpr size_t kRpcClientSlots = 3;
inline constexpr size_t kEventClientSlots = 16;
inline constexpr size_t kConsoleReadBytes = 1024;

class RpcClient final : public McuUartHandler {
 public:
  RpcClient(IoLoop& loop, McuUart& uart) : loop_(loop), uart_(uart) {}
  ~RpcClient() override;
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  bool Init(int fd);
  bool Ended() const { return fd_ < 0; }
  void handleEvent(uint32_t events);
  void handle(const std::string& line, const Json::Value& json) override;

 private:
  void Disconnect();

  std::atomic<int> fd_{-1};
  int console_fd_ = -1;
  IoLoop& loop_;
  McuUart& uart_;
};

class EventClient {
 public:
  explicit EventClient(IoLoop& loop) : loop_(loop) {}
  ~EventClient();
  EventClient(const EventClient&) = delete;
  EventClient& operator=(const EventClient&) = delete;

  bool Init(int fd);
  bool Ended() const { return fd_ < 0; }
  void handleEvent(uint32_t events);
  // Writes `name` when connected (interrupted writes repeated, other
  // errors ignored).
  void Send(const std::string& name);

 private:
  void Disconnect();

  int fd_ = -1;
  IoLoop& loop_;
};

class RpcServer {
 public:
  RpcServer(IoLoop& loop, McuUart& uart);
  bool Init() { return server_.Init(); }
  SocketServer<RpcClient>& server() { return server_; }

 private:
  SocketServer<RpcClient> server_;
};

class EventServer {
 public:
  explicit EventServer(IoLoop& loop);
  bool Init() { return server_.Init(); }
  // Every connected client gets `name` (under the factory's mutex).
  void Distribute(const std::string& name);

 private:
  SocketServer<EventClient> server_;
};

class EventDistributer final : public McuUartHandler {
 public:
  explicit EventDistributer(EventServer& server) : server_(server) {}
  void handle(const std::string& line, const Json::Value& json) override;

 private:
  EventServer& server_;
};

class SideLoadHandler final : public McuUartHandler {
 public:
  void handle(const std::string& line, const Json::Value& json) override;

 private:
  bool boot_seen_ = false;
};

// The event's name: false (logged) without a "name" member; "(null)" for
// one that is not a string.
bool McuEventName(const Json::Value& json, std::string* name);

}  // namespace mcu_supervisord
