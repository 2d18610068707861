#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageSender.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageSender.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BpRenderSessionMessageSender.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {
namespace {

const char* kMethodNames[] = {
    "sendMessage",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnRenderSessionMessageSender> impl =
      aidl_support::Implementation<BnRenderSessionMessageSender>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IRenderSessionMessageSender::TRANSACTION_sendMessage:
      return aidl_support::ServeOneway(impl.get(), &IRenderSessionMessageSender::sendMessage, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IRenderSessionMessageSender::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IRenderSessionMessageSender::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IRenderSessionMessageSender::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IRenderSessionMessageSender::descriptor =
    "vendor.norvale_hathwick.displayoffload3.IRenderSessionMessageSender";

IRenderSessionMessageSender::IRenderSessionMessageSender() = default;
IRenderSessionMessageSender::~IRenderSessionMessageSender() = default;

std::shared_ptr<IRenderSessionMessageSender> IRenderSessionMessageSender::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IRenderSessionMessageSender, BpRenderSessionMessageSender>(
      binder, Class());
}

binder_status_t IRenderSessionMessageSender::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IRenderSessionMessageSender>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IRenderSessionMessageSender::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IRenderSessionMessageSender>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpRenderSessionMessageSender::BpRenderSessionMessageSender(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpRenderSessionMessageSender::~BpRenderSessionMessageSender() = default;

ndk::ScopedAStatus BpRenderSessionMessageSender::sendMessage(
    const RenderSessionMessage& in_message) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_sendMessage, in_message);
}

ndk::ScopedAStatus BpRenderSessionMessageSender::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpRenderSessionMessageSender::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnRenderSessionMessageSender::BnRenderSessionMessageSender() = default;
BnRenderSessionMessageSender::~BnRenderSessionMessageSender() = default;

ndk::SpAIBinder BnRenderSessionMessageSender::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnRenderSessionMessageSender::getInterfaceVersion(int32_t* result) {
  *result = IRenderSessionMessageSender::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnRenderSessionMessageSender::getInterfaceHash(std::string* result) {
  *result = IRenderSessionMessageSender::hash;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionMessageSenderDefault::sendMessage(
    const RenderSessionMessage& in_message) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IRenderSessionMessageSenderDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRenderSessionMessageSenderDefault::getInterfaceHash(std::string* result) {
  *result = "";
  return ndk::ScopedAStatus::ok();
}

ndk::SpAIBinder IRenderSessionMessageSenderDefault::asBinder() { return ndk::SpAIBinder(); }

bool IRenderSessionMessageSenderDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
