#pragma once

// Diagnostics of a testing render session: its message queues, echo and ambient state.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>

#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionMessage.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class IDiagnosticTestingRenderSession : public ndk::ICInterface {
 public:
  enum class AmbientStateType : int32_t {
    UNKNOWN = 0,
    AMBIENT = 1,
    INTERACTIVE = 2,
  };

  static const char* descriptor;

  static constexpr transaction_code_t TRANSACTION_hasIncomingMessageQueue =
      FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_hasIncomingMessageInQueue =
      FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_popIncomingMessageFromQueue =
      FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_hasOutgoingMessageSender =
      FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_sendOutgoingMessage = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_echoIncomingMessage = FIRST_CALL_TRANSACTION + 5;
  static constexpr transaction_code_t TRANSACTION_getAmbientState = FIRST_CALL_TRANSACTION + 6;

  IDiagnosticTestingRenderSession();
  ~IDiagnosticTestingRenderSession() override;

  static std::shared_ptr<IDiagnosticTestingRenderSession> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IDiagnosticTestingRenderSession>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IDiagnosticTestingRenderSession>* instance);

  virtual ndk::ScopedAStatus hasIncomingMessageQueue(bool* result) = 0;
  virtual ndk::ScopedAStatus hasIncomingMessageInQueue(bool* result) = 0;
  virtual ndk::ScopedAStatus popIncomingMessageFromQueue(
      ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage* result) = 0;
  virtual ndk::ScopedAStatus hasOutgoingMessageSender(bool* result) = 0;
  virtual ndk::ScopedAStatus sendOutgoingMessage(
      const ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage&
          in_message) = 0;
  virtual ndk::ScopedAStatus echoIncomingMessage() = 0;
  virtual ndk::ScopedAStatus getAmbientState(
      IDiagnosticTestingRenderSession::AmbientStateType* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDiagnosticTestingRenderSessionDefault : public IDiagnosticTestingRenderSession {
 public:
  ndk::ScopedAStatus hasIncomingMessageQueue(bool* result) override;
  ndk::ScopedAStatus hasIncomingMessageInQueue(bool* result) override;
  ndk::ScopedAStatus popIncomingMessageFromQueue(
      ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage* result) override;
  ndk::ScopedAStatus hasOutgoingMessageSender(bool* result) override;
  ndk::ScopedAStatus sendOutgoingMessage(
      const ::aidl::vendor::norvale_hathwick::displayoffload3::RenderSessionMessage& in_message)
      override;
  ndk::ScopedAStatus echoIncomingMessage() override;
  ndk::ScopedAStatus getAmbientState(
      IDiagnosticTestingRenderSession::AmbientStateType* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
