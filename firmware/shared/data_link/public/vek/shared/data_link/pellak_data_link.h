#pragma once

// The protocol core of a data link, shared by the MCU's and the application
// processor's links: sizes, link states, the session handshake, the token
// grants of flow control and the reassembly of packets from data datagrams.
// Each processor's link class derives from PellakDataLink and adds its own
// transport, storage and threading; the rules here are the ones both ends
// follow.
//
// A session: each side sends INIT with its session id and receive window;
// the peer answers INIT_ACK with that id. A side is open once its own INIT
// was acknowledged and the peer's INIT was taken, in either order. An INIT
// with a new session id on an open link ends the session (the peer
// restarted). There is no close datagram.
//
// Flow control: each data datagram costs the sender one token; the
// receiver's INIT grants the first window and SYNC datagrams grant more as
// the receiver frees space.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/data_link/datagram.h"

namespace vek::shared::data_link {

class PellakDataLink : public DataLink {
 public:
  enum class LinkState : uint8_t {
    kOpen = 0,
    kOpenPending = 1,
    kOpenRequested = 2,
    kOpenRequestAcked = 3,
    kOpenPendingNotification = 4,
    kOpenCancelPendingNotification = 5,
    kClosePending = 6,
    kClosed = 7,
  };
  static const char* LinkStateToString(LinkState state);

  using InitPacket = data_link::InitPacket;

  // Packet size limits must stay below 65535 (checked by each link with its
  // own words).
  static constexpr bool IsValidPacketSizeLimit(size_t size) { return size < 0xFFFF; }

  // Datagrams a packet of `size` bytes takes; it must be fewer than 255.
  static constexpr size_t GetTotalDatagramsWithOverheadForPacketSize(size_t size) {
    return DatagramsForPacketSize(size);
  }

  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return connection_max_transmit_packet_size_bytes_;
  }
  size_t max_receive_packet_size_bytes() const override { return max_receive_packet_size_bytes_; }
  size_t local_max_transmit_packet_size_bytes() const {
    return local_max_transmit_packet_size_bytes_;
  }

  // A link that does not receive, respectively does not transmit.
  bool is_write_only() const { return max_receive_packet_size_bytes_ == 0; }
  bool is_local_read_only() const { return local_max_transmit_packet_size_bytes_ == 0; }
  // Whether this side sends nothing in the current session (asking before
  // a session exists is a programming error).
  bool is_connection_read_only() const;

  // --- Handshake decisions, common to both ends ---

  enum class InitAction : uint8_t {
    kDropNotReady,          // the link is not yet ready to take an INIT
    kDropNotOpen,           // the link is closing or closed
    kAckOnly,               // answer INIT_ACK, nothing else changes
    kTakeAckAndResendInit,  // take the peer, answer, send the own INIT again
    kTakeAckAndConnect,     // take the peer, answer, the session is open
    kCloseForNewSession,    // a new peer session on an open link
  };
  static InitAction DecideOnInit(LinkState state, std::optional<uint16_t> remote_session_id,
                                 uint16_t init_session_id);

  enum class InitAckAction : uint8_t {
    kIgnore,            // not waiting for an INIT_ACK
    kDropWrongSession,  // acknowledges another session
    kAcked,             // own INIT acknowledged, the peer's INIT not yet seen
    kConnect,           // both seen: the session is open
  };
  static InitAckAction DecideOnInitAck(LinkState state, std::optional<uint16_t> local_session_id,
                                       bool remote_known, uint16_t ack_session_id);

  // Receive flow control: with `available` datagrams of free space and
  // `granted` tokens still held by the peer (available >= granted), the
  // tokens to grant with a SYNC, or none while fewer than `threshold`
  // would be granted. The peer then holds min(available, 255).
  static std::optional<uint8_t> TokensToGrant(size_t available, uint8_t granted, uint8_t threshold);

 protected:
  PellakDataLink(size_t local_max_transmit_packet_size_bytes, size_t max_receive_packet_size_bytes)
      : local_max_transmit_packet_size_bytes_(local_max_transmit_packet_size_bytes),
        max_receive_packet_size_bytes_(max_receive_packet_size_bytes) {}

  // The transmit size of a session with a peer that announced
  // `peer_max_receive` (0 when this side does not transmit).
  uint32_t SelectConnectionMaxTransmitSize(uint16_t peer_max_receive) const {
    return static_cast<uint32_t>(local_max_transmit_packet_size_bytes_ < peer_max_receive
                                     ? local_max_transmit_packet_size_bytes_
                                     : peer_max_receive);
  }

  std::optional<uint32_t> connection_max_transmit_packet_size_bytes_;
  const size_t local_max_transmit_packet_size_bytes_;
  const size_t max_receive_packet_size_bytes_;
};

// Reassembles one packet at a time from its data datagrams into a buffer
// the user posted. The errors are the peer's faults that end a session.
class PacketAssembler {
 public:
  enum class Outcome : uint8_t {
    kNeedMore,
    kComplete,
    kFirstTooShort,          // a first datagram of fewer than 4 bytes
    kHeaderWhileInProgress,  // a first datagram while a packet is incomplete
    kInvalidPacketSize,      // an announced size of 0 or above the limit
    kContinuationTooShort,   // a continuation of fewer than 2 bytes
    kDataWithoutHeader,      // a continuation with no packet in progress
    kTooManyBytes,           // more payload than the packet announced
    kNotData,                // not a data datagram at all
  };

  explicit PacketAssembler(size_t max_packet_size) : max_packet_size_(max_packet_size) {}

  // Takes one data datagram into `destination` (at least the maximum packet
  // size). On an error nothing is copied and the state is unchanged. On
  // kComplete the packet is destination[0, packet_size()) and the assembler
  // is ready for the next one.
  Outcome Consume(pw::ConstByteSpan datagram, pw::ByteSpan destination);

  void Reset() {
    in_progress_ = false;
    packet_size_ = 0;
    received_ = 0;
  }

  bool in_progress() const { return in_progress_; }
  size_t packet_size() const { return packet_size_; }
  size_t received() const { return received_; }
  // Details of the last error, for the link's log line.
  size_t announced_size() const { return announced_size_; }
  size_t excess_bytes() const { return excess_bytes_; }

 private:
  const size_t max_packet_size_;
  bool in_progress_ = false;
  size_t packet_size_ = 0;
  size_t received_ = 0;
  size_t announced_size_ = 0;
  size_t excess_bytes_ = 0;
};

}  // namespace vek::shared::data_link
