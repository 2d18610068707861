#pragma once

// Server stub of IDiagnosticRenderSession: implementations derive from it.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BnDiagnosticRenderSession : public ndk::BnCInterface<IDiagnosticRenderSession> {
 public:
  BnDiagnosticRenderSession();
  ~BnDiagnosticRenderSession() override;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
