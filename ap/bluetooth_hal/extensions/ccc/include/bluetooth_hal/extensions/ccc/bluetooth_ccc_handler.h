#pragma once

// Time-stamped link-layer events of CCC digital keys: clients register for
// reports of a peer's connect and PHY update indications; the handler
// programs the controller with the time-sync command, pairs each time-sync
// event with the system time latched by the kernel at the controller's
// toggle ("/proc/bluetooth/timesync", one latched time per read, oldest
// first) and hands the report to every matching registration.
//
// Registrations and unregistrations come on Binder threads; completions,
// events and Bluetooth on/off on the router thread. One mutex serialises
// them; the callbacks run with it held and must not call back into the
// handler.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::extensions::ccc {

// One registration of a front end.
class BluetoothCccHandlerCallback {
 public:
  BluetoothCccHandlerCallback(const BluetoothAddress& address, AddressType address_type,
                              std::vector<CccLmpEventId> lmp_events)
      : address_(address), address_type_(address_type), lmp_events_(std::move(lmp_events)) {}
  virtual ~BluetoothCccHandlerCallback() = default;

  virtual void OnEventGenerated(const CccTimestamp& timestamp, const BluetoothAddress& address,
                                CccDirection direction, CccLmpEventId lmp_event_id,
                                uint16_t event_counter) = 0;
  virtual void OnRegistered(bool status) = 0;

  const BluetoothAddress& GetAddress() const { return address_; }
  AddressType GetAddressType() const { return address_type_; }
  const std::vector<CccLmpEventId>& GetLmpEvents() const { return lmp_events_; }

 private:
  BluetoothAddress address_;
  AddressType address_type_;
  std::vector<CccLmpEventId> lmp_events_;
};

class BluetoothCccHandler : public hci::HciRouterClient {
 public:
  static constexpr char kTimesyncNode[] = "/proc/bluetooth/timesync";
  static constexpr size_t kTimesyncReadSize = 20;
  static constexpr size_t kMaxLmpEvents = 2;
  // Stale entries dropped at most at an enable.
  static constexpr size_t kMaxStaleReads = 256;
  // How long an unregistration waits for pending registrations.
  static constexpr std::chrono::seconds kPendingTimeout{3};

  // The process-wide handler, made and registered with the router on the
  // first call.
  static BluetoothCccHandler& GetHandler();

  BluetoothCccHandler();

  // True when the add command went to the core; the outcome comes later
  // through OnRegistered.
  bool RegisterForLmpEvents(const std::shared_ptr<BluetoothCccHandlerCallback>& callback);
  // The same with address type 1.
  bool UnregisterLmpEvents(const BluetoothAddress& address);
  // Removes every registration of the peer and type; one remove command
  // each. False when none was registered, when registrations were still
  // pending after 3 s, or when a remove command was refused.
  bool UnregisterLmpEventsWithType(const BluetoothAddress& address, AddressType address_type);

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;

  // The system time of a report: the latched time of the `toggle_count`-th
  // toggle since the last one consumed, less the offset; 0 when the node
  // cannot be read or holds nothing. Called with the mutex held.
  uint64_t GetSystemTime(uint8_t toggle_count, uint16_t timesync_offset);

  const hci::HciMonitor& GetMonitor() const { return monitor_; }

 private:
  // Opens the node, reads `reads` entries and gives the last one read (0
  // when none); -1 when the node cannot be opened.
  int64_t ReadLatchedTime(size_t reads);

  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable completed_;
  std::deque<std::shared_ptr<BluetoothCccHandlerCallback>> pending_;
  std::vector<std::shared_ptr<BluetoothCccHandlerCallback>> registered_;
  uint8_t last_toggle_count_ = 0;
  hci::HciMonitor monitor_;
};

}  // namespace bluetooth_hal::extensions::ccc
