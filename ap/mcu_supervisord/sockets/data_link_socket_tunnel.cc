/*
 * Carries packets between local socket connections and data links, one borrowed link for each
 * connection. On the socket a packet follows a length header, low byte first; on the link it
 * travels bare. Socket input goes through DrainSocket to a link write, whose result lets the next
 * packet start, while each finished link read is sent to the socket and followed by another read.
 * The link state runs from closed through open pending, open and close pending back to closed,
 * moved by Open, Close and the link's status callback. mutex_ guards the socket descriptor and the
 * partly read packet.
 */
#include "mcu_supervisord/sockets/data_link_socket_tunnel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mcu_supervisord/data_link/vek_data_link.h"

namespace mcu_supervisord {
namespace {

// Owns the borrowed link, so the link stays on loan for as long as the connection keeps this
// object.
class PoolLoan final : public LinkLoan {
 public:
  explicit PoolLoan(std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed)
      : borrowed_(std::move(borrowed)) {}
  vek::shared::data_link::DataLink& link() override { return borrowed_->data_link(); }
  std::string name() const override {
    return vek::shared::data_link::VekDataLinkAsString(borrowed_->id());
  }

 private:
  std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed_;
};

class TunnelFactory final : public SocketServer<internal::DataLinkSocketConnection>::ClientFactory {
 public:
  TunnelFactory(IoLoop& loop, LinkLender lender)
      : ClientFactory(kTunnelConnections), loop_(loop), lender_(std::move(lender)) {}
  void DoConstructClient(std::optional<internal::DataLinkSocketConnection>& slot) override {
    std::unique_ptr<LinkLoan> loan = lender_();
    // Without a link the slot stays empty and no connection object is made.
    if (loan == nullptr) {
      SUP_LOG(WARN, "No available links for new connection to DataLink Socket Tunnel");
      return;
    }
    SUP_LOG(DEBUG, "Creating link %s for socket connection", loan->name().c_str());
    slot.emplace(loop_, std::move(loan));
  }

 private:
  IoLoop& loop_;
  LinkLender lender_;
};

}  // namespace

// The lender keeps a reference, so the pool must outlive it. The pool is asked anew at each call,
// and null means that it had no link to give.
LinkLender PoolLinkLender(DataLinkPool& pool) {
  return [&pool]() -> std::unique_ptr<LinkLoan> {
    std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed =
        pool.TryGetBorrowedDataLink(std::nullopt);
    if (borrowed == nullptr) return nullptr;
    return std::make_unique<PoolLoan>(std::move(borrowed));
  };
}

DataLinkSocketTunnel::DataLinkSocketTunnel(IoLoop& loop, LinkLender lender)
    : server_("RPC DataLink Tunnel", "mcu_rpc", loop,
              std::make_unique<TunnelFactory>(loop, std::move(lender)), false) {}

pw::Status DataLinkSocketTunnel::Init() {
  if (!server_.Init()) {
    SUP_LOG(ERROR, "Failed to start DataLink Socket Tunnel socket server");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

namespace internal {

using LinkState = DataLinkSocketConnection::LinkState;
using ReadResult = DataLinkSocketConnection::ReadResult;

// `loan` is moved from first, so the other members read loan_. The buffer has room for the largest
// link packet with the header in front, so that both can be sent as one block.
DataLinkSocketConnection::DataLinkSocketConnection(IoLoop& loop, std::unique_ptr<LinkLoan> loan)
    : loan_(std::move(loan)),
      name_(loan_->name()),
      loop_(loop),
      link_read_buffer_(loan_->link().max_receive_packet_size_bytes() + kTunnelHeaderSize) {}

DataLinkSocketConnection::~DataLinkSocketConnection() {
  SUP_LOG(DEBUG, "Releasing link %s", logged_name());
  Close();
}

bool DataLinkSocketConnection::Init(int fd) {
  SUP_LOG(DEBUG, "Assigning socket connection %d to link %s", fd, logged_name());
  fd_ = fd;
  Open();
  return true;
}

void DataLinkSocketConnection::Open() {
  if (link_state_ != LinkState::kClosed) SUP_FATAL("Link %s is not closed", logged_name());
  {
    std::lock_guard lock(mutex_);
    // The socket is watched edge-triggered and read until it would block; a blocking read would
    // hold up the loop at that point.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    SUP_LOG(DEBUG, "Link %s opening socket", logged_name());
    if (!loop_.addHandler(
            fd_, [this](uint32_t events) { HandleSocketEvent(events); },
            EPOLLIN | EPOLLHUP | EPOLLET)) {
      // The link was not asked to open yet and its state is still kClosed, so a later Close finds
      // nothing to do.
      close(fd_);
      fd_ = -1;
      SUP_LOG(ERROR, "Link %s failed to register with IoLoop", logged_name());
      return;
    }
  }
  SUP_LOG(DEBUG, "Link %s opening data link", logged_name());
  // Both are set before the link is opened, because its callback treats an open in a state other
  // than kOpenPending as fatal.
  write_pending_ = false;
  link_state_ = LinkState::kOpenPending;
  loan_->link().Open(*this);
}

void DataLinkSocketConnection::HandleConnectionStatus(bool open) {
  if (open) {
    if (link_state_ != LinkState::kOpenPending) {
      SUP_FATAL("Link %s unexpected data link open callback, link state: %d", logged_name(),
                static_cast<int>(link_state_.load()));
    }
    SUP_LOG(DEBUG, "Link %s data link open", logged_name());
    link_state_ = LinkState::kOpen;
    // Counts the openings of the link, so that a packet begun under an earlier one can be told
    // apart.
    ++link_generation_;
    ReadLink();
    // Input that came while the link was opening was only noted in socket_readable_. Its edge is
    // not reported again, so it must be drained here.
    DrainSocket();
    return;
  }
  switch (link_state_.load()) {
    case LinkState::kOpenPending:
      SUP_LOG(ERROR, "Link %s failed to open data link", logged_name());
      break;
    case LinkState::kOpen:
      SUP_LOG(WARN, "Link %s data link disconnected", logged_name());
      break;
    case LinkState::kClosePending:
      SUP_LOG(INFO, "Link %s data link closed", logged_name());
      break;
    case LinkState::kClosed:
      SUP_FATAL("Link %s received close callback on closed data link", logged_name());
  }
  // Set before Close, which then closes only the socket and does not ask the link to close a
  // second time.
  link_state_ = LinkState::kClosed;
  Close();
}

// Reads on until the socket is empty, the link is not open or a packet is being written; only one
// write is under way at a time. Errors come back as a result and are acted on here, after mutex_
// is released, because Close takes it too.
void DataLinkSocketConnection::DrainSocket() {
  while (socket_readable_ && link_state_ == LinkState::kOpen && !write_pending_) {
    const ReadResult result = ReadPacketFromSocket();
    if (result == ReadResult::kWait) return;
    if (result == ReadResult::kError) {
      Close();
      return;
    }
  }
}

void DataLinkSocketConnection::HandleSocketEvent(uint32_t events) {
  // A hang-up closes at once; input still unread in the socket is given up.
  if ((events & EPOLLHUP) != 0) {
    Close();
    return;
  }
  if ((events & EPOLLIN) != 0) {
    socket_readable_ = true;
    DrainSocket();
  }
}

// Makes at most one header read and one payload read for each call. The packet's progress is kept
// in members, so a payload arriving in pieces is continued by later calls.
ReadResult DataLinkSocketConnection::ReadPacketFromSocket() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return ReadResult::kError;
  if (!header_read_) {
    uint8_t header[kTunnelHeaderSize];
    const ssize_t count = read(fd_, header, sizeof(header));
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      socket_readable_ = false;
      return ReadResult::kWait;
    }
    if (count < 0) {
      SUP_LOG(ERROR, "Link %s error reading header: %s", logged_name(), strerror(errno));
      return ReadResult::kError;
    }
    if (count == 0) {
      SUP_LOG(WARN, "Link %s could not read header, connection closed", logged_name());
      return ReadResult::kError;
    }
    // The header must arrive in one piece: a lone first byte ends the connection.
    if (count == 1) {
      SUP_LOG(ERROR, "Link %s could not read header. Bytes read %zu", logged_name(),
              static_cast<size_t>(count));
      return ReadResult::kError;
    }
    const std::optional<uint32_t> mtu = loan_->link().connection_max_transmit_packet_size_bytes();
    if (!mtu.has_value()) {
      SUP_LOG(WARN, "Link %s could not get MTU, link is closed", logged_name());
      return ReadResult::kWait;
    }
    header_read_ = true;
    // The bytes 0x2c 0x01 give 44 + 256 = 300. An empty packet, or one larger than the link can
    // send at once, ends the connection.
    payload_size_ = static_cast<uint16_t>(header[0] | header[1] << 8);
    if (payload_size_ == 0 || payload_size_ > *mtu) {
      SUP_LOG(ERROR, "Link %s invalid payload size %hu", logged_name(), payload_size_);
      return ReadResult::kError;
    }
    bytes_read_ = 0;
    packet_generation_ = link_generation_.load();
  }
  if (!write_buffer_.has_value()) {
    // Asked again for a packet whose header was kept across a reconnection.
    write_buffer_ = loan_->link().GetWriteBuffer(payload_size_);
    if (!write_buffer_.has_value()) {
      // No write is pending here, so an open link of the same generation has no reason to refuse a
      // buffer. After a reconnection the packet takes the new generation and waits.
      if (link_state_ == LinkState::kOpen && packet_generation_ == link_generation_.load()) {
        SUP_FATAL("Link %s could not get write buffer", logged_name());
      }
      if (link_state_ == LinkState::kOpen) {
        SUP_LOG(WARN, "Link %s could not get write buffer due to disconnect", logged_name());
        packet_generation_ = link_generation_.load();
      } else {
        SUP_LOG(WARN, "Link %s could not get write buffer, link is closed", logged_name());
      }
      return ReadResult::kWait;
    }
  }
  std::optional<pw::ByteSpan> span = write_buffer_->ContiguousSpan();
  if (!span.has_value()) SUP_FATAL("Link %s forwarding buffer is not contiguous", logged_name());
  // The link's callbacks change the state without mutex_, so it may have closed since the header
  // was read. The buffer would then belong to a connection that is gone.
  if (link_state_ != LinkState::kOpen || packet_generation_ != link_generation_.load()) {
    SUP_LOG(WARN, "Link %s could not read socket packet: link disconnected", logged_name());
    return ReadResult::kError;
  }
  // With 100 of 300 bytes read, 200 are wanted and go in at offset 100. Asking for no more leaves
  // the next header in the socket.
  const size_t wanted = payload_size_ - bytes_read_;
  const ssize_t count = read(fd_, span->data() + bytes_read_, wanted);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    socket_readable_ = false;
    return ReadResult::kWait;
  }
  if (count < 0) {
    SUP_LOG(ERROR, "Link %s error reading payload: %s", logged_name(), strerror(errno));
    return ReadResult::kError;
  }
  if (count == 0) {
    SUP_LOG(WARN, "Link %s could not read payload, connection closed", logged_name());
    return ReadResult::kError;
  }
  if (static_cast<size_t>(count) > wanted) {
    SUP_LOG(ERROR, "Link %s read unexpected byte count %zu", logged_name(),
            static_cast<size_t>(count));
    return ReadResult::kError;
  }
  bytes_read_ = static_cast<uint16_t>(bytes_read_ + count);
  if (bytes_read_ == payload_size_) {
    // Set before the write, since HandleWriteResult clears it. Set afterwards, it could undo that
    // clearing, and DrainSocket would stop for good.
    write_pending_ = true;
    const pw::Status status = loan_->link().Write(std::move(*write_buffer_));
    write_buffer_.reset();
    if (!status.ok()) {
      write_pending_ = false;
      SUP_LOG(ERROR, "Link %s failed to forward data from socket: %s", logged_name(), status.str());
      header_read_ = false;
      // An aborted write drops the packet but does not close the socket from here; another failure
      // makes DrainSocket close it.
      return status.IsAborted() ? ReadResult::kWait : ReadResult::kError;
    }
    header_read_ = false;
    bytes_read_ = 0;
    payload_size_ = 0;
    packet_generation_.reset();
  }
  return ReadResult::kProgress;
}

void DataLinkSocketConnection::ResetSocketReadPacketState() {
  // The caller holds mutex_. A buffer is present only when it was not yet given to a write, so it
  // is released once.
  if (write_buffer_.has_value()) {
    write_buffer_->Release();
    write_buffer_.reset();
  }
  header_read_ = false;
  payload_size_ = 0;
  bytes_read_ = 0;
  packet_generation_.reset();
}

void DataLinkSocketConnection::HandleWriteResult(pw::Status status) {
  // write_pending_ stays set, so no further packet is drained towards a link that is closing.
  if (status.IsAborted()) {
    SUP_LOG(ERROR, "Link %s dropped packet: link closed", logged_name());
    return;
  }
  if (!status.ok()) {
    SUP_LOG(ERROR, "Link %s dropped packet Status %s", logged_name(), status.str());
    Close();
    return;
  }
  // Cleared first, because DrainSocket does nothing while it is set. Input reported during the
  // write was only noted and is picked up now.
  write_pending_ = false;
  DrainSocket();
}

void DataLinkSocketConnection::ReadLink() {
  if (link_state_ != LinkState::kOpen) {
    SUP_LOG(WARN, "Link %s cannot read, link is closed", logged_name());
    return;
  }
  // The payload lands behind the space kept for the header. One read is out at a time:
  // HandleReadResult asks for the next.
  const pw::Status status = loan_->link().Read(pw::ByteSpan(
      link_read_buffer_.data() + kTunnelHeaderSize, link_read_buffer_.size() - kTunnelHeaderSize));
  if (!status.ok()) {
    SUP_LOG(ERROR, "Link %s failed read request Status: %s", logged_name(), status.str());
    Close();
  }
}

void DataLinkSocketConnection::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  // An abort ends the chain of reads. After other errors a new read is tried.
  if (result.status().IsAborted()) {
    SUP_LOG(WARN, "Link %s read aborted", logged_name());
    return;
  }
  if (!result.ok()) {
    SUP_LOG(ERROR, "Link %s failed reading Status: %s", logged_name(), result.status().str());
  } else {
    SendPayloadToSocketClient(*result);
  }
  // Only after the payload was sent, since the next read fills the same buffer. If sending failed,
  // Close has changed the state and this only logs.
  ReadLink();
}

void DataLinkSocketConnection::SendPayloadToSocketClient(pw::ConstByteSpan payload) {
  if (link_state_ != LinkState::kOpen) {
    SUP_LOG(WARN, "Link %s dropped packet to socket: link is closed", logged_name());
    return;
  }
  // The header is written in place just before the payload and both are sent from the start of the
  // buffer, so the payload must be exactly where ReadLink had it put.
  if (payload.data() != link_read_buffer_.data() + kTunnelHeaderSize ||
      payload.size() > link_read_buffer_.size() - kTunnelHeaderSize) {
    SUP_FATAL("Link %s is forwarding the wrong buffer", logged_name());
  }
  // A payload of 513 bytes gets the header 0x01 0x02, as 1 + 2 * 256 = 513.
  link_read_buffer_[0] = static_cast<std::byte>(payload.size() & 0xff);
  link_read_buffer_[1] = static_cast<std::byte>(payload.size() >> 8);
  const size_t total = payload.size() + kTunnelHeaderSize;
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    size_t written = 0;
    while (fd_ >= 0 && written < total) {
      const ssize_t n =
          send(fd_, link_read_buffer_.data() + written, total - written, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // A packet sent in part would leave the client unable to find the next header, so a failed
      // send closes the connection, once the lock is released.
      if (n <= 0) {
        failed = true;
        break;
      }
      written += static_cast<size_t>(n);
    }
  }
  if (failed) {
    SUP_LOG(ERROR, "Link %s failed to send packet to socket", logged_name());
    Close();
  }
}

// Called from socket events, link callbacks and the destructor, and may be repeated: each half
// acts only on what is still open.
void DataLinkSocketConnection::Close() {
  const int fd = fd_;
  if (fd >= 0) {
    loop_.removeHandler(fd);
    std::lock_guard lock(mutex_);
    // Looked at again under the lock, as another call may have closed the socket in the meantime.
    if (fd_ >= 0) {
      SUP_LOG(DEBUG, "Link %s closing socket connection %d", logged_name(), fd);
      close(fd_);
      fd_ = -1;
    }
  }
  LinkState state = link_state_;
  if (state == LinkState::kOpenPending || state == LinkState::kOpen) {
    SUP_LOG(DEBUG, "Link %s closing data link", logged_name());
    // The link finishes closing through HandleConnectionStatus, which accepts that callback in
    // this state but treats it as fatal in kClosed.
    link_state_ = LinkState::kClosePending;
    loan_->link().Close();
    std::lock_guard lock(mutex_);
    ResetSocketReadPacketState();
  }
}

}  // namespace internal
}  // namespace mcu_supervisord
