#pragma once

// The far ends of lmp_event_transaction_fuzz: the LMP-event service itself
// (Bluetooth off, so that every registration is refused after its
// arguments were read) and a platform callback that takes every call.
// Input byte 0 picks the far end (kService, kCallback), byte 1 the method.

#include <cstdint>
#include <memory>

#include "aidl/android/hardware/bluetooth/lmp_event/BnBluetoothLmpEventCallback.h"
#include "bluetooth_hal/extensions/ccc/bluetooth_lmp_event.h"

namespace bluetooth_hal::extensions::ccc::fuzz {

namespace lmp = ::aidl::android::hardware::bluetooth::lmp_event;

enum FarEnd : uint8_t { kService, kCallback, kFarEnds };

class Callback : public lmp::BnBluetoothLmpEventCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const lmp::Timestamp&, lmp::AddressType,
                                      const std::vector<uint8_t>&, lmp::Direction, lmp::LmpEventId,
                                      int32_t) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool) override { return ndk::ScopedAStatus::ok(); }
};

inline const ndk::SpAIBinder& Binder(uint8_t far_end) {
  static auto* service =
      new std::shared_ptr<BluetoothLmpEvent>(ndk::SharedRefBase::make<BluetoothLmpEvent>());
  static auto* callback = new std::shared_ptr<Callback>(ndk::SharedRefBase::make<Callback>());
  static auto* binders =
      new ndk::SpAIBinder[kFarEnds]{(*service)->asBinder(), (*callback)->asBinder()};
  return binders[far_end % kFarEnds];
}

}  // namespace bluetooth_hal::extensions::ccc::fuzz
