#pragma once

// The MMC3630's framework sensors: per chip one magnetic-field sensor
// ("Magnetometer Sensor", types 6 and 86) and one chip-temperature sensor
// ("Magnetometer Temperature Sensor", types 7 and 87), and the statistics
// row of both chips' trim words ("mag_stat"). Everything runs on the device
// worker.

#include <cstdint>
#include <string_view>

#include "pw_span/span.h"
#include "vek/sensors/barometer/client.h"
#include "vek/sensors/mag/types.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_stat.h"

namespace vek::sensors::mag::mmc3630 {

class Device;

inline constexpr char kVendor[] = "MEMSIC";
inline constexpr uint64_t kExternalTempPeriodNs = 125'000'000;
inline constexpr uint64_t kExternalTempLatencyNs = 1'000'000'000;
inline constexpr vud::VudSensorType kExternalTempSensorType = 5;
inline constexpr RegisterRange kRegDumpRanges[] = {{0, 0x00, 8}, {0, 0x08, 1}, {0, 0x09, 1},
                                                   {0, 0x0A, 1}, {0, 0x0F, 1}, {0, 0x12, 1},
                                                   {0, 0x13, 1}, {0, 0x20, 1}, {0, 0x2F, 1}};

class Sensor : public HwSensorBase {
 public:
  Sensor(const char* name, vud::VudSensorType type, float max_range, float resolution,
         std::string_view root, uint8_t chip, bool telemetry);

  using SensorBase::Init;
  virtual vud::VudErr Init(Device& device, vud::VudRegistryNode* node);
  virtual vud::VudErr OnSample(const Sample& s) = 0;

  bool IsAvailable() const override;
  uint8_t chip() const { return chip_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  vud::VudErr ProcessSensorMode(int32_t operation, int32_t& status) override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override { return kRegDumpRanges; }

  Device* device_ = nullptr;
  std::string_view root_;
  uint8_t chip_;
};

class MagSensor : public Sensor {
 public:
  MagSensor(uint8_t chip, vud::VudSensorType type, std::string_view root, bool telemetry);

  vud::VudErr Init(Device& device, vud::VudRegistryNode* node) override;
  vud::VudErr OnSample(const Sample& s) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  uint32_t GetDataVectorSize() override { return 3; }

  vud::VudErr LoadOrientationTransform();
  vud::VudErr LoadFactoryCalibration();

 private:
  vud::VudErr StartExternalTempClient();
  void OnExternalTempInput(barometer::BarometerTempClient::Iterator* it);
  vud::VudRegistryNode* device_node_ = nullptr;
  bool external_unavailable_logged_ = false;
  // The barometer's temperature, for the temperature compensation; set up
  // on the sensor's worker the first time it is needed.
  barometer::BarometerTempClient external_temp_client_{
      [this](barometer::BarometerTempClient::Iterator* it) { OnExternalTempInput(it); }};
  bool external_temp_client_initialised_ = false;
};

class TempSensor : public Sensor {
 public:
  TempSensor(uint8_t chip, vud::VudSensorType type);

  vud::VudErr Init(Device& device, vud::VudRegistryNode* node) override;
  vud::VudErr OnSample(const Sample& s) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  uint32_t GetDataVectorSize() override { return 1; }
};

// The "mag_stat" table: one text column "mag_trim" of 10 bytes.
class Telemetry {
 public:
  static constexpr char kTrimStatTableName[] = "mag_stat";
  static constexpr size_t kRowSize = 10;
  // The row text "%04X,%04X".
  static bool FormatRow(uint16_t trim0, uint16_t trim1, char (&out)[kRowSize]);
  vud::VudErr Init(uint16_t trim0, uint16_t trim1);
  void Deinit();
  const char* row() const { return row_; }

 private:
  char row_[kRowSize] = {};
  refcount::reffed_ptr<vud::VudStatTable> table_;
  refcount::reffed_ptr<vud::VudStatRow> stat_row_;
};

}  // namespace vek::sensors::mag::mmc3630
