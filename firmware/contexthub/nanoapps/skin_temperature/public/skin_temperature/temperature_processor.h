#pragma once

// Per-sensor temperature records: one value a minute, fifteen values to a
// 21-byte record (little-endian): u32 wall-clock seconds of the first value,
// u8 thermal sensor type, u16 first value, then 14 signed differences from
// the first value in the same unit (0x80: a minute without a value). Skin
// values are in 0.005 degC units, ambient values in 0.1 degC units.

#include <array>
#include <cstddef>
#include <cstdint>

namespace chre::skin_temperature {

enum class ThermalSensorType : uint8_t { kAmbient = 0, kSkin = 1 };

inline constexpr size_t kThermalSensorTypes = 2;
inline constexpr size_t kTemperatureRecordSize = 21;
inline constexpr size_t kTemperatureRecordValues = 15;
inline constexpr uint8_t kMissingDelta = 0x80;
// Samples closer than this to the last accepted one are dropped.
inline constexpr uint64_t kMinSampleSpacingMs = 58'000;
inline constexpr int32_t kMaxDelta = 126;

using TemperatureRecordBytes = std::array<uint8_t, kTemperatureRecordSize>;

struct TemperatureSample {
  uint64_t time_ms = 0;           // sensor time
  uint32_t wall_clock_s = 0;      // 0 while the wall-clock offset is unknown
  int32_t temperature_centi = 0;  // hundredths of a degree Celsius
};

enum class ProcessResult : uint8_t { kError, kIncomplete, kComplete };

// The encoded value of a reading in the record's unit for the sensor type,
// before the record field's range is applied.
int32_t ToSampleReading(int32_t temperature_centi, ThermalSensorType type);

class SensorTemperatureRecord {
 public:
  SensorTemperatureRecord() { Clear(); }
  void Clear();
  // Sets every remaining difference slot to "missing".
  void MarkCompleted();

  size_t count() const { return count_; }
  bool has_last_sample() const { return has_last_sample_; }
  uint64_t last_sample_ms() const { return last_sample_ms_; }
  const TemperatureRecordBytes& bytes() const { return bytes_; }
  uint32_t wall_clock_s() const;
  uint16_t first_value() const;

 private:
  friend class TemperatureProcessor;
  void Start(const TemperatureSample& sample, ThermalSensorType type, uint16_t value);

  TemperatureRecordBytes bytes_{};
  size_t count_ = 0;
  bool has_last_sample_ = false;
  uint64_t last_sample_ms_ = 0;
};

class TemperatureProcessor {
 public:
  // Adds a minute's sample of `type` (a raw type: 2 or more is an error).
  // On kComplete, `completed` receives the finished record's bytes.
  ProcessResult Process(const TemperatureSample& sample, uint8_t type,
                        TemperatureRecordBytes* completed);
  // Completes the record of `type` into `out` and empties it; false when it
  // holds no value (nothing to publish).
  bool FinalizeRecord(ThermalSensorType type, TemperatureRecordBytes* out);
  void Clear();

  const SensorTemperatureRecord& record(ThermalSensorType type) const {
    return records_[static_cast<size_t>(type)];
  }
  // First values outside the record field's range, stored at its limit.
  uint32_t clamped_values() const { return clamped_values_; }

 private:
  uint16_t ClampToField(int32_t value);

  std::array<SensorTemperatureRecord, kThermalSensorTypes> records_;
  uint32_t clamped_values_ = 0;
};

}  // namespace chre::skin_temperature
