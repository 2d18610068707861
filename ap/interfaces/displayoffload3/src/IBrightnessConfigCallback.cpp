#include "aidl/vendor/norvale_hathwick/displayoffload3/IBrightnessConfigCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnBrightnessConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpBrightnessConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onBrightnessConfigResponse",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnBrightnessConfigCallback> impl =
      aidl_support::Implementation<BnBrightnessConfigCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IBrightnessConfigCallback::TRANSACTION_onBrightnessConfigResponse:
      return aidl_support::ServeOneway(impl.get(),
                                       &IBrightnessConfigCallback::onBrightnessConfigResponse, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IBrightnessConfigCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IBrightnessConfigCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IBrightnessConfigCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IBrightnessConfigCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IBrightnessConfigCallback";

IBrightnessConfigCallback::IBrightnessConfigCallback() = default;
IBrightnessConfigCallback::~IBrightnessConfigCallback() = default;

std::shared_ptr<IBrightnessConfigCallback> IBrightnessConfigCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IBrightnessConfigCallback, BpBrightnessConfigCallback>(binder,
                                                                                         Class());
}

binder_status_t IBrightnessConfigCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IBrightnessConfigCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IBrightnessConfigCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IBrightnessConfigCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpBrightnessConfigCallback::BpBrightnessConfigCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpBrightnessConfigCallback::~BpBrightnessConfigCallback() = default;

ndk::ScopedAStatus BpBrightnessConfigCallback::onBrightnessConfigResponse(
    IBrightnessConfigCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onBrightnessConfigResponse, in_response);
}

ndk::ScopedAStatus BpBrightnessConfigCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpBrightnessConfigCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnBrightnessConfigCallback::BnBrightnessConfigCallback() = default;
BnBrightnessConfigCallback::~BnBrightnessConfigCallback() = default;

ndk::SpAIBinder BnBrightnessConfigCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnBrightnessConfigCallback::getInterfaceVersion(int32_t* result) {
  *result = IBrightnessConfigCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnBrightnessConfigCallback::getInterfaceHash(std::string* result) {
  *result = IBrightnessConfigCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IBrightnessConfigCallbackDefault::onBrightnessConfigResponse(
    IBrightnessConfigCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IBrightnessConfigCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IBrightnessConfigCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IBrightnessConfigCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IBrightnessConfigCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
