// Fuzz target: the health service's predefined zone configuration. Whatever
// the bytes, every zone keeps valid bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "heartrate_zones/zone_counter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace chre::heartrate_zones;
  std::optional<ZoneCounter> counter = ZoneCounter::ValidateAndConstruct(kDefaultZoneConfiguration);
  if (!counter) std::abort();
  ConfigPredefinedZones(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size),
                        *counter);
  for (uint8_t id = 0; id < kNumZones; ++id) {
    const ZoneConfiguration& zone = counter->configuration(id);
    if (zone.zone_id != id || zone.upper_bpm > 255 || zone.lower_bpm >= zone.upper_bpm)
      std::abort();
  }
  return 0;
}
