#pragma once

// Server stub of IDisplayOffloadDiagnostics: implementations derive from it.

#include "aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h"

namespace aidl::vendor::norvale::diagnostic_display_offload {

class BnDisplayOffloadDiagnostics : public ndk::BnCInterface<IDisplayOffloadDiagnostics> {
 public:
  BnDisplayOffloadDiagnostics();
  ~BnDisplayOffloadDiagnostics() override;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
