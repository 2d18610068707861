// Packs skin and ambient temperature samples into fixed-size byte records: a wall-clock time, a
// sensor type, a 16-bit first value and signed one-byte differences from that first value. Process
// converts and clamps a sample, then starts, extends or closes the record of its sensor. A record
// is handed out when it is full, when a difference no longer fits, or when FinalizeRecord closes
// it early. Each sensor has its own record and last sample time, while the count of clamped values
// is shared.
#define PW_LOG_MODULE_NAME "SkinTemp"

#include "skin_temperature/temperature_processor.h"

#include <cstring>
#include <limits>

#include "pw_log/log.h"

namespace chre::skin_temperature {
namespace {

constexpr size_t kWallClockOffset = 0;
constexpr size_t kTypeOffset = 4;
constexpr size_t kFirstValueOffset = 5;
constexpr size_t kDeltaOffset = 7;

}  // namespace

// Skin readings become steps of 0.005 degC and ambient ones steps of 0.1 degC: 3312 gives 6624,
// 2157 gives 215. The division truncates toward zero, so ambient -5 becomes 0 and is not counted
// as clamped.
int32_t ToSampleReading(int32_t temperature_centi, ThermalSensorType type) {
  return type == ThermalSensorType::kSkin ? temperature_centi * 2 : temperature_centi / 10;
}

// Leaves the last sample time alone, so the spacing check in Process still holds across records.
void SensorTemperatureRecord::Clear() {
  bytes_.fill(0);
  for (size_t i = kDeltaOffset; i < kTemperatureRecordSize; ++i) bytes_[i] = kMissingDelta;
  count_ = 0;
}

void SensorTemperatureRecord::MarkCompleted() {
  // The first value has its own field, so count_ values fill count_ - 1 differences; the zero case
  // keeps the unsigned subtraction from wrapping.
  const size_t filled = count_ == 0 ? 0 : count_ - 1;
  for (size_t i = kDeltaOffset + filled; i < kTemperatureRecordSize; ++i) bytes_[i] = kMissingDelta;
}

uint32_t SensorTemperatureRecord::wall_clock_s() const {
  uint32_t v = 0;
  std::memcpy(&v, bytes_.data() + kWallClockOffset, sizeof(v));
  return v;
}

uint16_t SensorTemperatureRecord::first_value() const {
  return static_cast<uint16_t>(bytes_[kFirstValueOffset] | (bytes_[kFirstValueOffset + 1] << 8));
}

void SensorTemperatureRecord::Start(const TemperatureSample& sample, ThermalSensorType type,
                                    uint16_t value) {
  Clear();
  const uint32_t s = sample.wall_clock_s;
  bytes_[kWallClockOffset + 0] = static_cast<uint8_t>(s);
  bytes_[kWallClockOffset + 1] = static_cast<uint8_t>(s >> 8);
  bytes_[kWallClockOffset + 2] = static_cast<uint8_t>(s >> 16);
  bytes_[kWallClockOffset + 3] = static_cast<uint8_t>(s >> 24);
  bytes_[kTypeOffset] = static_cast<uint8_t>(type);
  bytes_[kFirstValueOffset] = static_cast<uint8_t>(value);
  bytes_[kFirstValueOffset + 1] = static_cast<uint8_t>(value >> 8);
  count_ = 1;
}

uint16_t TemperatureProcessor::ClampToField(int32_t value) {
  // The first value is unsigned: a reading below 0 (ambient below freezing)
  // or above the field would wrap into a wrong temperature.
  constexpr int32_t kMax = std::numeric_limits<uint16_t>::max();
  if (value < 0 || value > kMax) {
    ++clamped_values_;
    PW_LOG_WARN("[SkinTemperature - Processing] Value %ld out of the record's range, clamped",
                static_cast<long>(value));
    return static_cast<uint16_t>(value < 0 ? 0 : kMax);
  }
  return static_cast<uint16_t>(value);
}

ProcessResult TemperatureProcessor::Process(const TemperatureSample& sample, uint8_t type,
                                            TemperatureRecordBytes* completed) {
  if (type >= kThermalSensorTypes) {
    PW_LOG_ERROR("[SkinTemperature - Processing] Invalid sensor type requested for processing: %d",
                 static_cast<int>(type));
    return ProcessResult::kError;
  }
  SensorTemperatureRecord& record = records_[type];
  // Also rejects samples older than the last one. A rejected sample changes neither the record nor
  // the stored time.
  if (record.has_last_sample_ && sample.time_ms < record.last_sample_ms_ + kMinSampleSpacingMs) {
    PW_LOG_ERROR(
        "[SkinTemperature - Processing] Ignoring sample with invalid time delta: %lld ms, last "
        "sample time: %llums, curr sample time: %llums",
        static_cast<long long>(sample.time_ms) - static_cast<long long>(record.last_sample_ms_),
        static_cast<unsigned long long>(record.last_sample_ms_),
        static_cast<unsigned long long>(sample.time_ms));
    return ProcessResult::kError;
  }
  record.has_last_sample_ = true;
  record.last_sample_ms_ = sample.time_ms;

  const auto thermal = static_cast<ThermalSensorType>(type);
  const uint16_t value = ClampToField(ToSampleReading(sample.temperature_centi, thermal));
  if (record.count_ == 0) {
    record.Start(sample, thermal, value);
    return ProcessResult::kIncomplete;
  }
  // Measured from the first value, not the previous one, so a slow drift can close a record too.
  const int32_t d = static_cast<int32_t>(value) - static_cast<int32_t>(record.first_value());
  if (d < -kMaxDelta || d > kMaxDelta) {
    // The old record must be copied out before Start, which clears the same bytes.
    record.MarkCompleted();
    *completed = record.bytes_;
    record.Start(sample, thermal, value);
    return ProcessResult::kComplete;
  }
  // The second value (count_ 1) goes to byte 7, the next to byte 8.
  record.bytes_[kDeltaOffset + record.count_ - 1] = static_cast<uint8_t>(static_cast<int8_t>(d));
  ++record.count_;
  if (record.count_ == kTemperatureRecordValues) {
    *completed = record.bytes_;
    record.Clear();
    return ProcessResult::kComplete;
  }
  return ProcessResult::kIncomplete;
}

bool TemperatureProcessor::FinalizeRecord(ThermalSensorType type, TemperatureRecordBytes* out) {
  SensorTemperatureRecord& record = records_[static_cast<size_t>(type)];
  if (record.count_ == 0) return false;
  record.MarkCompleted();
  *out = record.bytes_;
  record.Clear();
  return true;
}

// Unlike the record's own Clear, this forgets the sample times, so the next sample is accepted
// whatever its time. clamped_values_ keeps its count.
void TemperatureProcessor::Clear() {
  for (SensorTemperatureRecord& r : records_) {
    r.Clear();
    r.has_last_sample_ = false;
    r.last_sample_ms_ = 0;
  }
}

}  // namespace chre::skin_temperature
