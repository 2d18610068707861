#pragma once

// pw::bluetooth::proxy::ProxyHost: sits between the host's HCI stream and
// the controller so that channels offloaded to this processor can share the
// host's ACL links.
//
// This stand-in models the credit bookkeeping and passes every packet that
// is not an offloaded channel's through: host packets go to the controller
// unchanged; controller packets go to the host, except that the Command
// Complete of Read_Buffer_Size, LE_Read_Buffer_Size and its version 2 is
// read to learn the controller's ACL buffers, and the LE (or BR/EDR)
// credits reserved for offloaded channels are taken off the count the host
// sees. The proxy's own packets go out with those reserved credits; the
// controller's Number Of Completed Packets gives them back (the counts for
// the proxy's packets are taken out of the event the host sees, which is
// dropped when nothing is left in it).
//
// - GATT notify channels write ATT Handle Value Notifications on an LE link.
// - LE credit-based L2CAP channels (L2capCoc) take over a channel the host
//   opened: SDUs written to one go out as K-frames (the first carrying the
//   SDU length) as long as the peer's credits and the reserved ACL credits
//   allow, one SDU queued at a time; K-frames from the peer are recombined
//   from ACL fragments, reassembled into SDUs in the channel's receive
//   allocator and handed to its receive function, and the credits they took
//   are granted back once the SDU is delivered. The peer's LE Flow Control
//   Credit packets for the channel are taken out of the host's stream; its
//   Disconnection Request closes the channel (and still reaches the host).
//
// Calls come from the host's thread (HandleH4HciFromHost), the controller's
// receive thread (HandleH4HciFromController) and the channels' owners; the
// state is guarded by a lock that is not held while packets are passed on or
// channel functions are called.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "pw_allocator/allocator.h"
#include "pw_bluetooth_proxy/h4_packet.h"
#include "pw_function/function.h"
#include "pw_multibuf/simple_allocator.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace pw::bluetooth::proxy {

// Channel events: the peer closed it, the proxy was reset, writing is
// possible again.
enum class L2capChannelEvent : uint8_t {
  kChannelClosedByOther = 0,
  kReset = 4,
  kWriteAvailable = 5,
};

class ProxyHost;

// One direction of an LE credit-based channel: channel id, MTU, MPS and
// initial credits.
struct ConnectionOrientedChannelConfig {
  uint16_t cid = 0;
  uint16_t mtu = 0;
  uint16_t mps = 0;
  uint16_t credits = 0;
};

// A write's status, with the payload back when it was not taken.
struct StatusWithMultiBuf {
  Status status;
  std::optional<multibuf::MultiBuf> buf = std::nullopt;
};

// An LE credit-based channel taken over from the host. Movable; the default
// object is no channel. Destroying it releases its place in the proxy.
class L2capCoc {
 public:
  L2capCoc() = default;
  L2capCoc(L2capCoc&& other) { *this = std::move(other); }
  L2capCoc& operator=(L2capCoc&& other);
  ~L2capCoc() { Close(); }

  // Queues one SDU for the peer: OK when taken; UNAVAILABLE, with the
  // payload back, while an earlier SDU is still going out (the channel's
  // event function hears kWriteAvailable once it is out); INVALID_ARGUMENT,
  // with the payload back, for an empty SDU, one larger than the peer's MTU
  // or one not in one piece; FAILED_PRECONDITION on a closed channel.
  StatusWithMultiBuf Write(multibuf::MultiBuf&& payload);
  // Lets the peer send `additional_rx_credits` more K-frames (an LE Flow
  // Control Credit packet, sent as soon as a reserved ACL credit is free).
  Status SendAdditionalRxCredits(uint16_t additional_rx_credits);

  bool is_open() const { return host_ != nullptr; }
  uint16_t connection_handle() const { return connection_handle_; }
  const ConnectionOrientedChannelConfig& rx_config() const { return rx_config_; }
  const ConnectionOrientedChannelConfig& tx_config() const { return tx_config_; }

 private:
  friend class ProxyHost;
  void Close();

  ProxyHost* host_ = nullptr;
  size_t slot_ = 0;
  uint16_t connection_handle_ = 0;
  ConnectionOrientedChannelConfig rx_config_;
  ConnectionOrientedChannelConfig tx_config_;
};

// A GATT notify channel on (connection, attribute). Movable; the default
// object is no channel. Destroying it releases its place in the proxy.
class GattNotifyChannel {
 public:
  GattNotifyChannel() = default;
  GattNotifyChannel(GattNotifyChannel&& other) { *this = std::move(other); }
  GattNotifyChannel& operator=(GattNotifyChannel&& other);
  ~GattNotifyChannel() { Close(); }

  // One notification of `payload`: UNAVAILABLE without a free LE credit or
  // a free packet buffer, INVALID_ARGUMENT when it does not fit one LE ACL
  // packet, FAILED_PRECONDITION on a closed channel.
  Status Write(span<const uint8_t> payload);
  uint16_t connection_handle() const { return connection_handle_; }
  uint16_t attribute_handle() const { return attribute_handle_; }
  bool is_open() const { return host_ != nullptr; }

 private:
  friend class ProxyHost;

  // One direction of an LE credit-based channel: channel id, MTU, MPS and
  // initial credits.
  struct ConnectionOrientedChannelConfig {
    uint16_t cid = 0;
    uint16_t mtu = 0;
    uint16_t mps = 0;
    uint16_t credits = 0;
  };

  // A write's status, with the payload back when it was not taken.
  struct StatusWithMultiBuf {
    Status status;
    std::optional<multibuf::MultiBuf> buf = std::nullopt;
  };

  // An LE credit-based channel taken over from the host. Movable; the default
  // object is no channel. Destroying it releases its place in the proxy.
  class L2capCoc {
   public:
    L2capCoc() = default;
    L2capCoc(L2capCoc&& other) { *this = std::move(other); }
    L2capCoc& operator=(L2capCoc&& other);
    ~L2capCoc() { Close(); }

    // Queues one SDU for the peer: OK when taken; UNAVAILABLE, with the
    // payload back, while an earlier SDU is still going out (the channel's
    // event function hears kWriteAvailable once it is out); INVALID_ARGUMENT,
    // with the payload back, for an empty SDU, one larger than the peer's MTU
    // or one not in one piece; FAILED_PRECONDITION on a closed channel.
    StatusWithMultiBuf Write(multibuf::MultiBuf&& payload);
    // Lets the peer send `additional_rx_credits` more K-frames (an LE Flow
    // Control Credit packet, sent as soon as a reserved ACL credit is free).
    Status SendAdditionalRxCredits(uint16_t additional_rx_credits);

    bool is_open() const { return host_ != nullptr; }
    uint16_t connection_handle() const { return connection_handle_; }
    const ConnectionOrientedChannelConfig& rx_config() const { return rx_config_; }
    const ConnectionOrientedChannelConfig& tx_config() const { return tx_config_; }

   private:
    friend class ProxyHost;
    void Close();

    ProxyHost* host_ = nullptr;
    size_t slot_ = 0;
    uint16_t connection_handle_ = 0;
    ConnectionOrientedChannelConfig rx_config_;
    ConnectionOrientedChannelConfig tx_config_;
  };
  void Close();

  ProxyHost* host_ = nullptr;
  size_t slot_ = 0;
  uint16_t connection_handle_ = 0;
  uint16_t attribute_handle_ = 0;
};

class ProxyHost {
 public:
  using SendToHostFn = Function<void(H4PacketWithHci&& packet), 2 * sizeof(void*)>;
  using SendToControllerFn = Function<void(H4PacketWithH4&& packet), 2 * sizeof(void*)>;

  ProxyHost(SendToHostFn&& send_to_host_fn, SendToControllerFn&& send_to_controller_fn,
            uint16_t le_acl_credits_to_reserve, uint16_t br_edr_acl_credits_to_reserve,
            Allocator* allocator = nullptr);
  ProxyHost(const ProxyHost&) = delete;
  ProxyHost& operator=(const ProxyHost&) = delete;

  void HandleH4HciFromHost(H4PacketWithH4&& h4_packet);
  void HandleH4HciFromController(H4PacketWithHci&& h4_packet);
  // Forgets what was learnt (the controller was reset or powered off).
  void Reset();

  // Credits kept for offloaded channels (0 until the controller's buffers
  // are known).
  uint16_t GetNumFreeLeAclPackets();
  uint16_t GetNumFreeBrEdrAclPackets();
  bool HasSendLeAclCapability();
  bool HasSendBrEdrAclCapability();
  // Buffers the controller announced (0 until known).
  uint16_t le_acl_data_packet_length();
  uint16_t br_edr_acl_data_packet_length();
  Allocator* allocator() const { return allocator_; }

  using ChannelEventFn = Function<void(L2capChannelEvent event), 4 * sizeof(void*)>;
  using ReceiveFn = Function<void(multibuf::MultiBuf&& payload), 4 * sizeof(void*)>;
  static constexpr size_t kMaxGattChannels = 8;
  static constexpr size_t kMaxCocChannels = 4;
  // Largest K-frame (L2CAP header and payload) recombined from fragments.
  static constexpr size_t kMaxRecombinedPdu = 4 + 1024;
  static constexpr size_t kPacketBuffers = 4;
  // An H4 type byte, the ACL header and a 251-byte LE ACL payload.
  static constexpr size_t kPacketBufferSize = 1 + 4 + 251;

  // RESOURCE_EXHAUSTED when kMaxGattChannels are open, ALREADY_EXISTS for a
  // pair already open, FAILED_PRECONDITION before the LE buffers are known.
  Result<GattNotifyChannel> AcquireGattNotifyChannel(uint16_t connection_handle,
                                                     uint16_t attribute_handle,
                                                     ChannelEventFn&& event_fn);

  // Takes over the host's channel (rx: this end's channel id, MTU, MPS and
  // the credits the peer already holds; tx: the peer's). Received SDUs are
  // allocated from `rx_multibuf_allocator`. RESOURCE_EXHAUSTED when
  // kMaxCocChannels are open, ALREADY_EXISTS for a channel already taken,
  // INVALID_ARGUMENT for a zero channel id, an MPS under 23 or a receive
  // MPS over what the proxy recombines, FAILED_PRECONDITION before the LE
  // buffers are known.
  Result<L2capCoc> AcquireL2capCoc(multibuf::MultiBufAllocator& rx_multibuf_allocator,
                                   uint16_t connection_handle,
                                   ConnectionOrientedChannelConfig rx_config,
                                   ConnectionOrientedChannelConfig tx_config,
                                   ReceiveFn&& receive_fn, ChannelEventFn&& event_fn);

 private:
  friend class GattNotifyChannel;
  struct GattSlot {
    bool in_use = false;
    uint16_t connection_handle = 0;
    uint16_t attribute_handle = 0;
    ChannelEventFn event_fn;
  };
  struct InFlight {
    uint16_t connection_handle = 0;
    uint16_t count = 0;
  };

  friend class L2capCoc;
  struct CocSlot {
    bool in_use = false;
    bool closed = false;  // by the peer or a reset: nothing more is sent
    uint16_t connection_handle = 0;
    ConnectionOrientedChannelConfig rx;
    ConnectionOrientedChannelConfig tx;
    multibuf::MultiBufAllocator* rx_allocator = nullptr;
    ReceiveFn receive_fn;
    ChannelEventFn event_fn;
    uint16_t tx_credits = 0;          // K-frames the peer lets this end send
    uint16_t rx_credits = 0;          // K-frames the peer may still send
    uint32_t rx_credits_to_send = 0;  // granted, not yet sent
    std::optional<multibuf::MultiBuf> tx_sdu;
    size_t tx_offset = 0;
    bool tx_started = false;
    bool notify_write_available = false;  // a write was refused while busy
    bool write_available_pending = false;
    std::optional<multibuf::MultiBuf> rx_sdu;
    size_t rx_sdu_length = 0;  // 0: no SDU in reassembly
    size_t rx_filled = 0;
    bool rx_dropping = false;  // the SDU could not be kept: its frames are dropped
    uint16_t rx_frames = 0;    // K-frames of the SDU so far
  };
  // One L2CAP PDU being recombined from ACL fragments on a connection.
  struct Recombination {
    bool active = false;
    bool dropping = false;  // too long to keep: its fragments are dropped
    uint16_t connection_handle = 0;
    size_t expected = 0;
    size_t filled = 0;
    std::array<uint8_t, kMaxRecombinedPdu> pdu{};
  };
  // What a received packet asks of the channels' functions, called after
  // the lock is released.
  struct Deliveries {
    std::optional<multibuf::MultiBuf> sdu;
    size_t sdu_slot = 0;
    std::array<bool, kMaxCocChannels> closed{};
  };

  void ProcessCommandComplete(span<uint8_t> hci);
  // False when the event carried only the proxy's own completions.
  bool ProcessNumberOfCompletedPackets(span<uint8_t> hci);
  Status WriteGattNotify(size_t slot, span<const uint8_t> payload);
  void ReleaseGattSlot(size_t slot);
  // Takes a reserved LE credit and a packet buffer for one packet on
  // `connection_handle`; none when either is missing.
  std::optional<size_t> ReservePacketLocked(uint16_t connection_handle);
  void SendPacket(size_t buffer, size_t size);
  // True when the ACL packet belonged to an offloaded channel (consumed).
  bool HandleAclFromController(span<uint8_t> hci, Deliveries& deliveries);
  // A complete PDU on an offloaded connection; true when consumed.
  bool HandlePduLocked(uint16_t connection_handle, span<const uint8_t> pdu, Deliveries& deliveries);
  // The credits of the SDU's frames so far go back to the peer.
  void GrantBackLocked(CocSlot& slot);
  void HandleKFrameLocked(size_t slot, span<const uint8_t> payload, Deliveries& deliveries);
  bool HandleSignalingLocked(uint16_t connection_handle, span<const uint8_t> payload,
                             Deliveries& deliveries);
  void Deliver(Deliveries& deliveries);
  bool IsOffloadedConnectionLocked(uint16_t connection_handle) const;
  // Sends what the channels may send now (credit packets, K-frames); with
  // `emit_events`, tells owners whose queued SDU went out.
  void DrainCocs(bool emit_events);
  // Builds the next packet of `slot` into a reserved buffer; its size, or 0.
  size_t BuildNextCocPacketLocked(size_t slot, size_t* buffer);
  StatusWithMultiBuf WriteCoc(size_t slot, multibuf::MultiBuf&& payload);
  Status SendAdditionalRxCredits(size_t slot, uint16_t credits);
  void ReleaseCocSlot(size_t slot);

  SendToHostFn send_to_host_fn_;
  SendToControllerFn send_to_controller_fn_;
  const uint16_t le_to_reserve_;
  const uint16_t br_edr_to_reserve_;
  Allocator* allocator_;  // for packets the proxy builds (none while it passes through)
  sync::Mutex lock_;
  bool le_known_ = false;
  bool br_edr_known_ = false;
  uint16_t le_credits_ = 0;
  uint16_t br_edr_credits_ = 0;
  uint16_t le_packet_length_ = 0;
  uint16_t br_edr_packet_length_ = 0;
  uint16_t le_in_flight_ = 0;
  uint8_t next_signal_id_ = 1;
  std::atomic<bool> draining_{false};
  std::atomic<bool> drain_again_{false};
  std::array<CocSlot, kMaxCocChannels> coc_slots_;
  std::array<Recombination, kMaxCocChannels> recombinations_;
  std::array<GattSlot, kMaxGattChannels> gatt_slots_;
  std::array<InFlight, kMaxGattChannels> in_flight_;
  std::array<std::array<uint8_t, kPacketBufferSize>, kPacketBuffers> buffers_{};
  std::array<bool, kPacketBuffers> buffer_in_use_{};
};

}  // namespace pw::bluetooth::proxy
