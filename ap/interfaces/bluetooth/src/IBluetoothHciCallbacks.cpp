/*
 * Takes callbacks from the HAL to the stack's implementation over binder and brings back the
 * status. A call starts in a proxy method, crosses under the method's code and is matched in
 * OnTransact, which runs the stack's override. The five callbacks are two-way, so the HAL thread
 * that delivers a packet waits until the handler has returned. Before that, createBinder makes the
 * stack's binder and fromBinder turns the received one into an interface, both with the class from
 * Class().
 */
#include "aidl/android/hardware/bluetooth/IBluetoothHciCallbacks.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>

namespace aidl::android::hardware::bluetooth {
namespace {

using I = IBluetoothHciCallbacks;

// Names for the offsets 0 to 4, in code order. std::size supplies the count below, so a new name
// needs no second edit, but its place has to match its code.
const char* kMethodNames[] = {
    "aclDataReceived", "hciEventReceived", "initializationComplete",
    "isoDataReceived", "scoDataReceived",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnBluetoothHciCallbacks> impl =
      aidl_support::Implementation<BnBluetoothHciCallbacks>(binder);
  // Without this check the switch would call through a null pointer once the callback object is
  // gone.
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case I::TRANSACTION_aclDataReceived:
      return aidl_support::ServeTwoWay(impl.get(), &I::aclDataReceived, in, out);
    case I::TRANSACTION_hciEventReceived:
      return aidl_support::ServeTwoWay(impl.get(), &I::hciEventReceived, in, out);
    case I::TRANSACTION_initializationComplete:
      // The same helper serves an enum here and a byte vector in the other callbacks; the member
      // pointer's type tells it which arguments to expect.
      return aidl_support::ServeTwoWay(impl.get(), &I::initializationComplete, in, out);
    case I::TRANSACTION_isoDataReceived:
      return aidl_support::ServeTwoWay(impl.get(), &I::isoDataReceived, in, out);
    case I::TRANSACTION_scoDataReceived:
      return aidl_support::ServeTwoWay(impl.get(), &I::scoDataReceived, in, out);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
    // Tells a caller that this side lacks the method, as when a newer peer uses a code added
    // later.
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  // The descriptor is set from a literal before any dynamic initialisation, so it is ready even if
  // this runs during start-up.
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

// The name has to be the same in both processes: libbinder compares it when a binder is associated
// with a class and when a transaction arrives.
const char* IBluetoothHciCallbacks::descriptor =
    "android.hardware.bluetooth.IBluetoothHciCallbacks";

IBluetoothHciCallbacks::IBluetoothHciCallbacks() = default;
IBluetoothHciCallbacks::~IBluetoothHciCallbacks() = default;

std::shared_ptr<I> IBluetoothHciCallbacks::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<I, BpBluetoothHciCallbacks>(binder, Class());
}
binder_status_t IBluetoothHciCallbacks::writeToParcel(AParcel* parcel,
                                                      const std::shared_ptr<I>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}
binder_status_t IBluetoothHciCallbacks::readFromParcel(const AParcel* parcel,
                                                       std::shared_ptr<I>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpBluetoothHciCallbacks::BpBluetoothHciCallbacks(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpBluetoothHciCallbacks::~BpBluetoothHciCallbacks() = default;

ndk::ScopedAStatus BpBluetoothHciCallbacks::aclDataReceived(const std::vector<uint8_t>& in_data) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_aclDataReceived, nullptr, in_data);
}
ndk::ScopedAStatus BpBluetoothHciCallbacks::hciEventReceived(const std::vector<uint8_t>& in_event) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_hciEventReceived, nullptr,
                                        in_event);
}
ndk::ScopedAStatus BpBluetoothHciCallbacks::initializationComplete(Status in_status) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_initializationComplete, nullptr,
                                        in_status);
}
ndk::ScopedAStatus BpBluetoothHciCallbacks::isoDataReceived(const std::vector<uint8_t>& in_data) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_isoDataReceived, nullptr, in_data);
}
ndk::ScopedAStatus BpBluetoothHciCallbacks::scoDataReceived(const std::vector<uint8_t>& in_data) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_scoDataReceived, nullptr, in_data);
}
ndk::ScopedAStatus BpBluetoothHciCallbacks::getInterfaceVersion(int32_t* result) {
  // The proxy lends its own atomic to the helper, so what is cached lasts as long as this proxy
  // object.
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}
ndk::ScopedAStatus BpBluetoothHciCallbacks::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnBluetoothHciCallbacks::BnBluetoothHciCallbacks() = default;
BnBluetoothHciCallbacks::~BnBluetoothHciCallbacks() = default;

ndk::SpAIBinder BnBluetoothHciCallbacks::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  // VINTF stability lets the binder cross between the system and vendor sides, and has to be set
  // before the binder is sent anywhere. The SpAIBinder returned next takes over the reference from
  // AIBinder_new.
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}
// Serves callers that hold the object itself; a transaction is answered in OnTransact from the
// same constant.
ndk::ScopedAStatus BnBluetoothHciCallbacks::getInterfaceVersion(int32_t* result) {
  *result = I::version;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus BnBluetoothHciCallbacks::getInterfaceHash(std::string* result) {
  *result = I::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::android::hardware::bluetooth
