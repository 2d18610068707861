/*
 * Carries the service's notifications to a listener, which may live in another process. The proxy
 * methods send their arguments one way, without waiting for a reply, and in the listener's process
 * OnTransact passes them to the matching method of the implementation. Only the version and hash
 * requests are answered with a reply. Class() supplies the binder class both to the stub's
 * createBinder and to fromBinder, so the two agree on descriptor and dispatcher.
 */
#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServicesCallback.h"

#include <android/binder_stability.h>
#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h"
#include "aidl/vendor/norvale_hathwick/healthservices/BpHealthServicesCallback.h"

namespace aidl::vendor::norvale_hathwick::healthservices {
namespace {

using I = IHealthServicesCallback;

// Listed in code order, row by row: onAvailabilityUpdates is code 1 at index 0 and
// onLargeDataUpdates code 6 at index 5. A new method goes at the end, together with its own case
// in OnTransact.
const char* kMethodNames[] = {
    "onAvailabilityUpdates", "onDataUpdates",         "onFlushCompleted",
    "onGoalsAchieved",       "onAggregationsStarted", "onLargeDataUpdates",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnHealthServicesCallback> impl =
      aidl_support::Implementation<BnHealthServicesCallback>(binder);
  // Checked before the switch, so even the version and hash requests fail when no implementation
  // stands behind the binder.
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    // ServeOneway gets no reply parcel, because the sender does not wait for one. A status
    // returned by the listener's method therefore cannot reach a remote service.
    case I::TRANSACTION_onAvailabilityUpdates:
      return aidl_support::ServeOneway(impl.get(), &I::onAvailabilityUpdates, in);
    case I::TRANSACTION_onDataUpdates:
      return aidl_support::ServeOneway(impl.get(), &I::onDataUpdates, in);
    case I::TRANSACTION_onFlushCompleted:
      return aidl_support::ServeOneway(impl.get(), &I::onFlushCompleted, in);
    case I::TRANSACTION_onGoalsAchieved:
      return aidl_support::ServeOneway(impl.get(), &I::onGoalsAchieved, in);
    case I::TRANSACTION_onAggregationsStarted:
      return aidl_support::ServeOneway(impl.get(), &I::onAggregationsStarted, in);
    case I::TRANSACTION_onLargeDataUpdates:
      return aidl_support::ServeOneway(impl.get(), &I::onLargeDataUpdates, in);
    // These two do have a reply, unlike the notifications above, which is why out is used here.
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// Sits in the unnamed namespace, as do OnTransact and kMethodNames, because the source of
// IHealthServices uses the same names in the same outer namespace.
AIBinder_Class* Class() {
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IHealthServicesCallback::descriptor =
    "vendor.norvale_hathwick.healthservices.IHealthServicesCallback";

IHealthServicesCallback::IHealthServicesCallback() = default;
IHealthServicesCallback::~IHealthServicesCallback() = default;

std::shared_ptr<IHealthServicesCallback> IHealthServicesCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  // The proxy type is given here because the interface is abstract to its users: they hold an
  // IHealthServicesCallback and need not know whether calls leave the process.
  return aidl_support::FromBinder<IHealthServicesCallback, BpHealthServicesCallback>(binder,
                                                                                     Class());
}

binder_status_t IHealthServicesCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IHealthServicesCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IHealthServicesCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IHealthServicesCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpHealthServicesCallback::BpHealthServicesCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpHealthServicesCallback::~BpHealthServicesCallback() = default;

// For a listener in another process, an ok status means that binder accepted the transaction, not
// that the listener has handled it. A slow listener thus does not block the service, and later
// changes to in_updates have no effect, since the values were copied into the parcel.
ndk::ScopedAStatus BpHealthServicesCallback::onAvailabilityUpdates(
    const std::vector<AvailabilityUpdate>& in_updates) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onAvailabilityUpdates, in_updates);
}
ndk::ScopedAStatus BpHealthServicesCallback::onDataUpdates(
    const std::vector<DataUpdate>& in_updates) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onDataUpdates, in_updates);
}
// Carries the id alone, so the receiver has to know from the id which data types were concerned.
ndk::ScopedAStatus BpHealthServicesCallback::onFlushCompleted(int32_t in_id) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onFlushCompleted, in_id);
}
ndk::ScopedAStatus BpHealthServicesCallback::onGoalsAchieved(
    const std::vector<AchievedGoal>& in_goals) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onGoalsAchieved, in_goals);
}
ndk::ScopedAStatus BpHealthServicesCallback::onAggregationsStarted(
    const std::vector<AggregationConfigWithStartInfo>& in_aggregations) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onAggregationsStarted,
                                  in_aggregations);
}
// Uses its own code and element type, so a LargeDataUpdate is never parsed as a DataUpdate.
ndk::ScopedAStatus BpHealthServicesCallback::onLargeDataUpdates(
    const std::vector<LargeDataUpdate>& in_updates) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onLargeDataUpdates, in_updates);
}
// Needs an answer and so, unlike the notifications, may wait for the listener's process until the
// version is cached.
ndk::ScopedAStatus BpHealthServicesCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}
ndk::ScopedAStatus BpHealthServicesCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_,
                                           result);
}

BnHealthServicesCallback::BnHealthServicesCallback() = default;
BnHealthServicesCallback::~BnHealthServicesCallback() = default;

ndk::SpAIBinder BnHealthServicesCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  // Must happen before the binder leaves this process; creation may fail and give null, which is
  // skipped here and returned as an empty pointer.
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}
ndk::ScopedAStatus BnHealthServicesCallback::getInterfaceVersion(int32_t* result) {
  *result = IHealthServicesCallback::version;
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus BnHealthServicesCallback::getInterfaceHash(std::string* result) {
  *result = IHealthServicesCallback::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::vendor::norvale_hathwick::healthservices
