#pragma once

// The daemon's control sockets "mcu_xrb_rpc" (a bridge to the MCU's debug
// console: what a client writes goes to the console, the MCU's framed
// "ack", "rpc", "log" and "stream" UART messages come back) and
// "mcu_event" (the names of the MCU's UART events), and the handler that
// follows MCU restarts in the daemon's state property.
//
// The shell bridge loses and reorders nothing: what a client writes goes to
// the console in its order, in messages of at most 255 bytes (the most a
// link channel carries); while the console cannot take more, the client is
// not read, so what it writes next waits in its socket. When a client goes
// (or ends its input), the line it may have left unfinished (or a quote it
// left open) is discarded with the shell's Ctrl-C (0x03), so it is never
// joined to the next client's command. The shell's answers to a client are
// queued (up to kAnswerQueueBytes; what does not fit is dropped and logged)
// and written on the client's loop as the client reads, so a client that
// reads slowly neither loses them nor holds up the UART. The clients share one descriptor of the
// console node, opened for the first and closed a few seconds after the last has gone. Clients that
// write at the same time may interleave their lines.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/mcu_log/mcu_uart.h"
#include "mcu_supervisord/sockets/socket_server.h"

namespace mcu_supervisord {

inline constexpr size_t kRpcClientSlots = 3;
inline constexpr size_t kEventClientSlots = 16;
inline constexpr size_t kConsoleReadBytes = 1024;
// The largest console message: a link channel carries 1 to 255 bytes.
inline constexpr size_t kConsoleMessageBytes = 255;
// The most of the shell's answers that wait for one client.
inline constexpr size_t kAnswerQueueBytes = 1 << 20;
// The shell's Ctrl-C: discards the line typed so far without an answer.
inline constexpr char kShellDiscardLine = '\x03';

// How long the console node stays open after the last client has gone: the
// link driver drops what it has not yet delivered when the node closes, so
// the last client's bytes (and the discard of its unfinished line) are given
// this long to reach the MCU.
inline constexpr std::chrono::milliseconds kConsoleReleaseDelay = std::chrono::seconds(5);

// The MCU's console node, shared by the shell bridge's clients: opened when
// the first takes it, closed on `loop` once no client has held it for the
// release delay. Taken and released on the loop's thread.
class SharedConsole {
 public:
  SharedConsole(IoLoop& loop, std::chrono::milliseconds release_delay);
  ~SharedConsole();
  SharedConsole(const SharedConsole&) = delete;
  SharedConsole& operator=(const SharedConsole&) = delete;

  // The open node's descriptor, or -1 (errno set) when it cannot be opened.
  int Take();
  void Release();

 private:
  void CloseIfUnused();

  IoLoop& loop_;
  const std::chrono::milliseconds release_delay_;
  std::mutex mutex_;
  int fd_ = -1;
  int holders_ = 0;
  int timer_fd_ = -1;
};

class RpcClient final : public McuUartHandler {
 public:
  RpcClient(IoLoop& loop, McuUart& uart, SharedConsole& console)
      : loop_(loop), uart_(uart), console_node_(console) {}
  ~RpcClient() override;
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  bool Init(int fd);
  // Disconnected and every byte it wrote handed to the console.
  bool Ended() const { return fd_ < 0 && console_ < 0; }
  void handleEvent(uint32_t events);
  void handle(const std::string& line, const Json::Value& json) override;

 private:
  void Disconnect();
  // No more input will come: an unfinished line is discarded.
  void EndInput();
  // Reads the client while `reading`, else waits only for its hang-up.
  void Watch(bool reading);
  // Writes what is pending; waits for room on the console when it is full.
  void Forward();
  void StopWaitingForRoom();
  // Writes the queued answers (the client's loop); waits for room while some
  // are left.
  void WriteAnswers();
  void StopWaitingToAnswer();

  std::atomic<int> fd_{-1};
  IoLoop& loop_;
  McuUart& uart_;
  SharedConsole& console_node_;
  // The console's descriptor while this client holds it, else -1.
  int console_ = -1;
  // Read from the client, not yet written to the console.
  std::string pending_;
  // The shell's answers not yet written, filled on the UART's loop and
  // written on the client's; the UART's loop rings `answer_bell_` for them.
  std::mutex answers_mutex_;
  std::string answers_;
  bool answers_dropped_ = false;
  int answer_bell_ = -1;
  // A duplicate of the client's descriptor, on the loop while answers wait
  // for room.
  int answer_room_fd_ = -1;
  bool reading_ = false;
  bool input_ended_ = false;
  // A duplicate of the console's descriptor, on the loop while it waits for
  // room.
  int room_fd_ = -1;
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
  RpcServer(IoLoop& loop, McuUart& uart,
            std::chrono::milliseconds console_release_delay = kConsoleReleaseDelay);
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
