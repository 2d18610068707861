#pragma once

// Keeps the controller from reporting sniff-subrating events: the first
// HCI Set Event Mask (0x0C01) from the stack after each Bluetooth enable is
// taken away, bit 45 of its mask (0x20 of byte 9, type byte first) is
// cleared, and the changed command goes to the controller instead; its
// completion reaches the stack as the answer to its own command. Later Set
// Event Masks pass unchanged until the next enable. A Set Event Mask too
// short to hold byte 9 is sent on as it came.

#include <cstdint>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::zandrel::client {

class EventMaskModifier : public hci::HciRouterClient {
 public:
  static constexpr uint16_t kSetEventMaskOpcode = 0x0C01;
  static constexpr size_t kMaskByte = 9;
  static constexpr uint8_t kSniffSubratingBit = 0x20;

  // Makes the process-wide modifier on the first call; logs every call.
  static void Enable();

  EventMaskModifier();

  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

 private:
  hci::HciMonitor monitor_;
};

}  // namespace bluetooth_hal::zandrel::client
