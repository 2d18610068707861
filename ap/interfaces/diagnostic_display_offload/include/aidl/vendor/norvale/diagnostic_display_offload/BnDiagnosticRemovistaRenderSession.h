#pragma once

// Server stub of IDiagnosticRemovistaRenderSession: implementations derive from it.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRemovistaRenderSession.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BnDiagnosticRemovistaRenderSession
    : public ndk::BnCInterface<IDiagnosticRemovistaRenderSession> {
 public:
  BnDiagnosticRemovistaRenderSession();
  ~BnDiagnosticRemovistaRenderSession() override;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
