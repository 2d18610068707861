#pragma once

// The C entry points both lumcal libraries export; each library defines
// them over its own adapter and its own copy of the cache.

#include <cstdint>

#include "lumcal/cached_data_manager.h"
#include "tdmx/generic_intf.h"
#include "tdmx/generic_payload.h"

namespace lumcal {
using LumcalIntf = tdmx::GenericIntf<uint32_t, uint32_t, tdmx::GenericPayload>;
}  // namespace lumcal

extern "C" {
// A new adapter on every call; the caller runs Deinit, then deletes it.
__attribute__((visibility("default"))) lumcal::LumcalIntf* GetLumcalInterface();
// A new, empty cache on every call; the owner deletes it.
__attribute__((visibility("default"))) lumcal::CachedDataManager* GetLumcalCachedDataInterface();
}
