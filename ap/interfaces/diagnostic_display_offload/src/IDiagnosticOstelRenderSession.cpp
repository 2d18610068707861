#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticOstelRenderSession.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticOstelRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticOstelRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {
namespace {

const char* kMethodNames[] = {
    "getAttribute", "getCacheInfo",    "setAttribute",    "setDebugTimeDirect",
    "getDebugTime", "getOffloadState", "isReadyToRender", "countResourcesByHash",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDiagnosticOstelRenderSession> impl =
      aidl_support::Implementation<BnDiagnosticOstelRenderSession>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDiagnosticOstelRenderSession::TRANSACTION_getAttribute:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticOstelRenderSession::getAttribute, in,
                                       out);
    case IDiagnosticOstelRenderSession::TRANSACTION_getCacheInfo:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticOstelRenderSession::getCacheInfo, in,
                                       out);
    case IDiagnosticOstelRenderSession::TRANSACTION_setAttribute:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticOstelRenderSession::setAttribute, in,
                                       out);
    case IDiagnosticOstelRenderSession::TRANSACTION_setDebugTimeDirect:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDiagnosticOstelRenderSession::setDebugTimeDirect, in, out);
    case IDiagnosticOstelRenderSession::TRANSACTION_getDebugTime:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticOstelRenderSession::getDebugTime, in,
                                       out);
    case IDiagnosticOstelRenderSession::TRANSACTION_getOffloadState:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticOstelRenderSession::getOffloadState,
                                       in, out);
    case IDiagnosticOstelRenderSession::TRANSACTION_isReadyToRender:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticOstelRenderSession::isReadyToRender,
                                       in, out);
    case IDiagnosticOstelRenderSession::TRANSACTION_countResourcesByHash:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticOstelRenderSession::countResourcesByHash, in, out);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IDiagnosticOstelRenderSession::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDiagnosticOstelRenderSession::descriptor =
    "vendor.norvale.diagnostic_display_offload.IDiagnosticOstelRenderSession";

IDiagnosticOstelRenderSession::IDiagnosticOstelRenderSession() = default;
IDiagnosticOstelRenderSession::~IDiagnosticOstelRenderSession() = default;

std::shared_ptr<IDiagnosticOstelRenderSession> IDiagnosticOstelRenderSession::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDiagnosticOstelRenderSession, BpDiagnosticOstelRenderSession>(
      binder, Class());
}

binder_status_t IDiagnosticOstelRenderSession::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDiagnosticOstelRenderSession>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDiagnosticOstelRenderSession::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDiagnosticOstelRenderSession>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDiagnosticOstelRenderSession::BpDiagnosticOstelRenderSession(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDiagnosticOstelRenderSession::~BpDiagnosticOstelRenderSession() = default;

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::getAttribute(const std::string& in_viewPath,
                                                                const std::string& in_elementId,
                                                                const std::string& in_attributeName,
                                                                std::string* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getAttribute, result, in_viewPath,
                                  in_elementId, in_attributeName);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::getCacheInfo(std::vector<CacheItem>* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getCacheInfo, result);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::setAttribute(const std::string& in_viewPath,
                                                                const std::string& in_elementId,
                                                                const std::string& in_attributeName,
                                                                const std::string& in_value) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setAttribute, nullptr, in_viewPath,
                                        in_elementId, in_attributeName, in_value);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::setDebugTimeDirect(int64_t in_time) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setDebugTimeDirect, nullptr,
                                        in_time);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::getDebugTime(int64_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getDebugTime, result);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::getOffloadState(OffloadState* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getOffloadState, result);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::isReadyToRender(bool* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_isReadyToRender, result);
}

ndk::ScopedAStatus BpDiagnosticOstelRenderSession::countResourcesByHash(int32_t in_hash,
                                                                        int32_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_countResourcesByHash, result, in_hash);
}

BnDiagnosticOstelRenderSession::BnDiagnosticOstelRenderSession() = default;
BnDiagnosticOstelRenderSession::~BnDiagnosticOstelRenderSession() = default;

ndk::SpAIBinder BnDiagnosticOstelRenderSession::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVendorStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::getAttribute(
    const std::string& in_viewPath, const std::string& in_elementId,
    const std::string& in_attributeName, std::string* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::getCacheInfo(
    std::vector<CacheItem>* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::setAttribute(
    const std::string& in_viewPath, const std::string& in_elementId,
    const std::string& in_attributeName, const std::string& in_value) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::setDebugTimeDirect(int64_t in_time) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::getDebugTime(int64_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::getOffloadState(OffloadState* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::isReadyToRender(bool* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticOstelRenderSessionDefault::countResourcesByHash(int32_t in_hash,
                                                                              int32_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::SpAIBinder IDiagnosticOstelRenderSessionDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDiagnosticOstelRenderSessionDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
