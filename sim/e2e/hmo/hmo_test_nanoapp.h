#pragma once

// The app id of the host image test configuration's health-metrics nanoapp,
// shared with the application-processor program that talks to it.

#include <cstdint>
#include "vek/shared/nanoapp_ids.h"

namespace hmo_e2e {

inline constexpr uint64_t kTestNanoappAppId = vek::nanoapp_ids::kHmoTest;

}  // namespace hmo_e2e
