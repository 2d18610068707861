#pragma once

// Walks the readings of a sensor batch with each reading's absolute time:
// the batch's base timestamp plus the deltas accumulated up to the reading.

#include <cstdint>

#include "chre/sensor.h"

namespace fitness {

template <typename Batch, typename Fn>
void ForEachReading(const Batch& batch, Fn&& fn) {
  uint64_t timestamp = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    timestamp += batch.readings[i].timestampDelta;
    fn(timestamp, batch.readings[i]);
  }
}

// The time of the last reading (the base time for an empty batch).
template <typename Batch>
uint64_t LastReadingTime(const Batch& batch) {
  uint64_t timestamp = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    timestamp += batch.readings[i].timestampDelta;
  }
  return timestamp;
}

}  // namespace fitness
