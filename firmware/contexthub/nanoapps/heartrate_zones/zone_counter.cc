// Credits time to heart-rate zones and changes their bounds, one zone at a time or from an encoded
// message. On a live counter both routes go through UpdateZoneConfiguration, which refuses an
// invalid range and leaves the accumulated time alone. A node's index is its zone id.
// Construction, resets and matching increments stamp nodes with host time. Counting starts
// disabled, so EnableCounting(true) must come before Increment can credit anything.
#define PW_LOG_MODULE_NAME "HrZones"

#include "heartrate_zones/zone_counter.h"

#include "chre.h"
#include "hsvq_hal_oem_heart_rate_zones.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::heartrate_zones {
namespace {

constexpr uint32_t kMaxBpm = 255;

// The offset is signed; cast to unsigned it wraps modulo 2^64, so a negative offset still
// subtracts from the CHRE time.
uint64_t HostTimeNs() {
  return chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
}

// A decoded bound as a bpm (negative values fail validation as above 255);
// nothing for an absent field.
std::optional<uint32_t> Bound(bool present, int32_t value) {
  if (!present) return std::nullopt;
  // 256 fails as either end of a range: as an upper bound it exceeds 255, and as a lower bound it
  // cannot be below an upper bound of at most 255. A value of -5 therefore leaves both zones that
  // share it unchanged.
  return value < 0 ? kMaxBpm + 1 : static_cast<uint32_t>(value);
}

}  // namespace

const char* HeartRateZoneIDToString(uint8_t id) {
  switch (id) {
    case 0:
      return "Below";
    case 1:
      return "FatBurn";
    case 2:
      return "Cardio";
    case 3:
      return "Peak";
    default:
      return "Unknown";
  }
}

bool ZoneCounter::IsValid(const ZoneConfiguration& config) {
  return config.zone_id < kNumZones && config.upper_bpm <= kMaxBpm &&
         config.lower_bpm < config.upper_bpm;
}

std::optional<ZoneCounter> ZoneCounter::ValidateAndConstruct(
    const std::array<ZoneConfiguration, kNumZones>& configs) {
  // All entries are checked before a counter is built, so one bad entry yields nothing rather than
  // a partly filled counter.
  for (const ZoneConfiguration& config : configs) {
    if (!IsValid(config)) return std::nullopt;
  }
  ZoneCounter counter;
  const uint64_t now = HostTimeNs();
  for (const ZoneConfiguration& config : configs) {
    counter.nodes_[config.zone_id] = {0, now, config};
  }
  return counter;
}

bool ZoneCounter::UpdateZoneConfiguration(const ZoneConfiguration& config) {
  if (!IsValid(config)) return false;
  nodes_[config.zone_id].config = config;
  PW_LOG_INFO("Configurations were Applied with for %s zone, new limits: [%u, %u]",
              HeartRateZoneIDToString(config.zone_id), static_cast<unsigned>(config.lower_bpm),
              static_cast<unsigned>(config.upper_bpm));
  return true;
}

bool ZoneCounter::Increment(uint32_t bpm, uint64_t duration_ns) {
  if (!counting_) {
    PW_LOG_WARN("Counting is disabled!");
    return false;
  }
  bool matched = false;
  // Read once, so that overlapping zones credited by the same call carry the same stamp.
  const uint64_t now = HostTimeNs();
  for (ZoneNode& node : nodes_) {
    if (node.config.lower_bpm <= bpm && bpm < node.config.upper_bpm) {
      node.accumulated_ns += duration_ns;
      node.last_change_host_ns = now;
      matched = true;
    }
  }
  return matched;
}

void ZoneCounter::ResetCounters() {
  const uint64_t now = HostTimeNs();
  for (ZoneNode& node : nodes_) {
    node.accumulated_ns = 0;
    node.last_change_host_ns = now;
  }
}

std::optional<uint64_t> ZoneCounter::GetZoneCountValue(uint8_t id) const {
  if (id >= kNumZones) return std::nullopt;
  return nodes_[id].accumulated_ns;
}

bool ConfigPredefinedZones(pw::ConstByteSpan bytes, ZoneCounter& counter) {
  hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig message =
      hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, hsvq_hal_oem_heart_rate_zones_PredefinedHeartRateZonesConfig_fields,
                 &message)) {
    PW_LOG_ERROR("Failed to decode PredefinedHeartRateZonesConfig");
    return false;
  }
  // An absent bound is not 0: the zones it bounds keep theirs.
  const std::optional<uint32_t> zero = 0, top = kMaxBpm;
  const std::optional<uint32_t> bounds[] = {zero,
                                            Bound(message.has_fat_burn_bpm, message.fat_burn_bpm),
                                            Bound(message.has_cardio_bpm, message.cardio_bpm),
                                            Bound(message.has_peak_bpm, message.peak_bpm), top};
  for (uint8_t id = 0; id < kNumZones; ++id) {
    // With fat burn 120, no cardio and peak 170, Below becomes [0, 120) and Peak [170, 255), while
    // FatBurn and Cardio each lack one end and are skipped.
    if (!bounds[id] || !bounds[id + 1]) continue;
    // The result is ignored because each zone is judged alone: a rejected one does not stop the
    // rest.
    counter.UpdateZoneConfiguration({id, *bounds[id], *bounds[id + 1]});
  }
  return true;
}

}  // namespace chre::heartrate_zones
