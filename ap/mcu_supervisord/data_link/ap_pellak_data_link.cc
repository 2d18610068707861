#include "mcu_supervisord/data_link/ap_pellak_data_link.h"

#include <unistd.h>
#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"
#include "pw_chrono_stl/time_source.h"

namespace vek::shared::data_link {
namespace {

using Clock = pw::chrono::SystemClock;

constexpr uint8_t kContinuationType = static_cast<uint8_t>(DatagramType::kDataContinuation);

#define DL_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kLogTag, __VA_ARGS__)

const char* WriteErrorText(ssize_t result, int error) {
  return result == 0 ? "No bytes written" : strerror(error);
}

bool IsRetriableWriteError(int error) { return error == ETIME || error == EPERM; }

}  // namespace

namespace internal {

struct LinkTally {
  char link[32] = {};
  std::atomic<uint32_t> datagrams{0};
  std::atomic<uint32_t> sessions{0};
  std::atomic<uint32_t> inits_awaiting_ack{0};
};

namespace {

// The tallies, the last one for the names beyond the others.
struct LinkTallies {
  std::mutex mutex;
  size_t used = 0;
  LinkTally entries[kMostTalliedLinks + 1];
};

LinkTallies& Tallies() {
  static LinkTallies tallies;
  return tallies;
}

LinkTally& TallyOf(const char* name) {
  LinkTallies& tallies = Tallies();
  std::lock_guard lock(tallies.mutex);
  const char* link = name != nullptr ? name : "";
  for (size_t i = 0; i < tallies.used; ++i) {
    if (std::strncmp(tallies.entries[i].link, link, sizeof(tallies.entries[i].link) - 1) == 0)
      return tallies.entries[i];
  }
  if (tallies.used == kMostTalliedLinks) return tallies.entries[kMostTalliedLinks];
  LinkTally& entry = tallies.entries[tallies.used++];
  std::strncpy(entry.link, link, sizeof(entry.link) - 1);
  return entry;
}

}  // namespace
}  // namespace internal

std::vector<LinkRefusals> ProcessLinkRefusals() {
  internal::LinkTallies& tallies = internal::Tallies();
  std::lock_guard lock(tallies.mutex);
  std::vector<LinkRefusals> refusals;
  for (size_t i = 0; i <= tallies.used && i <= kMostTalliedLinks; ++i) {
    const internal::LinkTally& entry = tallies.entries[i];
    const bool other = i == kMostTalliedLinks;
    if (i == tallies.used && !other) break;
    if (other && entry.datagrams.load() == 0 && entry.inits_awaiting_ack.load() == 0) break;
    refusals.push_back({other ? std::string("(other links)") : std::string(entry.link),
                        entry.datagrams.load(), entry.sessions.load(),
                        entry.inits_awaiting_ack.load()});
  }
  return refusals;
}

std::string ProcessLinkRefusalsText() {
  const std::vector<LinkRefusals> refusals = ProcessLinkRefusals();
  if (refusals.empty()) return "  no data link made\n";
  std::string text;
  for (const LinkRefusals& link : refusals) {
    text += "  " + link.link + " link: " + std::to_string(link.datagrams) + " datagrams (" +
            std::to_string(link.sessions) + " of them handshakes), " +
            std::to_string(link.inits_awaiting_ack) + " INITs awaiting an ack\n";
  }
  return text;
}

ApPellakDataLink::ApPellakDataLink(const Config& config) : ApPellakDataLink(config, true) {}

ApPellakDataLink::ApPellakDataLink(const ReadOnlyConfig& config)
    : ApPellakDataLink(Config{config.transport,
                              {},
                              0,
                              config.max_receive_packet_size_bytes,
                              config.max_receive_datagrams,
                              config.send_sync_on_every_datagram_count_freed},
                       true) {}

ApPellakDataLink::ApPellakDataLink(const WriteOnlyConfig& config)
    : ApPellakDataLink(Config{config.transport, config.write_buffer,
                              config.local_max_transmit_packet_size_bytes, 0, 0, 0},
                       true) {}

ApPellakDataLink::ApPellakDataLink(const Config& config, bool)
    : PellakDataLink(config.local_max_transmit_packet_size_bytes,
                     config.max_receive_packet_size_bytes),
      transport_(config.transport),
      tally_(internal::TallyOf(config.transport.logging_name())),
      max_receive_datagrams_(config.max_receive_datagrams),
      send_sync_on_every_datagram_count_freed_(config.send_sync_on_every_datagram_count_freed),
      region_(config.write_buffer),
      assembler_(config.max_receive_packet_size_bytes) {
  DL_ASSERT(kLogTag, local_max_transmit_packet_size_bytes_ < std::numeric_limits<uint16_t>::max());
  DL_ASSERT(kLogTag, max_receive_packet_size_bytes_ < std::numeric_limits<uint16_t>::max());
  // A datagram counter of 8 bits covers any packet of fewer than 255 datagrams.
  DL_CHECK(kLogTag,
           GetTotalDatagramsWithOverheadForPacketSize(local_max_transmit_packet_size_bytes_) < 255,
           "Link transmit packet size %zu needs too many datagrams (channel %s)",
           local_max_transmit_packet_size_bytes_, name());
  DL_CHECK(kLogTag,
           GetTotalDatagramsWithOverheadForPacketSize(max_receive_packet_size_bytes_) < 255,
           "Link receive packet size %zu needs too many datagrams (channel %s)",
           max_receive_packet_size_bytes_, name());
  if (!is_write_only()) {
    DL_CHECK(kLogTag, max_receive_datagrams_ >= send_sync_on_every_datagram_count_freed_, "");
    DL_CHECK(kLogTag, send_sync_on_every_datagram_count_freed_ != 0, "");
  }
  if (!is_local_read_only()) {
    const size_t min_write_buffer_size =
        local_max_transmit_packet_size_bytes_ + sizeof(DataPacketHeader);
    DL_CHECK(kLogTag, config.write_buffer.size() >= min_write_buffer_size,
             "Link transmit buffer size %zu smaller than required %zu (channel %s)",
             config.write_buffer.size(), min_write_buffer_size, name());
  } else {
    DL_CHECK(kLogTag, config.write_buffer.size() == 0,
             "Read-only link has unused transmit buffer size %zu (channel %s)",
             config.write_buffer.size(), name());
  }
  DL_CHECK(kLogTag, !is_write_only() || !is_local_read_only(),
           "Link cannot be both read-only and write-only (channel %s)", name());
}

ApPellakDataLink::~ApPellakDataLink() {
  {
    std::lock_guard lock(state_mutex_);
    DL_CHECK(kLogTag, link_state_ == LinkState::kClosed,
             "Link must be closed before destroying. Current state %s (channel %s)",
             LinkStateToString(link_state_), name());
  }
  const bool chunk_in_use_ = region_.chunk_in_use();
  DL_ASSERT(kLogTag, !chunk_in_use_);
}

void ApPellakDataLink::AssertFitsStorage(size_t size) const {
  const pw::ByteSpan region_ = this->region_.region();
  DL_ASSERT(kLogTag, size <= region_.size());
}

uint16_t ApPellakDataLink::GetNewSessionId() {
  static std::mutex mutex;
  static bool seeded = false;
  static uint16_t counter = 0;
  std::lock_guard lock(mutex);
  if (!seeded) {
    srand(static_cast<unsigned>(time(nullptr) + getpid()));
    counter = static_cast<uint16_t>(rand() & 0xFFFF);
    seeded = true;
  }
  return ++counter;
}

PellakDataLink::LinkState ApPellakDataLink::link_state() const {
  std::lock_guard lock(state_mutex_);
  return link_state_;
}

std::optional<uint32_t> ApPellakDataLink::connection_max_transmit_packet_size_bytes() const {
  std::lock_guard lock(state_mutex_);
  return connection_max_transmit_packet_size_bytes_;
}

DataLink::Client* ApPellakDataLink::client() {
  std::lock_guard lock(state_mutex_);
  return client_;
}

// ---------------------------------------------------------------- user side

void ApPellakDataLink::Open(DataLink::Client& client) {
  close_requested_ = false;
  DL_LOG(INFO, "Link Open requested (channel %s)", name());
  {
    std::lock_guard lock(state_mutex_);
    DL_CHECK(kLogTag, link_state_ == LinkState::kClosed,
             "Link must be closed before Open(). Current state  %s (channel %s)",
             LinkStateToString(link_state_), name());
    client_ = &client;
    link_state_ = LinkState::kOpenPending;
  }
  transport_.Open(*this);
}

void ApPellakDataLink::Close() {
  DL_LOG(INFO, "Link Close requested (channel %s)", name());
  close_requested_ = true;
  transport_.Close();
}

std::optional<pw::multibuf::MultiBuf> ApPellakDataLink::GetWriteBuffer(size_t size) {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen) return std::nullopt;
    DL_CHECK(kLogTag, 0 != size && size <= connection_max_transmit_packet_size_bytes_.value_or(0),
             "Invalid size %zu for buffer requested (channel %s)", size, name());
  }
  std::lock_guard lock(write_mutex_);
  DL_CHECK(kLogTag, write_state_ == WriteState::kIdle,
           "Cannot get write buffer when link is not idle (channel %s)", name());
  AssertFitsStorage(size + sizeof(DataPacketHeader));
  std::optional<pw::multibuf::OwnedChunk> chunk = region_.GetChunk(size + sizeof(DataPacketHeader));
  DL_CHECK(kLogTag, chunk.has_value(), "Failed to get chunk from multibuf (channel %s)", name());
  (*chunk)->DiscardPrefix(sizeof(DataPacketHeader));
  return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
}

pw::Status ApPellakDataLink::Write(pw::multibuf::MultiBuf&& buffer) {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen) return pw::Status::Unavailable();
    DL_CHECK(kLogTag,
             buffer.size() != 0 &&
                 buffer.size() <= connection_max_transmit_packet_size_bytes_.value_or(0),
             "Invalid size %zu for write buffer (channel %s)", buffer.size(), name());
  }
  {
    std::lock_guard lock(write_mutex_);
    DL_CHECK(kLogTag, write_state_ == WriteState::kIdle,
             "Cannot write when link is not idle (channel %s)", name());
    const size_t size = buffer.size();
    pw::multibuf::OwnedChunk chunk = buffer.TakeFrontChunk();
    // Only a buffer of this link has the header room in front of it.
    DL_CHECK(kLogTag, chunk->data() == region_.region().data() + sizeof(DataPacketHeader),
             "Write buffer does not come from this link (channel %s)", name());
    DL_CHECK(kLogTag, chunk->ClaimPrefix(sizeof(DataPacketHeader)),
             "Failed to reserve space for header (channel %s)", name());
    EncodeDataPacketHeader(static_cast<uint16_t>(size),
                           pw::ByteSpan(chunk->data(), sizeof(DataPacketHeader)));
    tx_packet_ = pw::multibuf::MultiBuf::FromChunk(std::move(chunk));
    tx_packet_size_ = size;
    tx_datagrams_sent_ = 0;
    first_attempt_.reset();
    write_state_ = WriteState::kWriting;
  }
  transport_.RequestWriteEnqueuedData();
  return pw::OkStatus();
}

pw::Status ApPellakDataLink::Read(pw::ByteSpan buffer) {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ == LinkState::kClosed) return pw::Status::Unavailable();
  }
  bool queued;
  {
    std::lock_guard lock(read_mutex_);
    DL_CHECK(kLogTag, buffer.size() >= max_receive_packet_size_bytes_,
             "Read buffer is not large enough (channel %s)", name());
    DL_CHECK(kLogTag, client_payload_buffer_.data() == nullptr,
             "Cannot read if a read is pending (channel %s)", name());
    client_payload_buffer_ = buffer;
    queued = !rx_queue_.empty();
  }
  if (queued) transport_.RequestReadEnqueuedData();
  return pw::OkStatus();
}

bool ApPellakDataLink::WaitUntilDelivered(std::chrono::milliseconds limit) {
  InitPacket init{};
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen || !local_session_id_.has_value() || is_local_read_only()) {
      return false;
    }
    init = {*local_session_id_, max_receive_datagrams_,
            static_cast<uint16_t>(max_receive_packet_size_bytes_)};
    delivery_awaited_ = true;
    delivery_confirmed_ = false;
  }
  const bool sent = WriteWithRetries(EncodeInit(init)) > 0;
  std::unique_lock lock(state_mutex_);
  const bool confirmed = sent && delivery_changed_.wait_for(lock, limit, [this] {
    return delivery_confirmed_ || link_state_ != LinkState::kOpen;
  });
  delivery_awaited_ = false;
  return confirmed && delivery_confirmed_;
}

// ---------------------------------------------------------- transport side

ssize_t ApPellakDataLink::WriteWithRetries(pw::span<const std::byte> datagram) {
  const Clock::time_point start = Clock::now();
  if (close_requested_) return 0;
  int attempts = 0;
  for (;;) {
    errno = 0;
    const ssize_t result = transport_.Write(datagram);
    if (result > 0) return result;
    const int error = errno;
    ++attempts;
    if (IsRetriableWriteError(error) && Clock::now() - start < kWriteStallLimit) {
      pw::chrono::stl::SleepFor(kControlRetryPause);
      if (close_requested_) return result;
      continue;
    }
    DL_LOG(WARN, "Error writing %d attempts (channel %s): %s", attempts, name(),
           WriteErrorText(result, error));
    errno = error;
    return result;
  }
}

void ApPellakDataLink::LogSendError(const char* what, ssize_t result, int error) {
  DL_LOG(ERROR, "Error sending %s packet (channel %s): %s", what, name(),
         WriteErrorText(result, error));
}

bool ApPellakDataLink::HandleOpen() {
  uint16_t session_id;
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpenPending) return false;
    session_id = GetNewSessionId();
    local_session_id_ = session_id;
    link_state_ = LinkState::kOpenRequested;
  }
  DL_LOG(INFO, "Opening link session ID %d (channel %s)", session_id, name());
  const auto init = EncodeInit(
      {session_id, max_receive_datagrams_, static_cast<uint16_t>(max_receive_packet_size_bytes_)});
  Clock::duration pause = std::chrono::milliseconds(10);
  while (!close_requested_) {
    const ssize_t result = WriteWithRetries(init);
    if (result > 0) break;
    const int error = errno;
    if (close_requested_) break;
    LogSendError("init", result, error);
    pw::chrono::stl::SleepFor(pause);
    pause = std::min<Clock::duration>(pause, std::chrono::milliseconds(900)) +
            std::chrono::milliseconds(100);
  }
  if (close_requested_) return false;
  std::lock_guard lock(read_mutex_);
  granted_tokens_ = max_receive_datagrams_;
  return true;
}

void ApPellakDataLink::HandleClose() {
  DataLink::Client* client;
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ == LinkState::kClosed) return;
    link_state_ = LinkState::kClosed;
    client = std::exchange(client_, nullptr);
    if (local_session_id_.has_value() && remote_session_id_.has_value()) {
      DL_LOG(INFO, "Closed link session ID %d connected to session ID %d (channel %s)",
             *local_session_id_, *remote_session_id_, name());
    } else if (local_session_id_.has_value()) {
      DL_LOG(INFO, "Closed link session ID %d (channel %s)", *local_session_id_, name());
    } else {
      DL_LOG(INFO, "Closed link (channel %s)", name());
    }
    remote_session_id_.reset();
    connection_max_transmit_packet_size_bytes_.reset();
    delivery_changed_.notify_all();
  }
  bool was_reading;
  {
    std::lock_guard lock(read_mutex_);
    DL_LOG(INFO,
           "RX packets: %d, RX buffer: %zu datagrams, last packet user buffer: %zuB/%zuB, "
           "tokens: %d (channel %s)",
           rx_packets_, rx_queue_.size(), assembler_.in_progress() ? assembler_.received() : 0,
           assembler_.in_progress() ? assembler_.packet_size() : 0, granted_tokens_, name());
    was_reading = client_payload_buffer_.data() != nullptr;
    client_payload_buffer_ = pw::ByteSpan();
    assembler_.Reset();
    rx_queue_.clear();
    rx_packets_ = 0;
    granted_tokens_ = 0;
  }
  bool was_writing;
  {
    std::lock_guard lock(write_mutex_);
    was_writing = write_state_ == WriteState::kWriting;
    DL_LOG(INFO, "TX packets: %d, last packet datagrams: %d/%d tokens: %d (channel %s)",
           tx_packets_, tx_datagrams_sent_,
           was_writing
               ? static_cast<int>(GetTotalDatagramsWithOverheadForPacketSize(tx_packet_size_))
               : 0,
           send_tokens_, name());
    tx_packet_.Release();
    tx_packet_size_ = 0;
    tx_datagrams_sent_ = 0;
    tx_packets_ = 0;
    send_tokens_ = 0;
    first_attempt_.reset();
    write_state_ = WriteState::kIdle;
  }
  if (client == nullptr) return;
  if (was_reading) client->HandleReadResult(pw::Status::Aborted());
  if (was_writing) client->HandleWriteResult(pw::Status::Aborted());
  // Nothing of this link may be touched after this call: the client may
  // destroy the link once it has learned of the close.
  client->HandleConnectionStatus(false);
}

bool ApPellakDataLink::RefuseDatagram() {
  if (datagram_refused_) return refusal_lines_due_;
  datagram_refused_ = true;
  datagrams_refused_.fetch_add(1);
  tally_.datagrams.fetch_add(1);
  const uint32_t reported =
      refusal_log_.Refuse(std::chrono::steady_clock::now().time_since_epoch());
  refusal_lines_due_ = reported != 0;
  if (reported > 1) {
    DL_LOG(WARN, "%u datagrams refused since the last report (channel %s)",
           static_cast<unsigned>(reported), name());
  }
  return refusal_lines_due_;
}

bool ApPellakDataLink::HandleReceivedDatagram(Datagram&& datagram) {
  datagram_refused_ = false;
  if (datagram.empty()) {
    if (RefuseDatagram()) {
      DL_LOG(WARN, "Received empty datagram (channel %s)", name());
    }
    return true;
  }
  const uint8_t type = static_cast<uint8_t>(datagram[0]);
  if (!IsValidDatagramType(type)) {
    if (RefuseDatagram()) {
      DL_LOG(ERROR, "Closing link due to invalid datagram type %hx (channel %s)",
             static_cast<unsigned short>(type), name());
    }
    return false;
  }
  if (!IsDataDatagramType(type)) return HandleControlDatagram(datagram);

  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen) {
      if (RefuseDatagram()) {
        DL_LOG(WARN, "Dropped data datagram size %zu received when not open (channel %s)",
               datagram.size(), name());
      }
      return true;
    }
  }
  ReceiveResult result;
  {
    std::lock_guard lock(read_mutex_);
    if (granted_tokens_ == 0) {
      if (RefuseDatagram()) {
        DL_LOG(ERROR, "Received more datagrams than granted (channel %s)", name());
      }
      return false;
    }
    if (rx_queue_.size() >= max_receive_datagrams_) {
      if (RefuseDatagram()) {
        DL_LOG(ERROR, "Received more datagrams than the receive queue capacity (channel %s)",
               name());
      }
      return false;
    }
    --granted_tokens_;
    rx_queue_.push_back(std::move(datagram));
    if (client_payload_buffer_.data() != nullptr) {
      result.error = !ConsumeEnqueuedDataPacketDatagrams(result.packet);
    }
    if (!result.error) result.sync = GetMoreTokensToGrant();
  }
  if (result.error) {
    if (RefuseDatagram()) {
      DL_LOG(WARN, "Closing link due to read error (channel %s)", name());
    }
    return false;
  }
  if (result.packet.has_value()) DeliverPacket(*result.packet);
  if (result.sync.has_value()) {
    return SendSync(*result.sync, "Closing link due to error sending sync packet (channel %s)");
  }
  return true;
}

bool ApPellakDataLink::HandleRequestReadEnqueuedData() {
  ReceiveResult result;
  {
    std::lock_guard lock(read_mutex_);
    if (client_payload_buffer_.data() == nullptr || rx_queue_.empty()) return true;
    result.error = !ConsumeEnqueuedDataPacketDatagrams(result.packet);
    if (!result.error) result.sync = GetMoreTokensToGrant();
  }
  if (result.error) {
    DL_LOG(WARN, "Closing link due to read error (channel %s)", name());
    return false;
  }
  if (result.sync.has_value() &&
      !SendSync(*result.sync, "Closing link due to write error (channel %s)")) {
    return false;
  }
  if (result.packet.has_value() && link_state() != LinkState::kClosed) {
    DeliverPacket(*result.packet);
  }
  return true;
}

bool ApPellakDataLink::SendSync(uint8_t tokens, const char* closing_reason) {
  const auto sync = EncodeSync(tokens);
  const ssize_t result = WriteWithRetries(sync);
  if (result > 0) return true;
  LogSendError("sync", result, errno);
  __android_log_print(ANDROID_LOG_WARN, kLogTag, closing_reason, name());
  return false;
}

void ApPellakDataLink::DeliverPacket(pw::ByteSpan packet) {
  {
    std::lock_guard lock(read_mutex_);
    ++rx_packets_;
  }
  if (DataLink::Client* c = client(); c != nullptr) c->HandleReadResult(packet);
}

bool ApPellakDataLink::ConsumeEnqueuedDataPacketDatagrams(std::optional<pw::ByteSpan>& packet) {
  using Outcome = PacketAssembler::Outcome;
  while (!rx_queue_.empty() && client_payload_buffer_.data() != nullptr) {
    const Datagram& datagram = rx_queue_.front();
    const uint8_t type = static_cast<uint8_t>(datagram[0]);
    if (!IsDataDatagramType(type)) {
      DL_CRASH(kLogTag, "Expected Data Packet type, received type %hx (channel %s)",
               static_cast<unsigned short>(type), name());
    }
    const Outcome outcome = assembler_.Consume(pw::ConstByteSpan(datagram.data(), datagram.size()),
                                               client_payload_buffer_);
    switch (outcome) {
      case Outcome::kNeedMore:
        rx_queue_.pop_front();
        continue;
      case Outcome::kComplete:
        rx_queue_.pop_front();
        packet = client_payload_buffer_.first(assembler_.packet_size());
        client_payload_buffer_ = pw::ByteSpan();
        assembler_.Reset();
        return true;
      case Outcome::kFirstTooShort:
        DL_LOG(ERROR, "Invalid length and data datagram size %d (channel %s)",
               static_cast<int>(datagram.size()), name());
        return false;
      case Outcome::kHeaderWhileInProgress:
        DL_LOG(ERROR, "Received packet header before the last read completed (channel %s)", name());
        return false;
      case Outcome::kInvalidPacketSize:
        DL_LOG(ERROR, "Invalid packet size %d (channel %s)",
               static_cast<int>(assembler_.announced_size()), name());
        return false;
      case Outcome::kContinuationTooShort:
        DL_LOG(ERROR, "Invalid data datagram size %d (channel %s)",
               static_cast<int>(datagram.size()), name());
        return false;
      case Outcome::kDataWithoutHeader:
        DL_LOG(ERROR, "Received packet data without a header (channel %s)", name());
        return false;
      case Outcome::kTooManyBytes:
        DL_LOG(ERROR, "Received %d more packet bytes than expected (channel %s)",
               static_cast<int>(assembler_.excess_bytes()), name());
        return false;
      case Outcome::kNotData:
        break;
    }
    DL_CRASH(kLogTag, "Expected Data Packet type, received type %hx (channel %s)",
             static_cast<unsigned short>(type), name());
  }
  return true;
}

std::optional<uint8_t> ApPellakDataLink::GetMoreTokensToGrant() {
  if (is_write_only()) return std::nullopt;
  if (rx_queue_.size() >= max_receive_datagrams_) return std::nullopt;
  const size_t available_datagram_count = max_receive_datagrams_ - rx_queue_.size();
  DL_CHECK(kLogTag, available_datagram_count >= granted_tokens_,
           "Granted more tokens than available space (channel %s)", name());
  std::optional<uint8_t> grant = TokensToGrant(available_datagram_count, granted_tokens_,
                                               send_sync_on_every_datagram_count_freed_);
  if (grant.has_value()) granted_tokens_ = static_cast<uint8_t>(available_datagram_count);
  return grant;
}

bool ApPellakDataLink::HandleControlDatagram(const Datagram& datagram) {
  switch (static_cast<DatagramType>(datagram[0])) {
    case DatagramType::kInit:
      return HandleInit(datagram);
    case DatagramType::kInitAck:
      return HandleInitAck(datagram);
    case DatagramType::kSync:
      return HandleSync(datagram);
    default:
      return false;
  }
}

std::optional<uint8_t> ApPellakDataLink::ParseInitPacket(const InitPacket& init) {
  remote_session_id_ = init.session_id;
  if (is_local_read_only()) return std::nullopt;
  const uint32_t selected = SelectConnectionMaxTransmitSize(init.max_receive_packet_size_bytes);
  connection_max_transmit_packet_size_bytes_ = selected;
  if (selected != local_max_transmit_packet_size_bytes_) {
    DL_LOG(INFO, "Local max transmit packet size %zu differs from selected size %zu (channel %s)",
           local_max_transmit_packet_size_bytes_, static_cast<size_t>(selected), name());
  }
  return init.max_receive_datagrams;
}

void ApPellakDataLink::SetSendTokens(uint8_t tokens) {
  std::lock_guard lock(write_mutex_);
  send_tokens_ = tokens;
}

bool ApPellakDataLink::HandleInit(const Datagram& datagram) {
  const std::optional<InitPacket> init =
      DecodeInit(pw::ConstByteSpan(datagram.data(), datagram.size()));
  if (!init.has_value()) {
    if (RefuseDatagram()) {
      DL_LOG(ERROR, "Closing link due to invalid init datagram size %d (channel %s)",
             static_cast<int>(datagram.size()), name());
    }
    return false;
  }
  InitAction action;
  std::optional<uint8_t> send_tokens;
  uint16_t local_id = 0;
  bool peer_is_write_only = false;
  {
    std::lock_guard lock(state_mutex_);
    action = DecideOnInit(link_state_, remote_session_id_, init->session_id);
    local_id = local_session_id_.value_or(0);
    switch (action) {
      case InitAction::kCloseForNewSession:
        DL_LOG(ERROR,
               "Closing link session ID %d connection to session ID %d due to new received "
               "session ID %d (channel %s)",
               local_id, *remote_session_id_, init->session_id, name());
        return false;
      case InitAction::kDropNotReady:
        sessions_refused_.fetch_add(1);
        tally_.sessions.fetch_add(1);
        if (RefuseDatagram()) {
          DL_LOG(WARN, "Dropped init packet received before ready to accept it (channel %s)",
                 name());
        }
        return true;
      case InitAction::kDropNotOpen:
        sessions_refused_.fetch_add(1);
        tally_.sessions.fetch_add(1);
        if (RefuseDatagram()) {
          DL_LOG(WARN, "Dropped init packet received when not open (channel %s)", name());
        }
        return true;
      case InitAction::kAckOnly:
        break;
      case InitAction::kTakeAckAndResendInit: {
        send_tokens = ParseInitPacket(*init);
        // A peer that sends INIT after INIT and never acknowledges earns an
        // answer to each but a line only the first time and then once a
        // minute, like a refusal.
        tally_.inits_awaiting_ack.fetch_add(1);
        const uint32_t unreported =
            awaiting_ack_log_.Refuse(std::chrono::steady_clock::now().time_since_epoch());
        if (unreported == 1) {
          DL_LOG(INFO, "DataLink session ID %d awaiting ack from remote session ID %d (channel %s)",
                 local_id, init->session_id, name());
        } else if (unreported > 1) {
          DL_LOG(INFO,
                 "DataLink session ID %d awaiting ack from remote session ID %d (channel %s; %u "
                 "INITs awaiting an ack since the last report)",
                 local_id, init->session_id, name(), static_cast<unsigned>(unreported));
        }
        break;
      }
      case InitAction::kTakeAckAndConnect:
        send_tokens = ParseInitPacket(*init);
        link_state_ = LinkState::kOpen;
        DL_LOG(INFO, "DataLink session ID %d connected remote session ID %d (channel %s)", local_id,
               init->session_id, name());
        break;
    }
    peer_is_write_only = is_write_only() && connection_max_transmit_packet_size_bytes_ == 0u;
  }
  if (peer_is_write_only) {
    // Nobody would ever receive on this session: a pairing the peer's
    // configuration got wrong, so the link closes rather than the process.
    DL_LOG(ERROR,
           "Check failed: !is_connection_read_only() || !is_write_only(). Write-only link "
           "cannot connect to write-only link (channel %s)",
           name());
    return false;
  }
  if (send_tokens.has_value()) SetSendTokens(*send_tokens);
  const auto ack = EncodeInitAck(init->session_id);
  const ssize_t result = WriteWithRetries(ack);
  if (result <= 0) {
    LogSendError("init ack", result, errno);
    DL_LOG(WARN, "Closing link due to error sending init ack packet (channel %s)", name());
    return false;
  }
  if (action == InitAction::kTakeAckAndResendInit) {
    const auto own_init = EncodeInit(
        {local_id, max_receive_datagrams_, static_cast<uint16_t>(max_receive_packet_size_bytes_)});
    const ssize_t sent = WriteWithRetries(own_init);
    if (sent <= 0) {
      LogSendError("init", sent, errno);
      DL_LOG(WARN, "Closing link due to error sending init packet (channel %s)", name());
      return false;
    }
  }
  if (action == InitAction::kTakeAckAndConnect) {
    if (DataLink::Client* c = client(); c != nullptr) c->HandleConnectionStatus(true);
  }
  return true;
}

bool ApPellakDataLink::HandleInitAck(const Datagram& datagram) {
  const std::optional<uint16_t> session_id =
      DecodeInitAckSessionId(pw::ConstByteSpan(datagram.data(), datagram.size()));
  if (!session_id.has_value()) {
    if (RefuseDatagram()) {
      DL_LOG(ERROR, "Invalid init ack datagram size %d (channel %s)",
             static_cast<int>(datagram.size()), name());
    }
    return false;
  }
  DataLink::Client* connected_client = nullptr;
  {
    std::lock_guard lock(state_mutex_);
    switch (DecideOnInitAck(link_state_, local_session_id_, remote_session_id_.has_value(),
                            *session_id)) {
      case InitAckAction::kIgnore:
        if (delivery_awaited_ && link_state_ == LinkState::kOpen &&
            local_session_id_ == *session_id) {
          delivery_confirmed_ = true;
          delivery_changed_.notify_all();
        }
        return true;
      case InitAckAction::kDropWrongSession:
        sessions_refused_.fetch_add(1);
        tally_.sessions.fetch_add(1);
        if (RefuseDatagram()) {
          DL_LOG(WARN, "Dropped incorrect session ID %d in init ack packet (channel %s)",
                 *session_id, name());
        }
        return true;
      case InitAckAction::kAcked:
        link_state_ = LinkState::kOpenRequestAcked;
        return true;
      case InitAckAction::kConnect:
        link_state_ = LinkState::kOpen;
        DL_LOG(INFO, "DataLink session ID %d connected remote session ID %d (channel %s)",
               *local_session_id_, *remote_session_id_, name());
        connected_client = client_;
        break;
    }
  }
  if (connected_client != nullptr) connected_client->HandleConnectionStatus(true);
  return true;
}

bool ApPellakDataLink::HandleSync(const Datagram& datagram) {
  {
    std::lock_guard lock(state_mutex_);
    if (link_state_ != LinkState::kOpen) {
      if (RefuseDatagram()) {
        DL_LOG(WARN, "Dropped sync packet received when not open (channel %s)", name());
      }
      return true;
    }
    if (is_local_read_only() || connection_max_transmit_packet_size_bytes_.value_or(0) == 0) {
      return true;
    }
  }
  const std::optional<uint8_t> tokens =
      DecodeSyncTokens(pw::ConstByteSpan(datagram.data(), datagram.size()));
  if (!tokens.has_value()) {
    if (RefuseDatagram()) {
      DL_LOG(ERROR, "Closing link due to invalid sync datagram size %d (channel %s)",
             static_cast<int>(datagram.size()), name());
    }
    return false;
  }
  {
    std::lock_guard lock(write_mutex_);
    send_tokens_ = static_cast<uint8_t>(send_tokens_ + *tokens);
  }
  return HandleRequestWriteEnqueuedData();
}

bool ApPellakDataLink::HandleRequestWriteEnqueuedData() {
  pw::multibuf::OwnedChunk chunk;
  {
    std::lock_guard lock(write_mutex_);
    if (write_state_ != WriteState::kWriting || tx_packet_.empty() || send_tokens_ == 0) {
      return true;
    }
    chunk = tx_packet_.TakeFrontChunk();
  }
  while (chunk->size() > 0) {
    Clock::time_point first_attempt;
    {
      std::lock_guard lock(write_mutex_);
      if (!first_attempt_.has_value()) {
        if (send_tokens_ == 0) {
          // The next SYNC resumes the packet on this datagram boundary.
          tx_packet_.PushFrontChunk(std::move(chunk));
          return true;
        }
        --send_tokens_;
        first_attempt_ = Clock::now();
      }
      first_attempt = *first_attempt_;
    }
    const size_t d = std::min(chunk->size(), kMaxDatagramSize);
    errno = 0;
    const ssize_t written = transport_.Write(pw::span<const std::byte>(chunk->data(), d));
    if (written <= 0) {
      const int error = errno;
      if (written < 0) {
        DL_LOG(WARN, "Write error (channel %s): %s", name(), strerror(error));
      } else {
        DL_LOG(WARN, "Write returned 0 (channel %s)", name());
      }
      {
        std::lock_guard lock(write_mutex_);
        tx_packet_.PushFrontChunk(std::move(chunk));
      }
      if (IsRetriableWriteError(error) && Clock::now() - first_attempt < kWriteStallLimit) {
        transport_.RequestWriteEnqueuedData();
        return true;
      }
      DL_LOG(WARN, "Closing link due to write error (channel %s)", name());
      return false;
    }
    if (static_cast<size_t>(written) < d) {
      DL_LOG(WARN, "Partial write %zdB/%zuB (channel %s)", written, d, name());
    }
    {
      std::lock_guard lock(write_mutex_);
      ++tx_datagrams_sent_;
      first_attempt_.reset();
    }
    if (d == chunk->size()) {
      chunk->DiscardPrefix(d);
      break;
    }
    // The last byte sent becomes the next continuation's type byte.
    chunk->DiscardPrefix(d - 1);
    (*chunk)[0] = std::byte(kContinuationType);
  }
  {
    std::lock_guard lock(write_mutex_);
    write_state_ = WriteState::kIdle;
    chunk.Release();
    tx_packet_.Release();
  }
  DataLink::Client* c = client();
  if (c != nullptr) {
    {
      std::lock_guard lock(write_mutex_);
      ++tx_packets_;
      tx_packet_size_ = 0;
      tx_datagrams_sent_ = 0;
    }
    c->HandleWriteResult(pw::OkStatus());
  }
  return true;
}

}  // namespace vek::shared::data_link
