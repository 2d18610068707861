#pragma once

// The faces that the Bluetooth offload's parties show each other: clients
// of the arbiter, interceptors of commands and responses, receivers of
// controller packets and the sender towards the controller.

#include <cstdint>

#include "chre/bt/hci_defs.h"

namespace chre {

// A party that exchanges HCI through the arbiter. retrySend is called with
// the arbiter's request mutex held and may only enqueue work.
class BtHciClient {
 public:
  virtual ~BtHciClient() = default;
  virtual void notifyReset() {}
  virtual void handleHciCommandResponse(uint8_t* /*event*/, uint32_t /*length*/) {}
  virtual void handlePacket(H4PacketType /*type*/, const uint8_t* /*bytes*/, uint32_t /*length*/) {}
  virtual void retrySend() {}
};

// Sees every command before the controller and every command response
// before its client; true swallows it.
class BtHciInterceptor {
 public:
  virtual ~BtHciInterceptor() = default;
  virtual bool interceptCommand(const uint8_t* /*h4Packet*/, uint32_t /*length*/,
                                BtClientType /*client*/) {
    return false;
  }
  virtual bool interceptCommandResponseEvent(const uint8_t* /*event*/, uint32_t /*length*/) {
    return false;
  }
  virtual void notifyReset() {}
};

// Takes complete packets from the controller (without the H4 type byte).
class BtControllerReceiver {
 public:
  virtual ~BtControllerReceiver() = default;
  virtual void onHciPacketReceivedFromController(H4PacketType type, uint8_t* bytes,
                                                 uint32_t length) = 0;
};

// Watches the traffic that crosses the UART (the link manager's sniff
// offload); the UART driver calls it for every packet.
class BtLinkActivityMonitor {
 public:
  virtual ~BtLinkActivityMonitor() = default;
  virtual void enableSniffOffload() = 0;
  // A packet read from the controller (without the H4 type byte).
  virtual void MonitorRxActivity(H4PacketType type, const uint8_t* bytes, uint32_t length) = 0;
  // A packet written to the controller (H4 type byte first).
  virtual void MonitorTxActivity(const uint8_t* h4Packet, uint32_t length) = 0;
};

// Writes H4 packets (type byte first) to the controller.
class BtControllerSender {
 public:
  virtual ~BtControllerSender() = default;
  virtual void sendH4HciPacketToController(const uint8_t* h4Packet, uint32_t length) = 0;
};

}  // namespace chre
