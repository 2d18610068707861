#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticTestingRenderSession.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticTestingRenderSession.h"
#include "aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticTestingRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {
namespace {

const char* kMethodNames[] = {
    "hasIncomingMessageQueue",  "hasIncomingMessageInQueue", "popIncomingMessageFromQueue",
    "hasOutgoingMessageSender", "sendOutgoingMessage",       "echoIncomingMessage",
    "getAmbientState",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnDiagnosticTestingRenderSession> impl =
      aidl_support::Implementation<BnDiagnosticTestingRenderSession>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IDiagnosticTestingRenderSession::TRANSACTION_hasIncomingMessageQueue:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticTestingRenderSession::hasIncomingMessageQueue, in, out);
    case IDiagnosticTestingRenderSession::TRANSACTION_hasIncomingMessageInQueue:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticTestingRenderSession::hasIncomingMessageInQueue, in, out);
    case IDiagnosticTestingRenderSession::TRANSACTION_popIncomingMessageFromQueue:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticTestingRenderSession::popIncomingMessageFromQueue, in, out);
    case IDiagnosticTestingRenderSession::TRANSACTION_hasOutgoingMessageSender:
      return aidl_support::ServeTwoWay(
          impl.get(), &IDiagnosticTestingRenderSession::hasOutgoingMessageSender, in, out);
    case IDiagnosticTestingRenderSession::TRANSACTION_sendOutgoingMessage:
      return aidl_support::ServeOneway(impl.get(),
                                       &IDiagnosticTestingRenderSession::sendOutgoingMessage, in);
    case IDiagnosticTestingRenderSession::TRANSACTION_echoIncomingMessage:
      return aidl_support::ServeOneway(impl.get(),
                                       &IDiagnosticTestingRenderSession::echoIncomingMessage, in);
    case IDiagnosticTestingRenderSession::TRANSACTION_getAmbientState:
      return aidl_support::ServeTwoWay(impl.get(),
                                       &IDiagnosticTestingRenderSession::getAmbientState, in, out);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(IDiagnosticTestingRenderSession::descriptor, OnTransact,
                                    kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IDiagnosticTestingRenderSession::descriptor =
    "vendor.norvale.diagnostic_display_offload.IDiagnosticTestingRenderSession";

IDiagnosticTestingRenderSession::IDiagnosticTestingRenderSession() = default;
IDiagnosticTestingRenderSession::~IDiagnosticTestingRenderSession() = default;

std::shared_ptr<IDiagnosticTestingRenderSession> IDiagnosticTestingRenderSession::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IDiagnosticTestingRenderSession,
                                  BpDiagnosticTestingRenderSession>(binder, Class());
}

binder_status_t IDiagnosticTestingRenderSession::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IDiagnosticTestingRenderSession>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IDiagnosticTestingRenderSession::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IDiagnosticTestingRenderSession>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpDiagnosticTestingRenderSession::BpDiagnosticTestingRenderSession(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpDiagnosticTestingRenderSession::~BpDiagnosticTestingRenderSession() = default;

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::hasIncomingMessageQueue(bool* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_hasIncomingMessageQueue, result);
}

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::hasIncomingMessageInQueue(bool* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_hasIncomingMessageInQueue, result);
}

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::popIncomingMessageFromQueue(
    ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_popIncomingMessageFromQueue, result);
}

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::hasOutgoingMessageSender(bool* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_hasOutgoingMessageSender, result);
}

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::sendOutgoingMessage(
    const ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage& in_message) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_sendOutgoingMessage, in_message);
}

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::echoIncomingMessage() {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_echoIncomingMessage);
}

ndk::ScopedAStatus BpDiagnosticTestingRenderSession::getAmbientState(
    IDiagnosticTestingRenderSession::AmbientStateType* result) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getAmbientState, result);
}

BnDiagnosticTestingRenderSession::BnDiagnosticTestingRenderSession() = default;
BnDiagnosticTestingRenderSession::~BnDiagnosticTestingRenderSession() = default;

ndk::SpAIBinder BnDiagnosticTestingRenderSession::createBinder() {
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) AIBinder_markVendorStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::hasIncomingMessageQueue(bool* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::hasIncomingMessageInQueue(bool* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::popIncomingMessageFromQueue(
    ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::hasOutgoingMessageSender(bool* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::sendOutgoingMessage(
    const ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage& in_message) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::echoIncomingMessage() {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::ScopedAStatus IDiagnosticTestingRenderSessionDefault::getAmbientState(
    IDiagnosticTestingRenderSession::AmbientStateType* result) {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

ndk::SpAIBinder IDiagnosticTestingRenderSessionDefault::asBinder() { return ndk::SpAIBinder(); }

bool IDiagnosticTestingRenderSessionDefault::isRemote() { return false; }

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
