#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionFailure.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionFailure.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpRenderSessionFailure.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onFailed",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnRenderSessionFailure> impl =
      aidl_support::Implementation<BnRenderSessionFailure>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IRenderSessionFailure::TRANSACTION_onFailed:
      return aidl_support::ServeOneway(impl.get(), &IRenderSessionFailure::onFailed, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IRenderSessionFailure::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IRenderSessionFailure::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IRenderSessionFailure::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IRenderSessionFailure::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IRenderSessionFailure";

IRenderSessionFailure::IRenderSessionFailure() = default;
IRenderSessionFailure::~IRenderSessionFailure() = default;

std::shared_ptr<IRenderSessionFailure> IRenderSessionFailure::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IRenderSessionFailure, BpRenderSessionFailure>(binder, Class());
}

binder_status_t IRenderSessionFailure::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IRenderSessionFailure>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IRenderSessionFailure::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IRenderSessionFailure>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpRenderSessionFailure::BpRenderSessionFailure(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpRenderSessionFailure::~BpRenderSessionFailure() = default;

ndk::ScopedAStatus BpRenderSessionFailure::onFailed(const std::string& in_reason) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onFailed, in_reason);
}

ndk::ScopedAStatus BpRenderSessionFailure::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpRenderSessionFailure::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnRenderSessionFailure::BnRenderSessionFailure() = default;
BnRenderSessionFailure::~BnRenderSessionFailure() = default;

ndk::SpAIBinder BnRenderSessionFailure::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnRenderSessionFailure::getInterfaceVersion(int32_t* result) {
  *result = IRenderSessionFailure::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnRenderSessionFailure::getInterfaceHash(std::string* result) {
  *result = IRenderSessionFailure::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionFailureDefault::onFailed(const std::string& in_reason) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionFailureDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionFailureDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IRenderSessionFailureDefault::asBinder() { return ndk::SpAIBinder(); }

bool IRenderSessionFailureDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
