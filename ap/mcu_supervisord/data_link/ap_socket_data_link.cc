/*
 * Carries length-prefixed packets over a non-blocking Unix stream socket, one outstanding read and
 * one outstanding write at a time. The link keeps the open, read and write states and hands
 * requests to the transport, whose thread does the socket work and calls the link back. Each
 * packet on the wire is a two-byte little-endian size followed by that many payload bytes. Opening
 * retries until the server keeps a connection, and closing is asynchronous: the link counts as
 * closed once HandleClose has run on the transport thread. Client callbacks are made with no mutex
 * held, because they may call straight back into the link.
 */
#include "mcu_supervisord/data_link/ap_socket_data_link.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace vek::shared::data_link {
namespace {

constexpr char kSocketLogTag[] = "ApSocketDataLink";
constexpr size_t kHeaderSize = 2;
// The wait between connection attempts grows as 10, 110, 210 and so on up to 910 ms, then stays at
// 1000 ms, because the previous delay is capped at 900 before 100 is added.
constexpr auto kFirstRetryDelay = std::chrono::milliseconds(10);
constexpr auto kRetryDelayStep = std::chrono::milliseconds(100);
constexpr auto kLongestRetryDelayBeforeStep = std::chrono::milliseconds(900);
constexpr auto kRejectionWait = std::chrono::milliseconds(500);
constexpr auto kRejectionPoll = std::chrono::milliseconds(10);

std::string SocketPath(const std::string& name) { return std::string(kReservedSocketDir) + name; }

// Sockets for the file transport: its open connects a non-blocking Unix
// stream socket to the reserved socket of that name.
class SocketInterface : public internal::FileDescriptorInterface {
 public:
  int open(const char* name, int) override {
    const std::string path = pathroot::Resolve(SocketPath(name));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the terminating zero, which the copy below includes through size() +
    // 1.
    if (path.size() >= sizeof(address.sun_path)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    do {
      result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // close() may overwrite errno, and the caller logs the reason why connect failed.
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
};

SocketInterface& Sockets() {
  // It is never deleted, so the reference each transport holds stays valid even during static
  // destruction.
  static SocketInterface* instance = new SocketInterface;  // one for the process
  return *instance;
}

}  // namespace

// The bare name serves as both path and logging name; SocketInterface::open turns it into the full
// socket path. EPOLLET reports new input once rather than for as long as data waits, so readable_
// has to remember that the socket may still hold data.
ApSocketTransport::ApSocketTransport(const std::string& name)
    : FileTransport(name, name, EPOLLIN | EPOLLET, Sockets(), /*wake_on_signals=*/false),
      name_(name) {}

void ApSocketTransport::Open(Client& client) {
  readable_ = false;
  {
    // Set before FileTransport::Open, which may start the thread that reads this pointer.
    std::lock_guard lock(mutex_);
    socket_client_ = &client;
  }
  FileTransport::Open(client);
}

// Installs the buffer for the next packet and forgets any progress of an earlier one. The buffer
// must stay valid until the packet is delivered or CancelRead returns.
void ApSocketTransport::PrepareRead(pw::ByteSpan buffer) {
  {
    std::lock_guard lock(read_mutex_);
    client_buffer_ = buffer;
    expected_size_.reset();
    bytes_read_.reset();
  }
  // Input that arrived while no buffer was set has already used up its edge, so epoll would not
  // report it again; the thread must be asked to look. If readable_ is false, the next edge starts
  // the read.
  if (readable_) RequestReadEnqueuedData();
}

void ApSocketTransport::CancelRead() {
  // The reader holds this mutex during recv, so once CancelRead returns nothing more is written
  // into the client's buffer.
  std::lock_guard lock(read_mutex_);
  client_buffer_.reset();
  expected_size_.reset();
  bytes_read_.reset();
}

bool ApSocketTransport::ReadReceivedData() {
  // Recorded even when no buffer is waiting, so that a later PrepareRead knows there is input to
  // fetch.
  readable_ = true;
  return OptionallyReadSocketUntilExhausted();
}

// Reads the size prefix and prepares the counters for ReadPacketData. The caller holds read_mutex_
// and has checked that client_buffer_ is set.
ApSocketTransport::Step ApSocketTransport::ReadPacketHeader(int fd) {
  uint8_t header[kHeaderSize];
  ssize_t n;
  do {
    n = ::recv(fd, header, sizeof(header), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The socket is drained, so the next input raises a fresh edge. Leaving this true would make
      // the read loop spin on EAGAIN.
      readable_ = false;
      return Step::kWouldBlock;
    }
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "Link %s error reading header: %s",
                        name_.c_str(), strerror(errno));
    return Step::kError;
  }
  if (n == 0) {
    __android_log_print(ANDROID_LOG_WARN, kSocketLogTag,
                        "Link %s could not read header, connection closed", name_.c_str());
    return Step::kError;
  }
  // A header split over two reads is not reassembled: receiving one byte ends the session.
  if (n != static_cast<ssize_t>(kHeaderSize)) {
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag,
                        "Link %s could not read header. Bytes read %zu", name_.c_str(),
                        static_cast<size_t>(n));
    return Step::kError;
  }
  // Low byte first: header bytes 0x2C 0x01 give 44 + 256 = 300.
  const size_t size = static_cast<size_t>(header[0] | (header[1] << 8));
  // Checked before any payload is read, since ReadPacketData relies on the whole packet fitting
  // the client's buffer.
  if (size == 0 || size > client_buffer_->size()) {
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "Link %s invalid payload size %zu",
                        name_.c_str(), size);
    return Step::kError;
  }
  expected_size_ = static_cast<uint16_t>(size);
  bytes_read_ = 0;
  return Step::kMore;
}

ApSocketTransport::Step ApSocketTransport::ReadPacketData(int fd) {
  // Asks only for the rest of this packet, so the next packet's header stays in the socket. With
  // 300 expected and 120 read, it requests 180 bytes at offset 120.
  const size_t wanted = *expected_size_ - *bytes_read_;
  ssize_t n;
  do {
    n = ::recv(fd, client_buffer_->data() + *bytes_read_, wanted, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The counters are kept, so the next edge resumes this packet where it stopped.
      readable_ = false;
      return Step::kWouldBlock;
    }
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "Link %s error reading payload: %s",
                        name_.c_str(), strerror(errno));
    return Step::kError;
  }
  if (n == 0) {
    __android_log_print(ANDROID_LOG_WARN, kSocketLogTag,
                        "Link %s could not read payload, connection closed", name_.c_str());
    return Step::kError;
  }
  if (static_cast<size_t>(n) > wanted) {
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "Link %s read unexpected byte count %zu",
                        name_.c_str(), static_cast<size_t>(n));
    return Step::kError;
  }
  *bytes_read_ += static_cast<size_t>(n);
  return *bytes_read_ == *expected_size_ ? Step::kComplete : Step::kMore;
}

// Alternates header and payload reads until the socket is empty or no buffer is left. True keeps
// the session going, also when there is nothing to do; false makes the serving loop end it.
bool ApSocketTransport::OptionallyReadSocketUntilExhausted() {
  int fd;
  Client* client;
  {
    std::lock_guard lock(mutex_);
    fd = device_fd_;
    client = client_ == nullptr ? nullptr : socket_client_;
  }
  if (fd < 0 || client == nullptr) return true;
  for (;;) {
    pw::ByteSpan packet;
    {
      std::lock_guard lock(read_mutex_);
      if (!readable_ || !client_buffer_.has_value()) return true;
      const Step step = expected_size_.has_value() ? ReadPacketData(fd) : ReadPacketHeader(fd);
      if (step == Step::kMore) continue;
      if (step == Step::kWouldBlock) return true;
      if (step == Step::kError) return false;
      // The span is taken before the buffer is cleared, and the clearing comes before the
      // callback, so a Read made inside the callback can install a new buffer that the next turn
      // of the loop fills.
      packet = client_buffer_->first(*bytes_read_);
      client_buffer_.reset();
      expected_size_.reset();
      bytes_read_.reset();
    }
    // The session is looked up again, because the packet must go only to the client for which it
    // was read.
    Client* now;
    {
      std::lock_guard lock(mutex_);
      now = client_ == nullptr ? nullptr : socket_client_;
    }
    if (now == client && !client->HandleReceivedPacket(packet)) return false;
  }
}

// Detects a server that accepts a connection and then drops it at once. Returns true if the
// connection is to be given up, which includes epoll failures, and false once it has survived the
// wait and normal input events are restored.
bool ApSocketTransport::WaitForConnectionRejectedEvent() {
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = device_fd_;
  }
  epoll_event hang_up{};
  // Input is masked during the wait, so early data does not end it; that data stays in the socket.
  hang_up.events = EPOLLHUP;
  hang_up.data.fd = fd;
  if (epoll_ctl(epoll_fd(), EPOLL_CTL_MOD, fd, &hang_up) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag,
                        "Failed to configure epoll to wait for hang up signal (channel %s): %s",
                        name_.c_str(), strerror(errno));
    return true;
  }
  // Waits on the program's clock in short turns, so that a test's virtual
  // time moves the wait.
  const auto deadline = pw::chrono::SystemClock::now() + kRejectionWait;
  for (;;) {
    // There is room for two events because the signal pipe is registered in the same epoll set. A
    // waiting pipe byte is ignored here and, being level-triggered, is reported again to the
    // serving loop.
    epoll_event events[2];
    int count;
    do {
      count = epoll_wait(epoll_fd(), events, 2, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      if (errno == EBADF)
        DL_FATAL(kSocketLogTag, "Poll error (channel %s): %s", name_.c_str(), strerror(errno));
      __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "Poll error (channel %s): %s",
                          name_.c_str(), strerror(errno));
      return true;
    }
    for (int i = 0; i < count; ++i) {
      if (events[i].data.fd == fd) return true;  // the server hung up: refused
    }
    if (pw::chrono::SystemClock::now() >= deadline) break;
    pw::chrono::stl::SleepFor(kRejectionPoll);
  }
  epoll_event input{};
  // Modifying the registration makes epoll check readiness again, so data that arrived during the
  // wait still produces an event.
  input.events = EPOLLIN | EPOLLET;
  input.data.fd = fd;
  if (epoll_ctl(epoll_fd(), EPOLL_CTL_MOD, fd, &input) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag,
                        "Failed to re-configure epoll (channel %s): %s", name_.c_str(),
                        strerror(errno));
    return true;
  }
  return false;
}

bool ApSocketTransport::OpenTransportFileAndSetupEpoll() {
  // A missing socket file fails the open at once; only failures after this check are retried.
  if (::access(pathroot::Resolve(SocketPath(name_)).c_str(), F_OK) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "Socket %s does not exist",
                        name_.c_str());
    return false;
  }
  pw::chrono::SystemClock::duration delay = kFirstRetryDelay;
  // Close() sets the flag tested here, which is how a client stops the endless retries.
  while (!close_requested()) {
    if (FileTransport::OpenTransportFileAndSetupEpoll() && !WaitForConnectionRejectedEvent()) {
      return true;
    }
    // Both a failed open and a refused connection can leave descriptors behind, and the next
    // attempt would overwrite them. The signal pipe stays open.
    CloseTransportFileAndEpoll();
    __android_log_print(ANDROID_LOG_DEBUG, kSocketLogTag, "Failed to open %s retrying",
                        name_.c_str());
    pw::chrono::stl::SleepFor(delay);
    delay = std::min<pw::chrono::SystemClock::duration>(delay, kLongestRetryDelayBeforeStep) +
            kRetryDelayStep;
  }
  return false;
}

ApSocketDataLink::ApSocketDataLink(ApSocketTransport& transport, pw::ByteSpan buffer,
                                   uint32_t max_transmit_packet_size,
                                   uint32_t max_receive_packet_size)
    : transport_(transport),
      max_transmit_(max_transmit_packet_size),
      max_receive_(max_receive_packet_size),
      region_(buffer) {
  DL_CHECK(kSocketLogTag, max_transmit_ <= kMaxPacketSize && max_receive_ <= kMaxPacketSize,
           "Packet sizes above %zu (channel %s)", kMaxPacketSize, name());
  // Drops any buffer left in the transport, so no read is pending when this link starts.
  transport_.CancelRead();
}

ApSocketDataLink::~ApSocketDataLink() {
  std::lock_guard lock(state_mutex_);
  DL_CHECK(kSocketLogTag, link_state_ == LinkState::kClosed,
           "Link must be closed before destroying (channel %s)", name());
}

void ApSocketDataLink::Open(DataLink::Client& client) {
  {
    std::lock_guard lock(state_mutex_);
    DL_CHECK(kSocketLogTag, link_state_ == LinkState::kClosed,
             "Link must be closed before Open() (channel %s)", name());
    // State and client are set before the transport opens, because its thread may call HandleOpen
    // right away, and that refuses any state but kOpening.
    link_state_ = LinkState::kOpening;
    client_ = &client;
  }
  transport_.Open(*this);
}

void ApSocketDataLink::Close() {
  __android_log_print(ANDROID_LOG_INFO, kSocketLogTag, "Link Close requested (channel %s)", name());
  // Only requests the close. The state changes, and pending operations are aborted, in
  // HandleClose.
  transport_.Close();
}

std::optional<pw::multibuf::MultiBuf> ApSocketDataLink::GetWriteBuffer(size_t size) {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen) return std::nullopt;
  }
  DL_CHECK(kSocketLogTag, size + kHeaderSize <= region_.region().size() && size <= max_transmit_,
           "Write buffer of %zu bytes does not fit (channel %s)", size, name());
  // Takes room for the size prefix as well and then hides it, so the client sees only its payload.
  // A 300-byte request takes a 302-byte chunk, and Write uncovers the first two bytes again.
  std::optional<pw::multibuf::OwnedChunk> chunk = region_.GetChunk(size + kHeaderSize);
  DL_CHECK(kSocketLogTag, chunk.has_value(), "Failed to get chunk from multibuf (channel %s)",
           name());
  (*chunk)->DiscardPrefix(kHeaderSize);
  return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
}

pw::Status ApSocketDataLink::Write(pw::multibuf::MultiBuf&& buffer) {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen) return pw::Status::Unavailable();
  }
  {
    std::lock_guard lock(write_mutex_);
    DL_CHECK(kSocketLogTag, write_state_ == WriteState::kIdle,
             "Cannot write when link is not idle (channel %s)", name());
    // Measured before the chunk is taken out and the prefix reclaimed, so it counts the payload
    // alone.
    const size_t size = buffer.size();
    pw::multibuf::OwnedChunk chunk = buffer.TakeFrontChunk();
    // This check also does work: ClaimPrefix uncovers the two header bytes filled in below. It is
    // reached only if the chunk starts exactly where GetWriteBuffer placed the payload.
    DL_CHECK(kSocketLogTag,
             size != 0 && chunk->data() == region_.region().data() + kHeaderSize &&
                 chunk->ClaimPrefix(kHeaderSize),
             "Write buffer does not come from this link (channel %s)", name());
    // A payload of 300 (0x012C) is written as 0x2C, 0x01, the order that ReadPacketHeader expects.
    chunk->data()[0] = static_cast<std::byte>(size & 0xFF);
    chunk->data()[1] = static_cast<std::byte>(size >> 8);
    write_chunks_ = pw::multibuf::MultiBuf::FromChunk(std::move(chunk));
    write_state_ = WriteState::kPending;
  }
  transport_.RequestWriteEnqueuedData();
  return pw::OkStatus();
}

pw::Status ApSocketDataLink::Read(pw::ByteSpan buffer) {
  {
    std::lock_guard lock(state_mutex_);
    // Reading is already allowed while the link is opening; the buffer then waits in the
    // transport.
    if (link_state_ == LinkState::kClosed) return pw::Status::Unavailable();
    DL_CHECK(kSocketLogTag, !read_pending_, "Cannot read if a read is pending (channel %s)",
             name());
    // Set before PrepareRead, since the transport thread may complete the read before this call
    // returns.
    read_pending_ = true;
  }
  transport_.PrepareRead(buffer);
  return pw::OkStatus();
}

bool ApSocketDataLink::HandleReceivedPacket(pw::ByteSpan packet) {
  DataLink::Client* client;
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ == LinkState::kClosed) return true;
    // Cleared before the callback, so that the client can request its next read from inside it.
    read_pending_ = false;
    client = client_;
  }
  client->HandleReadResult(packet);
  return true;
}

bool ApSocketDataLink::HandleRequestReadEnqueuedData() {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ == LinkState::kClosed) return true;
  }
  return transport_.OptionallyReadSocketUntilExhausted();
}

// Sends the whole pending packet, header included, on the transport thread. A request that finds
// nothing pending is ignored.
bool ApSocketDataLink::HandleRequestWriteEnqueuedData() {
  DataLink::Client* client;
  {
    std::lock_guard lock(write_mutex_);
    if (write_state_ != WriteState::kPending) return true;
    pw::ByteSpan bytes = write_chunks_.ContiguousSpan().value_or(pw::ByteSpan());
    size_t sent = 0;
    // A stream socket may accept only part of the data: if 200 of 302 bytes go out, the next turn
    // sends the remaining 102.
    while (sent < bytes.size()) {
      const ssize_t n = transport_.Write(bytes.subspan(sent));
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pw::chrono::stl::SleepFor(std::chrono::milliseconds(1));
        continue;
      }
      // Zero means the transport has no open descriptor, in which case errno says nothing.
      if (n <= 0) {
        __android_log_print(ANDROID_LOG_ERROR, kSocketLogTag, "write error (channel %s): %s",
                            name(), n < 0 ? strerror(errno) : "closed");
        __android_log_print(ANDROID_LOG_WARN, kSocketLogTag,
                            "Closing link due to write error (channel %s)", name());
        // The state stays kPending on purpose: ending the session leads to HandleClose, which then
        // reports the write as aborted.
        return false;
      }
      sent += static_cast<size_t>(n);
    }
    // Made idle, with the chunk released, before the client hears of it, so the callback can
    // prepare the next write.
    write_state_ = WriteState::kIdle;
    write_chunks_.Release();
  }
  {
    std::lock_guard lock(state_mutex_);
    client = client_;
  }
  if (client != nullptr) client->HandleWriteResult(pw::OkStatus());
  return true;
}

bool ApSocketDataLink::HandleOpen() {
  DataLink::Client* client;
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpening) return false;
    link_state_ = LinkState::kOpen;
    client = client_;
  }
  __android_log_print(ANDROID_LOG_INFO, kSocketLogTag, "Opening link (channel %s)", name());
  client->HandleConnectionStatus(true);
  return true;
}

void ApSocketDataLink::HandleClose() {
  DataLink::Client* client;
  bool read_was_pending;
  {
    std::lock_guard lock(state_mutex_);
    // Only the first call after an open gets past this point, so the client is told once. kClosed
    // is set before the callbacks so that they may open the link again.
    if (link_state_ == LinkState::kClosed) return;
    link_state_ = LinkState::kClosed;
    client = std::exchange(client_, nullptr);
    read_was_pending = std::exchange(read_pending_, false);
  }
  // Must precede the aborted read result, after which the client is free to reuse its buffer.
  transport_.CancelRead();
  bool write_was_pending;
  {
    std::lock_guard lock(write_mutex_);
    write_was_pending = write_state_ == WriteState::kPending;
    write_state_ = WriteState::kIdle;
    write_chunks_.Release();
  }
  __android_log_print(ANDROID_LOG_INFO, kSocketLogTag, "Closed link (channel %s)", name());
  // Pending operations are finished before the disconnect is reported, so the client has nothing
  // outstanding when it learns of it.
  if (read_was_pending) client->HandleReadResult(pw::Status::Aborted());
  if (write_was_pending) client->HandleWriteResult(pw::Status::Aborted());
  client->HandleConnectionStatus(false);
}

}  // namespace vek::shared::data_link
