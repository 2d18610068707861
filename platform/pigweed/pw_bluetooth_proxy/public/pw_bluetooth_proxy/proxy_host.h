#pragma once

// pw::bluetooth::proxy::ProxyHost: sits between the host's HCI stream and
// the controller so that channels offloaded to this processor can share the
// host's ACL links.
//
// This stand-in models the credit bookkeeping and passes every packet
// through: host packets go to the controller unchanged; controller packets
// go to the host, except that the Command Complete of Read_Buffer_Size,
// LE_Read_Buffer_Size and its version 2 is read to learn the controller's
// ACL buffers, and the LE (or BR/EDR) credits reserved for offloaded
// channels are taken off the count the host sees. Offloaded channels
// themselves (L2CAP, GATT) are not modelled.
//
// Calls come from the host's thread (HandleH4HciFromHost) and from the
// controller's receive thread (HandleH4HciFromController); the counts are
// guarded by a lock that is not held while packets are passed on.

#include <cstdint>

#include "pw_allocator/allocator.h"
#include "pw_bluetooth_proxy/h4_packet.h"
#include "pw_function/function.h"
#include "pw_sync/mutex.h"

namespace pw::bluetooth::proxy {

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

 private:
  void ProcessCommandComplete(span<uint8_t> hci);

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
};

}  // namespace pw::bluetooth::proxy
