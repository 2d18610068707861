#pragma once

// Client proxy of IDiagnosticRenderSession.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BpDiagnosticRenderSession : public ndk::BpCInterface<IDiagnosticRenderSession> {
 public:
  explicit BpDiagnosticRenderSession(const ndk::SpAIBinder& binder);
  ~BpDiagnosticRenderSession() override;

  ndk::ScopedAStatus getId(int32_t* result) override;
  ndk::ScopedAStatus getRendererType(
      ::aidl::vendor::norvale_hathwick::displayoffload3::RendererType* result) override;
  ndk::ScopedAStatus getEligibility(int32_t* result) override;
  ndk::ScopedAStatus getZOrder(int32_t* result) override;
  ndk::ScopedAStatus getBoundingBox(
      std::optional<::aidl::vendor::norvale_hathwick::displayoffload3::RectF>* result) override;
  ndk::ScopedAStatus getExperienceType(int32_t* result) override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
