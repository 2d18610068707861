#include "bluetooth_hal/debug/bluetooth_activities.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "bluetooth_hal/util/logger.h"

namespace bluetooth_hal::hci {
namespace {

using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.bt_activities";

constexpr std::array<const char*, 26> kStatusNames = {
    "Success",
    "Unknown HCI Command",
    "Unknown Connection Identifier",
    "Hardware Failure",
    "Page Timeout",
    "Authentication Failure",
    "PIN or Key Missing",
    "Memory Capacity Exceeded",
    "Connection Timeout",
    "Connection Limit Exceeded",
    "Synchronous Connection Limit To A Device Exceeded",
    "Connection Already Exists",
    "Command Disallowed",
    "Connection Rejected due to Limited Resources",
    "Connection Rejected Due To Security Reasons",
    "Connection Rejected due to Unacceptable BD_ADDR",
    "Connection Accept Timeout Exceeded",
    "Unsupported Feature or Parameter Value",
    "Invalid HCI Command Parameters",
    "Remote User Terminated Connection",
    "Remote Device Terminated Connection due to Low Resources",
    "Remote Device Terminated Connection due to Power Off",
    "Connection Terminated By Local Host",
    "Repeated Attempts",
    "Pairing Not Allowed",
    "Unknown LMP PDU",
};

uint8_t ByteOr0(const HalPacket& packet, size_t index) {
  return index < packet.size() ? packet[index] : 0;
}

uint16_t HandleAt(const HalPacket& packet, size_t index) {
  if (packet.size() < index + 2) return 0;
  return static_cast<uint16_t>(packet[index] | (packet[index + 1] << 8));
}

// The address of the event (least significant byte first on the wire).
BluetoothAddress AddressAt(const HalPacket& packet, size_t index) {
  BluetoothAddress address;
  if (packet.size() < index + 6) return address;
  for (size_t i = 0; i < 6; ++i) address[i] = packet[index + 5 - i];
  return address;
}

std::mutex& StartMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<BluetoothActivitiesImpl>& Instance() {
  static auto* instance = new std::shared_ptr<BluetoothActivitiesImpl>();
  return *instance;
}

}  // namespace

std::string BluetoothAddress::ToString() const {
  char text[24];
  std::snprintf(text, sizeof(text), "XX:XX:XX:XX:%02X:%02X", (*this)[4], (*this)[5]);
  return text;
}

std::string ToHexString(uint16_t value, int width) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*x", width, static_cast<unsigned>(value));
  return text;
}

std::string StatusName(uint8_t status) {
  return status < kStatusNames.size() ? kStatusNames[status] : "Unknown result code";
}

void BluetoothActivities::Start() {
  std::lock_guard lock(StartMutex());
  if (!Instance()) Instance() = HciRouterClient::Create<BluetoothActivitiesImpl>();
}

BluetoothActivities& BluetoothActivities::Get() {
  Start();
  return *Instance();
}

BluetoothActivitiesImpl::BluetoothActivitiesImpl() {
  SetClientLogTag("Bluetooth Activities");
  const auto event = [](uint16_t code) {
    return HciMonitor(HciMonitorType::kEvent, code, PacketDirection::kControllerToHost);
  };
  RegisterMonitor(event(0x3E).MonitorOffsetAsValue(3, 0x01), MonitorMode::kMonitor);
  RegisterMonitor(event(0x3E).MonitorOffsetAsValue(3, 0x0A), MonitorMode::kMonitor);
  RegisterMonitor(event(0x3E).MonitorOffsetAsValue(3, 0x29), MonitorMode::kMonitor);
  RegisterMonitor(event(0x03), MonitorMode::kMonitor);
  RegisterMonitor(event(0x05), MonitorMode::kMonitor);
}

bool BluetoothActivitiesImpl::HasConnectedDevice() const {
  std::lock_guard lock(mutex_);
  return !connected_.empty();
}

bool BluetoothActivitiesImpl::IsConnected(uint16_t handle) const {
  std::lock_guard lock(mutex_);
  return connected_.count(handle) != 0;
}

size_t BluetoothActivitiesImpl::GetConnectionHandleCount() const {
  std::lock_guard lock(mutex_);
  return connected_.size();
}

std::function<void()> BluetoothActivitiesImpl::RegisterConnectionCountChangedCallback(
    std::function<void(int)> callback) {
  std::lock_guard lock(mutex_);
  const uint32_t number = next_registration_++;
  listeners_[number] = std::move(callback);
  return [this, number] {
    std::lock_guard relock(mutex_);
    listeners_.erase(number);
  };
}

void BluetoothActivitiesImpl::OnMonitorPacketCallback(MonitorMode, const HalPacket& packet) {
  if (packet.size() < 2 || packet[0] != static_cast<uint8_t>(HciPacketType::kEvent)) return;
  switch (packet[1]) {
    case 0x03:
      HandleConnectCompleteEvent(packet);
      break;
    case 0x05:
      HandleDisconnectCompleteEvent(packet);
      break;
    case 0x3E:
      HandleBleMetaEvent(packet);
      break;
    default:
      break;
  }
}

void BluetoothActivitiesImpl::OnBluetoothChipReady() {
  ClientLog(LogSeverity::kInfo, kTag) << "OnBluetoothChipReady";
}

void BluetoothActivitiesImpl::OnBluetoothChipClosed() { OnAllDevicesDisconnected(); }

void BluetoothActivitiesImpl::NotifyCount() {
  const int count = static_cast<int>(connected_.size());
  // A listener may remove itself (or another) while it is called.
  const auto listeners = listeners_;
  for (const auto& [number, listener] : listeners) {
    if (listener && listeners_.count(number) != 0) listener(count);
  }
}

void BluetoothActivitiesImpl::RecordActivity(uint16_t handle, const BluetoothAddress& address,
                                             std::string event, uint8_t status) {
  if (history_.size() >= kMaxHistory) history_.pop_front();
  history_.push_back({handle, address, std::move(event), StatusName(status),
                      util::Logger::GetLogFormatTimestamp()});
}

void BluetoothActivitiesImpl::HandleBleMetaEvent(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  const uint8_t status = ByteOr0(packet, 4);
  const uint16_t handle = packet.size() >= 7 ? HandleAt(packet, 5) : 0;
  const BluetoothAddress address = AddressAt(packet, 9);
  const std::string event = "LE Connection Complete " + ToHexString(ByteOr0(packet, 3), 2);
  RecordActivity(handle, address, event, status);
  if (status != 0) return;
  connected_[handle] = address;
  NotifyCount();
  ClientLog(LogSeverity::kInfo, kTag)
      << "HandleBleMetaEvent: " << event << ", connection handle: " << ToHexString(handle, 4)
      << ", BD address: " << address.ToString() << ".";
}

void BluetoothActivitiesImpl::HandleConnectCompleteEvent(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  const uint8_t status = ByteOr0(packet, 3);
  const uint16_t handle = HandleAt(packet, 4);
  const BluetoothAddress address = AddressAt(packet, 6);
  const std::string event = "Connect Complete " + ToHexString(packet[1], 2);
  RecordActivity(handle, address, event, status);
  if (status != 0) return;
  connected_[handle] = address;
  NotifyCount();
  ClientLog(LogSeverity::kInfo, kTag) << "HandleConnectCompleteEvent: " << event
                                      << ", connection handle: " << ToHexString(handle, 4)
                                      << ", BD address: " << address.ToString() << ".";
}

void BluetoothActivitiesImpl::HandleDisconnectCompleteEvent(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  const uint8_t status = ByteOr0(packet, 3);
  const uint16_t handle = HandleAt(packet, 4);
  const auto found = connected_.find(handle);
  const BluetoothAddress address = found != connected_.end() ? found->second : BluetoothAddress();
  const std::string event = "Disconnect Complete " + ToHexString(packet[1], 2);
  RecordActivity(handle, address, event, status);
  if (status != 0) return;
  connected_.erase(handle);
  NotifyCount();
  ClientLog(LogSeverity::kInfo, kTag) << "HandleDisconnectCompleteEvent: " << event
                                      << ", connection handle: " << ToHexString(handle, 4)
                                      << ", BD address: " << address.ToString() << ".";
}

void BluetoothActivitiesImpl::OnAllDevicesDisconnected() {
  std::lock_guard lock(mutex_);
  connected_.clear();
  ClientLog(LogSeverity::kInfo, kTag) << "OnAllDevicesDisconnected: Clear connected devices.";
  NotifyCount();
}

std::vector<debug::Coredump> BluetoothActivitiesImpl::Dump() {
  std::lock_guard lock(mutex_);
  std::string content;
  for (const ConnectionActivity& entry : history_) {
    content += entry.timestamp + ": " + entry.event +
               ", connection handle: " + ToHexString(entry.connection_handle, 4) +
               ", BD address: " + entry.address.ToString() + ", status: " + entry.status + "\n";
  }
  return {debug::Coredump{"Bluetooth Activities", content, debug::CoredumpPosition::kEnd}};
}

}  // namespace bluetooth_hal::hci
