#pragma once

// Server stub of IDiagnosticTestingRenderSession: implementations derive from it.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticTestingRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BnDiagnosticTestingRenderSession : public ndk::BnCInterface<IDiagnosticTestingRenderSession> {
 public:
  BnDiagnosticTestingRenderSession();
  ~BnDiagnosticTestingRenderSession() override;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
