/*
 * Moves calls on the two health interfaces through binder. A Bp method sends its arguments under a
 * transaction code; on the other side the transact function of the binder's class finds the
 * implementation, checks the code and lets ServeTwoWay call the virtual method. The class objects
 * tie the halves together: createBinder makes binders of them, and fromBinder passes them along
 * with the binder it is given.
 */
#include "aidl/android/hardware/health/IHealth.h"

#include <aidl_support/aidl_support.h>

#include <iterator>

namespace aidl::android::hardware::health {
namespace {

// Names in the order of the transaction codes, starting at FIRST_CALL_TRANSACTION. A new method
// needs its name at the matching place.
const char* kCallbackMethods[] = {"healthInfoChanged"};
const char* kHealthMethods[] = {"registerCallback"};

binder_status_t OnCallbackTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                                   AParcel* out) {
  auto impl = aidl_support::Implementation<BnHealthInfoCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  // A code this side does not know is refused before the parcel is read, so its arguments are
  // never taken for a HealthInfo.
  if (code != IHealthInfoCallback::TRANSACTION_healthInfoChanged) return STATUS_UNKNOWN_TRANSACTION;
  return aidl_support::ServeTwoWay(impl.get(), &IHealthInfoCallback::healthInfoChanged, in, out);
}

binder_status_t OnHealthTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                                 AParcel* out) {
  auto impl = aidl_support::Implementation<BnHealth>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  if (code != IHealth::TRANSACTION_registerCallback) return STATUS_UNKNOWN_TRANSACTION;
  return aidl_support::ServeTwoWay(impl.get(), &IHealth::registerCallback, in, out);
}

AIBinder_Class* CallbackClass() {
  // The static local is set up once, on first use, even with several threads arriving together.
  // Binders created here and binders passed to fromBinder thus share one class object.
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IHealthInfoCallback::descriptor, OnCallbackTransact, kCallbackMethods,
      std::size(kCallbackMethods));
  return clazz;
}

AIBinder_Class* HealthClass() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IHealth::descriptor, OnHealthTransact, kHealthMethods, std::size(kHealthMethods));
  return clazz;
}

}  // namespace

const char* IHealthInfoCallback::descriptor = "android.hardware.health.IHealthInfoCallback";
IHealthInfoCallback::IHealthInfoCallback() = default;
IHealthInfoCallback::~IHealthInfoCallback() = default;

std::shared_ptr<IHealthInfoCallback> IHealthInfoCallback::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IHealthInfoCallback, BpHealthInfoCallback>(binder,
                                                                             CallbackClass());
}
binder_status_t IHealthInfoCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IHealthInfoCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}
binder_status_t IHealthInfoCallback::readFromParcel(const AParcel* parcel,
                                                    std::shared_ptr<IHealthInfoCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

ndk::SpAIBinder BnHealthInfoCallback::createBinder() {
  // AIBinder_new takes an untyped pointer, so the cast fixes which base's address is handed over.
  // Code that gets the pointer back can only treat it as an ICInterface.
  return ndk::SpAIBinder(AIBinder_new(CallbackClass(), static_cast<ndk::ICInterface*>(this)));
}

ndk::ScopedAStatus BpHealthInfoCallback::healthInfoChanged(const HealthInfo& in_info) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_healthInfoChanged, nullptr,
                                        in_info);
}

const char* IHealth::descriptor = "android.hardware.health.IHealth";
IHealth::IHealth() = default;
IHealth::~IHealth() = default;

std::shared_ptr<IHealth> IHealth::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IHealth, BpHealth>(binder, HealthClass());
}

ndk::SpAIBinder BnHealth::createBinder() {
  return ndk::SpAIBinder(AIBinder_new(HealthClass(), static_cast<ndk::ICInterface*>(this)));
}

// The callback travels as a binder reference, not as data, which is what lets the service call
// back into this process later.
ndk::ScopedAStatus BpHealth::registerCallback(
    const std::shared_ptr<IHealthInfoCallback>& in_callback) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_registerCallback, nullptr,
                                        in_callback);
}

}  // namespace aidl::android::hardware::health
