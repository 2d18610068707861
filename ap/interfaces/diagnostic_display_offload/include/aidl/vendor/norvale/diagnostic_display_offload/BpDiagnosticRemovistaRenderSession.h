#pragma once

// Client proxy of IDiagnosticRemovistaRenderSession.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRemovistaRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BpDiagnosticRemovistaRenderSession
    : public ndk::BpCInterface<IDiagnosticRemovistaRenderSession> {
 public:
  explicit BpDiagnosticRemovistaRenderSession(const ndk::SpAIBinder& binder);
  ~BpDiagnosticRemovistaRenderSession() override;

  ndk::ScopedAStatus getNamedString(const std::string& in_name, std::string* result) override;
  ndk::ScopedAStatus setNamedString(const std::string& in_name,
                                    const std::string& in_value) override;
  ndk::ScopedAStatus getNamedFloat(const std::string& in_name, float* result) override;
  ndk::ScopedAStatus setNamedFloat(const std::string& in_name, float in_value) override;
  ndk::ScopedAStatus getNamedInt(const std::string& in_name, int32_t* result) override;
  ndk::ScopedAStatus setNamedInt(const std::string& in_name, int32_t in_value) override;
  ndk::ScopedAStatus getNamedLong(const std::string& in_name, int64_t* result) override;
  ndk::ScopedAStatus setNamedLong(const std::string& in_name, int64_t in_value) override;
  ndk::ScopedAStatus getComponentVisibility(
      int32_t in_componentId, IDiagnosticRemovistaRenderSession::Visibility* result) override;
  ndk::ScopedAStatus getTextLayoutText(int32_t in_componentId, std::string* result) override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
