#pragma once

// The interface's own stub behind the transaction fuzz target.

#include "test_health_services.h"

inline std::shared_ptr<::aidl::vendor::norvale_hathwick::healthservices::IHealthServices>
HealthServicesFuzzTarget() {
  return ndk::SharedRefBase::make<
      ::aidl::vendor::norvale_hathwick::healthservices::TestHealthServices>();
}
