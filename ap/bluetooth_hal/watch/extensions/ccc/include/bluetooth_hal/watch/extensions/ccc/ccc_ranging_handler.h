#pragma once

// CCC ranging reports of the common generation: presence reports (a
// scanned peer present or absent against an RSSI threshold) and confidence
// reports (how sure the controller is, from a connection's RSSI, that the
// peer approaches). The command handler builds and sends the vendor
// commands and takes the report events away from the stack; the ranging
// handler keeps the Binder clients' callbacks and hands each report to
// those of its peer or connection.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {

using bluetooth_hal::extensions::ccc::AddressType;
using bluetooth_hal::extensions::ccc::BluetoothAddress;
using bluetooth_hal::extensions::ccc::CccConfidenceLevel;
using bluetooth_hal::extensions::ccc::CccConfidenceReportConfig;
using bluetooth_hal::extensions::ccc::CccOperation;
using bluetooth_hal::extensions::ccc::CccPresenceReport;
using bluetooth_hal::extensions::ccc::ConfidenceReportEvent;
using bluetooth_hal::extensions::ccc::PresenceReportEvent;

class CccRangingPresenceReportCallback {
 public:
  CccRangingPresenceReportCallback(const BluetoothAddress& address, AddressType address_type)
      : address_(address), address_type_(address_type) {}
  virtual ~CccRangingPresenceReportCallback() = default;
  virtual void OnPresenceReportGenerated(const BluetoothAddress& address, AddressType address_type,
                                         CccPresenceReport report) = 0;
  const BluetoothAddress& GetAddress() const { return address_; }
  AddressType GetAddressType() const { return address_type_; }

 private:
  BluetoothAddress address_;
  AddressType address_type_;
};

class CccRangingConfidenceReportCallback {
 public:
  explicit CccRangingConfidenceReportCallback(int connection_handle)
      : connection_handle_(connection_handle) {}
  virtual ~CccRangingConfidenceReportCallback() = default;
  virtual void OnConfidenceReportGenerated(int connection_handle, CccConfidenceLevel level) = 0;
  int GetConnectionHandle() const { return connection_handle_; }

 private:
  int connection_handle_;
};

// The router client that sends the ranging commands and receives the
// report events (intercepted: they never reach the stack).
class CccRangingCommandHandler : public hci::HciRouterClient {
 public:
  CccRangingCommandHandler();

  // Registers the monitors of the presence (0xD1) and confidence (0xD2)
  // events.
  void Start();

  bool SendStartPresenceReportCommand(const BluetoothAddress& address, AddressType type,
                                      int8_t rssi_threshold, uint16_t scan_interval,
                                      uint16_t scan_window, uint16_t lost_timeout,
                                      bool motion_trigger);
  bool SendStopPresenceReportCommand(const BluetoothAddress& address, AddressType type,
                                     bool motion_trigger, bool stop_all);
  bool SendStartConfidenceReportCommand(uint16_t connection_handle,
                                        const CccConfidenceReportConfig& config);
  bool SendStopConfidenceReportCommand(uint16_t connection_handle, bool stop_all);

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

 protected:
  virtual void HandlePresenceReportEvent(const PresenceReportEvent& event) = 0;
  virtual void HandleConfidenceReportEvent(const ConfidenceReportEvent& event) = 0;

 private:
  hci::HciMonitor presence_monitor_;
  hci::HciMonitor confidence_monitor_;
};

class CccRangingHandler {
 public:
  static constexpr uint16_t kScanInterval = 1000;
  static constexpr uint16_t kScanWindow = 1000;
  static constexpr uint16_t kLostTimeout = 5;

  virtual ~CccRangingHandler() = default;

  // The process-wide handler, made and registered with the router on the
  // first call.
  static CccRangingHandler& GetHandler();

  virtual void Start() = 0;
  // The callback (when given) is kept until the matching stop or a
  // disable, also when the command is refused.
  virtual bool StartPresenceReport(std::shared_ptr<CccRangingPresenceReportCallback> callback,
                                   const BluetoothAddress& address, AddressType type,
                                   int8_t rssi_threshold, bool motion_trigger) = 0;
  // Sent also when no callback matched.
  virtual bool StopPresenceReport(const BluetoothAddress& address, AddressType type) = 0;
  virtual bool StartConfidenceReport(std::shared_ptr<CccRangingConfidenceReportCallback> callback,
                                     int connection_handle,
                                     const CccConfidenceReportConfig& config) = 0;
  virtual bool StopConfidenceReport(int connection_handle) = 0;
};

// The callback lists take one lock: starts, stops and client deaths come on
// Binder threads, reports and disable on the router thread. Callbacks run
// with it held and must not call back into the handler.
class CccRangingHandlerImpl : public CccRangingHandler, public CccRangingCommandHandler {
 public:
  void Start() override;
  bool StartPresenceReport(std::shared_ptr<CccRangingPresenceReportCallback> callback,
                           const BluetoothAddress& address, AddressType type, int8_t rssi_threshold,
                           bool motion_trigger) override;
  bool StopPresenceReport(const BluetoothAddress& address, AddressType type) override;
  bool StartConfidenceReport(std::shared_ptr<CccRangingConfidenceReportCallback> callback,
                             int connection_handle,
                             const CccConfidenceReportConfig& config) override;
  bool StopConfidenceReport(int connection_handle) override;

  void OnBluetoothDisabled() override;

 protected:
  void HandlePresenceReportEvent(const PresenceReportEvent& event) override;
  void HandleConfidenceReportEvent(const ConfidenceReportEvent& event) override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<CccRangingPresenceReportCallback>> presence_;
  std::vector<std::shared_ptr<CccRangingConfidenceReportCallback>> confidence_;
};

}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
