// Sits between a Bluetooth host and controller, passing H4 packets both ways while sending LE ACL
// packets of its own for GATT notifications and credit-based channels. It reserves controller
// credits by lowering the totals in the buffer size replies the host sees, and takes its own
// completions out of the counts on the way back. ACL data for its channels is recombined into SDUs
// and delivered to their owners instead of the host. Slots, credits and buffers are shared under
// lock_, which functions ending in Locked need held; packets are sent and owners called after it
// is released.
#define PW_LOG_MODULE_NAME "PROXY"

#include "pw_bluetooth_proxy/proxy_host.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "pw_log/log.h"

namespace pw::bluetooth::proxy {
namespace {

constexpr uint8_t kCommandCompleteEvent = 0x0E;
constexpr uint8_t kNumberOfCompletedPacketsEvent = 0x13;
constexpr uint16_t kAttChannelId = 0x0004;
constexpr uint16_t kLeSignalingChannelId = 0x0005;
constexpr uint8_t kDisconnectionRequest = 0x06;
constexpr uint8_t kLeFlowControlCredit = 0x16;
constexpr uint16_t kMinMps = 23;
// ACL packet boundary flag of a continuing fragment.
constexpr uint8_t kContinuingFragment = 0x01;
constexpr uint8_t kAttHandleValueNotification = 0x1B;
constexpr uint16_t kReadBufferSize = 0x1005;
constexpr uint16_t kLeReadBufferSizeV1 = 0x2002;
constexpr uint16_t kLeReadBufferSizeV2 = 0x2060;
// Command Complete: event code, length, credits, opcode (2), status, then
// the return parameters.
constexpr size_t kOpcodeOffset = 3;
constexpr size_t kStatusOffset = 5;
constexpr size_t kReturnOffset = 6;

// HCI and L2CAP fields are little-endian: the bytes 0x05 0x10 read as 0x1005.
uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ProxyHost::ProxyHost(SendToHostFn&& send_to_host_fn, SendToControllerFn&& send_to_controller_fn,
                     uint16_t le_acl_credits_to_reserve, uint16_t br_edr_acl_credits_to_reserve,
                     Allocator* allocator)
    : send_to_host_fn_(std::move(send_to_host_fn)),
      send_to_controller_fn_(std::move(send_to_controller_fn)),
      le_to_reserve_(le_acl_credits_to_reserve),
      br_edr_to_reserve_(br_edr_acl_credits_to_reserve),
      allocator_(allocator) {}

// Host packets need no credit check here, because ProcessCommandComplete has already told the host
// a total without the proxy's share.
void ProxyHost::HandleH4HciFromHost(H4PacketWithH4&& h4_packet) {
  send_to_controller_fn_(std::move(h4_packet));
}

void ProxyHost::HandleH4HciFromController(H4PacketWithHci&& h4_packet) {
  if (h4_packet.GetH4Type() == H4PacketType::kEvent) {
    // Both event steps edit the packet in place, so they must run before it is forwarded.
    ProcessCommandComplete(h4_packet.GetHciSpan());
    // An event with no completions left for the host ends here.
    if (!ProcessNumberOfCompletedPackets(h4_packet.GetHciSpan())) return;
  } else if (h4_packet.GetH4Type() == H4PacketType::kAclData) {
    Deliveries deliveries;
    const bool consumed = HandleAclFromController(h4_packet.GetHciSpan(), deliveries);
    // The packet is moved away before Deliver runs. That works because deliveries holds an SDU
    // copied into its own buffer, not a view of the packet. It also means the host gets a
    // disconnection request before the channel's owner hears of the closing.
    if (!consumed) send_to_host_fn_(std::move(h4_packet));
    Deliver(deliveries);
    // Granted credits may wait to be sent.
    DrainCocs(/*emit_events=*/true);
    return;
  }
  send_to_host_fn_(std::move(h4_packet));
}

// Takes the proxy's completed packets out of the event and returns whether the host still has any
// to see. Events of another kind, or too short for their own handle count, return true and go on
// untouched.
bool ProxyHost::ProcessNumberOfCompletedPackets(span<uint8_t> hci) {
  // Event code, length, number of handles, then (handle, count) pairs.
  if (hci.size() < 3 || hci[0] != kNumberOfCompletedPacketsEvent) return true;
  const size_t handles = hci[2];
  if (hci.size() < 3 + 4 * handles) return true;
  bool any_left = false;
  bool freed = false;
  {
    // The lock covers only the counting. An owner that writes from its kWriteAvailable event takes
    // lock_ again, so the events wait until this scope has ended.
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < handles; ++i) {
      uint8_t* entry = hci.data() + 3 + 4 * i;
      const uint16_t handle = Get16(entry) & 0x0FFF;
      uint16_t count = Get16(entry + 2);
      for (InFlight& flight : in_flight_) {
        if (flight.count == 0 || flight.connection_handle != handle) continue;
        // Completions are credited to the proxy first and the rest goes to the host. With 3 proxy
        // packets in flight and a count of 4, ours is 3 and the entry is rewritten to 1.
        const uint16_t ours = std::min(count, flight.count);
        flight.count = static_cast<uint16_t>(flight.count - ours);
        le_in_flight_ = static_cast<uint16_t>(le_in_flight_ - ours);
        count = static_cast<uint16_t>(count - ours);
        freed = freed || ours > 0;
      }
      Put16(entry + 2, count);
      any_left = any_left || count > 0;
    }
  }
  if (freed) {
    for (GattSlot& slot : gatt_slots_) {
      if (slot.in_use && slot.event_fn != nullptr)
        slot.event_fn(L2capChannelEvent::kWriteAvailable);
    }
    DrainCocs(/*emit_events=*/true);
  }
  return any_left;
}

Result<GattNotifyChannel> ProxyHost::AcquireGattNotifyChannel(uint16_t connection_handle,
                                                              uint16_t attribute_handle,
                                                              ChannelEventFn&& event_fn) {
  std::lock_guard lock(lock_);
  // Until a buffer size reply has been seen there are neither credits nor a packet length to send
  // with.
  if (!le_known_) return Status::FailedPrecondition();
  size_t free_slot = kMaxGattChannels;
  // The loop does not stop at the first free slot, since a later slot may already hold the same
  // connection and attribute.
  for (size_t i = 0; i < kMaxGattChannels; ++i) {
    const GattSlot& slot = gatt_slots_[i];
    if (slot.in_use && slot.connection_handle == connection_handle &&
        slot.attribute_handle == attribute_handle) {
      return Status::AlreadyExists();
    }
    if (!slot.in_use && free_slot == kMaxGattChannels) free_slot = i;
  }
  if (free_slot == kMaxGattChannels) return Status::ResourceExhausted();
  GattSlot& slot = gatt_slots_[free_slot];
  slot.in_use = true;
  slot.connection_handle = connection_handle;
  slot.attribute_handle = attribute_handle;
  slot.event_fn = std::move(event_fn);
  GattNotifyChannel channel;
  channel.host_ = this;
  channel.slot_ = free_slot;
  channel.connection_handle_ = connection_handle;
  channel.attribute_handle_ = attribute_handle;
  return channel;
}

// Claims one controller credit and one packet buffer for the connection, or changes nothing and
// returns nullopt. After a success the caller must build and send a packet: the credit comes back
// only through ProcessNumberOfCompletedPackets, the buffer only through the callback set in
// SendPacket.
std::optional<size_t> ProxyHost::ReservePacketLocked(uint16_t connection_handle) {
  if (le_in_flight_ >= le_credits_) return std::nullopt;
  size_t buffer = kPacketBuffers;
  for (size_t i = 0; i < kPacketBuffers; ++i) {
    if (!buffer_in_use_[i]) {
      buffer = i;
      break;
    }
  }
  if (buffer == kPacketBuffers) return std::nullopt;
  InFlight* flight = nullptr;
  // An entry already counting this connection is preferred, and a free one is taken only if there
  // is none. This keeps one entry per connection, so completions are matched against a single
  // count.
  for (InFlight& f : in_flight_) {
    if (f.count > 0 && f.connection_handle == connection_handle) flight = &f;
  }
  for (InFlight& f : in_flight_) {
    if (flight == nullptr && f.count == 0) flight = &f;
  }
  // Nothing has been claimed up to this point, so running out of entries needs no undoing.
  if (flight == nullptr) return std::nullopt;
  flight->connection_handle = connection_handle;
  ++flight->count;
  ++le_in_flight_;
  buffer_in_use_[buffer] = true;
  return buffer;
}

// Must be called without lock_, because the release callback takes it and may run before the send
// function returns. The callback frees the buffer only. The controller credit stays in use until
// the completion event, which is why both are tracked separately. A free buffer may unblock a
// waiting channel, so the callback drains again.
void ProxyHost::SendPacket(size_t buffer, size_t size) {
  send_to_controller_fn_(
      H4PacketWithH4(span<uint8_t>(buffers_[buffer].data(), size), [this, buffer](const uint8_t*) {
        {
          std::lock_guard lock(lock_);
          buffer_in_use_[buffer] = false;
        }
        DrainCocs(/*emit_events=*/false);
      }));
}

Status ProxyHost::WriteGattNotify(size_t slot_index, span<const uint8_t> payload) {
  // H4 type, ACL header (4), L2CAP header (4), ATT opcode and handle (3).
  constexpr size_t kHeaders = 1 + 4 + 4 + 3;
  // For a 3-byte payload total is 15. The ACL length is then 15 - 5 = 10, leaving out the H4 type
  // and ACL header, and the L2CAP length is 15 - 9 = 6, leaving out the L2CAP header as well.
  const size_t total = kHeaders + payload.size();
  size_t buffer = kPacketBuffers;
  uint16_t connection = 0;
  uint16_t attribute = 0;
  {
    std::lock_guard lock(lock_);
    const GattSlot& slot = gatt_slots_[slot_index];
    if (!slot.in_use) return Status::FailedPrecondition();
    // Sizes are checked before anything is reserved, so a refused payload costs no credit or
    // buffer.
    if (total > kPacketBufferSize || total - 5 > le_packet_length_) {
      return Status::InvalidArgument();
    }
    const std::optional<size_t> reserved = ReservePacketLocked(slot.connection_handle);
    if (!reserved.has_value()) return Status::Unavailable();
    buffer = *reserved;
    connection = slot.connection_handle;
    attribute = slot.attribute_handle;
  }
  // The buffer is filled without the lock: its in-use mark keeps other writers away from it.
  uint8_t* at = buffers_[buffer].data();
  at[0] = static_cast<uint8_t>(H4PacketType::kAclData);
  Put16(at + 1, connection & 0x0FFF);  // first packet of a non-flushable PDU
  Put16(at + 3, static_cast<uint16_t>(total - 5));
  Put16(at + 5, static_cast<uint16_t>(total - 9));
  Put16(at + 7, kAttChannelId);
  at[9] = kAttHandleValueNotification;
  Put16(at + 10, attribute);
  std::copy(payload.begin(), payload.end(), at + kHeaders);
  SendPacket(buffer, total);
  return OkStatus();
}

void ProxyHost::ReleaseGattSlot(size_t slot_index) {
  // The event function stays until the slot is reused: a channel may be
  // closed from inside its own event.
  std::lock_guard lock(lock_);
  gatt_slots_[slot_index].in_use = false;
}

GattNotifyChannel& GattNotifyChannel::operator=(GattNotifyChannel&& other) {
  // Assigning a channel to itself must return early, or Close would release the slot it is meant
  // to keep.
  if (this == &other) return *this;
  Close();
  // The source is left with a null host_, so its later Close does nothing and the slot has one
  // owner.
  host_ = std::exchange(other.host_, nullptr);
  slot_ = other.slot_;
  connection_handle_ = other.connection_handle_;
  attribute_handle_ = other.attribute_handle_;
  return *this;
}

Status GattNotifyChannel::Write(span<const uint8_t> payload) {
  if (host_ == nullptr) return Status::FailedPrecondition();
  return host_->WriteGattNotify(slot_, payload);
}

void GattNotifyChannel::Close() {
  if (host_ == nullptr) return;
  host_->ReleaseGattSlot(slot_);
  host_ = nullptr;
}

// Reads the controller's buffer sizes from a successful reply, keeps the proxy's share and writes
// the reduced total back into the packet for the host.
void ProxyHost::ProcessCommandComplete(span<uint8_t> hci) {
  // The size test comes first, as it makes the status byte at offset 5 readable.
  if (hci.size() < kReturnOffset || hci[0] != kCommandCompleteEvent || hci[kStatusOffset] != 0) {
    return;
  }
  uint8_t* ret = hci.data() + kReturnOffset;
  const size_t ret_size = hci.size() - kReturnOffset;
  std::lock_guard lock(lock_);
  switch (Get16(hci.data() + kOpcodeOffset)) {
    case kReadBufferSize: {
      // ACL length (2), SCO length (1), total ACL packets (2), SCO (2).
      if (ret_size < 5) return;
      const uint16_t total = Get16(ret + 3);
      // The share is capped by what the controller has. With 10 packets and 3 to reserve, the
      // proxy keeps 3 and the host reads 7; with 2 packets it keeps 2 and the host reads 0.
      br_edr_credits_ = std::min(total, br_edr_to_reserve_);
      br_edr_packet_length_ = Get16(ret);
      br_edr_known_ = true;
      Put16(ret + 3, static_cast<uint16_t>(total - br_edr_credits_));
      break;
    }
    case kLeReadBufferSizeV1:
    case kLeReadBufferSizeV2: {
      // LE ACL length (2), total LE ACL packets (1), then ISO in version 2.
      if (ret_size < 3) return;
      const uint8_t total = ret[2];
      le_credits_ = std::min<uint16_t>(total, le_to_reserve_);
      le_packet_length_ = Get16(ret);
      le_known_ = true;
      // The LE total is a single byte, unlike the two-byte BR/EDR one, and le_credits_ cannot
      // exceed it, so the subtraction never goes below zero.
      ret[2] = static_cast<uint8_t>(total - le_credits_);
      break;
    }
    default:
      break;
  }
}

// Forgets the controller's sizes and the packets in flight, so no channel can be acquired until a
// new buffer size reply arrives. buffer_in_use_ is left alone: a buffer still held by a sent
// packet is freed by its own callback.
void ProxyHost::Reset() {
  {
    std::lock_guard lock(lock_);
    le_known_ = br_edr_known_ = false;
    le_credits_ = br_edr_credits_ = 0;
    le_packet_length_ = br_edr_packet_length_ = 0;
    le_in_flight_ = 0;
    in_flight_ = {};
    for (Recombination& recombination : recombinations_) recombination.active = false;
    for (CocSlot& slot : coc_slots_) {
      // A closed slot stays in use until its owner closes the channel. Until then it refuses
      // writes and sends nothing.
      if (slot.in_use) slot.closed = true;
    }
  }
  // Channels hear of the reset; their owners close them.
  for (GattSlot& slot : gatt_slots_) {
    if (slot.in_use && slot.event_fn != nullptr) slot.event_fn(L2capChannelEvent::kReset);
  }
  for (CocSlot& slot : coc_slots_) {
    if (slot.in_use && slot.event_fn != nullptr) slot.event_fn(L2capChannelEvent::kReset);
  }
}

uint16_t ProxyHost::GetNumFreeLeAclPackets() {
  std::lock_guard lock(lock_);
  return static_cast<uint16_t>(le_credits_ - le_in_flight_);
}
uint16_t ProxyHost::GetNumFreeBrEdrAclPackets() {
  std::lock_guard lock(lock_);
  // Nothing is subtracted, since the packets sent here count against the LE credits only.
  return br_edr_credits_;
}
bool ProxyHost::HasSendLeAclCapability() {
  std::lock_guard lock(lock_);
  return le_known_ && le_to_reserve_ > 0;
}
bool ProxyHost::HasSendBrEdrAclCapability() {
  std::lock_guard lock(lock_);
  return br_edr_known_ && br_edr_to_reserve_ > 0;
}
uint16_t ProxyHost::le_acl_data_packet_length() {
  std::lock_guard lock(lock_);
  return le_packet_length_;
}
uint16_t ProxyHost::br_edr_acl_data_packet_length() {
  std::lock_guard lock(lock_);
  return br_edr_packet_length_;
}

// --- LE credit-based channels ---

Result<L2capCoc> ProxyHost::AcquireL2capCoc(multibuf::MultiBufAllocator& rx_multibuf_allocator,
                                            uint16_t connection_handle,
                                            ConnectionOrientedChannelConfig rx_config,
                                            ConnectionOrientedChannelConfig tx_config,
                                            ReceiveFn&& receive_fn, ChannelEventFn&& event_fn) {
  // The receive MPS plus the 4-byte L2CAP header must fit the recombination buffer, or a
  // full-sized frame split over several ACL packets could never be put together.
  if (rx_config.cid == 0 || tx_config.cid == 0 || rx_config.mps < kMinMps ||
      tx_config.mps < kMinMps || rx_config.mps > kMaxRecombinedPdu - 4) {
    return Status::InvalidArgument();
  }
  std::lock_guard lock(lock_);
  if (!le_known_) return Status::FailedPrecondition();
  size_t free_slot = kMaxCocChannels;
  for (size_t i = 0; i < kMaxCocChannels; ++i) {
    const CocSlot& slot = coc_slots_[i];
    // A channel is recognized by its connection and receiving channel id, the pair HandlePduLocked
    // looks up. A duplicate would leave the second slot without data.
    if (slot.in_use && slot.connection_handle == connection_handle &&
        slot.rx.cid == rx_config.cid) {
      return Status::AlreadyExists();
    }
    if (!slot.in_use && free_slot == kMaxCocChannels) free_slot = i;
  }
  if (free_slot == kMaxCocChannels) return Status::ResourceExhausted();
  CocSlot& slot = coc_slots_[free_slot];
  // Clears what the last user left behind, including the functions that ReleaseCocSlot keeps.
  slot = CocSlot{};
  slot.in_use = true;
  slot.connection_handle = connection_handle;
  slot.rx = rx_config;
  slot.tx = tx_config;
  slot.rx_allocator = &rx_multibuf_allocator;
  slot.receive_fn = std::move(receive_fn);
  slot.event_fn = std::move(event_fn);
  slot.tx_credits = tx_config.credits;
  slot.rx_credits = rx_config.credits;
  L2capCoc coc;
  coc.host_ = this;
  coc.slot_ = free_slot;
  coc.connection_handle_ = connection_handle;
  coc.rx_config_ = rx_config;
  coc.tx_config_ = tx_config;
  return coc;
}

// Takes one SDU at a time and leaves the cutting into frames to DrainCocs. Success means the SDU
// was accepted, not sent: without credits it waits in the slot. On an error the payload goes back
// to the caller.
StatusWithMultiBuf ProxyHost::WriteCoc(size_t slot_index, multibuf::MultiBuf&& payload) {
  {
    std::lock_guard lock(lock_);
    CocSlot& slot = coc_slots_[slot_index];
    if (!slot.in_use || slot.closed) return {Status::FailedPrecondition(), std::move(payload)};
    // BuildNextCocPacketLocked dereferences the contiguous span without a test, so a payload in
    // several pieces must be refused here.
    if (payload.empty() || payload.size() > slot.tx.mtu || !payload.ContiguousSpan().has_value()) {
      return {Status::InvalidArgument(), std::move(payload)};
    }
    if (slot.tx_sdu.has_value()) {
      // Only a writer that was turned away is later told that writing is possible again.
      slot.notify_write_available = true;
      return {Status::Unavailable(), std::move(payload)};
    }
    slot.tx_sdu = std::move(payload);
    slot.tx_offset = 0;
    slot.tx_started = false;
  }
  DrainCocs(/*emit_events=*/false);
  return {OkStatus(), std::nullopt};
}

Status ProxyHost::SendAdditionalRxCredits(size_t slot_index, uint16_t credits) {
  {
    std::lock_guard lock(lock_);
    CocSlot& slot = coc_slots_[slot_index];
    if (!slot.in_use || slot.closed) return Status::FailedPrecondition();
    if (credits == 0) return OkStatus();
    // The peer's total must stay within 16 bits, so 65530 held credits plus 10 more is refused.
    // The sum is made in 32 bits because it would wrap in 16.
    if (uint32_t{slot.rx_credits} + credits > 0xFFFF) return Status::InvalidArgument();
    slot.rx_credits = static_cast<uint16_t>(slot.rx_credits + credits);
    slot.rx_credits_to_send += credits;
  }
  DrainCocs(/*emit_events=*/false);
  return OkStatus();
}

void ProxyHost::ReleaseCocSlot(size_t slot_index) {
  // Declared outside the locked scope so that they outlive it.
  std::optional<multibuf::MultiBuf> tx_sdu;
  std::optional<multibuf::MultiBuf> rx_sdu;
  {
    std::lock_guard lock(lock_);
    CocSlot& slot = coc_slots_[slot_index];
    // The functions stay until the slot is reused: a channel may be closed
    // from inside its own event.
    slot.in_use = false;
    slot.closed = false;
    tx_sdu = std::move(slot.tx_sdu);
    rx_sdu = std::move(slot.rx_sdu);
    // A moved-from optional still reports a value, so both need an explicit reset. Otherwise the
    // slot would seem to hold an SDU.
    slot.tx_sdu.reset();
    slot.rx_sdu.reset();
    bool still_offloaded = false;
    // The slot's in_use is already false, so this finds only other channels on the connection.
    // When the last one goes, a half-built PDU is given up too, and its remaining fragments pass
    // to the host.
    for (const CocSlot& other : coc_slots_) {
      still_offloaded =
          still_offloaded || (other.in_use && other.connection_handle == slot.connection_handle);
    }
    if (!still_offloaded) {
      for (Recombination& recombination : recombinations_) {
        if (recombination.connection_handle == slot.connection_handle) recombination.active = false;
      }
    }
  }
  // The buffers go back to their allocators here, outside the lock.
}

// Sends whatever the channels have ready for as long as credits and buffers last. One call sends
// at a time, which keeps a channel's frames in the order they were built. It may be re-entered
// from a packet's release callback; that inner call only sets drain_again_ and so does not
// recurse.
void ProxyHost::DrainCocs(bool emit_events) {
  for (bool done = false; !done;) {
    if (draining_.exchange(true)) {
      // Another call is sending: it goes round once more.
      drain_again_.store(true);
      // Just the sending is left to the other call; with emit_events set, this one still goes on
      // to the events below.
      break;
    }
    do {
      // Cleared before the scan, so a request arriving during it is seen by the loop condition.
      drain_again_.store(false);
      for (size_t i = 0; i < kMaxCocChannels; ++i) {
        for (;;) {
          size_t buffer = 0;
          size_t size = 0;
          {
            std::lock_guard lock(lock_);
            // The lock is taken afresh for each packet and dropped before SendPacket. Lower slots
            // are served first when credits are scarce.
            size = BuildNextCocPacketLocked(i, &buffer);
          }
          if (size == 0) break;
          SendPacket(buffer, size);
        }
      }
    } while (drain_again_.load());
    draining_.store(false);
    // A call may set drain_again_ after the inner loop's last look but before draining_ is
    // cleared, and then leave. Looking once more here picks up that request, which would otherwise
    // wait for the next drain.
    done = !drain_again_.load();
  }
  if (!emit_events) return;
  // Owners hear that writing is possible again only on the controller's
  // paths: an owner's own call may hold the owner's lock.
  for (size_t i = 0; i < kMaxCocChannels; ++i) {
    bool available = false;
    {
      std::lock_guard lock(lock_);
      // The exchange clears the mark under the lock, so one refused write leads to one event even
      // if two calls get here.
      available =
          coc_slots_[i].in_use && std::exchange(coc_slots_[i].write_available_pending, false);
    }
    if (available && coc_slots_[i].event_fn != nullptr) {
      coc_slots_[i].event_fn(L2capChannelEvent::kWriteAvailable);
    }
  }
}

// Builds the slot's next H4 packet in a reserved buffer and returns its size, or 0 when there is
// nothing to send or no room to send it.
size_t ProxyHost::BuildNextCocPacketLocked(size_t slot_index, size_t* buffer) {
  CocSlot& slot = coc_slots_[slot_index];
  if (!slot.in_use || slot.closed) return 0;
  const bool credit_packet = slot.rx_credits_to_send > 0;
  // Tested before reserving, because a reservation without a packet would hold its credit and
  // buffer for good. Granting credits to the peer needs no tx_credits, so a credit packet goes out
  // even when data is blocked.
  if (!credit_packet && (!slot.tx_sdu.has_value() || slot.tx_credits == 0)) return 0;
  const std::optional<size_t> reserved = ReservePacketLocked(slot.connection_handle);
  if (!reserved.has_value()) return 0;
  *buffer = *reserved;
  uint8_t* at = buffers_[*buffer].data();
  at[0] = static_cast<uint8_t>(H4PacketType::kAclData);
  Put16(at + 1, slot.connection_handle & 0x0FFF);  // first packet of a non-flushable PDU
  if (credit_packet) {
    // Signaling: code, identifier, length 4, this end's channel id, credits.
    const uint16_t credits =
        static_cast<uint16_t>(std::min<uint32_t>(slot.rx_credits_to_send, 0xFFFF));
    // Anything above 0xFFFF stays for a further packet.
    slot.rx_credits_to_send -= credits;
    Put16(at + 3, 4 + 8);
    Put16(at + 5, 8);
    Put16(at + 7, kLeSignalingChannelId);
    at[9] = kLeFlowControlCredit;
    at[10] = next_signal_id_;
    // The identifier goes from 0xFF to 1, skipping 0, which is not a valid signaling identifier.
    next_signal_id_ = static_cast<uint8_t>(next_signal_id_ == 0xFF ? 1 : next_signal_id_ + 1);
    Put16(at + 11, 4);
    Put16(at + 13, slot.rx.cid);
    Put16(at + 15, credits);
    // 1 byte of H4 type, 4 of ACL header, 4 of L2CAP header and 8 of command.
    return 17;
  }
  // A K-frame: at most the peer's MPS, within one LE ACL packet.
  const span<std::byte> sdu = *slot.tx_sdu->ContiguousSpan();
  // The 4 and the 9 leave room for the headers. With an MPS of 100 and an LE packet length of 27,
  // a frame carries 23 bytes, given a large enough buffer. A 50-byte SDU then goes out as 21 bytes
  // after its 2-byte length, then 23, then 6.
  const size_t max_payload = std::min<size_t>(
      {slot.tx.mps, static_cast<size_t>(le_packet_length_) - 4, kPacketBufferSize - 9});
  // Only the first frame of an SDU carries its total length.
  const size_t header = slot.tx_started ? 0 : 2;
  const size_t data = std::min(sdu.size() - slot.tx_offset, max_payload - header);
  const size_t payload = header + data;
  Put16(at + 3, static_cast<uint16_t>(4 + payload));
  Put16(at + 5, static_cast<uint16_t>(payload));
  Put16(at + 7, slot.tx.cid);
  if (header != 0) Put16(at + 9, static_cast<uint16_t>(sdu.size()));
  std::memcpy(at + 9 + header, sdu.data() + slot.tx_offset, data);
  slot.tx_started = true;
  slot.tx_offset += data;
  // Each K-frame uses up one of the peer's credits, whatever its size.
  --slot.tx_credits;
  if (slot.tx_offset == sdu.size()) {
    slot.tx_sdu.reset();
    // The event is only marked here, since lock_ is held; DrainCocs emits it.
    if (std::exchange(slot.notify_write_available, false)) slot.write_available_pending = true;
  }
  return 9 + payload;
}

// Closed slots count as well until they are released, so late PDUs for them are still recognized
// and kept from the host.
bool ProxyHost::IsOffloadedConnectionLocked(uint16_t connection_handle) const {
  for (const CocSlot& slot : coc_slots_) {
    if (slot.in_use && slot.connection_handle == connection_handle) return true;
  }
  return false;
}

// Returns true when the packet belongs to an offloaded channel, even if it is then dropped, and
// false when the host should have it. The decision is made on the first fragment and holds for the
// whole PDU, so the host does not get the tail of a PDU whose start it never saw.
bool ProxyHost::HandleAclFromController(span<uint8_t> hci, Deliveries& deliveries) {
  if (hci.size() < 4) return false;
  const uint16_t handle_and_flags = Get16(hci.data());
  const uint16_t handle = handle_and_flags & 0x0FFF;
  // The two bits above the 12-bit handle tell a first fragment from a continuing one.
  const uint8_t boundary = static_cast<uint8_t>((handle_and_flags >> 12) & 0x3);
  const size_t acl_length = Get16(hci.data() + 2);
  if (hci.size() < 4 + acl_length) return false;
  const span<const uint8_t> fragment(hci.data() + 4, acl_length);

  std::lock_guard lock(lock_);
  Recombination* recombination = nullptr;
  for (Recombination& r : recombinations_) {
    if (r.active && r.connection_handle == handle) recombination = &r;
  }
  if (boundary == kContinuingFragment) {
    // Continuing fragments carry no channel id, so an active recombination is the only sign that
    // they belong here.
    if (recombination == nullptr) return false;  // the host's PDU
    if (recombination->dropping ||
        fragment.size() > recombination->expected - recombination->filled) {
      if (!recombination->dropping) PW_LOG_WARN("ACL fragment overruns its L2CAP PDU: dropped");
      recombination->dropping = true;
      // Dropped bytes are still counted, so the end of the PDU is noticed and the entry freed. The
      // cap keeps filled from passing expected, which would make the subtraction wrap.
      recombination->filled +=
          std::min(fragment.size(), recombination->expected - recombination->filled);
    } else {
      std::memcpy(recombination->pdu.data() + recombination->filled, fragment.data(),
                  fragment.size());
      recombination->filled += fragment.size();
    }
    // A 104-byte PDU in 27-byte fragments fills as 27, 54, 81 and 104, and is handled on the
    // fourth.
    if (recombination->filled == recombination->expected) {
      recombination->active = false;
      if (!recombination->dropping) {
        HandlePduLocked(handle,
                        span<const uint8_t>(recombination->pdu.data(), recombination->expected),
                        deliveries);
      }
    }
    return true;
  }
  if (!IsOffloadedConnectionLocked(handle)) return false;
  if (recombination != nullptr) {
    PW_LOG_WARN("L2CAP PDU on connection %#x left unfinished: dropped", handle);
    // A new first fragment means the rest of the old PDU will not come.
    recombination->active = false;
  }
  if (fragment.size() < 4) return false;
  // The L2CAP length leaves out its own 4-byte header.
  const size_t pdu_length = 4 + Get16(fragment.data());
  const uint16_t cid = Get16(fragment.data() + 2);
  bool ours = false;
  for (const CocSlot& slot : coc_slots_) {
    ours = ours || (slot.in_use && slot.connection_handle == handle && slot.rx.cid == cid);
  }
  // Complete PDUs go on without a copy. This path also takes signaling commands, while a
  // fragmented one is not ours and goes to the host.
  if (fragment.size() >= pdu_length) {
    if (fragment.size() > pdu_length) {
      if (!ours) return false;
      PW_LOG_WARN("ACL packet longer than its L2CAP PDU: dropped");
      return true;
    }
    return HandlePduLocked(handle, fragment, deliveries);
  }
  if (!ours) return false;  // fragments of other channels stay with the host
  for (Recombination& r : recombinations_) {
    if (!r.active) {
      recombination = &r;
      break;
    }
  }
  if (recombination == nullptr) {
    PW_LOG_WARN("No room to recombine an L2CAP PDU: dropped");
    return true;
  }
  recombination->active = true;
  recombination->connection_handle = handle;
  recombination->expected = pdu_length;
  // A PDU too long for the buffer still takes an entry, so that its later fragments are recognized
  // and dropped with it.
  recombination->dropping = pdu_length > kMaxRecombinedPdu;
  recombination->filled = fragment.size();
  if (recombination->dropping) {
    PW_LOG_WARN("L2CAP PDU of %zu bytes is too long to recombine: dropped", pdu_length);
  } else {
    std::memcpy(recombination->pdu.data(), fragment.data(), fragment.size());
  }
  return true;
}

// Expects a complete PDU of at least the 4 header bytes. Signaling goes to its own handler, and a
// channel id without a slot returns false.
bool ProxyHost::HandlePduLocked(uint16_t connection_handle, span<const uint8_t> pdu,
                                Deliveries& deliveries) {
  const uint16_t cid = Get16(pdu.data() + 2);
  const span<const uint8_t> payload = pdu.subspan(4);
  if (cid == kLeSignalingChannelId) {
    return HandleSignalingLocked(connection_handle, payload, deliveries);
  }
  for (size_t i = 0; i < kMaxCocChannels; ++i) {
    CocSlot& slot = coc_slots_[i];
    if (slot.in_use && slot.connection_handle == connection_handle && slot.rx.cid == cid) {
      // Data for a closed channel is taken but ignored.
      if (!slot.closed) HandleKFrameLocked(i, payload, deliveries);
      return true;
    }
  }
  return false;
}

// Returns the credits of the frames taken since the last grant and queues them for a credit
// packet; a later DrainCocs sends it. The total is held at 0xFFFF: with 0xFFFE credits and 3
// frames only 1 is granted.
void ProxyHost::GrantBackLocked(CocSlot& slot) {
  const uint16_t room = static_cast<uint16_t>(0xFFFF - slot.rx_credits);
  const uint16_t credits = std::min(room, slot.rx_frames);
  slot.rx_credits = static_cast<uint16_t>(slot.rx_credits + credits);
  slot.rx_credits_to_send += credits;
  slot.rx_frames = 0;
}

// Adds one K-frame to the channel's SDU and puts the SDU in deliveries once it is complete. The
// frame's credit is spent even if its data is dropped, and comes back through GrantBackLocked when
// the SDU ends or is given up.
void ProxyHost::HandleKFrameLocked(size_t slot_index, span<const uint8_t> payload,
                                   Deliveries& deliveries) {
  CocSlot& slot = coc_slots_[slot_index];
  if (payload.size() > slot.rx.mps) {
    PW_LOG_WARN("K-frame of %zu bytes over the channel's MPS: dropped", payload.size());
    return;
  }
  if (slot.rx_credits == 0) {
    PW_LOG_WARN("K-frame without a credit on channel %#x: dropped", slot.rx.cid);
    return;
  }
  --slot.rx_credits;
  ++slot.rx_frames;
  // A zero length marks that no SDU is under way, so this frame must begin with one. An empty SDU
  // is turned away below because its length would look the same as that mark.
  if (slot.rx_sdu_length == 0) {
    if (payload.size() < 2) {
      PW_LOG_WARN("First K-frame without an SDU length: dropped");
      GrantBackLocked(slot);
      return;
    }
    const size_t length = Get16(payload.data());
    payload = payload.subspan(2);
    if (length == 0) {
      PW_LOG_WARN("Empty SDU: dropped");
      GrantBackLocked(slot);
      return;
    }
    slot.rx_sdu_length = length;
    slot.rx_filled = 0;
    if (length > slot.rx.mtu) {
      // Its frames are taken and dropped until it ends.
      PW_LOG_WARN("SDU of %zu bytes over the channel's MTU: dropped", length);
      slot.rx_dropping = true;
    } else {
      slot.rx_sdu = slot.rx_allocator->AllocateContiguous(length);
      // Without a buffer the SDU is still followed to its end, as the frames after this one carry
      // no length to find the next start by.
      slot.rx_dropping = !slot.rx_sdu.has_value();
      if (slot.rx_dropping) PW_LOG_WARN("No buffer for an SDU of %zu bytes: dropped", length);
    }
  }
  // Compared with what remains, so the copy below cannot run past the buffer allocated for the
  // declared length.
  if (payload.size() > slot.rx_sdu_length - slot.rx_filled) {
    PW_LOG_WARN("K-frame overruns its SDU: SDU dropped");
    slot.rx_sdu.reset();
    slot.rx_sdu_length = 0;
    GrantBackLocked(slot);
    return;
  }
  if (!slot.rx_dropping) {
    std::memcpy(slot.rx_sdu->ContiguousSpan()->data() + slot.rx_filled, payload.data(),
                payload.size());
  }
  slot.rx_filled += payload.size();
  if (slot.rx_filled < slot.rx_sdu_length) return;
  // The SDU is complete: its frames' credits go back to the peer.
  GrantBackLocked(slot);
  slot.rx_sdu_length = 0;
  if (!slot.rx_dropping && !deliveries.sdu.has_value()) {
    deliveries.sdu = std::move(slot.rx_sdu);
    deliveries.sdu_slot = slot_index;
  }
  // Also needed after the move above, which leaves the optional engaged.
  slot.rx_sdu.reset();
}

// Acts on credits and disconnections for offloaded channels. True keeps the command from the host;
// other commands and unknown channels return false.
bool ProxyHost::HandleSignalingLocked(uint16_t connection_handle, span<const uint8_t> payload,
                                      Deliveries& deliveries) {
  // One command: code, identifier, length (2), data.
  if (payload.size() < 4 || payload.size() != 4u + Get16(payload.data() + 2)) return false;
  const uint8_t code = payload[0];
  const span<const uint8_t> data = payload.subspan(4);
  if (code == kLeFlowControlCredit && data.size() == 4) {
    const uint16_t cid = Get16(data.data());
    const uint16_t credits = Get16(data.data() + 2);
    for (CocSlot& slot : coc_slots_) {
      // The peer names the channel by its own end's id, which is tx.cid here.
      if (slot.in_use && slot.connection_handle == connection_handle && slot.tx.cid == cid) {
        // The sum is made in 32 bits and held at the maximum: 65000 + 1000 gives 65535. The new
        // credits are used by the DrainCocs call that follows in HandleH4HciFromController.
        slot.tx_credits =
            static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, uint32_t{slot.tx_credits} + credits));
        return true;
      }
    }
    return false;
  }
  if (code == kDisconnectionRequest && data.size() == 4) {
    const uint16_t destination = Get16(data.data());
    const uint16_t source = Get16(data.data() + 2);
    for (size_t i = 0; i < kMaxCocChannels; ++i) {
      CocSlot& slot = coc_slots_[i];
      // In a request from the peer the destination is this end's id and the source is the peer's.
      // Both must match. A slot already closed is passed over, so a repeated request gives no
      // second event.
      if (slot.in_use && !slot.closed && slot.connection_handle == connection_handle &&
          slot.rx.cid == destination && slot.tx.cid == source) {
        slot.closed = true;
        deliveries.closed[i] = true;
      }
    }
    return false;  // the host answers it
  }
  return false;
}

// Runs without lock_, so that an owner may write to or close its channel from inside these calls.
// The finished SDU is handed over before any closing is reported.
void ProxyHost::Deliver(Deliveries& deliveries) {
  if (deliveries.sdu.has_value()) {
    CocSlot& slot = coc_slots_[deliveries.sdu_slot];
    if (slot.receive_fn != nullptr) slot.receive_fn(std::move(*deliveries.sdu));
  }
  for (size_t i = 0; i < kMaxCocChannels; ++i) {
    if (deliveries.closed[i] && coc_slots_[i].event_fn != nullptr) {
      coc_slots_[i].event_fn(L2capChannelEvent::kChannelClosedByOther);
    }
  }
}

L2capCoc& L2capCoc::operator=(L2capCoc&& other) {
  if (this == &other) return *this;
  // The slot held so far is released first, as its index is overwritten below.
  Close();
  host_ = std::exchange(other.host_, nullptr);
  slot_ = other.slot_;
  connection_handle_ = other.connection_handle_;
  rx_config_ = other.rx_config_;
  tx_config_ = other.tx_config_;
  return *this;
}

StatusWithMultiBuf L2capCoc::Write(multibuf::MultiBuf&& payload) {
  // A closed or moved-from channel hands the payload back instead of losing it.
  if (host_ == nullptr) return {Status::FailedPrecondition(), std::move(payload)};
  return host_->WriteCoc(slot_, std::move(payload));
}

Status L2capCoc::SendAdditionalRxCredits(uint16_t additional_rx_credits) {
  if (host_ == nullptr) return Status::FailedPrecondition();
  return host_->SendAdditionalRxCredits(slot_, additional_rx_credits);
}

// Clearing host_ makes a second call harmless: by then the slot may belong to another channel.
void L2capCoc::Close() {
  if (host_ == nullptr) return;
  host_->ReleaseCocSlot(slot_);
  host_ = nullptr;
}

}  // namespace pw::bluetooth::proxy
