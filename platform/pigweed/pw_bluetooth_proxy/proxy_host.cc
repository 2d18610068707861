#include "pw_bluetooth_proxy/proxy_host.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace pw::bluetooth::proxy {
namespace {

constexpr uint8_t kCommandCompleteEvent = 0x0E;
constexpr uint8_t kNumberOfCompletedPacketsEvent = 0x13;
constexpr uint16_t kAttChannelId = 0x0004;
constexpr uint8_t kAttHandleValueNotification = 0x1B;
constexpr uint16_t kReadBufferSize = 0x1005;
constexpr uint16_t kLeReadBufferSizeV1 = 0x2002;
constexpr uint16_t kLeReadBufferSizeV2 = 0x2060;
// Command Complete: event code, length, credits, opcode (2), status, then
// the return parameters.
constexpr size_t kOpcodeOffset = 3;
constexpr size_t kStatusOffset = 5;
constexpr size_t kReturnOffset = 6;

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

void ProxyHost::HandleH4HciFromHost(H4PacketWithH4&& h4_packet) {
  send_to_controller_fn_(std::move(h4_packet));
}

void ProxyHost::HandleH4HciFromController(H4PacketWithHci&& h4_packet) {
  if (h4_packet.GetH4Type() == H4PacketType::kEvent) {
    ProcessCommandComplete(h4_packet.GetHciSpan());
    if (!ProcessNumberOfCompletedPackets(h4_packet.GetHciSpan())) return;
  }
  send_to_host_fn_(std::move(h4_packet));
}

bool ProxyHost::ProcessNumberOfCompletedPackets(span<uint8_t> hci) {
  // Event code, length, number of handles, then (handle, count) pairs.
  if (hci.size() < 3 || hci[0] != kNumberOfCompletedPacketsEvent) return true;
  const size_t handles = hci[2];
  if (hci.size() < 3 + 4 * handles) return true;
  bool any_left = false;
  bool freed = false;
  {
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < handles; ++i) {
      uint8_t* entry = hci.data() + 3 + 4 * i;
      const uint16_t handle = Get16(entry) & 0x0FFF;
      uint16_t count = Get16(entry + 2);
      for (InFlight& flight : in_flight_) {
        if (flight.count == 0 || flight.connection_handle != handle) continue;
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
      if (slot.in_use && slot.event_fn != nullptr) slot.event_fn(L2capChannelEvent::kWriteAvailable);
    }
  }
  return any_left;
}

Result<GattNotifyChannel> ProxyHost::AcquireGattNotifyChannel(uint16_t connection_handle,
                                                              uint16_t attribute_handle,
                                                              ChannelEventFn&& event_fn) {
  std::lock_guard lock(lock_);
  if (!le_known_) return Status::FailedPrecondition();
  size_t free_slot = kMaxGattChannels;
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

Status ProxyHost::WriteGattNotify(size_t slot_index, span<const uint8_t> payload) {
  // H4 type, ACL header (4), L2CAP header (4), ATT opcode and handle (3).
  constexpr size_t kHeaders = 1 + 4 + 4 + 3;
  const size_t total = kHeaders + payload.size();
  size_t buffer = kPacketBuffers;
  uint16_t connection = 0;
  uint16_t attribute = 0;
  {
    std::lock_guard lock(lock_);
    const GattSlot& slot = gatt_slots_[slot_index];
    if (!slot.in_use) return Status::FailedPrecondition();
    if (total > kPacketBufferSize || total - 5 > le_packet_length_) {
      return Status::InvalidArgument();
    }
    if (le_in_flight_ >= le_credits_) return Status::Unavailable();
    for (size_t i = 0; i < kPacketBuffers; ++i) {
      if (!buffer_in_use_[i]) {
        buffer = i;
        break;
      }
    }
    if (buffer == kPacketBuffers) return Status::Unavailable();
    InFlight* flight = nullptr;
    for (InFlight& f : in_flight_) {
      if (f.count > 0 && f.connection_handle == slot.connection_handle) flight = &f;
    }
    for (InFlight& f : in_flight_) {
      if (flight == nullptr && f.count == 0) flight = &f;
    }
    if (flight == nullptr) return Status::Unavailable();
    flight->connection_handle = slot.connection_handle;
    ++flight->count;
    ++le_in_flight_;
    buffer_in_use_[buffer] = true;
    connection = slot.connection_handle;
    attribute = slot.attribute_handle;
  }
  uint8_t* at = buffers_[buffer].data();
  at[0] = static_cast<uint8_t>(H4PacketType::kAclData);
  Put16(at + 1, connection & 0x0FFF);  // first packet of a non-flushable PDU
  Put16(at + 3, static_cast<uint16_t>(total - 5));
  Put16(at + 5, static_cast<uint16_t>(total - 9));
  Put16(at + 7, kAttChannelId);
  at[9] = kAttHandleValueNotification;
  Put16(at + 10, attribute);
  std::copy(payload.begin(), payload.end(), at + kHeaders);
  send_to_controller_fn_(H4PacketWithH4(span<uint8_t>(at, total), [this, buffer](const uint8_t*) {
    std::lock_guard lock(lock_);
    buffer_in_use_[buffer] = false;
  }));
  return OkStatus();
}

void ProxyHost::ReleaseGattSlot(size_t slot_index) {
  // The event function stays until the slot is reused: a channel may be
  // closed from inside its own event.
  std::lock_guard lock(lock_);
  gatt_slots_[slot_index].in_use = false;
}

GattNotifyChannel& GattNotifyChannel::operator=(GattNotifyChannel&& other) {
  if (this == &other) return *this;
  Close();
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

void ProxyHost::ProcessCommandComplete(span<uint8_t> hci) {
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
      ret[2] = static_cast<uint8_t>(total - le_credits_);
      break;
    }
    default:
      break;
  }
}

void ProxyHost::Reset() {
  {
    std::lock_guard lock(lock_);
    le_known_ = br_edr_known_ = false;
    le_credits_ = br_edr_credits_ = 0;
    le_packet_length_ = br_edr_packet_length_ = 0;
    le_in_flight_ = 0;
    in_flight_ = {};
  }
  // Channels hear of the reset; their owners close them.
  for (GattSlot& slot : gatt_slots_) {
    if (slot.in_use && slot.event_fn != nullptr) slot.event_fn(L2capChannelEvent::kReset);
  }
}

uint16_t ProxyHost::GetNumFreeLeAclPackets() {
  std::lock_guard lock(lock_);
  return static_cast<uint16_t>(le_credits_ - le_in_flight_);
}
uint16_t ProxyHost::GetNumFreeBrEdrAclPackets() {
  std::lock_guard lock(lock_);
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

}  // namespace pw::bluetooth::proxy
