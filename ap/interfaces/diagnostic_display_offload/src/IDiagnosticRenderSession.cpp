#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRenderSession.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {
namespace {

const char* kMethodNames[] = {
    "getId",     "getRendererType", "getEligibility",
    "getZOrder", "getBoundingBox",  "getExperienceType",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDiagnosticRenderSession> impl =
      aidl_support::Implementation<BnDiagnosticRenderSession>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDiagnosticRenderSession::TRANSACTION_getId:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRenderSession::getId, in, out);
    case IDiagnosticRenderSession::TRANSACTION_getRendererType:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRenderSession::getRendererType, in,
                                       out);
    case IDiagnosticRenderSession::TRANSACTION_getEligibility:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRenderSession::getEligibility, in,
                                       out);
    case IDiagnosticRenderSession::TRANSACTION_getZOrder:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRenderSession::getZOrder, in, out);
    case IDiagnosticRenderSession::TRANSACTION_getBoundingBox:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRenderSession::getBoundingBox, in,
                                       out);
    case IDiagnosticRenderSession::TRANSACTION_getExperienceType:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRenderSession::getExperienceType, in,
                                       out);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IDiagnosticRenderSession::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDiagnosticRenderSession::descriptor =
    "vendor.norvale.diagnostic_display_offload.IDiagnosticRenderSession";

IDiagnosticRenderSession::IDiagnosticRenderSession() = default;
IDiagnosticRenderSession::~IDiagnosticRenderSession() = default;

std::shared_ptr<IDiagnosticRenderSession> IDiagnosticRenderSession::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDiagnosticRenderSession, BpDiagnosticRenderSession>(binder,
                                                                                       Class());
}

binder_status_t IDiagnosticRenderSession::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDiagnosticRenderSession>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDiagnosticRenderSession::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDiagnosticRenderSession>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDiagnosticRenderSession::BpDiagnosticRenderSession(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDiagnosticRenderSession::~BpDiagnosticRenderSession() = default;

ndk::ScopedAStatus BpDiagnosticRenderSession::getId(int32_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getId, result);
}

ndk::ScopedAStatus BpDiagnosticRenderSession::getRendererType(
    ::aidl::vendor::norvale_hathwick::displayoffload3::RendererType* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getRendererType, result);
}

ndk::ScopedAStatus BpDiagnosticRenderSession::getEligibility(int32_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getEligibility, result);
}

ndk::ScopedAStatus BpDiagnosticRenderSession::getZOrder(int32_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getZOrder, result);
}

ndk::ScopedAStatus BpDiagnosticRenderSession::getBoundingBox(
    std::optional<::aidl::vendor::norvale_hathwick::displayoffload3::RectF>* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getBoundingBox, result);
}

ndk::ScopedAStatus BpDiagnosticRenderSession::getExperienceType(int32_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getExperienceType, result);
}

BnDiagnosticRenderSession::BnDiagnosticRenderSession() = default;
BnDiagnosticRenderSession::~BnDiagnosticRenderSession() = default;

ndk::SpAIBinder BnDiagnosticRenderSession::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVendorStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus IDiagnosticRenderSessionDefault::getId(int32_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRenderSessionDefault::getRendererType(
    ::aidl::vendor::norvale_hathwick::displayoffload3::RendererType* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRenderSessionDefault::getEligibility(int32_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRenderSessionDefault::getZOrder(int32_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRenderSessionDefault::getBoundingBox(
    std::optional<::aidl::vendor::norvale_hathwick::displayoffload3::RectF>* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRenderSessionDefault::getExperienceType(int32_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::SpAIBinder IDiagnosticRenderSessionDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDiagnosticRenderSessionDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
