#pragma once

// The checks of a nanoapp binary's info record against what the host
// announced for it.

#include <cstddef>
#include <cstdint>

#include "chre/platform/nanoapp_info.h"

namespace chre {

// The runtime's API major version (top byte of a target API version).
inline constexpr uint8_t kRuntimeApiMajorVersion = 0x01;
inline constexpr uint32_t kRuntimeApiVersion = 0x010C0000;
inline constexpr size_t kMaxAppTextLength = 32;

// False (with an error log) for the first check that fails: magic, app id 0,
// a different expected app id (0 expects any), version, target API version,
// API major version, name or vendor longer than 32 characters, a minimum API
// version above the runtime's.
bool validateAppInfo(uint64_t expectedAppId, uint32_t expectedAppVersion,
                     uint32_t expectedTargetApiVersion, const chreNslNanoappInfo* appInfo);

}  // namespace chre
