#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCycleStatsCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffloadCycleStatsCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpDisplayOffloadCycleStatsCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onOffloadCycleStats",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDisplayOffloadCycleStatsCallback> impl =
      aidl_support::Implementation<BnDisplayOffloadCycleStatsCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDisplayOffloadCycleStatsCallback::TRANSACTION_onOffloadCycleStats:
      return aidl_support::ServeOneway(impl.get(),
                                       &IDisplayOffloadCycleStatsCallback::onOffloadCycleStats, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IDisplayOffloadCycleStatsCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IDisplayOffloadCycleStatsCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(IDisplayOffloadCycleStatsCallback::descriptor, OnTransact,
                                    kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDisplayOffloadCycleStatsCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IDisplayOffloadCycleStatsCallback";

IDisplayOffloadCycleStatsCallback::IDisplayOffloadCycleStatsCallback() = default;
IDisplayOffloadCycleStatsCallback::~IDisplayOffloadCycleStatsCallback() = default;

std::shared_ptr<IDisplayOffloadCycleStatsCallback> IDisplayOffloadCycleStatsCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDisplayOffloadCycleStatsCallback,
                                  BpDisplayOffloadCycleStatsCallback>(binder, Class());
}

binder_status_t IDisplayOffloadCycleStatsCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDisplayOffloadCycleStatsCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDisplayOffloadCycleStatsCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDisplayOffloadCycleStatsCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDisplayOffloadCycleStatsCallback::BpDisplayOffloadCycleStatsCallback(
    const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDisplayOffloadCycleStatsCallback::~BpDisplayOffloadCycleStatsCallback() = default;

ndk::ScopedAStatus BpDisplayOffloadCycleStatsCallback::onOffloadCycleStats(
    const DisplayOffloadCycleStats& in_stats,
    IDisplayOffloadCycleStatsCallback::ErrorCode in_errorCode) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onOffloadCycleStats, in_stats,
                                  in_errorCode);
}

ndk::ScopedAStatus BpDisplayOffloadCycleStatsCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpDisplayOffloadCycleStatsCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnDisplayOffloadCycleStatsCallback::BnDisplayOffloadCycleStatsCallback() = default;
BnDisplayOffloadCycleStatsCallback::~BnDisplayOffloadCycleStatsCallback() = default;

ndk::SpAIBinder BnDisplayOffloadCycleStatsCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnDisplayOffloadCycleStatsCallback::getInterfaceVersion(int32_t* result) {
  *result = IDisplayOffloadCycleStatsCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnDisplayOffloadCycleStatsCallback::getInterfaceHash(std::string* result) {
  *result = IDisplayOffloadCycleStatsCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadCycleStatsCallbackDefault::onOffloadCycleStats(
    const DisplayOffloadCycleStats& in_stats,
    IDisplayOffloadCycleStatsCallback::ErrorCode in_errorCode) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadCycleStatsCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadCycleStatsCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IDisplayOffloadCycleStatsCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDisplayOffloadCycleStatsCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
