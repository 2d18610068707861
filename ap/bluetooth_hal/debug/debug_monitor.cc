/*
 * Watches HCI traffic as a router client and hands debug-info commands and events to DebugCentral.
 * It also follows loopback mode: while that is on, the wakelock watchdog is paused and commands
 * from the stack are sent directly. Switching Bluetooth on or off resets the coredump generator.
 */
#include "bluetooth_hal/debug/debug_monitor.h"

#include <memory>
#include <mutex>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::debug {
namespace {

using hci::HalPacket;
using hci::HciMonitor;
using hci::HciMonitorType;
using hci::MonitorMode;
using hci::PacketDirection;
using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.debug_monitor";
constexpr uint8_t kLocalLoopback = 0x01;

// Never freed, like the instance below, so both stay usable while static objects are destroyed at
// exit.
std::mutex& StartMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::shared_ptr<DebugMonitor>& Instance() {
  static auto* instance = new std::shared_ptr<DebugMonitor>();
  return *instance;
}

}  // namespace

void DebugMonitor::Start() {
  std::lock_guard lock(StartMutex());
  // A repeated call keeps the monitor that is already there.
  if (!Instance()) Instance() = HciRouterClient::Create<DebugMonitor>();
}

// Null until Start has run. The shared pointer in Instance() stays the owner.
DebugMonitor* DebugMonitor::Get() {
  std::lock_guard lock(StartMutex());
  return Instance().get();
}

DebugMonitor::DebugMonitor() {
  RegisterMonitor(HciMonitor(HciMonitorType::kCommand, kDebugInfoCommandOpcode,
                             PacketDirection::kHostToController),
                  MonitorMode::kMonitor);
  // Byte 3 is the first one after the packet type, event code and length, so only vendor events
  // with this sub-event match. Intercepting keeps them from the stack.
  RegisterMonitor(HciMonitor(HciMonitorType::kEvent, 0xFF, PacketDirection::kControllerToHost)
                      .MonitorOffsetAsValue(3, kDebugInfoSubEvent),
                  MonitorMode::kIntercept);
  RegisterMonitor(HciMonitor(HciMonitorType::kCommand, kWriteLoopbackModeOpcode,
                             PacketDirection::kHostToController),
                  MonitorMode::kMonitor);
}

void DebugMonitor::SetLoopbackMode(bool enabled) {
  loopback_mode_ = enabled;
  if (enabled) {
    util::power::WakelockWatchdog::GetWatchdog().Pause();
  } else {
    util::power::WakelockWatchdog::GetWatchdog().Resume();
  }
}

void DebugMonitor::OnMonitorPacketCallback(MonitorMode, const HalPacket& packet) {
  // More than two bytes are needed because the opcode takes bytes 1 and 2.
  if (packet.size() > 2 && packet[0] == static_cast<uint8_t>(hci::HciPacketType::kCommand)) {
    const uint16_t opcode = packet.GetCommandOpcode();
    if (opcode == kDebugInfoCommandOpcode) {
      Log(LogSeverity::kError, kTag, "Debug Info command detected!");
      DebugCentral::Get().HandleDebugInfoCommand();
    } else if (opcode == kWriteLoopbackModeOpcode) {
      // Byte 4 is the first parameter. 01 02 18 01 01 turns the mode on; any other value, or a
      // packet without the parameter, turns it off.
      if (packet.size() > 4 && packet[4] == kLocalLoopback) {
        Log(LogSeverity::kWarning, kTag,
            "Loopback mode is enabled, disabling HCI flow control in the HAL.");
        SetLoopbackMode(true);
      } else {
        Log(LogSeverity::kInfo, kTag, "Loopback mode disabled by command.");
        SetLoopbackMode(false);
      }
    }
    return;
  }
  if (packet.size() > 3 && packet[0] == static_cast<uint8_t>(hci::HciPacketType::kEvent) &&
      packet[1] == 0xFF && packet[3] == kDebugInfoSubEvent) {
    DebugCentral::Get().HandleDebugInfoEvent(packet);
  }
}

MonitorMode DebugMonitor::OnPacketCallback(const HalPacket& packet) {
  // The base class runs first, so a Write Loopback Mode command updates loopback_mode_ before it
  // is tested. Monitored packets return here and are not sent directly.
  const MonitorMode mode = HciRouterClient::OnPacketCallback(packet);
  if (mode != MonitorMode::kNone || !loopback_mode_) return mode;
  if (packet.GetType() == hci::HciPacketType::kCommand &&
      packet.GetSource() == hci::PacketSource::kStack) {
    SendCommandNoAck(packet);
    // The command has just been sent, and kIntercept keeps it from being sent a second time.
    return MonitorMode::kIntercept;
  }
  return MonitorMode::kNone;
}

void DebugMonitor::OnBluetoothEnabled() { DebugCentral::Get().ResetCoredumpGenerator(); }

void DebugMonitor::OnBluetoothDisabled() {
  DebugCentral::Get().ResetCoredumpGenerator();
  // Leaving the mode also resumes the watchdog, which would otherwise stay paused.
  if (loopback_mode_) SetLoopbackMode(false);
}

}  // namespace bluetooth_hal::debug
