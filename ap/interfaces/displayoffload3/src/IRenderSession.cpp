#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSession.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSession.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpRenderSession.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "setEligibility",
    "setBoundingBox",
    "setZOrder",
    "close",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnRenderSession> impl = aidl_support::Implementation<BnRenderSession>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IRenderSession::TRANSACTION_setEligibility:
      return aidl_support::ServeOneway(impl.get(), &IRenderSession::setEligibility, in);
    case IRenderSession::TRANSACTION_setBoundingBox:
      return aidl_support::ServeOneway(impl.get(), &IRenderSession::setBoundingBox, in);
    case IRenderSession::TRANSACTION_setZOrder:
      return aidl_support::ServeOneway(impl.get(), &IRenderSession::setZOrder, in);
    case IRenderSession::TRANSACTION_close:
      return aidl_support::ServeOneway(impl.get(), &IRenderSession::close, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IRenderSession::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IRenderSession::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IRenderSession::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IRenderSession::descriptor = "vendor.norvale_hathwick.displayoffload3.IRenderSession";

IRenderSession::IRenderSession() = default;
IRenderSession::~IRenderSession() = default;

std::shared_ptr<IRenderSession> IRenderSession::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IRenderSession, BpRenderSession>(binder, Class());
}

binder_status_t IRenderSession::writeToParcel(AParcel* parcel,
                                              const std::shared_ptr<IRenderSession>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IRenderSession::readFromParcel(const AParcel* parcel,
                                               std::shared_ptr<IRenderSession>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpRenderSession::BpRenderSession(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpRenderSession::~BpRenderSession() = default;

ndk::ScopedAStatus BpRenderSession::setEligibility(IRenderSession::Eligibility in_eligibility) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setEligibility, in_eligibility);
}

ndk::ScopedAStatus BpRenderSession::setBoundingBox(const RectF& in_boundingBox) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setBoundingBox, in_boundingBox);
}

ndk::ScopedAStatus BpRenderSession::setZOrder(int32_t in_zOrder) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_setZOrder, in_zOrder);
}

ndk::ScopedAStatus BpRenderSession::close() {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_close);
}

ndk::ScopedAStatus BpRenderSession::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpRenderSession::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnRenderSession::BnRenderSession() = default;
BnRenderSession::~BnRenderSession() = default;

ndk::SpAIBinder BnRenderSession::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnRenderSession::getInterfaceVersion(int32_t* result) {
  *result = IRenderSession::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnRenderSession::getInterfaceHash(std::string* result) {
  *result = IRenderSession::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionDefault::setEligibility(
    IRenderSession::Eligibility in_eligibility) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionDefault::setBoundingBox(const RectF& in_boundingBox) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionDefault::setZOrder(int32_t in_zOrder) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionDefault::close() {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IRenderSessionDefault::asBinder() { return ndk::SpAIBinder(); }

bool IRenderSessionDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
