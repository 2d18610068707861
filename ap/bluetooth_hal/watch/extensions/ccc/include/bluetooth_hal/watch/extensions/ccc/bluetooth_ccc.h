#pragma once

// The maker's digital-key Binder service (vendor.norvale.bluetooth_ext
// IBluetoothCcc) of the common generation: registrations for time-stamped
// link-layer events (the time-sync handler) and presence and confidence
// reports (the ranging handler), each forwarded to the client's callback
// and ended when the client process dies. A refused call answers the
// exception code -4 without a message.

#include <memory>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothCcc.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {

class BluetoothCcc : public aidl::vendor::norvale::bluetooth_ext::BnBluetoothCcc {
 public:
  using Callback = aidl::vendor::norvale::bluetooth_ext::IBluetoothCccCallback;
  using ConfidenceReportConfiguration =
      aidl::vendor::norvale::bluetooth_ext::ConfidenceReportConfiguration;
  using LmpEventId = aidl::vendor::norvale::bluetooth_ext::LmpEventId;

  static constexpr int32_t kRefused = -4;

  // Takes the time-sync handler and starts the ranging handler and the
  // nanoapp bridge.
  BluetoothCcc();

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
};

// Publishes the CCC services under their descriptors with "/default".
void RegisterCccServices();

}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
