#include "bluetooth_hal/extensions/ccc/bluetooth_lmp_event.h"

#include <android/binder_ibinder.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"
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

// Watches the client's process for one registration; at its death removes
// the registrations of the peer and type. The platform's cookie is the
// recipient's number, not its address: the death of a client ends every
// registration of its peer, and so frees recipients whose notifications
// are still to come.
class BluetoothCccDeathRecipient : public std::enable_shared_from_this<BluetoothCccDeathRecipient> {
 public:
  BluetoothCccDeathRecipient(std::shared_ptr<Callback> callback, const BluetoothAddress& address,
                             AddressType address_type)
      : callback_(std::move(callback)), address_(address), address_type_(address_type) {}
  ~BluetoothCccDeathRecipient() {
    if (handle_ != nullptr) {
      if (!died_) {
        (void)AIBinder_unlinkToDeath(callback_->asBinder().get(), handle_, Cookie());
      }
      AIBinder_DeathRecipient_delete(handle_);
    }
    std::lock_guard lock(RegistryMutex());
    Registry().erase(id_);
  }

  void LinkToDeath() {
    {
      std::lock_guard lock(RegistryMutex());
      id_ = ++NextId();
      Registry()[id_] = weak_from_this();
    }
    handle_ = AIBinder_DeathRecipient_new(&BluetoothCccDeathRecipient::OnDied);
    // A local callback cannot die; a dead one is gone already: the
    // registration then lives until its unregistration or a disable.
    (void)AIBinder_linkToDeath(callback_->asBinder().get(), handle_, Cookie());
  }

 private:
  static std::mutex& RegistryMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
  }
  static std::map<uintptr_t, std::weak_ptr<BluetoothCccDeathRecipient>>& Registry() {
    static auto* registry = new std::map<uintptr_t, std::weak_ptr<BluetoothCccDeathRecipient>>();
    return *registry;
  }
  static uintptr_t& NextId() {
    static uintptr_t next = 0;
    return next;
  }
  void* Cookie() const { return reinterpret_cast<void*>(id_); }

  static void OnDied(void* cookie) {
    std::shared_ptr<BluetoothCccDeathRecipient> recipient;
    {
      std::lock_guard lock(RegistryMutex());
      auto it = Registry().find(reinterpret_cast<uintptr_t>(cookie));
      if (it != Registry().end()) recipient = it->second.lock();
    }
    if (recipient == nullptr) return;  // its registration ended meanwhile
    Log(LogSeverity::kWarning, kTag, "ServiceDied: BluetoothCccDeathRecipient::serviceDied");
    recipient->died_ = true;
    BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(recipient->address_,
                                                                  recipient->address_type_);
  }

  std::shared_ptr<Callback> callback_;
  BluetoothAddress address_;
  AddressType address_type_;
  AIBinder_DeathRecipient* handle_ = nullptr;
  std::atomic<bool> died_{false};
  uintptr_t id_ = 0;
};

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
  auto recipient = std::make_shared<BluetoothCccDeathRecipient>(callback, address, type);
  auto registration = std::make_shared<BluetoothCccHandlerCallbackImpl>(
      address, type, std::move(ids), callback, recipient);
  recipient->LinkToDeath();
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
