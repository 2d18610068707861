#pragma once

// The wire between two processes: the MCU's simulated pads and IOS in one
// (the host image of the firmware), the application processor's link driver
// in the other, joined by a Unix stream socket. Each message is a type byte,
// a 16-bit little-endian length and the payload:
//   'I' initiator signal (1 byte: level), to the MCU
//   'T' a transfer: the bytes clocked out to the MCU; answered by
//   'L' a transfer whose bytes never reach the MCU (its receive fails);
//       answered like 'T'
//   'X' the bytes clocked in from the MCU
//   'R' responder signal (1 byte: level), from the MCU, sent on connection
//       and on every change

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pathroot/pathroot.h"
#include "pellak/initiator_port.h"
#include "pellak/sim_port.h"

namespace pellak {

// The path of the wire's socket: VEK_PELLAK_BUS when set, else
// "<path root>/run/pellak_spi.sock".
inline std::string DefaultBusPath() {
  if (const char* path = std::getenv("VEK_PELLAK_BUS"); path != nullptr && *path != '\0') {
    return path;
  }
  return vek::pathroot::Resolve("/run/pellak_spi.sock");
}

// The application processor's end: an InitiatorPort over the socket.
class SocketInitiatorPort : public InitiatorPort {
 public:
  // How long (hostsim clock ticks) a transfer waits for the MCU's end to
  // answer: as long as the MCU waits for a transaction to complete.
  static constexpr uint64_t kReplyTimeoutTicks = 16384;

  SocketInitiatorPort();
  ~SocketInitiatorPort() override;

  // Connects to the MCU's end; false when nobody serves `path`. When the
  // MCU's end goes away later (its process ends or restarts), the port keeps
  // trying to join the wire at `path` again until Close(), as the bus of a
  // reset MCU comes back; meanwhile transfers fail.
  bool Connect(const std::string& path);
  // Like Connect, but when nobody serves `path` yet the port waits for the
  // wire to be served (transfers fail meanwhile).
  void Join(const std::string& path);
  void Close();

  void SetInitiatorSignal(bool active) override;
  bool ResponderSignal() override;
  void SetResponderSignalListener(std::function<void(bool)> listener) override;
  bool Transfer(const uint8_t* tx, uint8_t* rx, size_t size) override;
  bool TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) override;
  // Sent now and again whenever the port joins the wire anew (the line is
  // the SoC's: it outlives an MCU's restart).
  void SetApAwake(bool awake) override;

 private:
  bool Clock(char type, const uint8_t* tx, uint8_t* rx, size_t size);
  bool SendMessage(char type, const uint8_t* data, size_t size);
  void Read();
  static int Open(const std::string& path);
  // Starts the reader on `fd` (-1: none yet) for the wire at `path`.
  void StartReader(const std::string& path, int fd);

  std::string path_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> stopping_{false};
  std::vector<int> retired_fds_;
  std::mutex write_mutex_;
  // The suspend-state line's level, once driven: 0 low, 1 high, -1 never.
  std::atomic<int> ap_awake_{-1};
  std::mutex listener_mutex_;  // held while the listener runs, taken before mutex_
  std::mutex mutex_;
  std::condition_variable replied_;
  std::function<void(bool)> listener_;
  bool responder_ = false;
  bool closed_ = false;
  std::optional<std::vector<uint8_t>> reply_;
  int alarm_ = -1;  // the reply time-out on the hostsim clock
  bool reply_late_ = false;
  int stale_replies_ = 0;  // answers to transfers that gave up waiting
  std::thread reader_;
};

// The MCU's end: serves one link driver at a time on the simulated pads and
// IOS of this process.
class McuBusServer {
 public:
  explicit McuBusServer(McuWiring wiring = {});
  ~McuBusServer();

  bool Start(const std::string& path);
  void Stop();

 private:
  void Serve();
  bool SendMessage(char type, const uint8_t* data, size_t size);

  McuWiring wiring_;
  std::string path_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  int stop_fds_[2] = {-1, -1};
  std::mutex write_mutex_;
  std::mutex level_mutex_;  // orders the starting level before later changes
  std::thread thread_;
};

}  // namespace pellak
