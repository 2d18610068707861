/*
 * Turns presence and confidence requests into vendor commands and hands the controller's report
 * events to the callbacks registered for the same peer or connection. Start must register the two
 * monitors before any report can arrive. An intercepted packet then passes through
 * OnMonitorPacketCallback, which parses it and calls one of two virtual hooks; the Impl's hooks
 * search the lists guarded by mutex_. The Impl sends its commands after releasing that lock. The
 * bool a start or stop returns is the answer of SendCommand, while the controller's own verdict
 * comes later in OnCommandCallback and is only logged.
 */
#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_handler.h"

#include <algorithm>
#include <string>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {
namespace {

constexpr char kTag[] = "veder.extensions.ccc";

using bluetooth_hal::extensions::ccc::CccCommandGenerator;
using bluetooth_hal::extensions::ccc::IsCccCommandSuccess;
using bluetooth_hal::extensions::ccc::kConfidenceReportSubEvent;
using bluetooth_hal::extensions::ccc::kPresenceReportSubEvent;
using bluetooth_hal::extensions::ccc::kVendorEventCode;
using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;

hci::HciMonitor VendorEventMonitor(uint8_t sub_event) {
  hci::HciMonitor monitor(hci::HciMonitorType::kEvent, kVendorEventCode,
                          hci::PacketDirection::kControllerToHost);
  // Offset 3 lies past the packet type, event code and length, so the two monitors share one event
  // code and differ in this byte: in 04 FF 09 D1 it is D1.
  monitor.MonitorOffsetAsValue(3, sub_event);
  return monitor;
}

}  // namespace

CccRangingCommandHandler::CccRangingCommandHandler()
    : presence_monitor_(VendorEventMonitor(kPresenceReportSubEvent)),
      confidence_monitor_(VendorEventMonitor(kConfidenceReportSubEvent)) {}

void CccRangingCommandHandler::Start() {
  RegisterMonitor(presence_monitor_, hci::MonitorMode::kIntercept);
  RegisterMonitor(confidence_monitor_, hci::MonitorMode::kIntercept);
}

bool CccRangingCommandHandler::SendStartPresenceReportCommand(
    const BluetoothAddress& address, AddressType type, int8_t rssi_threshold,
    uint16_t scan_interval, uint16_t scan_window, uint16_t lost_timeout, bool motion_trigger) {
  return SendCommand(CccCommandGenerator::GeneratePresenceReportCommand(
      address, type, CccOperation::kStart, rssi_threshold, scan_interval, scan_window, lost_timeout,
      motion_trigger));
}

bool CccRangingCommandHandler::SendStopPresenceReportCommand(const BluetoothAddress& address,
                                                             AddressType type, bool motion_trigger,
                                                             bool stop_all) {
  // A stop has no use for the threshold, scan times and timeout, so they go out as zeros. stop_all
  // takes precedence over the single stop, yet address and type are passed on either way.
  return SendCommand(CccCommandGenerator::GeneratePresenceReportCommand(
      address, type, stop_all ? CccOperation::kStopAll : CccOperation::kStop, 0, 0, 0, 0,
      motion_trigger));
}

bool CccRangingCommandHandler::SendStartConfidenceReportCommand(
    uint16_t connection_handle, const CccConfidenceReportConfig& config) {
  return SendCommand(CccCommandGenerator::GenerateConfidenceReportCommand(
      CccOperation::kStart, connection_handle, config));
}

bool CccRangingCommandHandler::SendStopConfidenceReportCommand(uint16_t connection_handle,
                                                               bool stop_all) {
  // The empty braces pass a default configuration, because the command keeps its full length for a
  // stop too.
  return SendCommand(CccCommandGenerator::GenerateConfidenceReportCommand(
      stop_all ? CccOperation::kStopAll : CccOperation::kStop, connection_handle, {}));
}

void CccRangingCommandHandler::OnCommandCallback(const hci::HalPacket& packet) {
  if (IsCccCommandSuccess(packet)) {
    Log(LogSeverity::kInfo, kTag, "OnCommandCallback: command Success!");
  } else {
    Log(LogSeverity::kWarning, kTag, "OnCommandCallback: command Failed!");
  }
}

void CccRangingCommandHandler::OnMonitorPacketCallback(hci::MonitorMode,
                                                       const hci::HalPacket& packet) {
  // The callback is not told which monitor matched, so both parsers are tried in turn. A packet
  // that neither finds valid is dropped without a log line.
  const PresenceReportEvent presence(packet);
  if (presence.IsValid()) {
    HandlePresenceReportEvent(presence);
    return;
  }
  const ConfidenceReportEvent confidence(packet);
  if (confidence.IsValid()) HandleConfidenceReportEvent(confidence);
}

CccRangingHandler& CccRangingHandler::GetHandler() {
  static std::once_flag once;
  // The shared_ptr itself is on the heap and is never deleted, so the handler outlives static
  // destruction at exit. call_once keeps racing first callers from creating two; the lambda needs
  // no capture because handler is static.
  static std::shared_ptr<CccRangingHandlerImpl>* handler =
      new std::shared_ptr<CccRangingHandlerImpl>();
  std::call_once(once, [] { *handler = hci::HciRouterClient::Create<CccRangingHandlerImpl>(); });
  return **handler;
}

// Both bases declare Start, and this override serves the abstract one. Without the qualifier the
// call would recurse into itself.
void CccRangingHandlerImpl::Start() { CccRangingCommandHandler::Start(); }

bool CccRangingHandlerImpl::StartPresenceReport(
    std::shared_ptr<CccRangingPresenceReportCallback> callback, const BluetoothAddress& address,
    AddressType type, int8_t rssi_threshold, bool motion_trigger) {
  Log(LogSeverity::kInfo, kTag, "StartPresenceReport: address=" + address.ToString());
  {
    std::lock_guard lock(mutex_);
    // Stored before the command goes out, so that an early report already finds it. Reports and
    // stops match on the callback's own address and type, not on these arguments, so the caller
    // must build it for the same peer. Adding one callback twice makes it run twice per report.
    if (callback) presence_.push_back(std::move(callback));
  }
  return SendStartPresenceReportCommand(address, type, rssi_threshold, kScanInterval, kScanWindow,
                                        kLostTimeout, motion_trigger);
}

bool CccRangingHandlerImpl::StopPresenceReport(const BluetoothAddress& address, AddressType type) {
  Log(LogSeverity::kInfo, kTag, "StopPresenceReport: address=" + address.ToString());
  {
    std::lock_guard lock(mutex_);
    // Removes every callback with this address and type, not just the first. Entries are never
    // null, since the start skips null ones, so they are used unchecked.
    presence_.erase(std::remove_if(presence_.begin(), presence_.end(),
                                   [&](const auto& callback) {
                                     return callback->GetAddress() == address &&
                                            callback->GetAddressType() == type;
                                   }),
                    presence_.end());
  }
  return SendStopPresenceReportCommand(address, type, false, false);
}

bool CccRangingHandlerImpl::StartConfidenceReport(
    std::shared_ptr<CccRangingConfidenceReportCallback> callback, int connection_handle,
    const CccConfidenceReportConfig& config) {
  Log(LogSeverity::kInfo, kTag,
      "StartConfidenceReport: connection handle: " + std::to_string(connection_handle));
  {
    std::lock_guard lock(mutex_);
    if (callback) confidence_.push_back(std::move(callback));
  }
  // The list keeps the handle as an int, but the command has 16 bits for it, so the handle must
  // fit in those.
  return SendStartConfidenceReportCommand(static_cast<uint16_t>(connection_handle), config);
}

bool CccRangingHandlerImpl::StopConfidenceReport(int connection_handle) {
  Log(LogSeverity::kInfo, kTag,
      "StopConfidenceReport: connection handle: " + std::to_string(connection_handle));
  {
    std::lock_guard lock(mutex_);
    confidence_.erase(std::remove_if(confidence_.begin(), confidence_.end(),
                                     [&](const auto& callback) {
                                       return callback->GetConnectionHandle() == connection_handle;
                                     }),
                      confidence_.end());
  }
  return SendStopConfidenceReportCommand(static_cast<uint16_t>(connection_handle), false);
}

// Only forgets the callbacks and sends no stop commands. Clients have to start again after the
// next enable.
void CccRangingHandlerImpl::OnBluetoothDisabled() {
  std::lock_guard lock(mutex_);
  presence_.clear();
  confidence_.clear();
}

void CccRangingHandlerImpl::HandlePresenceReportEvent(const PresenceReportEvent& event) {
  std::lock_guard lock(mutex_);
  // The loop goes on after a match because several clients may watch one peer. As the lock is held
  // throughout, a stop on another thread waits for the loop, and the callbacks it removes are not
  // called after it returns.
  for (const auto& callback : presence_) {
    if (callback->GetAddress() == event.GetAddress() &&
        callback->GetAddressType() == event.GetAddressType()) {
      callback->OnPresenceReportGenerated(event.GetAddress(), event.GetAddressType(),
                                          event.GetPresenceReport());
    }
  }
}

void CccRangingHandlerImpl::HandleConfidenceReportEvent(const ConfidenceReportEvent& event) {
  std::lock_guard lock(mutex_);
  for (const auto& callback : confidence_) {
    // Compares with the handle given when the callback was built, so an event for 0x41 passes over
    // a callback for 0x40.
    if (callback->GetConnectionHandle() == event.GetConnectionHandle()) {
      callback->OnConfidenceReportGenerated(callback->GetConnectionHandle(),
                                            event.GetConfidenceLevel());
    }
  }
}

}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
