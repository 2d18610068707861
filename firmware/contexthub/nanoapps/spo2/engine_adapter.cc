#include "spo2/engine_adapter.h"

#include <cmath>
#include <cstring>

namespace chre::spo2 {
namespace {

uint32_t Counts(float value) {
  if (!std::isfinite(value) || value <= 0.0f) return 0;
  if (value >= 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace

void ToEngineBatch(const SyncInput& input, spo2_batch_t* batch) {
  std::memset(batch, 0, sizeof(*batch));
  const size_t accel = input.accel_count < kSyncBatch ? input.accel_count : kSyncBatch;
  const size_t ppg = input.ppg_count < kSyncBatch ? input.ppg_count : kSyncBatch;
  batch->accel_count = static_cast<uint8_t>(accel);
  batch->ppg_count = static_cast<uint8_t>(ppg);
  batch->driver_change = input.has_settings ? 1 : 0;
  for (size_t i = 0; i < accel; ++i) {
    const Acceleration& a = input.accel[i];
    batch->accel[i].time_ms = a.time_ms < 0 ? 0 : static_cast<uint64_t>(a.time_ms);
    batch->accel[i].x = a.x;
    batch->accel[i].y = a.y;
    batch->accel[i].z = a.z;
  }
  for (size_t i = 0; i < ppg; ++i) {
    const PpgSample& p = input.ppg[i];
    batch->ppg[i].time_ms = p.time_ms < 0 ? 0 : static_cast<uint64_t>(p.time_ms);
    batch->ppg[i].ppg[0] = Counts(p.red);
    batch->ppg[i].ppg[1] = Counts(p.ir);
    batch->ppg[i].ppg[2] = Counts(p.green);
  }
}

bool DriverChangeTracker::IsNewConfiguration(const OpticalMeasurementSettings& settings,
                                             uint8_t pipeline) {
  if (pipeline >= kPipelines) return false;
  OpticalMeasurementSettings& last = last_[pipeline];
  bool same = seen_[pipeline];
  for (size_t i = 0; same && i < 3; ++i) {
    same =
        last.present[i] == settings.present[i] && last.led[i].current == settings.led[i].current &&
        last.led[i].second == settings.led[i].second && last.led[i].third == settings.led[i].third;
  }
  last = settings;
  seen_[pipeline] = true;
  return !same;
}

void DriverChangeTracker::Reset() {
  for (bool& seen : seen_) seen = false;
}

MinuteRecord MinuteRecordBytes(const spo2_minute_record_t& record) {
  MinuteRecord out{};
  std::memcpy(out.data(), &record, out.size());
  return out;
}

SummaryRecord SummaryRecordBytes(const spo2_summary_t& summary) {
  SummaryRecord out{};
  auto put = [&out](size_t offset, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, summary.start_s, 4);
  put(4, summary.end_s, 4);
  put(kSummaryAverage, summary.average, 2);
  put(10, summary.lower, 2);
  put(12, summary.upper, 2);
  put(kSummaryMinutesAsleep, summary.records, 2);
  put(kSummaryHighConfMinutes, summary.valid_minutes, 2);
  return out;
}

MinuteValues DecodeMinute(const spo2_minute_record_t& record) {
  const uint16_t code = record.code;
  return MinuteValues{50.0f + 0.1f * static_cast<float>(code & 0x1FF),
                      static_cast<float>(code >> 9) * 0.01f,
                      static_cast<uint32_t>(record.flags >> 2)};
}

}  // namespace chre::spo2
