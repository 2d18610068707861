#include "aidl/vendor/norvale_hathwick/displayoffload3/ILocaleConfigCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnLocaleConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpLocaleConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onLocaleConfigResponse",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnLocaleConfigCallback> impl =
      aidl_support::Implementation<BnLocaleConfigCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case ILocaleConfigCallback::TRANSACTION_onLocaleConfigResponse:
      return aidl_support::ServeOneway(impl.get(), &ILocaleConfigCallback::onLocaleConfigResponse,
                                       in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, ILocaleConfigCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, ILocaleConfigCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      ILocaleConfigCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* ILocaleConfigCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.ILocaleConfigCallback";

ILocaleConfigCallback::ILocaleConfigCallback() = default;
ILocaleConfigCallback::~ILocaleConfigCallback() = default;

std::shared_ptr<ILocaleConfigCallback> ILocaleConfigCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<ILocaleConfigCallback, BpLocaleConfigCallback>(binder, Class());
}

binder_status_t ILocaleConfigCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<ILocaleConfigCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t ILocaleConfigCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<ILocaleConfigCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpLocaleConfigCallback::BpLocaleConfigCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpLocaleConfigCallback::~BpLocaleConfigCallback() = default;

ndk::ScopedAStatus BpLocaleConfigCallback::onLocaleConfigResponse(
    ILocaleConfigCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onLocaleConfigResponse, in_response);
}

ndk::ScopedAStatus BpLocaleConfigCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpLocaleConfigCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnLocaleConfigCallback::BnLocaleConfigCallback() = default;
BnLocaleConfigCallback::~BnLocaleConfigCallback() = default;

ndk::SpAIBinder BnLocaleConfigCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnLocaleConfigCallback::getInterfaceVersion(int32_t* result) {
  *result = ILocaleConfigCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnLocaleConfigCallback::getInterfaceHash(std::string* result) {
  *result = ILocaleConfigCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ILocaleConfigCallbackDefault::onLocaleConfigResponse(
    ILocaleConfigCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus ILocaleConfigCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ILocaleConfigCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder ILocaleConfigCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool ILocaleConfigCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
