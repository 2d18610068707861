#pragma once

// Between the sensor pipeline's sync inputs and the wellness library's SpO2
// engine: the engine takes one raw batch per optical path (PPG as unsigned
// counts: red, infrared, third wavelength = green) and hands back 7-byte
// minute records and a 26-byte session summary.

#include <array>
#include <cstdint>

#include "spo2/sensor_pipeline.h"
#include "spo2/summary_delivery.h"
#include "wellness/spo2.h"

namespace chre::spo2 {

inline constexpr size_t kMinuteRecordSize = sizeof(spo2_minute_record_t);
static_assert(kMinuteRecordSize == 7, "minute record layout");

using MinuteRecord = std::array<uint8_t, kMinuteRecordSize>;

// The sync input as the engine's batch; negative or non-finite PPG values
// become 0, values beyond u32 its limit. The batch is flagged as a driver
// change when the input carries settings (see DriverChangeTracker).
void ToEngineBatch(const SyncInput& input, spo2_batch_t* batch);

// Whether a pipeline's optical settings are a new configuration. The
// controller reports the LED settings of its phases with every batch, also
// when nothing changed; the engine restarts a channel's statistics and
// filters at a driver change, so only settings that differ from the last
// ones given to that channel (an LED's current, its amplifier's settings or
// which LEDs are present) are one. The first settings after a reset are.
class DriverChangeTracker {
 public:
  // True when `settings` differ from the last ones of `pipeline` (0, 1);
  // they become the last ones.
  bool IsNewConfiguration(const OpticalMeasurementSettings& settings, uint8_t pipeline);
  void Reset();

 private:
  OpticalMeasurementSettings last_[kPipelines]{};
  bool seen_[kPipelines] = {};
};
MinuteRecord MinuteRecordBytes(const spo2_minute_record_t& record);
SummaryRecord SummaryRecordBytes(const spo2_summary_t& summary);

// The minute record's fields for the log: SpO2 = 50 + 0.1 x code (%),
// confidence = code x 0.01, coverage = accepted seconds.
struct MinuteValues {
  float spo2;
  float confidence;
  uint32_t coverage;
};
MinuteValues DecodeMinute(const spo2_minute_record_t& record);

}  // namespace chre::spo2
