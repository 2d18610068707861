#include "pw_bluetooth_proxy/proxy_host.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace pw::bluetooth::proxy {
namespace {

constexpr uint8_t kCommandCompleteEvent = 0x0E;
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
  }
  send_to_host_fn_(std::move(h4_packet));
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
  std::lock_guard lock(lock_);
  le_known_ = br_edr_known_ = false;
  le_credits_ = br_edr_credits_ = 0;
  le_packet_length_ = br_edr_packet_length_ = 0;
}

uint16_t ProxyHost::GetNumFreeLeAclPackets() {
  std::lock_guard lock(lock_);
  return le_credits_;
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
