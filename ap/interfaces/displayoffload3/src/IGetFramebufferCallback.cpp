#include "aidl/vendor/norvale_hathwick/displayoffload3/IGetFramebufferCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpGetFramebufferCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onGetFramebufferResponse",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnGetFramebufferCallback> impl =
      aidl_support::Implementation<BnGetFramebufferCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IGetFramebufferCallback::TRANSACTION_onGetFramebufferResponse:
      return aidl_support::ServeOneway(impl.get(),
                                       &IGetFramebufferCallback::onGetFramebufferResponse, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IGetFramebufferCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IGetFramebufferCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IGetFramebufferCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IGetFramebufferCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IGetFramebufferCallback";

IGetFramebufferCallback::IGetFramebufferCallback() = default;
IGetFramebufferCallback::~IGetFramebufferCallback() = default;

std::shared_ptr<IGetFramebufferCallback> IGetFramebufferCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IGetFramebufferCallback, BpGetFramebufferCallback>(binder,
                                                                                     Class());
}

binder_status_t IGetFramebufferCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IGetFramebufferCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IGetFramebufferCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IGetFramebufferCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpGetFramebufferCallback::BpGetFramebufferCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpGetFramebufferCallback::~BpGetFramebufferCallback() = default;

ndk::ScopedAStatus BpGetFramebufferCallback::onGetFramebufferResponse(
    IGetFramebufferCallback::Response in_response,
    const ::aidl::android::hardware::HardwareBuffer& in_buffer) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onGetFramebufferResponse, in_response,
                                  in_buffer);
}

ndk::ScopedAStatus BpGetFramebufferCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpGetFramebufferCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnGetFramebufferCallback::BnGetFramebufferCallback() = default;
BnGetFramebufferCallback::~BnGetFramebufferCallback() = default;

ndk::SpAIBinder BnGetFramebufferCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnGetFramebufferCallback::getInterfaceVersion(int32_t* result) {
  *result = IGetFramebufferCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnGetFramebufferCallback::getInterfaceHash(std::string* result) {
  *result = IGetFramebufferCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IGetFramebufferCallbackDefault::onGetFramebufferResponse(
    IGetFramebufferCallback::Response in_response,
    const ::aidl::android::hardware::HardwareBuffer& in_buffer) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IGetFramebufferCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IGetFramebufferCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IGetFramebufferCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IGetFramebufferCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
