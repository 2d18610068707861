#pragma once

// Client proxy of IDiagnosticOstelRenderSession.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticOstelRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BpDiagnosticOstelRenderSession : public ndk::BpCInterface<IDiagnosticOstelRenderSession> {
 public:
  explicit BpDiagnosticOstelRenderSession(const ndk::SpAIBinder& binder);
  ~BpDiagnosticOstelRenderSession() override;

  ndk::ScopedAStatus getAttribute(const std::string& in_viewPath, const std::string& in_elementId,
                                  const std::string& in_attributeName,
                                  std::string* result) override;
  ndk::ScopedAStatus getCacheInfo(std::vector<CacheItem>* result) override;
  ndk::ScopedAStatus setAttribute(const std::string& in_viewPath, const std::string& in_elementId,
                                  const std::string& in_attributeName,
                                  const std::string& in_value) override;
  ndk::ScopedAStatus setDebugTimeDirect(int64_t in_time) override;
  ndk::ScopedAStatus getDebugTime(int64_t* result) override;
  ndk::ScopedAStatus getOffloadState(OffloadState* result) override;
  ndk::ScopedAStatus isReadyToRender(bool* result) override;
  ndk::ScopedAStatus countResourcesByHash(int32_t in_hash, int32_t* result) override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
