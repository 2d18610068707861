/*
 * Plays the MCU's end of a data link over socket pairs: opening a present path gives the link one
 * end and queues the other for the test to take. On that end a test can exchange datagrams step by
 * step from its own thread, or leave a background thread to answer handshakes, acknowledge packets
 * and send replies as the link grants tokens. A recording client gathers what the link reports
 * under a mutex and lets tests wait for a number of events. The node table owns the MCU's
 * descriptors, so it has to outlive the peers that use them. Waits here are in real time, not
 * virtual time.
 */
#include "scripted_mcu.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vek::shared::data_link::testing {

// ------------------------------------------------------------------ nodes

FakeNodes::~FakeNodes() {
  // Closes the MCU's ends, taken or not; the other end of each pair belongs to whoever opened it.
  for (int fd : all_peers_) ::close(fd);
}

void FakeNodes::AddNode(const std::string& path) {
  std::lock_guard lock(mutex_);
  present_[path] = true;
}

// Affects later opens only; pairs already made stay connected.
void FakeNodes::RemoveNode(const std::string& path) {
  std::lock_guard lock(mutex_);
  present_[path] = false;
}

// Gives out peers in the order the path was opened. After ten seconds without one it returns -1,
// with which a ScriptedMcu sends nothing and receives nullopt.
int FakeNodes::TakePeer(const std::string& path) {
  std::unique_lock lock(mutex_);
  if (!opened_.wait_for(lock, std::chrono::seconds(10), [&] { return !peers_[path].empty(); })) {
    return -1;
  }
  int fd = peers_[path].front();
  peers_[path].pop_front();
  return fd;
}

// Includes opens that failed because the node was absent.
int FakeNodes::open_count(const std::string& path) {
  std::lock_guard lock(mutex_);
  return opens_[path];
}

// A positive count fails that many writes: with 2, the third goes through. A negative count is
// never used up, so writes fail until the next call; 0 ends the failures.
void FakeNodes::FailWrites(int error, int count) {
  std::lock_guard lock(mutex_);
  fail_error_ = error;
  fail_count_ = count;
}

int FakeNodes::open(const char* path, int flags) {
  std::lock_guard lock(mutex_);
  ++opens_[path];
  if (!present_[path]) {
    errno = ENOENT;
    return -1;
  }
  int fds[2];
  // SOCK_SEQPACKET keeps each write a separate datagram and, being connected, also shows a hang-up
  // to the other end.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  if (flags & O_NONBLOCK) fcntl(fds[0], F_SETFL, O_NONBLOCK);
  peers_[path].push_back(fds[1]);
  all_peers_.push_back(fds[1]);
  // Waiters for different paths share one condition variable, so all are woken and each checks its
  // own queue.
  opened_.notify_all();
  return fds[0];
}

ssize_t FakeNodes::write(int fd, const void* buffer, size_t count) {
  {
    std::lock_guard lock(mutex_);
    if (fail_count_ != 0) {
      if (fail_count_ > 0) --fail_count_;
      ++failed_writes_;
      errno = fail_error_;
      return -1;
    }
  }
  // Called with the mutex released, so a write that blocks does not hold up TakePeer or another
  // open.
  return internal::FileDescriptorInterface::write(fd, buffer, count);
}

// ------------------------------------------------------------- scripted MCU

ScriptedMcu::~ScriptedMcu() = default;  // FakeNodes closes the descriptors

bool ScriptedMcu::HasDatagram(int real_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // POLLIN is checked because poll also returns 1 for an error or hang-up alone.
  return poll(&p, 1, real_ms) == 1 && (p.revents & POLLIN);
}

std::optional<Bytes> ScriptedMcu::Receive() {
  if (!HasDatagram(10000)) return std::nullopt;
  // Must hold the largest datagram: the socket discards whatever does not fit.
  std::byte buffer[512];
  const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  if (n <= 0) return std::nullopt;
  return Bytes(buffer, buffer + n);
}

void ScriptedMcu::Send(const Bytes& datagram) {
  // MSG_NOSIGNAL turns a send to a closed link into an ignored error; SIGPIPE would end the test
  // process.
  if (fd_ >= 0) (void)send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
}

void ScriptedMcu::HangUp() {
  // Shuts down without closing, because FakeNodes closes the descriptor later and a second close
  // could hit a reused number.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  fd_ = -1;
}

std::optional<InitPacket> ScriptedMcu::ReceiveInit() {
  std::optional<Bytes> d = Receive();
  if (!d.has_value()) return std::nullopt;
  return DecodeInit(*d);
}

void ScriptedMcu::SendInit(uint16_t session_id, uint8_t max_receive_datagrams,
                           uint16_t max_receive_size) {
  Send(EncodeInit({session_id, max_receive_datagrams, max_receive_size}));
}

void ScriptedMcu::SendInitAck(uint16_t session_id) { Send(EncodeInitAck(session_id)); }
void ScriptedMcu::SendSync(uint8_t tokens) { Send(EncodeSync(tokens)); }

namespace {
// The data datagrams of one packet: the first with the packet's size.
std::vector<Bytes> PacketDatagrams(const Bytes& packet) {
  std::vector<Bytes> datagrams;
  // The size follows the type byte, low byte first: 1012 is 0x03F4, so the datagram starts F3 F4
  // 03.
  Bytes datagram =
      ToBytes({0xF3, static_cast<int>(packet.size() & 0xFF), static_cast<int>(packet.size() >> 8)});
  size_t pos = 0;
  for (;;) {
    while (datagram.size() < kMaxDatagramSize && pos < packet.size()) {
      datagram.push_back(packet[pos++]);
    }
    datagrams.push_back(std::move(datagram));
    // Tested after the push, so an empty packet still yields its three-byte header, and a packet
    // that exactly fills a datagram gets no empty one after it.
    if (pos >= packet.size()) return datagrams;
    datagram = ToBytes({0xF4});
  }
}
}  // namespace

// Sends everything at once without regard to the link's tokens.
void ScriptedMcu::SendPacket(const Bytes& packet) {
  for (const Bytes& datagram : PacketDatagrams(packet)) Send(datagram);
}

// Needs at least one payload byte in the first datagram, so an empty packet gives nullopt. `sizes`
// receives whole datagram sizes, headers included. Nothing is acknowledged; the test sends any
// SYNC itself.
std::optional<Bytes> ScriptedMcu::ReceivePacket(std::vector<size_t>* sizes) {
  std::optional<Bytes> first = Receive();
  if (!first.has_value() || first->size() < 4 || (*first)[0] != std::byte{0xF3}) {
    return std::nullopt;
  }
  const size_t size = static_cast<uint8_t>((*first)[1]) |
                      (static_cast<size_t>(static_cast<uint8_t>((*first)[2])) << 8);
  Bytes packet(first->begin() + 3, first->end());
  if (sizes != nullptr) sizes->push_back(first->size());
  while (packet.size() < size) {
    std::optional<Bytes> next = Receive();
    if (!next.has_value() || next->empty() || (*next)[0] != std::byte{0xF4}) return std::nullopt;
    if (sizes != nullptr) sizes->push_back(next->size());
    packet.insert(packet.end(), next->begin() + 1, next->end());
  }
  return packet;
}

// The link's first INIT is deliberately left without an acknowledgement: the link must acknowledge
// ours, then repeat its own with the same session id, and only then is it acknowledged. Any other
// order gives nullopt.
std::optional<InitPacket> ScriptedMcu::Handshake(uint16_t session_id, uint8_t max_receive_datagrams,
                                                 uint16_t max_receive_size) {
  std::optional<InitPacket> init = ReceiveInit();
  if (!init.has_value()) return std::nullopt;
  SendInit(session_id, max_receive_datagrams, max_receive_size);
  std::optional<Bytes> ack = Receive();
  if (!ack.has_value() || DecodeInitAckSessionId(*ack) != session_id) return std::nullopt;
  std::optional<InitPacket> again = ReceiveInit();
  if (!again.has_value() || again->session_id != init->session_id) return std::nullopt;
  SendInitAck(init->session_id);
  return init;
}

// ----------------------------------------------------------------- auto MCU

AutoMcu::AutoMcu(int fd, uint16_t session_id, uint8_t window, uint16_t max_receive_size,
                 Responder respond)
    : fd_(fd),
      session_id_(session_id),
      window_(window),
      max_receive_size_(max_receive_size),
      respond_(std::move(respond)),
      thread_([this] { Run(); }) {}

// Setting only `respond_many_` selects the whole-packet answers in Run. The thread starts during
// construction, so `thread_` must be declared after the members Run reads.
AutoMcu::AutoMcu(int fd, uint16_t session_id, uint8_t window, uint16_t max_receive_size,
                 MultiResponder respond)
    : fd_(fd),
      session_id_(session_id),
      window_(window),
      max_receive_size_(max_receive_size),
      respond_many_(std::move(respond)),
      thread_([this] { Run(); }) {}

AutoMcu::~AutoMcu() { Stop(); }

// Run sees the flag within about 20 ms when idle. Repeated calls are harmless as the thread is
// joined once, but a responder must not call this, since it runs on that thread.
void AutoMcu::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void AutoMcu::Run() {
  ScriptedMcu mcu(fd_);
  uint8_t tokens = 0;  // data datagrams the link still accepts
  // Answers' datagrams wait here until the link grants them, one token each.
  std::deque<Bytes> waiting;
  auto flush = [&] {
    while (!waiting.empty() && tokens > 0) {
      --tokens;
      mcu.Send(waiting.front());
      waiting.pop_front();
    }
  };
  Bytes packet;
  size_t expected = 0;
  size_t datagrams = 0;
  std::deque<Bytes> outbox;
  std::optional<uint16_t> peer_session;
  while (!stop_) {
    if (!mcu.HasDatagram(20)) continue;
    std::optional<Bytes> d = mcu.Receive();
    if (!d.has_value()) return;  // hung up
    if (d->empty()) continue;
    switch (static_cast<uint8_t>((*d)[0])) {
      case 0xF1:
        if (std::optional<InitPacket> init = DecodeInit(*d)) {
          // A repeat of the session's INIT is only acknowledged, as the
          // MCU does.
          const bool repeated = peer_session.has_value() && *peer_session == init->session_id;
          mcu.SendInitAck(init->session_id);
          if (!repeated) {
            // A new session replaces the token count; a repeated INIT must not, or tokens already
            // spent would be counted again.
            tokens = init->max_receive_datagrams;
            peer_session = init->session_id;
            mcu.SendInit(session_id_, window_, max_receive_size_);
          }
        }
        break;
      case 0xF5:
        tokens = static_cast<uint8_t>(tokens + static_cast<uint8_t>((*d)[1]));
        flush();
        break;
      case 0xF3:
        expected = static_cast<uint8_t>((*d)[1]) |
                   (static_cast<size_t>(static_cast<uint8_t>((*d)[2])) << 8);
        // A first datagram discards any unfinished packet and restarts the datagram count.
        packet.assign(d->begin() + 3, d->end());
        datagrams = 1;
        break;
      case 0xF4:
        packet.insert(packet.end(), d->begin() + 1, d->end());
        ++datagrams;
        break;
      default:
        break;
    }
    const uint8_t type = static_cast<uint8_t>((*d)[0]);
    // The type test matters: `packet` stays complete after it was handled, so a later SYNC would
    // otherwise have it answered again.
    const bool complete = (type == 0xF3 || type == 0xF4) && packet.size() >= expected;
    if (complete && respond_many_) {
      ++packets_;
      // Returns one token for each datagram the packet took: a packet in three datagrams is
      // acknowledged with 3.
      mcu.SendSync(static_cast<uint8_t>(datagrams));
      for (Bytes& answer : respond_many_(packet)) outbox.push_back(std::move(answer));
    }
    // Queued answers go out as the window allows.
    while (!outbox.empty() && tokens >= DatagramsForPacketSize(outbox.front().size())) {
      tokens = static_cast<uint8_t>(tokens - DatagramsForPacketSize(outbox.front().size()));
      mcu.SendPacket(outbox.front());
      outbox.pop_front();
    }
    if (complete && !respond_many_) {
      ++packets_;
      // Sent before the responder runs, so the link gets its tokens back even when there is no
      // answer.
      mcu.SendSync(static_cast<uint8_t>(datagrams));
      if (std::optional<Bytes> answer = respond_(packet)) {
        for (Bytes& datagram : PacketDatagrams(*answer)) waiting.push_back(std::move(datagram));
        flush();
      }
    }
  }
}

// ---------------------------------------------------------- recording client

template <typename Predicate>
bool RecordingClient::WaitFor(Predicate predicate) {
  // The predicate runs with the mutex held, so it reads the fields directly; the locking getters
  // would deadlock in it.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), predicate);
}

void RecordingClient::HandleConnectionStatus(bool connected) {
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(connected);
  }
  // Called without the mutex, so the hook may use the getters. A waiter can already see the new
  // status before the hook has finished.
  if (on_status) on_status(connected);
  changed_.notify_all();
}

void RecordingClient::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  {
    std::lock_guard lock(mutex_);
    read_statuses_.push_back(result.status());
    // Copies the bytes, so the read buffer can be used again. Errors add a status but no packet.
    if (result.ok()) packets_.push_back(ToBytes(*result));
  }
  if (on_read) on_read(result);
  changed_.notify_all();
}

void RecordingClient::HandleWriteResult(pw::Status status) {
  {
    std::lock_guard lock(mutex_);
    writes_.push_back(status);
  }
  changed_.notify_all();
}

bool RecordingClient::WaitForStatusCount(size_t count) {
  return WaitFor([&] { return statuses_.size() >= count; });
}
// Counts failed reads too, and from the client's construction, so n results need not mean n
// packets.
bool RecordingClient::WaitForReadCount(size_t count) {
  return WaitFor([&] { return read_statuses_.size() >= count; });
}
bool RecordingClient::WaitForWriteCount(size_t count) {
  return WaitFor([&] { return writes_.size() >= count; });
}

std::vector<bool> RecordingClient::statuses() {
  std::lock_guard lock(mutex_);
  return statuses_;
}
std::vector<pw::Status> RecordingClient::read_statuses() {
  std::lock_guard lock(mutex_);
  return read_statuses_;
}
std::vector<Bytes> RecordingClient::packets() {
  std::lock_guard lock(mutex_);
  return packets_;
}
std::vector<pw::Status> RecordingClient::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace vek::shared::data_link::testing
