#pragma once

// Test doubles for the application processor's data links: channel nodes
// made of socket pairs (one end for the link, one for the test) and a
// scripted MCU end of the data-link protocol on the test's end.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcu_supervisord/data_link/file_transport.h"
#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/testing/bytes.h"

namespace vek::shared::data_link::testing {

// Channel nodes of a fake link driver. Opening a node that is present gives
// the link one end of a SOCK_SEQPACKET pair; the test takes the other with
// TakePeer. Writes of the link can be made to fail.
class FakeNodes : public internal::FileDescriptorInterface {
 public:
  ~FakeNodes() override;

  void AddNode(const std::string& path);
  void RemoveNode(const std::string& path);

  // The test's end of the last opening of `path` (waits up to 10 s real time
  // for the link's thread to open it); -1 when none came.
  int TakePeer(const std::string& path);
  int open_count(const std::string& path);

  // Makes the next `count` writes on any node fail with `error` (count < 0:
  // every write until cleared).
  void FailWrites(int error, int count);
  void ClearWriteFailures() { FailWrites(0, 0); }
  int failed_writes() const { return failed_writes_.load(); }

  int open(const char* path, int flags) override;
  ssize_t write(int fd, const void* buffer, size_t count) override;

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::map<std::string, bool> present_;
  std::map<std::string, std::deque<int>> peers_;
  std::map<std::string, int> opens_;
  std::vector<int> all_peers_;
  int fail_error_ = 0;
  int fail_count_ = 0;
  std::atomic<int> failed_writes_{0};
};

// The MCU's end of one link, driven step by step by a test.
class ScriptedMcu {
 public:
  explicit ScriptedMcu(int fd) : fd_(fd) {}
  ~ScriptedMcu();
  ScriptedMcu(const ScriptedMcu&) = delete;
  ScriptedMcu& operator=(const ScriptedMcu&) = delete;

  // The next datagram from the application processor (empty when none came
  // within 10 s or the link hung up).
  std::optional<Bytes> Receive();
  // Whether a datagram arrives within `real_ms` (for checking silence).
  bool HasDatagram(int real_ms);
  void Send(const Bytes& datagram);
  void Send(pw::ConstByteSpan datagram) { Send(ToBytes(datagram)); }
  // Hangs up (the node reports EPOLLHUP to the link).
  void HangUp();
  bool hung_up() const { return fd_ < 0; }

  // Protocol steps.
  std::optional<InitPacket> ReceiveInit();
  void SendInit(uint16_t session_id, uint8_t max_receive_datagrams, uint16_t max_receive_size);
  void SendInitAck(uint16_t session_id);
  void SendSync(uint8_t tokens);
  // Sends a packet as data datagrams (no token accounting).
  void SendPacket(const Bytes& packet);
  // Receives the datagrams of one packet; their sizes go to `sizes`.
  std::optional<Bytes> ReceivePacket(std::vector<size_t>* sizes = nullptr);

  // The whole handshake from the MCU's side: takes the link's INIT, sends
  // INIT, takes INIT_ACK and the repeated INIT, acknowledges it.
  // Returns the link's INIT.
  std::optional<InitPacket> Handshake(uint16_t session_id, uint8_t max_receive_datagrams,
                                      uint16_t max_receive_size);

 private:
  int fd_;
};

// Serves the MCU's end of one link on a thread: answers the handshake,
// grants tokens back after each received packet, and answers every packet
// with the bytes `respond` returns (none: no answer); each datagram of an answer
// waits for a token the link grants.
class AutoMcu {
 public:
  using Responder = std::function<std::optional<Bytes>(const Bytes& packet)>;
  // Any number of answers to one packet; they wait, in order, until the
  // link's window lets them out.
  using MultiResponder = std::function<std::vector<Bytes>(const Bytes& packet)>;
  AutoMcu(int fd, uint16_t session_id, uint8_t window, uint16_t max_receive_size,
          Responder respond);
  AutoMcu(int fd, uint16_t session_id, uint8_t window, uint16_t max_receive_size,
          MultiResponder respond);
  ~AutoMcu();
  int packets() const { return packets_.load(); }
  void Stop();

 private:
  void Run();
  int fd_;
  uint16_t session_id_;
  uint8_t window_;
  uint16_t max_receive_size_;
  Responder respond_;
  MultiResponder respond_many_;
  std::atomic<bool> stop_{false};
  std::atomic<int> packets_{0};
  std::thread thread_;
};

// A link client that records what the link reports.
class RecordingClient : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

  // Real-time waits (10 s at most) for the link's thread to report.
  bool WaitForStatusCount(size_t count);
  bool WaitForReadCount(size_t count);
  bool WaitForWriteCount(size_t count);

  std::vector<bool> statuses();
  std::vector<pw::Status> read_statuses();
  std::vector<Bytes> packets();
  std::vector<pw::Status> writes();

  // Called inside the callbacks, on the link's thread.
  std::function<void(bool)> on_status;
  std::function<void(pw::Result<pw::ByteSpan>)> on_read;

 private:
  template <typename Predicate>
  bool WaitFor(Predicate predicate);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> statuses_;
  std::vector<pw::Status> read_statuses_;
  std::vector<Bytes> packets_;
  std::vector<pw::Status> writes_;
};

}  // namespace vek::shared::data_link::testing
