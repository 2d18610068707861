#pragma once

// A stand-in, in the host image only, for the MCU's server of the legacy
// HAL's sensor-framework road to the Bluetooth controller. The device's
// server is not part of this firmware; this one answers the same requests
// so that the application processor's helper meets a real peer:
//
// - request type 8, an HCI packet: byte 0 the command flag, byte 1 the H4
//   type, then the packet; it goes to the offload's host client
//   (`OffloadPort::SendHciMessage`) as an H4 packet;
// - request type 39, a control message (`bt::fbs::BtControlMsg`): power,
//   baud rate, low-power mode, the debug dump, and the HCI passthrough with
//   the snoop log, which makes this server the offload's path to the host.
//
// Each accepted request is answered with an empty response of its type; a
// malformed one with kErrInvalidMsg, a refused packet with kErrNoSpace.
// While it is the path to the host, every controller packet leaves as a
// message of type 8 holding an event table (`vud::VudMsgEvent`): event type
// 8 HCI event, 9 ACL, 10 SCO, 11 ISO, the packet without its type byte, on
// the transport of the last request.

#include <cstdint>

#include "pw_sync/mutex.h"
#include "vek/mf_services/bt_offload/offload_port.h"
#include "vud/vud_server.h"

namespace vek::mf_services::bt_offload {

class BtVudServerStandIn : public vud::VudServer, public PacketSink {
 public:
  static constexpr const char* kServerName = "BtVudStandIn";
  static constexpr uint8_t kServerUuid[16] = {0x2A, 0x47, 0x9B, 0x26, 0x3C, 0x2F, 0x6F, 0xCB,
                                              0x37, 0x19, 0xF2, 0xB2, 0x1D, 0x4F, 0x64, 0xA8};
  static constexpr int32_t kHciRequestType = 8;
  static constexpr int32_t kControlRequestType = 39;
  static constexpr int32_t kPacketMessageType = 8;
  // The largest packet sent to the host (an ACL packet of the offload).
  static constexpr size_t kMaxPacketBytes = 2800;

  explicit BtVudServerStandIn(OffloadPort& port);
  ~BtVudServerStandIn() override;

  // Adds the server to the server manager; false when it refuses.
  bool Start();
  void Stop();

  vud::VudErr ProcessReq(vud::VudServerReq* req) override;
  pw::Status SendPacketToAP(uint8_t type, pw::ConstByteSpan packet) override;

 private:
  vud::VudErr ProcessHci(vud::VudServerReq* req);
  vud::VudErr ProcessControl(vud::VudServerReq* req);
  vud::VudErr Acknowledge(vud::VudServerReq* req);

  OffloadPort& port_;
  pw::sync::Mutex mutex_;  // guards host_
  refcount::reffed_ptr<vud::VudTransport> host_;
  bool added_ = false;
};

}  // namespace vek::mf_services::bt_offload
