#pragma once

// Server stub of IDiagnosticOstelRenderSession: implementations derive from it.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticOstelRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BnDiagnosticOstelRenderSession : public ndk::BnCInterface<IDiagnosticOstelRenderSession> {
 public:
  BnDiagnosticOstelRenderSession();
  ~BnDiagnosticOstelRenderSession() override;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
