/*
 * Holds the decisions of the link protocol apart from any transport. The handshake and token
 * functions are static and change nothing: they map the state passed in to an action that the
 * caller carries out. Only the assembler keeps state between calls, carrying a partly received
 * packet from one datagram to the next.
 */
#include "vek/shared/data_link/pellak_data_link.h"

#include <cstring>

#include "pw_assert/check.h"

namespace vek::shared::data_link {

const char* PellakDataLink::LinkStateToString(LinkState state) {
  switch (state) {
    case LinkState::kOpen:
      return "Open";
    case LinkState::kOpenPending:
      return "Open Pending";
    case LinkState::kOpenRequested:
      return "Open Requested";
    case LinkState::kOpenRequestAcked:
      return "Open Request Acked";
    case LinkState::kOpenPendingNotification:
      return "Open Pending Notification";
    case LinkState::kOpenCancelPendingNotification:
      return "Open Cancel Pending Notification";
    case LinkState::kClosePending:
      return "Close Pending";
    case LinkState::kClosed:
      return "Closed";
  }
  return "Unknown";
}

// Either end can make the session read-only: this side with a local transmit limit of 0, or the
// peer by announcing a receive size of 0.
bool PellakDataLink::is_connection_read_only() const {
  PW_CHECK(connection_max_transmit_packet_size_bytes_.has_value(), "No session negotiated yet");
  return is_local_read_only() || *connection_max_transmit_packet_size_bytes_ == 0;
}

PellakDataLink::InitAction PellakDataLink::DecideOnInit(LinkState state,
                                                        std::optional<uint16_t> remote_session_id,
                                                        uint16_t init_session_id) {
  switch (state) {
    case LinkState::kOpen:
      // A repeated INIT with the known id is just acknowledged again, so a duplicate does not end
      // the session.
      if (remote_session_id.has_value() && *remote_session_id != init_session_id) {
        return InitAction::kCloseForNewSession;
      }
      return InitAction::kAckOnly;
    case LinkState::kOpenPending:
      return InitAction::kDropNotReady;
    case LinkState::kOpenRequested:
      // The own INIT is still unacknowledged and may have reached a peer in kOpenPending, which
      // drops it, hence the resend.
      return InitAction::kTakeAckAndResendInit;
    case LinkState::kOpenRequestAcked:
      return InitAction::kTakeAckAndConnect;
    case LinkState::kOpenPendingNotification:
      return InitAction::kAckOnly;
    case LinkState::kOpenCancelPendingNotification:
    case LinkState::kClosePending:
    case LinkState::kClosed:
      break;
  }
  return InitAction::kDropNotOpen;
}

PellakDataLink::InitAckAction PellakDataLink::DecideOnInitAck(
    LinkState state, std::optional<uint16_t> local_session_id, bool remote_known,
    uint16_t ack_session_id) {
  // A second INIT_ACK arriving after the first moved the link on ends here and cannot connect it
  // twice.
  if (state != LinkState::kOpenRequested) return InitAckAction::kIgnore;
  if (!local_session_id.has_value() || *local_session_id != ack_session_id) {
    return InitAckAction::kDropWrongSession;
  }
  return remote_known ? InitAckAction::kConnect : InitAckAction::kAcked;
}

std::optional<uint8_t> PellakDataLink::TokensToGrant(size_t available, uint8_t granted,
                                                     uint8_t threshold) {
  // Capped because the peer's token count is one byte; with 300 free and 250 granted, at most 5
  // more go out.
  if (available > 255) available = 255;
  if (available < granted) return std::nullopt;  // callers check this first
  const size_t grant = available - granted;
  // The zero test matters when `threshold` is 0, which would otherwise yield a grant of nothing.
  // With 5 available, 1 granted and a threshold of 4, the result is 4.
  if (grant == 0 || grant < threshold) return std::nullopt;
  return static_cast<uint8_t>(grant);
}

PacketAssembler::Outcome PacketAssembler::Consume(pw::ConstByteSpan datagram,
                                                  pw::ByteSpan destination) {
  if (datagram.empty()) return Outcome::kNotData;
  const uint8_t type = static_cast<uint8_t>(datagram[0]);
  pw::ConstByteSpan payload;
  // Kept in a local until the payload is accepted, so a rejected first datagram leaves
  // packet_size_ as it was.
  size_t packet_size = packet_size_;
  if (type == static_cast<uint8_t>(DatagramType::kDataFirst)) {
    // The extra byte demands some payload, so every accepted datagram advances the packet.
    if (datagram.size() < kFirstDatagramHeaderSize + 1) return Outcome::kFirstTooShort;
    if (in_progress_) return Outcome::kHeaderWhileInProgress;
    announced_size_ = static_cast<uint8_t>(datagram[1]) |
                      (static_cast<size_t>(static_cast<uint8_t>(datagram[2])) << 8);
    if (announced_size_ == 0 || announced_size_ > max_packet_size_) {
      return Outcome::kInvalidPacketSize;
    }
    packet_size = announced_size_;
    payload = datagram.subspan(kFirstDatagramHeaderSize);
  } else if (type == static_cast<uint8_t>(DatagramType::kDataContinuation)) {
    if (datagram.size() < kContinuationHeaderSize + 1) return Outcome::kContinuationTooShort;
    if (!in_progress_) return Outcome::kDataWithoutHeader;
    payload = datagram.subspan(kContinuationHeaderSize);
  } else {
    return Outcome::kNotData;
  }
  // received_ still holds the previous packet's count after kComplete, so it counts only while a
  // packet is in progress.
  const size_t received = in_progress_ ? received_ : 0;
  const size_t missing = packet_size - received;
  if (payload.size() > missing) {
    excess_bytes_ = payload.size() - missing;
    return Outcome::kTooManyBytes;
  }
  // Tested against the whole packet, not this piece, so a short buffer stops the program before
  // the first copy. Continuations must get the same buffer, as each piece lands at offset
  // `received`.
  PW_CHECK(destination.size() >= packet_size, "Destination smaller than the packet");
  std::memcpy(destination.data() + received, payload.data(), payload.size());
  in_progress_ = true;
  packet_size_ = packet_size;
  received_ = received + payload.size();
  // A 300-byte packet sent as 252 and 48 bytes returns kNeedMore at 252, then kComplete at 300.
  if (received_ < packet_size_) return Outcome::kNeedMore;
  // packet_size_ stays set so the caller can read the finished packet's length until the next
  // first datagram is accepted.
  in_progress_ = false;
  return Outcome::kComplete;
}

}  // namespace vek::shared::data_link
