#include "bluetooth_hal/extensions/ccc/bluetooth_lmp_event.h"

#include <android/binder_ibinder.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"
#include "bluetooth_hal/extensions/ccc/callback_death_recipient.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/register_hal_service.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

namespace lmp = aidl::android::hardware::bluetooth::lmp_event;
using util::Log;
using util::LogSeverity;
using Callback = BluetoothLmpEvent::Callback;

constexpr char kTag[] = "bluetooth_hal.extensions.ccc";

ndk::ScopedAStatus Result(bool ok) {
  return ok ? ndk::ScopedAStatus::ok()
            : ndk::ScopedAStatus::fromExceptionCode(BluetoothLmpEvent::kRefused);
}

// A Binder address of exactly six bytes, display order.
bool ToAddress(const std::vector<uint8_t>& bytes, BluetoothAddress& address) {
  if (bytes.size() != address.size()) return false;
  std::copy(bytes.begin(), bytes.end(), address.begin());
  return true;
}

using BluetoothCccDeathRecipient = CallbackDeathRecipient<Callback>;

class BluetoothCccHandlerCallbackImpl : public BluetoothCccHandlerCallback {
 public:
  BluetoothCccHandlerCallbackImpl(const BluetoothAddress& address, AddressType address_type,
                                  std::vector<CccLmpEventId> ids,
                                  std::shared_ptr<Callback> callback,
                                  std::shared_ptr<BluetoothCccDeathRecipient> recipient)
      : BluetoothCccHandlerCallback(address, address_type, std::move(ids)),
        callback_(std::move(callback)),
        recipient_(std::move(recipient)),
        address_type_(address_type) {}

  void OnEventGenerated(const CccTimestamp& timestamp, const BluetoothAddress& address,
                        CccDirection direction, CccLmpEventId id, uint16_t counter) override {
    Log(LogSeverity::kInfo, kTag,
        "OnEventGenerated (without AddressType) called for address " + address.ToString() + ".");
    lmp::Timestamp stamp;
    stamp.systemTime = static_cast<int64_t>(timestamp.system_time);
    stamp.bluetoothTime = static_cast<int64_t>(timestamp.bluetooth_time);
    (void)callback_->onEventGenerated(stamp, static_cast<lmp::AddressType>(address_type_),
                                      std::vector<uint8_t>(address.begin(), address.end()),
                                      static_cast<lmp::Direction>(direction),
                                      static_cast<lmp::LmpEventId>(id), counter);
  }
  void OnRegistered(bool status) override { (void)callback_->onRegistered(status); }

 private:
  std::shared_ptr<Callback> callback_;
  std::shared_ptr<BluetoothCccDeathRecipient> recipient_;
  AddressType address_type_;
};

}  // namespace

BluetoothLmpEvent::BluetoothLmpEvent() { BluetoothCccHandler::GetHandler(); }

ndk::ScopedAStatus BluetoothLmpEvent::registerForLmpEvents(
    const std::shared_ptr<Callback>& callback, LmpAddressType address_type,
    const std::vector<uint8_t>& bytes, const std::vector<LmpEventId>& lmp_event_ids) {
  BluetoothAddress address;
  if (!callback || !ToAddress(bytes, address)) return Result(false);
  std::vector<CccLmpEventId> ids;
  for (const LmpEventId id : lmp_event_ids) {
    ids.push_back(static_cast<CccLmpEventId>(static_cast<uint8_t>(id)));
  }
  const auto type = static_cast<AddressType>(address_type);
  // At the client's death the registrations of the peer and type end.
  auto recipient = std::make_shared<BluetoothCccDeathRecipient>(kTag, [address, type] {
    BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(address, type);
  });
  auto registration = std::make_shared<BluetoothCccHandlerCallbackImpl>(
      address, type, std::move(ids), callback, recipient);
  recipient->LinkToDeath(callback);
  return Result(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(registration));
}

ndk::ScopedAStatus BluetoothLmpEvent::unregisterLmpEvents(LmpAddressType address_type,
                                                          const std::vector<uint8_t>& bytes) {
  BluetoothAddress address;
  return Result(ToAddress(bytes, address) &&
                BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(
                    address, static_cast<AddressType>(address_type)));
}

void RegisterLmpEventService() {
  util::RegisterHalService(ndk::SharedRefBase::make<BluetoothLmpEvent>(), "bluetooth_hal.launcher",
                           "BluetoothLmpEvent");
}

}  // namespace bluetooth_hal::extensions::ccc
