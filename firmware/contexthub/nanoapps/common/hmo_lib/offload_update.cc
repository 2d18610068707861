/*
 * Turns metric values, statistics and workout durations into one flat OffloadUpdate record and
 * posts it to the offload data provider nanoapp. Each converter fills only the fields its input
 * has and leaves the others at their defaults. The canonical type alone decides whether a record
 * is posted.
 */
#include "hmo/offload_update.h"

#include "nanoapps/common/helpers.h"

namespace hmo {

// Returns 0 for a type that is not posted, which PostOffloadUpdate takes as its sign to stop. For
// example 305 and 308 are posted, 306 and 307 are not.
uint16_t MapCanonicalTypeToChreEventType(CanonicalType type) {
  const auto value = static_cast<int32_t>(type);
  const bool posted = (value >= 101 && value <= 114) || (value >= 301 && value <= 305) ||
                      value == 308 || (value >= 401 && value <= 404) || value == 501 ||
                      value == 701;
  return posted ? kOffloadUpdateEventType : 0;
}

namespace {

template <typename Data>
OffloadUpdate Header(const Data& data) {
  OffloadUpdate update;
  update.canonical_type = data.canonical_type;
  update.derivation = data.derivation;
  // A missing segment number becomes 0, so the reader can't tell it from a real segment 0.
  update.segment_number = data.segment_number.value_or(0);
  update.timestamp = data.timestamp;
  return update;
}

}  // namespace

OffloadUpdate ToOffloadUpdate(const MetricData<int>& data) {
  OffloadUpdate update = Header(data);
  update.int_value = data.value;
  update.accuracy = data.accuracy;
  return update;
}

OffloadUpdate ToOffloadUpdate(const MetricData<float>& data) {
  OffloadUpdate update = Header(data);
  update.float_value = data.value;
  update.accuracy = data.accuracy;
  return update;
}

OffloadUpdate ToOffloadUpdate(const StatsData<int>& stats) {
  OffloadUpdate update = Header(stats);
  update.int_stats = stats;
  return update;
}

OffloadUpdate ToOffloadUpdate(const StatsData<float>& stats) {
  OffloadUpdate update = Header(stats);
  update.float_stats = stats;
  return update;
}

OffloadUpdate ToDurationOffloadUpdate(CanonicalType type, DataTypeDerivation derivation,
                                      uint64_t timestamp, WorkoutState state,
                                      int64_t start_timestamp_ns, int64_t duration_ns) {
  OffloadUpdate update;
  update.canonical_type = type;
  update.derivation = derivation;
  update.timestamp = timestamp;
  update.workout_state = state;
  update.start_timestamp = start_timestamp_ns;
  update.accumulated_duration = duration_ns;
  return update;
}

bool PostOffloadUpdate(const OffloadUpdate& update) {
  const uint16_t event_type = MapCanonicalTypeToChreEventType(update.canonical_type);
  // A type outside the list sends nothing, so false does not by itself mean that a send failed.
  if (event_type == 0) return false;
  return chre::common::helpers::SendChreMessageToNanoapp(kOffloadDataProviderAppId, event_type,
                                                         update);
}

}  // namespace hmo
