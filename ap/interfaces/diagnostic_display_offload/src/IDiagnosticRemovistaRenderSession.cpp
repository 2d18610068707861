#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRemovistaRenderSession.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRemovistaRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticRemovistaRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {
namespace {

const char* kMethodNames[] = {
    "getNamedString",    "setNamedString", "getNamedFloat",
    "setNamedFloat",     "getNamedInt",    "setNamedInt",
    "getNamedLong",      "setNamedLong",   "getComponentVisibility",
    "getTextLayoutText",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDiagnosticRemovistaRenderSession> impl =
      aidl_support::Implementation<BnDiagnosticRemovistaRenderSession>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDiagnosticRemovistaRenderSession::TRANSACTION_getNamedString:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDiagnosticRemovistaRenderSession::getNamedString, in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_setNamedString:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDiagnosticRemovistaRenderSession::setNamedString, in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_getNamedFloat:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDiagnosticRemovistaRenderSession::getNamedFloat, in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_setNamedFloat:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDiagnosticRemovistaRenderSession::setNamedFloat, in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_getNamedInt:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRemovistaRenderSession::getNamedInt,
                                       in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_setNamedInt:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRemovistaRenderSession::setNamedInt,
                                       in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_getNamedLong:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRemovistaRenderSession::getNamedLong,
                                       in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_setNamedLong:
      return aidl_support::ServeTwoWay(impl.get(), &IDiagnosticRemovistaRenderSession::setNamedLong,
                                       in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_getComponentVisibility:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticRemovistaRenderSession::getComponentVisibility, in, out);
    case IDiagnosticRemovistaRenderSession::TRANSACTION_getTextLayoutText:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticRemovistaRenderSession::getTextLayoutText, in, out);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(IDiagnosticRemovistaRenderSession::descriptor, OnTransact,
                                    kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDiagnosticRemovistaRenderSession::descriptor =
    "vendor.norvale.diagnostic_display_offload.IDiagnosticRemovistaRenderSession";

IDiagnosticRemovistaRenderSession::IDiagnosticRemovistaRenderSession() = default;
IDiagnosticRemovistaRenderSession::~IDiagnosticRemovistaRenderSession() = default;

std::shared_ptr<IDiagnosticRemovistaRenderSession> IDiagnosticRemovistaRenderSession::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDiagnosticRemovistaRenderSession,
                                  BpDiagnosticRemovistaRenderSession>(binder, Class());
}

binder_status_t IDiagnosticRemovistaRenderSession::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDiagnosticRemovistaRenderSession>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDiagnosticRemovistaRenderSession::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDiagnosticRemovistaRenderSession>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDiagnosticRemovistaRenderSession::BpDiagnosticRemovistaRenderSession(
    const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDiagnosticRemovistaRenderSession::~BpDiagnosticRemovistaRenderSession() = default;

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::getNamedString(const std::string& in_name,
                                                                      std::string* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getNamedString, result, in_name);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::setNamedString(const std::string& in_name,
                                                                      const std::string& in_value) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setNamedString, nullptr, in_name,
                                        in_value);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::getNamedFloat(const std::string& in_name,
                                                                     float* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getNamedFloat, result, in_name);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::setNamedFloat(const std::string& in_name,
                                                                     float in_value) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setNamedFloat, nullptr, in_name,
                                        in_value);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::getNamedInt(const std::string& in_name,
                                                                   int32_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getNamedInt, result, in_name);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::setNamedInt(const std::string& in_name,
                                                                   int32_t in_value) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setNamedInt, nullptr, in_name,
                                        in_value);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::getNamedLong(const std::string& in_name,
                                                                    int64_t* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getNamedLong, result, in_name);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::setNamedLong(const std::string& in_name,
                                                                    int64_t in_value) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setNamedLong, nullptr, in_name,
                                        in_value);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::getComponentVisibility(
    int32_t in_componentId, IDiagnosticRemovistaRenderSession::Visibility* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getComponentVisibility, result,
                                  in_componentId);
}

ndk::ScopedAStatus BpDiagnosticRemovistaRenderSession::getTextLayoutText(int32_t in_componentId,
                                                                         std::string* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getTextLayoutText, result,
                                  in_componentId);
}

BnDiagnosticRemovistaRenderSession::BnDiagnosticRemovistaRenderSession() = default;
BnDiagnosticRemovistaRenderSession::~BnDiagnosticRemovistaRenderSession() = default;

ndk::SpAIBinder BnDiagnosticRemovistaRenderSession::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVendorStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::getNamedString(
    const std::string& in_name, std::string* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::setNamedString(
    const std::string& in_name, const std::string& in_value) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::getNamedFloat(
    const std::string& in_name, float* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::setNamedFloat(
    const std::string& in_name, float in_value) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::getNamedInt(const std::string& in_name,
                                                                         int32_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::setNamedInt(const std::string& in_name,
                                                                         int32_t in_value) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::getNamedLong(
    const std::string& in_name, int64_t* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::setNamedLong(
    const std::string& in_name, int64_t in_value) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::getComponentVisibility(
    int32_t in_componentId, IDiagnosticRemovistaRenderSession::Visibility* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticRemovistaRenderSessionDefault::getTextLayoutText(
    int32_t in_componentId, std::string* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::SpAIBinder IDiagnosticRemovistaRenderSessionDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDiagnosticRemovistaRenderSessionDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
