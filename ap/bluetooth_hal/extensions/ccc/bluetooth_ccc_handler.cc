#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.ccc";

using util::Log;
using util::LogSeverity;

}  // namespace

BluetoothCccHandler& BluetoothCccHandler::GetHandler() {
  static std::once_flag once;
  static std::shared_ptr<BluetoothCccHandler>* handler = new std::shared_ptr<BluetoothCccHandler>();
  std::call_once(once, [] {
    *handler = HciRouterClient::Create<BluetoothCccHandler>();
    (*handler)->RegisterMonitor((*handler)->monitor_, hci::MonitorMode::kIntercept);
  });
  return **handler;
}

BluetoothCccHandler::BluetoothCccHandler()
    : monitor_(hci::HciMonitorType::kEvent, kVendorEventCode,
               hci::PacketDirection::kControllerToHost) {
  monitor_.MonitorOffsetAsValue(3, kTimesyncSubEvent);
}

bool BluetoothCccHandler::RegisterForLmpEvents(
    const std::shared_ptr<BluetoothCccHandlerCallback>& callback) {
  std::lock_guard lock(mutex_);
  if (!IsBluetoothEnabled() || !callback || callback->GetLmpEvents().empty()) {
    Log(LogSeverity::kWarning, kTag, "RegisterForLmpEvents: Unable to register for LMP events");
    return false;
  }
  if (callback->GetLmpEvents().size() > kMaxLmpEvents) {
    Log(LogSeverity::kWarning, kTag,
        "RegisterForLmpEvents: Incorrect size LMP events:" +
            std::to_string(callback->GetLmpEvents().size()));
    return false;
  }
  Log(LogSeverity::kInfo, kTag,
      "RegisterForLmpEvents: address: " + callback->GetAddress().ToString());
  pending_.push_back(callback);
  const bool sent = SendCommand(BluetoothCccTimesyncCommand::CreateAddCommand(
      callback->GetAddress(), callback->GetAddressType(), CccDirection::kTx,
      callback->GetLmpEvents()));
  // A command the core refuses gets no completion: it must not answer for
  // the next registration.
  if (!sent) pending_.pop_back();
  return sent;
}

bool BluetoothCccHandler::UnregisterLmpEvents(const BluetoothAddress& address) {
  return UnregisterLmpEventsWithType(address, kDefaultAddressType);
}

bool BluetoothCccHandler::UnregisterLmpEventsWithType(const BluetoothAddress& address,
                                                      AddressType address_type) {
  std::unique_lock lock(mutex_);
  Log(LogSeverity::kInfo, kTag, "UnregisterLmpEventsWithType: address: " + address.ToString());
  if (!IsBluetoothEnabled()) {
    Log(LogSeverity::kWarning, kTag,
        "UnregisterLmpEventsWithType: Bluetooth is OFF, unable to unregister for LMP events");
    return false;
  }
  if (!completed_.wait_for(lock, kPendingTimeout, [this] { return pending_.empty(); })) {
    Log(LogSeverity::kError, kTag,
        "UnregisterLmpEventsWithType: Timeout: pending_callbacks_deque_ was not empty!");
    return false;
  }
  const auto matches = [&](const std::shared_ptr<BluetoothCccHandlerCallback>& callback) {
    return callback->GetAddress() == address && callback->GetAddressType() == address_type;
  };
  const size_t removed =
      static_cast<size_t>(std::count_if(registered_.begin(), registered_.end(), matches));
  registered_.erase(std::remove_if(registered_.begin(), registered_.end(), matches),
                    registered_.end());
  if (removed == 0) {
    Log(LogSeverity::kWarning, kTag,
        "UnregisterLmpEventsWithType: was not registered for address: " + address.ToString());
    return false;
  }
  bool result = true;
  for (size_t i = 0; i < removed; ++i) {
    if (!SendCommand(BluetoothCccTimesyncCommand::CreateRemoveCommand(address, address_type))) {
      Log(LogSeverity::kWarning, kTag,
          "UnregisterLmpEventsWithType: Failed to send REMOVE command for address: " +
              address.ToString());
      result = false;
    }
  }
  return result;
}

void BluetoothCccHandler::OnCommandCallback(const hci::HalPacket& packet) {
  std::lock_guard lock(mutex_);
  const bool success = IsCccCommandSuccess(packet);
  if (success) {
    Log(LogSeverity::kInfo, kTag, "OnCommandCallback: event status: Success");
  } else {
    Log(LogSeverity::kWarning, kTag, "OnCommandCallback: event status: Failed!");
  }
  if (!pending_.empty()) {
    std::shared_ptr<BluetoothCccHandlerCallback> callback = std::move(pending_.front());
    pending_.pop_front();
    callback->OnRegistered(success);
    if (success) registered_.push_back(std::move(callback));
  }
  completed_.notify_all();
}

void BluetoothCccHandler::OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket& packet) {
  std::lock_guard lock(mutex_);
  if (registered_.empty()) return;
  const BluetoothCccTimesyncEvent event(packet);
  if (!event.IsValid()) {
    Log(LogSeverity::kWarning, kTag, "OnMonitorPacketCallback: Invalid time sync event!");
    return;
  }
  const uint64_t system_time = GetSystemTime(event.GetToggleCount(), event.GetTimesyncOffset());
  if (system_time == 0) {
    Log(LogSeverity::kWarning, kTag,
        "OnMonitorPacketCallback: Invalid system time, drop the report.");
    return;
  }
  Log(LogSeverity::kInfo, kTag,
      "Recv address: " + event.GetAddress().ToString() +
          "Recv address_type:" + std::to_string(event.GetAddressType()) +
          ", direction: " + std::to_string(static_cast<int>(event.GetDirection())) +
          ", lmp_event_id: " + std::to_string(static_cast<int>(event.GetEventId())) +
          ", event_counter: " + std::to_string(event.GetEventCount()) +
          ", toggle_count: " + std::to_string(event.GetToggleCount()) +
          ", timesync_offset: " + std::to_string(event.GetTimesyncOffset()) + ", bluetooth_time: " +
          std::to_string(event.GetTimestamp()) + ", system_time: " + std::to_string(system_time));
  const CccTimestamp timestamp{system_time, event.GetTimestamp()};
  for (const auto& callback : registered_) {
    if (callback->GetAddress() != event.GetAddress() ||
        callback->GetAddressType() != event.GetAddressType()) {
      continue;
    }
    const auto& ids = callback->GetLmpEvents();
    if (std::find(ids.begin(), ids.end(), event.GetEventId()) == ids.end()) continue;
    callback->OnEventGenerated(timestamp, event.GetAddress(), event.GetDirection(),
                               event.GetEventId(), event.GetEventCount());
  }
}

void BluetoothCccHandler::OnBluetoothEnabled() {
  std::lock_guard lock(mutex_);
  // Times latched before this enable belong to no report of it. A node
  // that never runs dry (not the kernel's) stops after one toggle count's
  // worth of entries instead of holding the router thread for good.
  for (size_t i = 0; i < kMaxStaleReads && ReadLatchedTime(1) > 0; ++i) {
  }
  last_toggle_count_ = 0;
}

void BluetoothCccHandler::OnBluetoothDisabled() {
  std::lock_guard lock(mutex_);
  registered_.clear();
  last_toggle_count_ = 0;
  while (!pending_.empty()) {
    std::shared_ptr<BluetoothCccHandlerCallback> callback = std::move(pending_.front());
    pending_.pop_front();
    callback->OnRegistered(false);
  }
  completed_.notify_all();
}

int64_t BluetoothCccHandler::ReadLatchedTime(size_t reads) {
  util::SystemCallWrapper& system = util::SystemCallWrapper::GetWrapper();
  const int fd = system.Open(kTimesyncNode, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // One latched time per read, oldest first: the buffer keeps the last
  // entry read, ended where that read ended (a shorter entry leaves none of
  // a longer one's digits behind).
  char buffer[kTimesyncReadSize + 1] = {};
  for (size_t i = 0; i < reads; ++i) {
    const ssize_t count = system.Read(fd, buffer, kTimesyncReadSize);
    if (count <= 0) break;
    buffer[count] = '\0';
  }
  system.Close(fd);
  return static_cast<uint32_t>(std::strtoul(buffer, nullptr, 0));
}

uint64_t BluetoothCccHandler::GetSystemTime(uint8_t toggle_count, uint16_t timesync_offset) {
  const uint8_t reads = static_cast<uint8_t>(toggle_count - last_toggle_count_);
  const int64_t latched = ReadLatchedTime(reads);
  if (latched < 0) {
    Log(LogSeverity::kWarning, kTag, "GetSystemTime: Unable to open timesync node");
    return 0;
  }
  last_toggle_count_ = toggle_count;
  const uint64_t value = static_cast<uint64_t>(latched);
  return value > timesync_offset ? value - timesync_offset : value;
}

}  // namespace bluetooth_hal::extensions::ccc
