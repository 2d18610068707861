#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayControlCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayControlCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpDisplayControlCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onBeginLowPowerDisplayControlResponse",
    "onBeginLowPowerDisplayUpdatesResponse",
    "onEndLowPowerDisplayUpdatesResponse",
    "onEndLowPowerDisplayControlResponse",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDisplayControlCallback> impl =
      aidl_support::Implementation<BnDisplayControlCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDisplayControlCallback::TRANSACTION_onBeginLowPowerDisplayControlResponse:
      return aidl_support::ServeOneway(
          impl.get(), &IDisplayControlCallback::onBeginLowPowerDisplayControlResponse, in);
    case IDisplayControlCallback::TRANSACTION_onBeginLowPowerDisplayUpdatesResponse:
      return aidl_support::ServeOneway(
          impl.get(), &IDisplayControlCallback::onBeginLowPowerDisplayUpdatesResponse, in);
    case IDisplayControlCallback::TRANSACTION_onEndLowPowerDisplayUpdatesResponse:
      return aidl_support::ServeOneway(
          impl.get(), &IDisplayControlCallback::onEndLowPowerDisplayUpdatesResponse, in);
    case IDisplayControlCallback::TRANSACTION_onEndLowPowerDisplayControlResponse:
      return aidl_support::ServeOneway(
          impl.get(), &IDisplayControlCallback::onEndLowPowerDisplayControlResponse, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IDisplayControlCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IDisplayControlCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IDisplayControlCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDisplayControlCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback";

IDisplayControlCallback::IDisplayControlCallback() = default;
IDisplayControlCallback::~IDisplayControlCallback() = default;

std::shared_ptr<IDisplayControlCallback> IDisplayControlCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDisplayControlCallback, BpDisplayControlCallback>(binder,
                                                                                     Class());
}

binder_status_t IDisplayControlCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDisplayControlCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDisplayControlCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDisplayControlCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDisplayControlCallback::BpDisplayControlCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDisplayControlCallback::~BpDisplayControlCallback() = default;

ndk::ScopedAStatus BpDisplayControlCallback::onBeginLowPowerDisplayControlResponse(
    IDisplayControlCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onBeginLowPowerDisplayControlResponse,
                                  in_response);
}

ndk::ScopedAStatus BpDisplayControlCallback::onBeginLowPowerDisplayUpdatesResponse(
    IDisplayControlCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onBeginLowPowerDisplayUpdatesResponse,
                                  in_response);
}

ndk::ScopedAStatus BpDisplayControlCallback::onEndLowPowerDisplayUpdatesResponse(
    IDisplayControlCallback::Response in_response) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onEndLowPowerDisplayUpdatesResponse,
                                  in_response);
}

ndk::ScopedAStatus BpDisplayControlCallback::onEndLowPowerDisplayControlResponse(
    IDisplayControlCallback::Response in_response, const DisplayControlState& in_state) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onEndLowPowerDisplayControlResponse,
                                  in_response, in_state);
}

ndk::ScopedAStatus BpDisplayControlCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpDisplayControlCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnDisplayControlCallback::BnDisplayControlCallback() = default;
BnDisplayControlCallback::~BnDisplayControlCallback() = default;

ndk::SpAIBinder BnDisplayControlCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnDisplayControlCallback::getInterfaceVersion(int32_t* result) {
  *result = IDisplayControlCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnDisplayControlCallback::getInterfaceHash(std::string* result) {
  *result = IDisplayControlCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayControlCallbackDefault::onBeginLowPowerDisplayControlResponse(
    IDisplayControlCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayControlCallbackDefault::onBeginLowPowerDisplayUpdatesResponse(
    IDisplayControlCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayControlCallbackDefault::onEndLowPowerDisplayUpdatesResponse(
    IDisplayControlCallback::Response in_response) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayControlCallbackDefault::onEndLowPowerDisplayControlResponse(
    IDisplayControlCallback::Response in_response, const DisplayControlState& in_state) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayControlCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IDisplayControlCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IDisplayControlCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDisplayControlCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
