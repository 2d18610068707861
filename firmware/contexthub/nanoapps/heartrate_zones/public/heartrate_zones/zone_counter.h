#pragma once

// Time in each of the four heart-rate zones. A zone counts a heart rate in
// [lower, upper); zones may overlap, and every zone a heart rate lies in is
// credited. Bounds are bpm, at most 255. Single-threaded.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"

namespace chre::heartrate_zones {

enum class HeartRateZoneID : uint8_t { kBelow = 0, kFatBurn = 1, kCardio = 2, kPeak = 3 };
inline constexpr size_t kNumZones = 4;
const char* HeartRateZoneIDToString(uint8_t id);

struct ZoneConfiguration {
  uint8_t zone_id;
  uint32_t lower_bpm;  // inclusive
  uint32_t upper_bpm;  // exclusive
};

inline constexpr std::array<ZoneConfiguration, kNumZones> kDefaultZoneConfiguration{{
    {0, 0, 110},
    {1, 110, 135},
    {2, 135, 166},
    {3, 166, 255},
}};

class ZoneCounter {
 public:
  // A counter when every entry is valid (id at most 3, upper at most 255,
  // lower below upper), each entry at its id's node; nothing otherwise.
  static std::optional<ZoneCounter> ValidateAndConstruct(
      const std::array<ZoneConfiguration, kNumZones>& configs);

  bool UpdateZoneConfiguration(const ZoneConfiguration& config);
  // Credits `duration_ns` to every zone holding `bpm`; false when counting is
  // disabled or no zone holds it.
  bool Increment(uint32_t bpm, uint64_t duration_ns);
  void ResetCounters();
  void EnableCounting(bool enable) { counting_ = enable; }
  std::optional<uint64_t> GetZoneCountValue(uint8_t id) const;
  const ZoneConfiguration& configuration(uint8_t id) const { return nodes_[id].config; }

 private:
  struct ZoneNode {
    uint64_t accumulated_ns = 0;
    uint64_t last_change_host_ns = 0;
    ZoneConfiguration config{};
  };
  static bool IsValid(const ZoneConfiguration& config);
  ZoneCounter() = default;

  std::array<ZoneNode, kNumZones> nodes_{};
  bool counting_ = false;
};

// The health service's predefined zones (hsvq_hal.oem.heart_rate_zones.
// PredefinedHeartRateZonesConfig: the lower bounds of FatBurn, Cardio and
// Peak): Below [0, fat burn), FatBurn [fat burn, cardio), Cardio [cardio,
// peak), Peak [peak, 255). An entry that does not validate keeps its bounds;
// bytes that do not decode change nothing (false).
bool ConfigPredefinedZones(pw::ConstByteSpan bytes, ZoneCounter& counter);

}  // namespace chre::heartrate_zones
