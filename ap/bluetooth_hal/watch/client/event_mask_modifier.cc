#include "bluetooth_hal/watch/client/event_mask_modifier.h"

#include <memory>
#include <mutex>

#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::zandrel::client {
namespace {

constexpr char kTag[] = "bluetooth_hal.zandrel.event_mask_modifier";

}  // namespace

void EventMaskModifier::Enable() {
  static std::once_flag once;
  static std::shared_ptr<EventMaskModifier>* instance = new std::shared_ptr<EventMaskModifier>();
  std::call_once(once, [] { *instance = HciRouterClient::Create<EventMaskModifier>(); });
  bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kInfo, kTag,
                           "EventMaskModifier is enabled");
}

EventMaskModifier::EventMaskModifier()
    : monitor_(hci::HciMonitorType::kCommand, kSetEventMaskOpcode,
               hci::PacketDirection::kHostToController) {}

void EventMaskModifier::OnBluetoothEnabled() {
  RegisterMonitor(monitor_, hci::MonitorMode::kIntercept);
}

void EventMaskModifier::OnBluetoothDisabled() { UnregisterMonitor(monitor_); }

void EventMaskModifier::OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket& packet) {
  if (packet.size() < 3 || packet[0] != static_cast<uint8_t>(hci::HciPacketType::kCommand) ||
      static_cast<uint16_t>(packet[1] | (packet[2] << 8)) != kSetEventMaskOpcode) {
    return;
  }
  bluetooth_hal::util::Log(
      bluetooth_hal::util::LogSeverity::kInfo, kTag,
      "OnMonitorPacketCallback: Disabling sniff subrating from the event mask");
  UnregisterMonitor(monitor_);
  hci::HalPacket changed = packet;
  // The router does not send an intercepted command: a mask too short to
  // change still has to reach the controller.
  if (changed.size() > kMaskByte) changed[kMaskByte] &= static_cast<uint8_t>(~kSniffSubratingBit);
  hci::HciRouter::GetRouter().SendCommandNoAck(changed);
}

}  // namespace bluetooth_hal::zandrel::client
