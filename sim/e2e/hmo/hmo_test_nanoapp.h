#pragma once

// The app id of the host image test configuration's health-metrics nanoapp,
// shared with the application-processor program that talks to it.

#include <cstdint>

namespace hmo_e2e {

inline constexpr uint64_t kTestNanoappAppId = 0x4E6F72766C00F063;

}  // namespace hmo_e2e
