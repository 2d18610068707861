#include "aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDisplayOffloadDiagnostics.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BpDisplayOffloadDiagnostics.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {
namespace {

const char* kMethodNames[] = {
    "isSurfaceShown",
    "getRenderSessionById",
    "getSelectedSessionIds",
    "getConcreteRenderSessionById",
    "injectAmbientTransitionEvent",
    "injectOnFailure",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDisplayOffloadDiagnostics> impl =
      aidl_support::Implementation<BnDisplayOffloadDiagnostics>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDisplayOffloadDiagnostics::TRANSACTION_isSurfaceShown:
      return aidl_support::ServeTwoWay(impl.get(), &IDisplayOffloadDiagnostics::isSurfaceShown, in,
                                       out);
    case IDisplayOffloadDiagnostics::TRANSACTION_getRenderSessionById:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDisplayOffloadDiagnostics::getRenderSessionById, in, out);
    case IDisplayOffloadDiagnostics::TRANSACTION_getSelectedSessionIds:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDisplayOffloadDiagnostics::getSelectedSessionIds, in, out);
    case IDisplayOffloadDiagnostics::TRANSACTION_getConcreteRenderSessionById:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDisplayOffloadDiagnostics::getConcreteRenderSessionById, in, out);
    case IDisplayOffloadDiagnostics::TRANSACTION_injectAmbientTransitionEvent:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDisplayOffloadDiagnostics::injectAmbientTransitionEvent, in, out);
    case IDisplayOffloadDiagnostics::TRANSACTION_injectOnFailure:
      return aidl_support::ServeTwoWay(impl.get(), &IDisplayOffloadDiagnostics::injectOnFailure, in,
                                       out);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IDisplayOffloadDiagnostics::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDisplayOffloadDiagnostics::descriptor =
    "vendor.norvale.diagnostic_display_offload.IDisplayOffloadDiagnostics";

IDisplayOffloadDiagnostics::IDisplayOffloadDiagnostics() = default;
IDisplayOffloadDiagnostics::~IDisplayOffloadDiagnostics() = default;

std::shared_ptr<IDisplayOffloadDiagnostics> IDisplayOffloadDiagnostics::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDisplayOffloadDiagnostics, BpDisplayOffloadDiagnostics>(binder,
                                                                                           Class());
}

binder_status_t IDisplayOffloadDiagnostics::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDisplayOffloadDiagnostics>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDisplayOffloadDiagnostics::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDisplayOffloadDiagnostics>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDisplayOffloadDiagnostics::BpDisplayOffloadDiagnostics(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDisplayOffloadDiagnostics::~BpDisplayOffloadDiagnostics() = default;

ndk::ScopedAStatus BpDisplayOffloadDiagnostics::isSurfaceShown(bool* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_isSurfaceShown, result);
}

ndk::ScopedAStatus BpDisplayOffloadDiagnostics::getRenderSessionById(
    int32_t in_sessionId, std::shared_ptr<IDiagnosticRenderSession>* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getRenderSessionById, result,
                                  in_sessionId);
}

ndk::ScopedAStatus BpDisplayOffloadDiagnostics::getSelectedSessionIds(
    std::vector<int32_t>* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getSelectedSessionIds, result);
}

ndk::ScopedAStatus BpDisplayOffloadDiagnostics::getConcreteRenderSessionById(
    int32_t in_sessionId, std::optional<ConcreteRenderSession>* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getConcreteRenderSessionById, result,
                                  in_sessionId);
}

ndk::ScopedAStatus BpDisplayOffloadDiagnostics::injectAmbientTransitionEvent(
    IDisplayOffloadDiagnostics::AmbientTransitionEventType in_event) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_injectAmbientTransitionEvent,
                                        nullptr, in_event);
}

ndk::ScopedAStatus BpDisplayOffloadDiagnostics::injectOnFailure(int32_t in_sessionId,
                                                                int32_t in_reason,
                                                                const std::string& in_message) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_injectOnFailure, nullptr,
                                        in_sessionId, in_reason, in_message);
}

BnDisplayOffloadDiagnostics::BnDisplayOffloadDiagnostics() = default;
BnDisplayOffloadDiagnostics::~BnDisplayOffloadDiagnostics() = default;

ndk::SpAIBinder BnDisplayOffloadDiagnostics::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVendorStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsDefault::isSurfaceShown(bool* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsDefault::getRenderSessionById(
    int32_t in_sessionId, std::shared_ptr<IDiagnosticRenderSession>* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsDefault::getSelectedSessionIds(
    std::vector<int32_t>* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsDefault::getConcreteRenderSessionById(
    int32_t in_sessionId, std::optional<ConcreteRenderSession>* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsDefault::injectAmbientTransitionEvent(
    IDisplayOffloadDiagnostics::AmbientTransitionEventType in_event) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDisplayOffloadDiagnosticsDefault::injectOnFailure(
    int32_t in_sessionId, int32_t in_reason, const std::string& in_message) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::SpAIBinder IDisplayOffloadDiagnosticsDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDisplayOffloadDiagnosticsDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
