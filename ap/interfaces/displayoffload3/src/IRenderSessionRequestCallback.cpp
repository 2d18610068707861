#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionRequestCallback.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpRenderSessionRequestCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onOpened",
    "onOpenFailed",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnRenderSessionRequestCallback> impl =
      aidl_support::Implementation<BnRenderSessionRequestCallback>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IRenderSessionRequestCallback::TRANSACTION_onOpened:
      return aidl_support::ServeOneway(impl.get(), &IRenderSessionRequestCallback::onOpened, in);
    case IRenderSessionRequestCallback::TRANSACTION_onOpenFailed:
      return aidl_support::ServeOneway(impl.get(), &IRenderSessionRequestCallback::onOpenFailed,
                                       in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IRenderSessionRequestCallback::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IRenderSessionRequestCallback::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IRenderSessionRequestCallback::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IRenderSessionRequestCallback::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IRenderSessionRequestCallback";

IRenderSessionRequestCallback::IRenderSessionRequestCallback() = default;
IRenderSessionRequestCallback::~IRenderSessionRequestCallback() = default;

std::shared_ptr<IRenderSessionRequestCallback> IRenderSessionRequestCallback::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IRenderSessionRequestCallback, BpRenderSessionRequestCallback>(
      binder, Class());
}

binder_status_t IRenderSessionRequestCallback::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IRenderSessionRequestCallback>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IRenderSessionRequestCallback::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IRenderSessionRequestCallback>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpRenderSessionRequestCallback::BpRenderSessionRequestCallback(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpRenderSessionRequestCallback::~BpRenderSessionRequestCallback() = default;

ndk::ScopedAStatus BpRenderSessionRequestCallback::onOpened(
    const RenderSessionProperties& in_properties,
    const std::shared_ptr<IRenderSession>& in_session) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onOpened, in_properties, in_session);
}

ndk::ScopedAStatus BpRenderSessionRequestCallback::onOpenFailed(const std::string& in_message,
                                                                bool in_retriable) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onOpenFailed, in_message, in_retriable);
}

ndk::ScopedAStatus BpRenderSessionRequestCallback::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpRenderSessionRequestCallback::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnRenderSessionRequestCallback::BnRenderSessionRequestCallback() = default;
BnRenderSessionRequestCallback::~BnRenderSessionRequestCallback() = default;

ndk::SpAIBinder BnRenderSessionRequestCallback::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnRenderSessionRequestCallback::getInterfaceVersion(int32_t* result) {
  *result = IRenderSessionRequestCallback::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnRenderSessionRequestCallback::getInterfaceHash(std::string* result) {
  *result = IRenderSessionRequestCallback::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionRequestCallbackDefault::onOpened(
    const RenderSessionProperties& in_properties,
    const std::shared_ptr<IRenderSession>& in_session) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionRequestCallbackDefault::onOpenFailed(const std::string& in_message,
                                                                      bool in_retriable) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionRequestCallbackDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionRequestCallbackDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IRenderSessionRequestCallbackDefault::asBinder() { return ndk::SpAIBinder(); }

bool IRenderSessionRequestCallbackDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
