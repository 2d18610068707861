#pragma once

// The platform's LMP-event Binder service (android.hardware.bluetooth
// .lmp_event IBluetoothLmpEvent): each registration becomes one of the
// time-sync handler, whose reports and outcome go to the client's callback;
// the client's death removes the registrations of its peer and address
// type. Binder calls and deaths come on Binder threads; the callback is
// called on the router thread with the handler's lock held. A refused call
// answers the exception code -4.

#include <memory>
#include <vector>

#include "aidl/android/hardware/bluetooth/lmp_event/BnBluetoothLmpEvent.h"

namespace bluetooth_hal::extensions::ccc {

class BluetoothLmpEvent
    : public aidl::android::hardware::bluetooth::lmp_event::BnBluetoothLmpEvent {
 public:
  using Callback = aidl::android::hardware::bluetooth::lmp_event::IBluetoothLmpEventCallback;
  using LmpAddressType = aidl::android::hardware::bluetooth::lmp_event::AddressType;
  using LmpEventId = aidl::android::hardware::bluetooth::lmp_event::LmpEventId;

  static constexpr int32_t kRefused = -4;

  // Takes the process-wide time-sync handler (creating it).
  BluetoothLmpEvent();

  // Refused (-4) without a callback, with an address of other than six
  // bytes, or when the handler refuses (Bluetooth off, no identifier, more
  // than two).
  ndk::ScopedAStatus registerForLmpEvents(const std::shared_ptr<Callback>& callback,
                                          LmpAddressType address_type,
                                          const std::vector<uint8_t>& address,
                                          const std::vector<LmpEventId>& lmp_event_ids) override;
  // Refused when the peer and type are not registered or Bluetooth is off.
  ndk::ScopedAStatus unregisterLmpEvents(LmpAddressType address_type,
                                         const std::vector<uint8_t>& address) override;
};

// Publishes the service under its descriptor with "/default".
void RegisterLmpEventService();

}  // namespace bluetooth_hal::extensions::ccc
