#pragma once

// The maker's digital-key Binder service (IBluetoothCcc) of the legacy
// generation, over the legacy flow control:
// - time sync: registrations for time-stamped link-layer events of a peer
//   (vendor command 0xFD63, vendor event 0xD0), the latched system time of
//   "/proc/bluetooth/timesync", one death recipient per client callback;
// - ranging: presence and confidence reports (command 0xFF00, events 0xD1
//   and 0xD2), delivered to the Binder clients that started them or, while
//   none did, to the motion-gating nanoapp over the context hub's socket
//   "chre"; the nanoapp's own requests start and stop them too.
// Packets carry no H4 type byte.
//
// All state is process-wide. One mutex guards the registrations, the maps,
// the pending queue and the toggle counter: Binder threads, the flow
// control's event thread and the socket's thread all reach them. It is
// never held while a command goes to the flow control (which holds its own
// lock across the watchers) nor while a client is called.
//
// With Bluetooth off every operation answers the exception code -4.

#include <cstdint>
#include <memory>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothCcc.h"
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation {

using ::android::hardware::bluetooth::hci::HciEventWatcher;
using ::android::hardware::bluetooth::hci::HciFlowControl;

class BluetoothCcc : public ::aidl::vendor::norvale::bluetooth_ext::BnBluetoothCcc,
                     public HciEventWatcher {
 public:
  using Callback = ::aidl::vendor::norvale::bluetooth_ext::IBluetoothCccCallback;
  using ConfidenceReportConfiguration =
      ::aidl::vendor::norvale::bluetooth_ext::ConfidenceReportConfiguration;
  using LmpEventId = ::aidl::vendor::norvale::bluetooth_ext::LmpEventId;

  static constexpr int32_t kRefused = -4;
  static constexpr char kTimesyncNode[] = "/proc/bluetooth/timesync";

  // The object registered with the service manager; also the command watch
  // of 0xFD63.
  BluetoothCcc();
  ~BluetoothCcc() override;

  // The process's instance (made on the first call).
  static std::shared_ptr<BluetoothCcc> Get();

  ndk::ScopedAStatus registerForLmpEvents(const std::shared_ptr<Callback>& callback,
                                          const std::vector<uint8_t>& address,
                                          const std::vector<LmpEventId>& lmp_event_ids) override;
  ndk::ScopedAStatus unregisterLmpEvents(const std::vector<uint8_t>& address) override;
  ndk::ScopedAStatus startPresenceReport(const std::shared_ptr<Callback>& callback,
                                         const std::vector<uint8_t>& address, int8_t address_type,
                                         int8_t rssi_threshold,
                                         bool triggered_by_motion_event) override;
  ndk::ScopedAStatus stopPresenceReport(const std::vector<uint8_t>& address,
                                        int8_t address_type) override;
  ndk::ScopedAStatus startConfidenceReport(
      const std::shared_ptr<Callback>& callback, int32_t connection_handle,
      const ConfidenceReportConfiguration& configuration) override;
  ndk::ScopedAStatus stopConfidenceReport(int32_t connection_handle) override;
  ndk::ScopedAStatus registerForLmpEventsWithType(
      const std::shared_ptr<Callback>& callback, const std::vector<uint8_t>& address,
      int8_t address_type, const std::vector<LmpEventId>& lmp_event_ids) override;
  ndk::ScopedAStatus unregisterLmpEventsWithType(const std::vector<uint8_t>& address,
                                                 int8_t address_type) override;

  // Command Complete of 0xFD63 (the flow control's event thread).
  bool OnEventReceive(const std::vector<uint8_t>& event) override;

  // Called by the legacy HCI service when the controller is up and when it
  // closes.
  static void OnBluetoothEnabled(HciFlowControl* flow_control);
  static void OnBluetoothDisabled();
};

// The time-sync commands (operation 1 add, 2 remove), without the H4 byte;
// identifiers other than 0 and 1 are left out.
std::vector<uint8_t> buildAddCommand(const std::array<uint8_t, 6>& address, uint8_t address_type,
                                     const std::vector<BluetoothCcc::LmpEventId>& ids);
// One latched time of the time-sync node (0 when it cannot be read).
uint64_t getSystemTime();
// "%02x:%02x:%02x:%02x:%02x:%02x".
std::string addressToString(const std::array<uint8_t, 6>& address);

}  // namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation
