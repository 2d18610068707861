#pragma once
// The quality-report handler: a router client that learns the controller's
// report version from its vendor-capabilities answer, parses every quality
// report on its way to the stack (it takes none away), logs it, and hands
// root-inflammation reports to the debug centre. A device layer replaces
// it by a subclass through RegisterBqrHandler.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::bqr {

// The report version of a vendor-capability key (positions 14-15 of the
// vendor-capabilities answer), or nothing for an unknown key.
std::optional<BqrVersion> BqrVersionFromVendorCapability(uint16_t key);

class BqrHandler : public hci::HciRouterClient {
 public:
  using Factory = std::function<std::unique_ptr<BqrHandler>()>;
  static constexpr uint16_t kVendorCapabilityOpcode = 0xFD53;

  BqrHandler();
  ~BqrHandler() override;

  // Stores the device layer's factory (replacing an earlier one); false for
  // an empty one.
  static bool RegisterBqrHandler(Factory factory);
  // Makes the process-wide handler once: the factory's product, else a
  // plain BqrHandler. It lives to process exit.
  static void Start();
  // The process-wide handler, null before Start.
  static BqrHandler* Get();

  // The handler sends no commands of its own.
  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

  virtual void HandleVendorCapabilityEvent(const hci::HalPacket& packet);
  virtual void HandleRootInflammationEvent(const BqrEvent& event);
  virtual void HandleLinkQualityEvent(const BqrEvent& event);
  virtual void HandleAdvancedRfStatEvent(const BqrEvent& event);
  virtual void HandleEnergyMonitoringEvent(const BqrEvent& event);
  virtual void HandleUnspecifiedVendorEvent(const BqrEvent& event);

  BqrVersion GetBqrVersion() const { return version_; }

 protected:
  BqrVersion version_ = BqrVersion::kNone;

 private:
  hci::HciCommandCompleteEventMonitor vendor_capability_monitor_;
  hci::HciMonitor quality_report_monitor_;
};

// The quality reports of one report id, for the device layer's own clients.
class HciBqrEventMonitor : public hci::HciMonitor {
 public:
  explicit HciBqrEventMonitor(BqrReportId report_id)
      : hci::HciMonitor(hci::HciMonitorType::kEvent, 0xFF,
                        hci::PacketDirection::kControllerToHost) {
    MonitorOffsetAsValue(3, 0x58);
    MonitorOffsetAsValue(4, static_cast<uint8_t>(report_id));
  }
};

}  // namespace bluetooth_hal::bqr
