#include "aidl/vendor/norvale_hathwick/displayoffload3/IGestureConfigCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGestureConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpGestureConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onGestureConfigResponse",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnGestureConfigCallback> impl =
      aidl_support::Implementation<BnGestureConfigCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IGestureConfigCallback::TRANSACTION_onGestureConfigResponse:
      return aidl_support::ServeOneway(impl.get(), &IGestureConfigCallback::onGestureConfigResponse,
                                       in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IGestureConfigCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IGestureConfigCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IGestureConfigCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IGestureConfigCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IGestureConfigCallback";

IGestureConfigCallback::IGestureConfigCallback() = default;
IGestureConfigCallback::~IGestureConfigCallback() = default;

std::shared_ptr<IGestureConfigCallback> IGestureConfigCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IGestureConfigCallback, BpGestureConfigCallback>(binder, Class());
}

binder_status_t IGestureConfigCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IGestureConfigCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IGestureConfigCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IGestureConfigCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpGestureConfigCallback::BpGestureConfigCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpGestureConfigCallback::~BpGestureConfigCallback() = default;

ndk::ScopedAStatus BpGestureConfigCallback::onGestureConfigResponse(
    IGestureConfigCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onGestureConfigResponse, in_response);
}

ndk::ScopedAStatus BpGestureConfigCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpGestureConfigCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnGestureConfigCallback::BnGestureConfigCallback() = default;
BnGestureConfigCallback::~BnGestureConfigCallback() = default;

ndk::SpAIBinder BnGestureConfigCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnGestureConfigCallback::getInterfaceVersion(int32_t* result) {
  *result = IGestureConfigCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnGestureConfigCallback::getInterfaceHash(std::string* result) {
  *result = IGestureConfigCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IGestureConfigCallbackDefault::onGestureConfigResponse(
    IGestureConfigCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IGestureConfigCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IGestureConfigCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IGestureConfigCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IGestureConfigCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
