/*
 * Implements both ends of the HCI interface on top of the aidl_support helpers. On the calling
 * side a proxy method hands its code and arguments to CallTwoWay; on the serving side OnTransact
 * finds the implementation behind the binder and passes the matching member function to
 * ServeTwoWay. Class() ties the ends together, as both fromBinder and createBinder use it. Version
 * and hash go another way: from constants on the serving side and through a cache in the proxy on
 * the calling side.
 */
#include "aidl/android/hardware/bluetooth/IBluetoothHci.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>

namespace aidl::android::hardware::bluetooth {
namespace {

using I = IBluetoothHci;

// A name's index is its code minus FIRST_CALL_TRANSACTION: sendHciCommand has offset 3 and is the
// fourth name. A new method needs its name in the place its code gives, or calls are labelled
// wrongly.
const char* kMethodNames[] = {
    "close", "initialize", "sendAclData", "sendHciCommand", "sendIsoData", "sendScoData",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  // Holding a shared pointer keeps the implementation alive until the call returns, even if its
  // owner lets go of it meanwhile.
  std::shared_ptr<BnBluetoothHci> impl =
      aidl_support::Implementation<BnBluetoothHci>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case I::TRANSACTION_close:
      // I::close is virtual, so the member pointer reaches the override in the class derived from
      // the stub.
      return aidl_support::ServeTwoWay(impl.get(), &I::close, in, out);
    case I::TRANSACTION_initialize:
      return aidl_support::ServeTwoWay(impl.get(), &I::initialize, in, out);
    case I::TRANSACTION_sendAclData:
      return aidl_support::ServeTwoWay(impl.get(), &I::sendAclData, in, out);
    case I::TRANSACTION_sendHciCommand:
      return aidl_support::ServeTwoWay(impl.get(), &I::sendHciCommand, in, out);
    case I::TRANSACTION_sendIsoData:
      return aidl_support::ServeTwoWay(impl.get(), &I::sendIsoData, in, out);
    case I::TRANSACTION_sendScoData:
      return aidl_support::ServeTwoWay(impl.get(), &I::sendScoData, in, out);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  // A function static is built once, at first use, even when threads race to get here, so proxies
  // and stubs in this process work with the same class pointer.
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IBluetoothHci::descriptor = "android.hardware.bluetooth.IBluetoothHci";

IBluetoothHci::IBluetoothHci() = default;
IBluetoothHci::~IBluetoothHci() = default;

std::shared_ptr<I> IBluetoothHci::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<I, BpBluetoothHci>(binder, Class());
}
binder_status_t IBluetoothHci::writeToParcel(AParcel* parcel,
                                                      const std::shared_ptr<I>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}
binder_status_t IBluetoothHci::readFromParcel(const AParcel* parcel,
                                                       std::shared_ptr<I>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpBluetoothHci::BpBluetoothHci(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpBluetoothHci::~BpBluetoothHci() = default;

ndk::ScopedAStatus BpBluetoothHci::close() {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_close, nullptr);
}
ndk::ScopedAStatus BpBluetoothHci::initialize(
    const std::shared_ptr<IBluetoothHciCallbacks>& in_callback) {
  // The callback is an interface, so it crosses as a binder the HAL can call, not as a copy of the
  // object.
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_initialize, nullptr, in_callback);
}
ndk::ScopedAStatus BpBluetoothHci::sendAclData(const std::vector<uint8_t>& in_data) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_sendAclData, nullptr, in_data);
}
ndk::ScopedAStatus BpBluetoothHci::sendHciCommand(const std::vector<uint8_t>& in_command) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_sendHciCommand, nullptr, in_command);
}
ndk::ScopedAStatus BpBluetoothHci::sendIsoData(const std::vector<uint8_t>& in_data) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_sendIsoData, nullptr, in_data);
}
ndk::ScopedAStatus BpBluetoothHci::sendScoData(const std::vector<uint8_t>& in_data) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_sendScoData, nullptr, in_data);
}
ndk::ScopedAStatus BpBluetoothHci::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}
ndk::ScopedAStatus BpBluetoothHci::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnBluetoothHci::BnBluetoothHci() = default;
BnBluetoothHci::~BnBluetoothHci() = default;

ndk::SpAIBinder BnBluetoothHci::createBinder() {
  // AIBinder_new takes a void pointer, which has to be cast back to the very type it came from.
  // Casting to ICInterface first fixes that type for the ndk code that receives it; a plain this
  // would carry the derived type.
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}
ndk::ScopedAStatus BnBluetoothHci::getInterfaceVersion(int32_t* result) {
  *result = I::version;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus BnBluetoothHci::getInterfaceHash(std::string* result) {
  *result = I::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::android::hardware::bluetooth
