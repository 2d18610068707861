#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCapabilitiesChangedListener.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffloadCapabilitiesChangedListener.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpDisplayOffloadCapabilitiesChangedListener.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onDisplayOffloadCapabilitiesChanged",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDisplayOffloadCapabilitiesChangedListener> impl =
      aidl_support::Implementation<BnDisplayOffloadCapabilitiesChangedListener>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDisplayOffloadCapabilitiesChangedListener::
        TRANSACTION_onDisplayOffloadCapabilitiesChanged:
      return aidl_support::ServeOneway(
          impl.get(),
          &IDisplayOffloadCapabilitiesChangedListener::onDisplayOffloadCapabilitiesChanged, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(
          out, IDisplayOffloadCapabilitiesChangedListener::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out,
                                              IDisplayOffloadCapabilitiesChangedListener::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(IDisplayOffloadCapabilitiesChangedListener::descriptor,
                                    OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDisplayOffloadCapabilitiesChangedListener::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IDisplayOffloadCapabilitiesChangedListener";

IDisplayOffloadCapabilitiesChangedListener::IDisplayOffloadCapabilitiesChangedListener() = default;
IDisplayOffloadCapabilitiesChangedListener::~IDisplayOffloadCapabilitiesChangedListener() = default;

std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>
IDisplayOffloadCapabilitiesChangedListener::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDisplayOffloadCapabilitiesChangedListener,
                                  BpDisplayOffloadCapabilitiesChangedListener>(binder, Class());
}

binder_status_t IDisplayOffloadCapabilitiesChangedListener::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDisplayOffloadCapabilitiesChangedListener::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDisplayOffloadCapabilitiesChangedListener>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDisplayOffloadCapabilitiesChangedListener::BpDisplayOffloadCapabilitiesChangedListener(
    const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDisplayOffloadCapabilitiesChangedListener::~BpDisplayOffloadCapabilitiesChangedListener() =
    default;

ndk::ScopedAStatus BpDisplayOffloadCapabilitiesChangedListener::onDisplayOffloadCapabilitiesChanged(
    const DisplayOffloadCapabilities& in_capabilities) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onDisplayOffloadCapabilitiesChanged,
                                  in_capabilities);
}

ndk::ScopedAStatus BpDisplayOffloadCapabilitiesChangedListener::getInterfaceVersion(
    int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpDisplayOffloadCapabilitiesChangedListener::getInterfaceHash(
    std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnDisplayOffloadCapabilitiesChangedListener::BnDisplayOffloadCapabilitiesChangedListener() =
    default;
BnDisplayOffloadCapabilitiesChangedListener::~BnDisplayOffloadCapabilitiesChangedListener() =
    default;

ndk::SpAIBinder BnDisplayOffloadCapabilitiesChangedListener::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnDisplayOffloadCapabilitiesChangedListener::getInterfaceVersion(
    int32_t* result) {
  *result = IDisplayOffloadCapabilitiesChangedListener::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnDisplayOffloadCapabilitiesChangedListener::getInterfaceHash(
    std::string* result) {
  *result = IDisplayOffloadCapabilitiesChangedListener::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus
IDisplayOffloadCapabilitiesChangedListenerDefault::onDisplayOffloadCapabilitiesChanged(
    const DisplayOffloadCapabilities& in_capabilities) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadCapabilitiesChangedListenerDefault::getInterfaceVersion(
    int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayOffloadCapabilitiesChangedListenerDefault::getInterfaceHash(
    std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IDisplayOffloadCapabilitiesChangedListenerDefault::asBinder() {
  return ndk::SpAIBinder();
}

bool IDisplayOffloadCapabilitiesChangedListenerDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
