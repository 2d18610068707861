#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageReceiver.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpRenderSessionMessageReceiver.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "onMessageReceived",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnRenderSessionMessageReceiver> impl =
      aidl_support::Implementation<BnRenderSessionMessageReceiver>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IRenderSessionMessageReceiver::TRANSACTION_onMessageReceived:
      return aidl_support::ServeOneway(impl.get(),
                                       &IRenderSessionMessageReceiver::onMessageReceived, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IRenderSessionMessageReceiver::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IRenderSessionMessageReceiver::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IRenderSessionMessageReceiver::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IRenderSessionMessageReceiver::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IRenderSessionMessageReceiver";

IRenderSessionMessageReceiver::IRenderSessionMessageReceiver() = default;
IRenderSessionMessageReceiver::~IRenderSessionMessageReceiver() = default;

std::shared_ptr<IRenderSessionMessageReceiver> IRenderSessionMessageReceiver::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IRenderSessionMessageReceiver, BpRenderSessionMessageReceiver>(
      binder, Class());
}

binder_status_t IRenderSessionMessageReceiver::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IRenderSessionMessageReceiver>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IRenderSessionMessageReceiver::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IRenderSessionMessageReceiver>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpRenderSessionMessageReceiver::BpRenderSessionMessageReceiver(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpRenderSessionMessageReceiver::~BpRenderSessionMessageReceiver() = default;

ndk::ScopedAStatus BpRenderSessionMessageReceiver::onMessageReceived(
    const RenderSessionMessage& in_message) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_onMessageReceived, in_message);
}

ndk::ScopedAStatus BpRenderSessionMessageReceiver::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpRenderSessionMessageReceiver::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnRenderSessionMessageReceiver::BnRenderSessionMessageReceiver() = default;
BnRenderSessionMessageReceiver::~BnRenderSessionMessageReceiver() = default;

ndk::SpAIBinder BnRenderSessionMessageReceiver::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnRenderSessionMessageReceiver::getInterfaceVersion(int32_t* result) {
  *result = IRenderSessionMessageReceiver::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnRenderSessionMessageReceiver::getInterfaceHash(std::string* result) {
  *result = IRenderSessionMessageReceiver::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionMessageReceiverDefault::onMessageReceived(
    const RenderSessionMessage& in_message) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionMessageReceiverDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionMessageReceiverDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IRenderSessionMessageReceiverDefault::asBinder() { return ndk::SpAIBinder(); }

bool IRenderSessionMessageReceiverDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
