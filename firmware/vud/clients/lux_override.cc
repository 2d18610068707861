/*
 * Holds one shared source pointer in an atomic, so setting and reading it need no lock;
 * GetOverwrittenLux uses only the source its caller passes.
 */
#include "vek/sensors/als/lux_override.h"

#include <atomic>

namespace vek::sensors::als {

namespace {
std::atomic<LuxOverrideSource*> lux_override_source{nullptr};
}  // namespace

void SetLuxOverrideSource(LuxOverrideSource* source) { lux_override_source.store(source); }
LuxOverrideSource* GetLuxOverrideSource() { return lux_override_source.load(); }

float GetOverwrittenLux(float lux, LuxOverrideSource* source) {
  return source == nullptr ? lux : source->OverwrittenLux(lux);
}

}  // namespace vek::sensors::als
