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
// channels are taken off the count the host sees. GATT notify channels
// write ATT Handle Value Notifications on an LE link with those reserved
// credits; the controller's Number Of Completed Packets gives them back
// (the counts for the proxy's own packets are taken out of the event the
// host sees, which is dropped when nothing is left in it). L2CAP
// connection-oriented channels are not modelled.
//
// Calls come from the host's thread (HandleH4HciFromHost) and from the
// controller's receive thread (HandleH4HciFromController); the counts are
// guarded by a lock that is not held while packets are passed on.

#include <array>
#include <cstdint>

#include "pw_allocator/allocator.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_bluetooth_proxy/h4_packet.h"
#include "pw_function/function.h"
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
  static constexpr size_t kMaxGattChannels = 8;
  static constexpr size_t kPacketBuffers = 4;
  static constexpr size_t kPacketBufferSize = 64;

  // RESOURCE_EXHAUSTED when kMaxGattChannels are open, ALREADY_EXISTS for a
  // pair already open, FAILED_PRECONDITION before the LE buffers are known.
  Result<GattNotifyChannel> AcquireGattNotifyChannel(uint16_t connection_handle,
                                                     uint16_t attribute_handle,
                                                     ChannelEventFn&& event_fn);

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

  void ProcessCommandComplete(span<uint8_t> hci);
  // False when the event carried only the proxy's own completions.
  bool ProcessNumberOfCompletedPackets(span<uint8_t> hci);
  Status WriteGattNotify(size_t slot, span<const uint8_t> payload);
  void ReleaseGattSlot(size_t slot);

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
  std::array<GattSlot, kMaxGattChannels> gatt_slots_;
  std::array<InFlight, kMaxGattChannels> in_flight_;
  std::array<std::array<uint8_t, kPacketBufferSize>, kPacketBuffers> buffers_{};
  std::array<bool, kPacketBuffers> buffer_in_use_{};
};

}  // namespace pw::bluetooth::proxy
