#pragma once

// "mcu_rpc": other programs reach the MCU's RPC services through this
// socket. Each connection borrows one of the daemon's RPC links and copies
// packets both ways: on the socket a packet is a 2-byte little-endian
// length and that many bytes (1 to the link's transmit size from the
// client). At most one packet is in flight from a socket to its link.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/sockets/socket_server.h"
#include "pw_multibuf/multibuf.h"
#include "pw_status/status.h"
#include "vek/shared/data_link/data_link.h"

namespace mcu_supervisord {

inline constexpr size_t kTunnelConnections = 2;
inline constexpr size_t kTunnelHeaderSize = 2;

// One link lent to a connection for its lifetime.
class LinkLoan {
 public:
  virtual ~LinkLoan() = default;
  virtual vek::shared::data_link::DataLink& link() = 0;
  virtual std::string name() const = 0;
};
// A loan without waiting, or null when no link is free.
using LinkLender = std::function<std::unique_ptr<LinkLoan>()>;
LinkLender PoolLinkLender(DataLinkPool& pool);

namespace internal {

class DataLinkSocketConnection final : public vek::shared::data_link::DataLink::Client {
 public:
  enum class LinkState : int { kOpenPending = 0, kOpen = 1, kClosePending = 2, kClosed = 3 };
  enum class ReadResult { kProgress, kWait, kError };

  DataLinkSocketConnection(IoLoop& loop, std::unique_ptr<LinkLoan> loan);
  ~DataLinkSocketConnection() override;
  DataLinkSocketConnection(const DataLinkSocketConnection&) = delete;
  DataLinkSocketConnection& operator=(const DataLinkSocketConnection&) = delete;

  bool Init(int fd);
  bool Ended() const { return fd_ < 0 && link_state_ == LinkState::kClosed; }

  void Open();
  void Close();
  void HandleSocketEvent(uint32_t events);
  ReadResult ReadPacketFromSocket();
  void ReadLink();
  void SendPayloadToSocketClient(pw::ConstByteSpan payload);

  void HandleConnectionStatus(bool open) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

  LinkState link_state() const { return link_state_; }

 private:
  void DrainSocket();
  void ResetSocketReadPacketState();
  const char* logged_name() const { return name_.c_str(); }

  std::unique_ptr<LinkLoan> loan_;
  const std::string name_;
  std::atomic<int> fd_{-1};
  IoLoop& loop_;
  std::atomic<LinkState> link_state_{LinkState::kClosed};
  std::atomic<uint8_t> link_generation_{0};
  std::atomic<bool> write_pending_{false};
  std::atomic<bool> socket_readable_{false};
  std::vector<std::byte> link_read_buffer_;

  std::mutex mutex_;  // the descriptor's use and the read state below
  bool header_read_ = false;
  uint16_t payload_size_ = 0;
  uint16_t bytes_read_ = 0;
  std::optional<uint8_t> packet_generation_;
  std::optional<pw::multibuf::MultiBuf> write_buffer_;
};

}  // namespace internal

class DataLinkSocketTunnel {
 public:
  DataLinkSocketTunnel(IoLoop& loop, LinkLender lender);
  pw::Status Init();

 private:
  SocketServer<internal::DataLinkSocketConnection> server_;
};

}  // namespace mcu_supervisord
