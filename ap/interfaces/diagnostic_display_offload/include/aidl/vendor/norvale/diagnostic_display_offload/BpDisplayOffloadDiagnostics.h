#pragma once

// Client proxy of IDisplayOffloadDiagnostics.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BpDisplayOffloadDiagnostics : public ndk::BpCInterface<IDisplayOffloadDiagnostics> {
 public:
  explicit BpDisplayOffloadDiagnostics(const ndk::SpAIBinder& binder);
  ~BpDisplayOffloadDiagnostics() override;

  ndk::ScopedAStatus isSurfaceShown(bool* result) override;
  ndk::ScopedAStatus getRenderSessionById(
      int32_t in_sessionId, std::shared_ptr<IDiagnosticRenderSession>* result) override;
  ndk::ScopedAStatus getSelectedSessionIds(std::vector<int32_t>* result) override;
  ndk::ScopedAStatus getConcreteRenderSessionById(
      int32_t in_sessionId, std::optional<ConcreteRenderSession>* result) override;
  ndk::ScopedAStatus injectAmbientTransitionEvent(
      IDisplayOffloadDiagnostics::AmbientTransitionEventType in_event) override;
  ndk::ScopedAStatus injectOnFailure(int32_t in_sessionId, int32_t in_reason,
                                     const std::string& in_message) override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
