#pragma once

// Client proxy of IDiagnosticTestingRenderSession.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticTestingRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BpDiagnosticTestingRenderSession : public ndk::BpCInterface<IDiagnosticTestingRenderSession> {
 public:
  explicit BpDiagnosticTestingRenderSession(const ndk::SpAIBinder& binder);
  ~BpDiagnosticTestingRenderSession() override;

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
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
