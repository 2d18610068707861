#include "aidl/vendor/norvale_hathwick/displayoffload3/IResetCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnResetCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpResetCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onResetResponse",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnResetCallback> impl = aidl_support::Implementation<BnResetCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IResetCallback::TRANSACTION_onResetResponse:
      return aidl_support::ServeOneway(impl.get(), &IResetCallback::onResetResponse, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IResetCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IResetCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IResetCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IResetCallback::descriptor = "vendor.norvale_hathwick.displayoffload3.IResetCallback";

IResetCallback::IResetCallback() = default;
IResetCallback::~IResetCallback() = default;

std::shared_ptr<IResetCallback> IResetCallback::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IResetCallback, BpResetCallback>(binder, Class());
}

binder_status_t IResetCallback::writeToParcel(AParcel* parcel,
                                              const std::shared_ptr<IResetCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IResetCallback::readFromParcel(const AParcel* parcel,
                                               std::shared_ptr<IResetCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpResetCallback::BpResetCallback(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpResetCallback::~BpResetCallback() = default;

ndk::ScopedAStatus BpResetCallback::onResetResponse(IResetCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onResetResponse, in_response);
}

ndk::ScopedAStatus BpResetCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpResetCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnResetCallback::BnResetCallback() = default;
BnResetCallback::~BnResetCallback() = default;

ndk::SpAIBinder BnResetCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnResetCallback::getInterfaceVersion(int32_t* result) {
  *result = IResetCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnResetCallback::getInterfaceHash(std::string* result) {
  *result = IResetCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IResetCallbackDefault::onResetResponse(IResetCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IResetCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IResetCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IResetCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IResetCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
