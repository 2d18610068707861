/*
 * Decides how a failed property load ends: an absent optional key passes silently, other errors
 * are logged and returned.
 */
#include "vek/sensors/prop_loader.h"

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"

namespace vek::sensors::prop_internal {

vud::VudErr Failed(const char* key, vud::VudErr err, bool optional) {
  if (optional && err == vud::kErrNotFound) return vud::kErrNone;
  PW_LOG_ERROR("Failed to load %s: %d", key, static_cast<int>(err));
  return err;
}

}  // namespace vek::sensors::prop_internal
