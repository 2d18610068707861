#pragma once

// The diagnostics interface of display offload, served as the Binder
// extension of the display-offload service: every call but the surface
// question is one diagnostics request to the MCU's render session manager.

#include <memory>
#include <optional>
#include <vector>

#include "aidl/vendor/norvale/diagnostic_display_offload/BnDisplayOffloadDiagnostics.h"
#include "display_offload_service/diagnostic_render_sessions.h"

namespace vendor::norvale_hathwick::displayoffload3 {
class DisplayOffload;
}

namespace display_offload::render_session_manager::diagnostic_hal {

class IDisplayOffloadDiagnosticsProto : public diag::BnDisplayOffloadDiagnostics {
 public:
  explicit IDisplayOffloadDiagnosticsProto(MessageSender sender);
  ~IDisplayOffloadDiagnosticsProto() override;

  // Answers EX_UNSUPPORTED_OPERATION; the service's object knows the answer.
  ndk::ScopedAStatus isSurfaceShown(bool* result) override;
  ndk::ScopedAStatus getRenderSessionById(
      int32_t session_id, std::shared_ptr<diag::IDiagnosticRenderSession>* result) override;
  ndk::ScopedAStatus getSelectedSessionIds(std::vector<int32_t>* result) override;
  ndk::ScopedAStatus getConcreteRenderSessionById(
      int32_t session_id, std::optional<diag::ConcreteRenderSession>* result) override;
  ndk::ScopedAStatus injectAmbientTransitionEvent(
      diag::IDisplayOffloadDiagnostics::AmbientTransitionEventType event) override;
  ndk::ScopedAStatus injectOnFailure(int32_t session_id, int32_t reason,
                                     const std::string& message) override;

  // One exchange; no response when the request cannot be serialized, no
  // answer came or the answer does not parse. The status is not looked at.
  std::optional<diag_proto::Response> doRequest(const diag_proto::Request& request);

 protected:
  const MessageSender message_sender_;
};

}  // namespace display_offload::render_session_manager::diagnostic_hal

namespace vendor::norvale_hathwick::displayoffload3 {

class DisplayOffloadDiagnostics : public ::display_offload::render_session_manager::diagnostic_hal::
                                      IDisplayOffloadDiagnosticsProto {
 public:
  DisplayOffloadDiagnostics(
      std::shared_ptr<DisplayOffload> display_offload,
      ::display_offload::render_session_manager::diagnostic_hal::MessageSender sender);

  ndk::ScopedAStatus isSurfaceShown(bool* result) override;

 private:
  const std::shared_ptr<DisplayOffload> display_offload_;
};

// Sets the diagnostics object as the extension of `binder` (the service's),
// unless "ro.build.type" is "user" or cannot be read; returns it, or null.
std::shared_ptr<DisplayOffloadDiagnostics> RegisterDiagnostics(
    const std::shared_ptr<DisplayOffload>& display_offload, const ndk::SpAIBinder& binder);

}  // namespace vendor::norvale_hathwick::displayoffload3
