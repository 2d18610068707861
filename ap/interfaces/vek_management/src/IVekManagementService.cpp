#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekManagementService.h"

#include <android/binder_stability.h>
#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {
namespace {

using I = IVekManagementService;

const char* kMethodNames[] = {
    "updateDynamicConfiguration",
    "requestReboot",
    "addSkorvelEventListener",
    "isVekFeatureEnabled",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnVekManagementService> impl =
      aidl_support::Implementation<BnVekManagementService>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case I::TRANSACTION_updateDynamicConfiguration:
      return aidl_support::ServeTwoWay(impl.get(), &I::updateDynamicConfiguration, in, out);
    case I::TRANSACTION_requestReboot:
      return aidl_support::ServeTwoWay(impl.get(), &I::requestReboot, in, out);
    case I::TRANSACTION_addSkorvelEventListener:
      return aidl_support::ServeTwoWay(impl.get(), &I::addSkorvelEventListener, in, out);
    case I::TRANSACTION_isVekFeatureEnabled:
      return aidl_support::ServeTwoWay(impl.get(), &I::isVekFeatureEnabled, in, out);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IVekManagementService::descriptor =
    "com.norvale.android.wearable.zandrel.vek.aidl.IVekManagementService";

IVekManagementService::IVekManagementService() = default;
IVekManagementService::~IVekManagementService() = default;

std::shared_ptr<IVekManagementService> IVekManagementService::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IVekManagementService, BpVekManagementService>(binder, Class());
}

BpVekManagementService::BpVekManagementService(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpVekManagementService::~BpVekManagementService() = default;

ndk::ScopedAStatus BpVekManagementService::updateDynamicConfiguration(
    const DynamicConfiguration& in_dynamicConfiguration) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_updateDynamicConfiguration,
                                        nullptr, in_dynamicConfiguration);
}

ndk::ScopedAStatus BpVekManagementService::requestReboot() {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_requestReboot, nullptr);
}

ndk::ScopedAStatus BpVekManagementService::addSkorvelEventListener(
    const std::shared_ptr<IVekSkorvelEventListener>& in_listener) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_addSkorvelEventListener, nullptr,
                                        in_listener);
}

ndk::ScopedAStatus BpVekManagementService::isVekFeatureEnabled(
    int32_t in_featureId, std::optional<VekFeatureGate>* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_isVekFeatureEnabled, _aidl_return,
                                  in_featureId);
}

ndk::ScopedAStatus BpVekManagementService::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpVekManagementService::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnVekManagementService::BnVekManagementService() = default;
BnVekManagementService::~BnVekManagementService() = default;

ndk::SpAIBinder BnVekManagementService::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnVekManagementService::getInterfaceVersion(int32_t* result) {
  *result = IVekManagementService::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnVekManagementService::getInterfaceHash(std::string* result) {
  *result = IVekManagementService::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
