// Runs one channel's packet link over a datagram transport: an INIT and INIT_ACK handshake in both
// directions opens a session, and tokens granted by INIT and SYNC limit how many data datagrams
// each end may send. The transport enters through DoOnMessage, while user calls schedule DoRead,
// DoWrite and DoClose on the worker. mutex_ guards the link's state. Results for the client are
// gathered in a Deferred under the lock and delivered by RunDeferred after it is released, so the
// client may call back into the link.
#define PW_LOG_MODULE_NAME "DLINK"

#include "vek/data_link/mcu_pellak_data_link.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/stats/stat_variable.h"

namespace vek::shared::data_link {
namespace {

// Refusals of every MCU link since start-up.
vek::stats::StatVariable<uint32_t> g_datagrams_refused("dl::refused", "%u");
// Handshake datagrams refused for their session or state; most such refusals are counted as
// refused datagrams too.
vek::stats::StatVariable<uint32_t> g_sessions_refused("dl::refused_ses", "%u");

// Reads the low byte first: 0x2C followed by 0x01 gives 0x012C, or 300. The caller makes sure that
// byte i + 1 exists.
uint16_t U16At(pw::ConstByteSpan bytes, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                               (static_cast<uint8_t>(bytes[i + 1]) << 8));
}

}  // namespace

// Gives the tokens that empty storage can back: none without storage, one for storage below a full
// datagram, otherwise the whole datagrams that fit. Room for three and a half datagrams gives 3,
// and the count stops at 255 to fit its byte.
uint8_t McuPellakDataLink::MaxReceiveDatagramsFor(size_t storage_size) {
  if (storage_size == 0) return 0;
  if (storage_size < kMaxDatagramSize) return 1;
  const size_t datagrams = storage_size / kMaxDatagramSize;
  return static_cast<uint8_t>(datagrams > 255 ? 255 : datagrams);
}

McuPellakDataLink::McuPellakDataLink(McuPellakDataLinkWorker& worker,
                                     mf_services::ap::PellakTransport& transport,
                                     mf_services::ap::MessageService service, uint8_t channel,
                                     pw::ByteSpan tx_buffer, pw::ByteSpan rx_byte_queue_storage,
                                     size_t local_max_transmit_packet_size_bytes,
                                     size_t max_receive_packet_size_bytes,
                                     uint8_t send_sync_on_every_datagram_count_freed,
                                     SessionIdGenerator session_id_generator, ApWaker* ap_waker)
    : PellakDataLink(local_max_transmit_packet_size_bytes, max_receive_packet_size_bytes),
      McuPellakDataLinkWorker::Client(worker),
      transport_(transport),
      service_(service),
      channel_(channel),
      max_receive_datagrams_(MaxReceiveDatagramsFor(rx_byte_queue_storage.size())),
      send_sync_on_every_datagram_count_freed_(send_sync_on_every_datagram_count_freed),
      session_id_generator_(session_id_generator),
      ap_waker_(ap_waker),
      tx_region_(tx_buffer) {
  // The checks below stop a bad configuration at start-up, so later code can rely on the sizes
  // without testing them again.
  PW_CHECK(IsValidPacketSizeLimit(local_max_transmit_packet_size_bytes));
  PW_CHECK(IsValidPacketSizeLimit(max_receive_packet_size_bytes));
  PW_CHECK(!(is_local_read_only() && is_write_only()), "A link must send or receive");
  PW_CHECK_NOTNULL(session_id_generator_);
  if (is_write_only()) {
    PW_CHECK(rx_byte_queue_storage.empty(), "A write-only link has no receive storage");
  } else {
    // A packet that is not read straight into the user's buffer waits here whole, together with
    // its header.
    PW_CHECK(rx_byte_queue_storage.size() >=
             max_receive_packet_size_bytes_ + sizeof(DataPacketHeader));
    PW_CHECK(send_sync_on_every_datagram_count_freed_ > 0);
    // The queue can never have more tokens free than max_receive_datagrams_, so a higher SYNC
    // threshold could not be reached.
    PW_CHECK(max_receive_datagrams_ >= send_sync_on_every_datagram_count_freed_);
  }
  if (is_local_read_only()) {
    PW_CHECK(tx_buffer.empty(), "A read-only link has no transmit buffer");
  } else {
    PW_CHECK(tx_buffer.size() >= local_max_transmit_packet_size_bytes + sizeof(DataPacketHeader),
             "Transmit buffer too small");
    // Datagram counts are kept in one byte, and this bound makes the narrowing in Write lossless.
    PW_CHECK(GetTotalDatagramsWithOverheadForPacketSize(local_max_transmit_packet_size_bytes) <
             255);
  }
  krm_Queue_Init(&rx_queue_, reinterpret_cast<uint8_t*>(rx_byte_queue_storage.data()),
                 static_cast<uint32_t>(rx_byte_queue_storage.size()));
}

McuPellakDataLink::~McuPellakDataLink() {
  // Close only asks for the close. The link may be destroyed once DoClose has run on the worker,
  // and a pending close still crashes here.
  PW_CHECK(link_state_ == LinkState::kClosed, "Data link destroyed while not closed");
}

PellakDataLink::LinkState McuPellakDataLink::link_state() {
  std::lock_guard lock(mutex_);
  return link_state_;
}

std::optional<uint16_t> McuPellakDataLink::session_id() {
  std::lock_guard lock(mutex_);
  return session_id_;
}

uint32_t McuPellakDataLink::control_datagrams_dropped() {
  std::lock_guard lock(mutex_);
  return control_datagrams_dropped_;
}

// ------------------------------------------------------------------ user calls

void McuPellakDataLink::Open(DataLink::Client& client) {
  std::lock_guard lock(mutex_);
  PW_CHECK(link_state_ == LinkState::kClosed, "Opening a data link that is not closed");
  client_ = &client;
  worker().Register(*this);
  // The first session takes its id from the generator and each later one adds 1, wrapping from
  // 65535 to 0. A reopened link thus shows the peer a new session.
  session_id_ =
      session_id_.has_value() ? static_cast<uint16_t>(*session_id_ + 1) : session_id_generator_();
  // The INIT below announces this many tokens, so they count as granted from now on.
  tokens_granted_to_peer_ = max_receive_datagrams_;
  if (!std::exchange(quiet_open_, false)) {
    PW_LOG_INFO("Opening link session ID %d (channel %hhu)", *session_id_, channel_);
  }
  link_state_ = LinkState::kOpenRequested;
  // Listening starts before the INIT goes out, so that the peer's answer is not missed. An answer
  // that comes at once waits for mutex_ in DoOnMessage.
  PW_CHECK_OK(transport_.AddMessageListener(service_, this));
  listening_ = true;
  SendInit();
}

// Only starts the close. The client learns of its end from DoClose, through aborted results and
// then HandleConnectionStatus(false). A repeated call, or one after an error has begun the close,
// does nothing.
void McuPellakDataLink::Close() {
  bool remove_listener = false;
  {
    std::lock_guard lock(mutex_);
    if (link_state_ == LinkState::kClosePending || link_state_ == LinkState::kClosed) return;
    link_state_ = LinkState::kClosePending;
    // The exchange leaves the removal to just one of Close and DoClose.
    remove_listener = std::exchange(listening_, false);
    worker().ScheduleClose(*this);
  }
  // Done without mutex_, because DoOnMessage takes it: a transport that waits for a running
  // delivery to end would deadlock here.
  if (remove_listener) transport_.RemoveMessageListener(service_, this);
}

std::optional<pw::multibuf::MultiBuf> McuPellakDataLink::GetWriteBuffer(size_t size) {
  std::lock_guard lock(mutex_);
  if (link_state_ != LinkState::kOpen) return std::nullopt;
  PW_CHECK(size != 0 && size <= connection_max_transmit_packet_size_bytes_.value_or(0),
           "Invalid size %u for buffer requested (channel %u)", static_cast<unsigned>(size),
           static_cast<unsigned>(channel_));
  PW_CHECK(write_state_ == WriteState::kIdle, "Write buffer requested while writing");
  // The chunk also has room for the packet header in front. That room is hidden from the user, and
  // Write claims it back, so the packet goes out without another copy.
  std::optional<pw::multibuf::OwnedChunk> chunk =
      tx_region_.GetChunk(size + sizeof(DataPacketHeader));
  // The one buffer is still lent out: the user has not written or dropped it.
  if (!chunk.has_value()) return std::nullopt;
  (*chunk)->DiscardPrefix(sizeof(DataPacketHeader));
  return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
}

// Accepts the packet and leaves the sending to the worker. OK means only that it was taken; the
// outcome comes through HandleWriteResult.
pw::Status McuPellakDataLink::Write(pw::multibuf::MultiBuf&& buffer) {
  std::lock_guard lock(mutex_);
  if (link_state_ != LinkState::kOpen) return pw::Status::Unavailable();
  const size_t size = buffer.size();
  PW_CHECK(size != 0 && size <= connection_max_transmit_packet_size_bytes_.value_or(0),
           "Invalid size %u for write buffer (channel %u)", static_cast<unsigned>(size),
           static_cast<unsigned>(channel_));
  PW_CHECK(write_state_ == WriteState::kIdle, "Write while writing");
  pw::multibuf::OwnedChunk chunk = buffer.TakeFrontChunk();
  // The payload must start right behind the header room of this link's own region, otherwise
  // claiming the prefix would expose foreign bytes.
  PW_CHECK(chunk->data() == tx_region_.region().data() + sizeof(DataPacketHeader),
           "Write buffer does not come from this link");
  PW_CHECK(chunk->ClaimPrefix(sizeof(DataPacketHeader)));
  EncodeDataPacketHeader(static_cast<uint16_t>(size),
                         pw::ByteSpan(chunk->data(), sizeof(DataPacketHeader)));
  tx_packet_ = pw::multibuf::MultiBuf::FromChunk(std::move(chunk));
  tx_packet_size_ = size;
  tx_datagrams_sent_ = 0;
  tx_datagrams_total_ = static_cast<uint8_t>(GetTotalDatagramsWithOverheadForPacketSize(size));
  write_state_ = WriteState::kWriting;
  worker().ScheduleWrite(*this);
  return pw::OkStatus();
}

// The buffer must stay valid until HandleReadResult, since datagrams may be copied into it at any
// time before. It has to fit the largest packet because the size of the next one is not known yet.
pw::Status McuPellakDataLink::Read(pw::ByteSpan buffer) {
  std::lock_guard lock(mutex_);
  PW_CHECK(buffer.size() >= max_receive_packet_size_bytes_, "Read buffer smaller than a packet");
  PW_CHECK(!read_pending_, "Read while a read is pending");
  if (link_state_ != LinkState::kOpen) return pw::Status::Unavailable();
  user_buffer_ = buffer;
  read_pending_ = true;
  // With nothing queued or under way the worker has no work: the next packet goes straight into
  // the buffer. Otherwise DoRead fetches what the queue already holds.
  if (krm_Queue_Count(&rx_queue_) == 0 && !rx_in_progress_) {
    rx_straight_ = true;
  } else {
    rx_straight_ = false;
    worker().ScheduleRead(*this);
  }
  return pw::OkStatus();
}

// ------------------------------------------------------------------ receiving

bool McuPellakDataLink::RefuseDatagram() {
  // One datagram can pass here twice, first where the fault is found and again in DoOnMessage. The
  // second call repeats the first answer, so the datagram counts once and both of its log lines
  // appear or neither does.
  if (datagram_refused_) return refusal_lines_due_;
  datagram_refused_ = true;
  datagrams_refused_.fetch_add(1);
  g_datagrams_refused.Add();
  const uint32_t reported = refusal_log_.Refuse(pw::chrono::SystemClock::now().time_since_epoch());
  refusal_lines_due_ = reported != 0;
  // A count of 1 is this datagram alone, which the caller logs. A count of 5 means that four
  // others went unlogged before it, so the total is reported as well.
  if (reported > 1) {
    PW_LOG_WARN("%u datagrams refused since the last report (channel %hhu)",
                static_cast<unsigned>(reported), channel_);
  }
  return refusal_lines_due_;
}

void McuPellakDataLink::RefuseSession() {
  sessions_refused_.fetch_add(1);
  g_sessions_refused.Add();
}

pw::Status McuPellakDataLink::DoOnMessage(uint8_t, const uint8_t* data, uint32_t size) {
  // Starts a new datagram for RefuseDatagram and QuietAfterRefusal, which would otherwise carry
  // over the outcome of the last one.
  datagram_refused_ = false;
  if (size == 0) {
    if (RefuseDatagram()) PW_LOG_WARN("Received empty datagram (channel %hhu)", channel_);
    return pw::OkStatus();
  }
  if (size > kMaxDatagramSize) {
    if (RefuseDatagram()) {
      PW_LOG_WARN("Received oversized %zuB datagram (channel %hhu)", static_cast<size_t>(size),
                  channel_);
    }
    return pw::OkStatus();
  }
  const pw::ConstByteSpan datagram(reinterpret_cast<const std::byte*>(data), size);
  const uint8_t type = data[0];
  Deferred deferred;
  {
    std::lock_guard lock(mutex_);
    // Taken under the lock, because DoClose may clear client_ before RunDeferred runs.
    deferred.client = client_;
    if (link_state_ == LinkState::kClosePending || link_state_ == LinkState::kClosed) {
      // Closing: the channel is no longer served.
      datagrams_refused_.fetch_add(1);
      g_datagrams_refused.Add();
      return IsDataDatagramType(type) ? pw::Status::DataLoss() : pw::OkStatus();
    }
    if (!IsValidDatagramType(type)) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Closing link due to invalid datagram type %hx (channel %hhu)",
                     static_cast<unsigned short>(type), channel_);
      }
      CloseForError(QuietAfterRefusal());
      return pw::Status::InvalidArgument();
    }
    if (IsDataDatagramType(type)) {
      // Data outside an open session is dropped without closing, so late datagrams of an old
      // session do not end a handshake under way.
      if (link_state_ != LinkState::kOpen) {
        if (RefuseDatagram()) {
          PW_LOG_WARN("Dropped data datagram size %zu received when not open (channel %hhu)",
                      static_cast<size_t>(size), channel_);
        }
        return pw::Status::DataLoss();
      }
      if (!HandleDataDatagram(datagram, deferred)) {
        if (RefuseDatagram()) {
          PW_LOG_ERROR("Closing link due to read error on datagram %zuB (channel %hhu)",
                       static_cast<size_t>(size), channel_);
          LogStatus();
        }
        CloseForError(QuietAfterRefusal());
        // Returning before RunDeferred loses nothing: the handlers return false before they defer
        // a result. A pending read is aborted by DoClose.
        return pw::OkStatus();
      }
    } else if (!HandleControlDatagram(datagram, deferred)) {
      CloseForError(QuietAfterRefusal());
      return pw::OkStatus();
    }
  }
  // The lock is released by now, as the client's callbacks may call Read, Write or Close, which
  // take it.
  RunDeferred(deferred);
  return pw::OkStatus();
}

bool McuPellakDataLink::HandleControlDatagram(pw::ConstByteSpan datagram, Deferred& deferred) {
  switch (static_cast<DatagramType>(datagram[0])) {
    case DatagramType::kInit:
      return HandleInit(datagram, deferred);
    case DatagramType::kInitAck:
      return HandleInitAck(datagram, deferred);
    case DatagramType::kSync:
      return HandleSync(datagram);
    default:
      break;
  }
  return false;
}

// Returns false when the link must close. An INIT that merely comes at the wrong time is dropped
// with true, so it does not disturb the link.
bool McuPellakDataLink::HandleInit(pw::ConstByteSpan datagram, Deferred& deferred) {
  const std::optional<InitPacket> init = DecodeInit(datagram);
  if (!init.has_value()) {
    if (RefuseDatagram()) {
      PW_LOG_ERROR("Closing link due to invalid init datagram size %zu (channel %hhu)",
                   datagram.size(), channel_);
    }
    return false;
  }
  switch (DecideOnInit(link_state_, remote_session_id_, init->session_id)) {
    case InitAction::kAckOnly:
      // The acknowledgement carries the peer's session id, not ours. Nothing recorded about the
      // peer changes here, so its tokens and sizes stay as they are.
      SendControl(EncodeInitAck(init->session_id));
      return true;
    case InitAction::kCloseForNewSession:
      PW_LOG_INFO(
          "Closing link session ID %d connected to session ID %d due to new received session ID "
          "%d (channel %hhu)",
          session_id_.value_or(0), remote_session_id_.value_or(0), init->session_id, channel_);
      // No refusal was counted for this datagram, so QuietAfterRefusal is false and the close is
      // logged. The owner can open again for the peer's new session once the disconnect arrives.
      return false;
    case InitAction::kTakeAckAndResendInit:
      if (!RecordPeer(*init)) return false;
      // A peer that sends INIT after INIT and never acknowledges earns an
      // answer to each but a line only the first time and then once a
      // minute, like a refusal.
      if (const uint32_t unreported =
              awaiting_ack_log_.Refuse(pw::chrono::SystemClock::now().time_since_epoch());
          unreported == 1) {
        PW_LOG_INFO("DataLink session ID %d awaiting ack from remote session ID %d (channel %hhu)",
                    session_id_.value_or(0), init->session_id, channel_);
      } else if (unreported > 1) {
        PW_LOG_INFO(
            "DataLink session ID %d awaiting ack from remote session ID %d (channel %hhu; %u "
            "INITs awaiting an ack since the last report)",
            session_id_.value_or(0), init->session_id, channel_, static_cast<unsigned>(unreported));
      }
      // The state stays as it is: the peer is known now, but our own INIT still lacks its
      // acknowledgement. HandleInitAck connects when that comes.
      SendControl(EncodeInitAck(init->session_id));
      SendInit();
      return true;
    case InitAction::kTakeAckAndConnect:
      if (!RecordPeer(*init)) return false;
      SendControl(EncodeInitAck(init->session_id));
      // The acknowledgement may have come from an earlier peer session that
      // ended before its own INIT got here; this peer may never have seen
      // our INIT. Sending it again costs it one INIT_ACK when it has, and
      // spares it waiting for an INIT that would never come when it has not.
      SendInit();
      Connect(deferred);
      return true;
    case InitAction::kDropNotReady:
    case InitAction::kDropNotOpen:
      break;
  }
  RefuseSession();
  if (RefuseDatagram()) {
    PW_LOG_WARN("Dropped init packet received when not open (channel %hhu)", channel_);
  }
  return true;
}

bool McuPellakDataLink::HandleInitAck(pw::ConstByteSpan datagram, Deferred& deferred) {
  const std::optional<uint16_t> acked = DecodeInitAckSessionId(datagram);
  if (!acked.has_value()) {
    if (RefuseDatagram()) {
      PW_LOG_ERROR("Closing link due to invalid init ack datagram size %zu (channel %hhu)",
                   datagram.size(), channel_);
    }
    return false;
  }
  // Opening takes two facts, that the peer acknowledged our INIT and that we have its own. If the
  // acknowledgement comes first the state becomes kOpenRequestAcked, and the peer's INIT completes
  // the handshake in HandleInit.
  switch (DecideOnInitAck(link_state_, session_id_, remote_session_id_.has_value(), *acked)) {
    case InitAckAction::kIgnore:
      break;
    case InitAckAction::kDropWrongSession:
      RefuseSession();
      if (RefuseDatagram()) {
        PW_LOG_WARN("Dropped incorrect session ID %d in init ack packet (channel %hhu)", *acked,
                    channel_);
      }
      break;
    case InitAckAction::kAcked:
      link_state_ = LinkState::kOpenRequestAcked;
      break;
    case InitAckAction::kConnect:
      Connect(deferred);
      break;
  }
  return true;
}

bool McuPellakDataLink::HandleSync(pw::ConstByteSpan datagram) {
  const std::optional<uint8_t> tokens = DecodeSyncTokens(datagram);
  if (!tokens.has_value()) {
    if (RefuseDatagram()) {
      PW_LOG_ERROR("Closing link due to invalid sync datagram size %zu (channel %hhu)",
                   datagram.size(), channel_);
    }
    return false;
  }
  if (link_state_ != LinkState::kOpen) {
    if (RefuseDatagram()) {
      PW_LOG_WARN("Dropped sync packet received when not open (channel %hhu)", channel_);
    }
    return true;
  }
  if (is_connection_read_only()) return true;
  // Granted tokens add up and stop at 255: 200 held and 100 granted give 255, where plain byte
  // arithmetic would wrap to 44.
  const unsigned total = static_cast<unsigned>(send_tokens_) + *tokens;
  send_tokens_ = static_cast<uint8_t>(total > 255 ? 255 : total);
  // A write that ran out of tokens has stayed in kWriting, and this lets DoWrite continue it.
  if (write_state_ == WriteState::kWriting) worker().ScheduleWrite(*this);
  return true;
}

// Takes the peer's limits from its INIT. A further INIT before the link opens replaces them, so
// the latest one counts. False closes the link.
bool McuPellakDataLink::RecordPeer(const InitPacket& init) {
  if (is_write_only() && init.max_receive_packet_size_bytes == 0) {
    // Neither end would ever receive: a broken configuration of the peer.
    PW_LOG_ERROR("Closing link: both ends only write (channel %hhu)", channel_);
    return false;
  }
  remote_session_id_ = init.session_id;
  if (is_local_read_only()) {
    // A link that only receives needs no send tokens, and a size of 0 keeps writes out.
    connection_max_transmit_packet_size_bytes_ = 0;
    return true;
  }
  send_tokens_ = init.max_receive_datagrams;
  connection_max_transmit_packet_size_bytes_ =
      SelectConnectionMaxTransmitSize(init.max_receive_packet_size_bytes);
  if (*connection_max_transmit_packet_size_bytes_ < local_max_transmit_packet_size_bytes_) {
    PW_LOG_INFO("Local max transmit packet size %zu differs from selected size %zu (channel %hhu)",
                local_max_transmit_packet_size_bytes_,
                static_cast<size_t>(*connection_max_transmit_packet_size_bytes_), channel_);
  }
  return true;
}

void McuPellakDataLink::Connect(Deferred& deferred) {
  link_state_ = LinkState::kOpen;
  PW_LOG_INFO("DataLink session ID %d connected remote session ID %d (channel %hhu)",
              session_id_.value_or(0), remote_session_id_.value_or(0), channel_);
  // The client hears of it from RunDeferred, after the lock is released.
  deferred.connected = true;
}

// The peer decides how many INITs we answer; a transport whose queue it has
// filled (by not reading) refuses the answer. The datagram is dropped like
// one lost on the wire: the peer's next INIT, or ours when the session
// opens again, completes the handshake.
void McuPellakDataLink::SendControl(pw::ConstByteSpan datagram) {
  const pw::Status status =
      transport_.SendMessage(channel_, reinterpret_cast<const uint8_t*>(datagram.data()),
                             static_cast<uint32_t>(datagram.size()));
  if (status.ok()) return;
  ++control_datagrams_dropped_;
  // A peer that floods us would flood the log too: say so at the 1st, 2nd,
  // 4th, 8th, ... drop, each time with the running count.
  if ((control_datagrams_dropped_ & (control_datagrams_dropped_ - 1)) != 0) return;
  PW_LOG_WARN(
      "Dropped control datagram 0x%02x refused by the transport: %s, %u dropped "
      "(channel %hhu)",
      static_cast<unsigned>(datagram[0]), status.str(),
      static_cast<unsigned>(control_datagrams_dropped_), channel_);
}

// Needs session_id_, which Open sets before the first call. It offers the full receive window and
// the largest packet this end takes.
void McuPellakDataLink::SendInit() {
  SendControl(EncodeInit({*session_id_, max_receive_datagrams_,
                          static_cast<uint16_t>(max_receive_packet_size_bytes_)}));
}

// Checks a datagram completely before changing any state and returns false on a breach of the
// protocol, upon which DoOnMessage closes the link. An accepted datagram goes to the user's buffer
// or to the queue, and a finished packet completes the read or is counted as queued.
bool McuPellakDataLink::HandleDataDatagram(pw::ConstByteSpan datagram, Deferred& deferred) {
  // A peer without tokens has sent beyond the window it was given, and the queue may have no room
  // for it.
  if (tokens_granted_to_peer_ == 0) {
    if (RefuseDatagram()) {
      PW_LOG_ERROR("Received more datagrams than granted (channel %hhu)", channel_);
    }
    return false;
  }
  const bool first = static_cast<DatagramType>(datagram[0]) == DatagramType::kDataFirst;
  pw::ConstByteSpan payload;
  if (first) {
    // The added 1 demands at least one byte of payload behind the header.
    if (datagram.size() < kFirstDatagramHeaderSize + 1) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Invalid length and data datagram size %zuB (channel %hhu)", datagram.size(),
                     channel_);
      }
      return false;
    }
    if (rx_in_progress_) {
      if (rx_straight_) {
        if (RefuseDatagram()) {
          PW_LOG_ERROR(
              "Received packet header %zuB when already reading into user buffer "
              "(channel %hhu)",
              datagram.size(), channel_);
        }
      } else {
        if (RefuseDatagram()) {
          PW_LOG_ERROR(
              "Received packet header %zuB before done enqueueing the last packet "
              "(channel %hhu)",
              datagram.size(), channel_);
        }
      }
      return false;
    }
    // Bytes 1 and 2 hold the size of the whole packet, low byte first. The limit matters for
    // memory too: Read has made sure that the user's buffer takes max_receive_packet_size_bytes_.
    const size_t total = U16At(datagram, 1);
    if (total == 0 || total > max_receive_packet_size_bytes_) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Invalid packet size %d (channel %hhu)", static_cast<int>(total), channel_);
      }
      return false;
    }
    payload = datagram.subspan(kFirstDatagramHeaderSize);
    if (payload.size() > total) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Received %zu extra bytes (channel %hhu)", payload.size() - total, channel_);
      }
      return false;
    }
    // Straight into the user's buffer only when nothing waits in the queue.
    const bool straight = read_pending_ && krm_Queue_Count(&rx_queue_) == 0;
    // Header and payload are both queued for a first datagram, so its full size must fit. A
    // continuation leaves its own header behind and needs room for its payload alone.
    if (!straight && krm_Queue_Free(&rx_queue_) < datagram.size()) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Received more datagrams than the receive queue capacity (channel %hhu)",
                     channel_);
      }
      return false;
    }
    rx_in_progress_ = true;
    rx_straight_ = straight;
    rx_total_ = total;
    rx_received_ = 0;
    if (!straight) {
      // The queued packet keeps its header, which its reader pops first.
      krm_Queue_Push(&rx_queue_, reinterpret_cast<const uint8_t*>(datagram.data()),
                     kFirstDatagramHeaderSize);
    }
  } else {
    if (datagram.size() < kContinuationHeaderSize + 1) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Invalid data datagram size %zu (channel %hhu)", datagram.size(), channel_);
      }
      return false;
    }
    if (!rx_in_progress_) {
      if (read_pending_) {
        if (RefuseDatagram()) {
          PW_LOG_ERROR("Received packet data %zuB before header (channel %hhu)", datagram.size(),
                       channel_);
        }
      } else {
        if (RefuseDatagram()) {
          PW_LOG_ERROR("Received packet data %zu before enqueueing header packet (channel %hhu)",
                       datagram.size(), channel_);
        }
      }
      return false;
    }
    payload = datagram.subspan(kContinuationHeaderSize);
    // The difference cannot underflow, because rx_received_ stays below rx_total_ while a packet
    // is in progress. With 100 bytes expected and 60 received, a payload of 41 is one too many.
    if (payload.size() > rx_total_ - rx_received_) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Received %zu extra bytes (channel %hhu)",
                     payload.size() - (rx_total_ - rx_received_), channel_);
      }
      return false;
    }
    if (!rx_straight_ && krm_Queue_Free(&rx_queue_) < payload.size()) {
      if (RefuseDatagram()) {
        PW_LOG_ERROR("Received more datagrams than the receive queue capacity (channel %hhu)",
                     channel_);
      }
      return false;
    }
  }
  // Spent once the datagram has passed every check.
  --tokens_granted_to_peer_;
  if (rx_straight_) {
    // Earlier payloads fill the buffer up to rx_received_, including any that
    // MovePartialPacketToUserBuffer brought over from the queue.
    std::memcpy(user_buffer_.data() + rx_received_, payload.data(), payload.size());
  } else {
    krm_Queue_Push(&rx_queue_, reinterpret_cast<const uint8_t*>(payload.data()),
                   static_cast<uint32_t>(payload.size()));
  }
  rx_received_ += payload.size();
  if (rx_received_ == rx_total_) {
    rx_in_progress_ = false;
    if (rx_straight_) {
      CompleteRead(rx_total_, deferred);
    } else {
      ++rx_queued_packets_;
      // Happens when a read was requested in the middle of a queued packet. Without a pending read
      // the packet waits for the next Read.
      if (read_pending_) worker().ScheduleRead(*this);
    }
  }
  // Worked out last, when the queue and the token count both reflect this datagram. One that went
  // straight to the user took no queue space, so its token can be granted again.
  deferred.sync = TokensToRegrant();
  return true;
}

std::optional<uint8_t> McuPellakDataLink::TokensToRegrant() {
  if (is_write_only()) return std::nullopt;
  const size_t free_bytes = krm_Queue_Free(&rx_queue_);
  size_t available;
  // Storage smaller than a full datagram would always divide to 0. It backs one token instead, as
  // long as the largest packet still fits.
  if (rx_queue_.capacity < kMaxDatagramSize && free_bytes < kMaxDatagramSize) {
    available = free_bytes >= max_receive_packet_size_bytes_ ? 1 : 0;
  } else {
    available = free_bytes / kMaxDatagramSize;
    if (available > 255) available = 255;
  }
  // Each accepted datagram spends one token and fills at most kMaxDatagramSize bytes, so the free
  // space cannot fall below what the peer still holds.
  PW_CHECK(tokens_granted_to_peer_ <= available, "Peer holds more tokens than the queue takes");
  const std::optional<uint8_t> grant =
      TokensToGrant(available, tokens_granted_to_peer_, send_sync_on_every_datagram_count_freed_);
  // The peer counts as holding the tokens before the SYNC is sent. With room for five datagrams
  // and three tokens held, a grant brings the record to five.
  if (grant.has_value()) tokens_granted_to_peer_ = static_cast<uint8_t>(available);
  return grant;
}

void McuPellakDataLink::CompleteRead(size_t size, Deferred& deferred) {
  // The result is a view of the user's own buffer, taken before user_buffer_ is cleared.
  // read_pending_ is down before the callback runs, so the client may start its next read from
  // there.
  deferred.read_result = pw::Result<pw::ByteSpan>(user_buffer_.first(size));
  user_buffer_ = {};
  read_pending_ = false;
  rx_straight_ = false;
  ++rx_packets_;
}

void McuPellakDataLink::DoRead() {
  Deferred deferred;
  {
    std::lock_guard lock(mutex_);
    deferred.client = client_;
    // The link may have closed, or the read may have completed, between scheduling and this call.
    if (link_state_ != LinkState::kOpen || !read_pending_) return;
    // A complete packet comes first, to keep the order of arrival. Failing that, the start of an
    // unfinished one moves over, and with an empty queue the next packet goes straight to the
    // user.
    if (rx_queued_packets_ > 0) {
      if (!PopQueuedPacket(deferred)) return;
    } else if (rx_in_progress_) {
      MovePartialPacketToUserBuffer();
    } else {
      rx_straight_ = true;
      return;
    }
    // Taking bytes out of the queue has made room, which may be enough for another grant.
    deferred.sync = TokensToRegrant();
  }
  RunDeferred(deferred);
}

// Expects a complete packet at the front of the queue: its three header bytes and then its payload
// without the headers of its continuations. Start bytes of a later packet may follow and stay
// queued.
bool McuPellakDataLink::PopQueuedPacket(Deferred& deferred) {
  uint8_t header[kFirstDatagramHeaderSize];
  krm_Queue_Pop(&rx_queue_, header, sizeof(header));
  const size_t size = static_cast<size_t>(header[1] | (header[2] << 8));
  // Guards the user's buffer and the queue before the copy. A size that does not fit means the
  // queue can no longer be split into packets, so the link closes.
  if (size == 0 || size > max_receive_packet_size_bytes_ || size > krm_Queue_Count(&rx_queue_)) {
    PW_LOG_ERROR("Invalid packet size %zuB (channel %hhu)", size, channel_);
    PW_LOG_ERROR("Closing link due to read error (channel %hhu)", channel_);
    LogStatus();
    CloseForError();
    return false;
  }
  krm_Queue_Pop(&rx_queue_, reinterpret_cast<uint8_t*>(user_buffer_.data()),
                static_cast<uint32_t>(size));
  --rx_queued_packets_;
  CompleteRead(size, deferred);
  return true;
}

// Only the start of a packet waits in the queue: it moves into the user's
// buffer and the rest of the packet follows it there. A queue that holds
// less than a whole packet would otherwise never free a token for the rest.
void McuPellakDataLink::MovePartialPacketToUserBuffer() {
  uint8_t header[kFirstDatagramHeaderSize];
  // The header is dropped, since rx_total_ already holds the packet's size. What remains must be
  // the payload received so far.
  krm_Queue_Pop(&rx_queue_, header, sizeof(header));
  const uint32_t queued = krm_Queue_Count(&rx_queue_);
  PW_CHECK(queued == rx_received_, "Partial packet out of step with the receive queue");
  krm_Queue_Pop(&rx_queue_, reinterpret_cast<uint8_t*>(user_buffer_.data()), queued);
  rx_straight_ = true;
}

// -------------------------------------------------------------------- sending

void McuPellakDataLink::DoWrite() {
  Deferred deferred;
  {
    std::lock_guard lock(mutex_);
    deferred.client = client_;
    if (link_state_ != LinkState::kOpen || write_state_ != WriteState::kWriting) return;
    pw::ByteSpan packet = *tx_packet_.ContiguousSpan();
    const size_t end_of_packet = sizeof(DataPacketHeader) + tx_packet_size_;
    while (tx_datagrams_sent_ < tx_datagrams_total_ && send_tokens_ > 0) {
      // Each continuation starts on the last byte of the datagram before it,
      // which has gone out already.
      const size_t start = static_cast<size_t>(tx_datagrams_sent_) * kMaxContinuationPayload;
      // Suppose a datagram held 64 bytes and a continuation payload 63. A packet of 103 bytes with
      // its header would go out as bytes 0 to 63 and then 63 to 102, with byte 63 turned into the
      // second datagram's type.
      const size_t end =
          start + kMaxDatagramSize < end_of_packet ? start + kMaxDatagramSize : end_of_packet;
      if (tx_datagrams_sent_ > 0) {
        packet[start] = std::byte(static_cast<uint8_t>(DatagramType::kDataContinuation));
      }
      const pw::Status status =
          transport_.SendMessage(channel_, reinterpret_cast<const uint8_t*>(packet.data() + start),
                                 static_cast<uint32_t>(end - start));
      // Part of the packet may be out, and its sent bytes have been overwritten by type bytes, so
      // it cannot start over. Closing the link ends it.
      if (!status.ok()) {
        PW_LOG_ERROR("Closing link due error sending Pellak datagram %s (channel %hhu)",
                     status.str(), channel_);
        LogStatus();
        CloseForError();
        return;
      }
      --send_tokens_;
      ++tx_datagrams_sent_;
    }
    if (tx_datagrams_sent_ < tx_datagrams_total_) {
      OptionallyWakeUpApToTryToGetMoreTokens();
      return;  // the rest goes when a SYNC grants more tokens
    }
    // The region is given back and the state is idle before the result is delivered, so the client
    // can ask for a new write buffer from within the callback.
    tx_packet_.Release();
    write_state_ = WriteState::kIdle;
    ++tx_packets_;
    deferred.write_result = pw::OkStatus();
  }
  RunDeferred(deferred);
}

void McuPellakDataLink::OptionallyWakeUpApToTryToGetMoreTokens() {
  if (ap_waker_ == nullptr || !ap_waker_->ap_asleep()) return;
  // Repeats the INIT of the running session, so the session id does not change. Without a waker,
  // or with the other end awake, the write simply waits for a SYNC.
  SendInit();
  ap_waker_->CountWakeUp();
}

// -------------------------------------------------------------------- closing

bool McuPellakDataLink::QuietAfterRefusal() const {
  // True only when this datagram was refused without a log line being due. Closes for other
  // reasons, such as a new peer session, are logged.
  return datagram_refused_ && !refusal_lines_due_;
}

// The caller holds mutex_, so the listener is not removed here but in DoClose. Until then
// DoOnMessage drops what arrives.
void McuPellakDataLink::CloseForError(bool quiet) {
  quiet_close_ = quiet;
  link_state_ = LinkState::kClosePending;
  worker().ScheduleClose(*this);
}

void McuPellakDataLink::DoClose() {
  DataLink::Client* client;
  bool read_aborted;
  bool write_aborted;
  bool remove_listener;
  {
    std::lock_guard lock(mutex_);
    // A close that was scheduled more than once does its work the first time.
    if (link_state_ == LinkState::kClosed) return;
    const bool quiet = std::exchange(quiet_close_, false);
    quiet_open_ = quiet;
    if (quiet) {
      // Ended for a refusal whose lines were not due: the close and the
      // next open go unlogged too, or a flood would log them instead.
    } else if (session_id_.has_value() && remote_session_id_.has_value()) {
      PW_LOG_INFO("Closed link session ID %d connected to session ID %d (channel %hhu)",
                  *session_id_, *remote_session_id_, channel_);
    } else if (session_id_.has_value()) {
      PW_LOG_INFO("Closed link session ID %d (channel %hhu)", *session_id_, channel_);
    } else {
      PW_LOG_INFO("Closed link (channel %hhu)", channel_);
    }
    // session_id_ is kept, as the next Open counts on from it.
    remote_session_id_.reset();
    connection_max_transmit_packet_size_bytes_.reset();
    link_state_ = LinkState::kClosed;
    // Comes before the callbacks, because a client that reopens the link from its callback
    // registers again.
    worker().Deregister(*this);
    // Logged before the counters below are cleared, so the line shows where the transfers stood.
    if (!quiet) LogStatus();
    // Both aborts are noted before the state is reset, for the callbacks after the lock.
    write_aborted = write_state_ == WriteState::kWriting;
    tx_packet_.Release();
    write_state_ = WriteState::kIdle;
    send_tokens_ = 0;
    read_aborted = read_pending_;
    read_pending_ = false;
    user_buffer_ = {};
    krm_Queue_Clear(&rx_queue_);
    rx_queued_packets_ = 0;
    rx_in_progress_ = false;
    rx_straight_ = false;
    rx_total_ = rx_received_ = 0;
    client = std::exchange(client_, nullptr);
    remove_listener = std::exchange(listening_, false);
  }
  // Must come before the callbacks: a client may open the link again from the last one, and a
  // later removal would take away the new session's listener.
  if (remove_listener) transport_.RemoveMessageListener(service_, this);
  if (client == nullptr) return;
  if (read_aborted) client->HandleReadResult(pw::Status::Aborted());
  if (write_aborted) client->HandleWriteResult(pw::Status::Aborted());
  // Comes last, after the aborted read and write, so a client that opens again here gets no
  // results of the old session afterwards.
  client->HandleConnectionStatus(false);
}

void McuPellakDataLink::LogStatus() {
  PW_LOG_INFO("TX packets: %d, last packet datagrams: %hhu/%hhu tokens: %hhu (channel %hhu)",
              tx_packets_, tx_datagrams_sent_, tx_datagrams_total_, send_tokens_, channel_);
  // The progress of the last packet is shown under the queue or under the user's buffer, depending
  // on rx_straight_, and the other pair reads 0.
  PW_LOG_INFO(
      "RX packets: %d, RX buffer: %zuB, last packet RX buffer: %zuB/%zuB, last packet user "
      "buffer: %zuB/%zuB, tokens: %hhu (channel %hhu)",
      rx_packets_, static_cast<size_t>(krm_Queue_Count(&rx_queue_)),
      rx_straight_ ? size_t{0} : rx_received_, rx_straight_ ? size_t{0} : rx_total_,
      rx_straight_ ? rx_received_ : size_t{0}, user_buffer_.size(), tokens_granted_to_peer_,
      channel_);
}

// Must run without mutex_, which the callbacks and Close take themselves. A connect is reported
// before any result.
void McuPellakDataLink::RunDeferred(Deferred& deferred) {
  DataLink::Client* client = deferred.client;
  if (client != nullptr) {
    if (deferred.connected) client->HandleConnectionStatus(true);
    if (deferred.read_result.has_value()) client->HandleReadResult(*deferred.read_result);
    if (deferred.write_result.has_value()) client->HandleWriteResult(*deferred.write_result);
  }
  if (deferred.sync.has_value()) {
    const auto sync = EncodeSync(*deferred.sync);
    if (!transport_
             .SendMessage(channel_, reinterpret_cast<const uint8_t*>(sync.data()),
                          static_cast<uint32_t>(sync.size()))
             .ok()) {
      // The tokens are already booked as granted, so a lost SYNC would leave the peer short of
      // them for the rest of the session. Unlike a lost INIT, it therefore closes the link.
      PW_LOG_ERROR("Closing link due error sending Pellak datagram %s (channel %hhu)", "SYNC",
                   channel_);
      Close();
    }
  }
}

}  // namespace vek::shared::data_link
