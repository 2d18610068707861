#pragma once

// The zones metric (404) as a cumulative health metric: each sample carries
// the whole seconds added to each zone since the last one.

#include <array>
#include <cstdint>

#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "pw_bytes/span.h"

namespace chre::heartrate_zones {

// Seconds in Below, FatBurn, Cardio and Peak (hsvq_hal.oem.heart_rate_zones.
// HeartRateZonesData fields 1 to 4).
struct ZoneSeconds {
  std::array<int64_t, 4> seconds{};
};
ZoneSeconds operator+(const ZoneSeconds& a, const ZoneSeconds& b);
// Into one static 44-byte buffer, reused by the next call; empty on failure.
pw::ConstByteSpan EncodeZoneSeconds(const ZoneSeconds& value);
// All zero for bytes that do not decode.
ZoneSeconds DecodeZoneSeconds(pw::ConstByteSpan bytes);

class HeartrateZonesConsumer {
 public:
  using Consumer =
      hmo::CumulativeHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE_ZONES,
                                           hmo::HeartrateZonesMetricsBatchingParameters,
                                           ZoneSeconds>;

  HeartrateZonesConsumer();
  bool Init(hmo::HealthMetricsProvider& provider);
  void OnSample(uint64_t timestamp_ns, uint64_t below, uint64_t fat_burn, uint64_t cardio,
                uint64_t peak);

  const Consumer& consumer() const { return consumer_; }

 private:
  Consumer consumer_;
};

}  // namespace chre::heartrate_zones
