#pragma once

// The skin-temperature nanoapp's manager: the fused skin (209) and ambient
// (210) temperature sensors sampled every 2 s, or the skin sensor (205) read
// once a minute; each sensor's minute mean goes into its temperature
// record, and finished records (type 13) go to the host in the nanoapp's
// response message (type 2) when the section fills, the host wakes or
// processing stops. Started and stopped by the health service (0x9026) or
// the command-line utility (0x9027). Event thread only; static storage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "chre.h"
#include "skin_temperature/request.h"
#include "skin_temperature/temperature_processor.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tarvix_app/site_data_provider.h"

namespace chre::skin_temperature {

enum class SkinTemperatureSensorType : uint8_t { kSkin = 0, kFusedSkin = 1 };

inline constexpr uint8_t kSensorSkinTemperature = 205;
inline constexpr uint8_t kSensorFusedSkinTemperature = 209;
inline constexpr uint8_t kSensorAmbientTemperature = 210;
inline constexpr uint32_t kResponseMessageType = 2;
inline constexpr uint8_t kTemperatureRecordType = 13;
inline constexpr uint32_t kTemperatureFormatCode = 292;
inline constexpr size_t kSectionRecords = 16;

class SkinTemperatureAppManager {
 public:
  bool Initialize(SkinTemperatureSensorType type);
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  bool enabled() const { return enabled_; }
  uint64_t wall_clock_offset_ns() const { return wall_clock_offset_ns_; }
  const TemperatureProcessor& processor() const { return processor_; }
  const tarvix::SiteDataSectionBuffer& section() const { return section_; }
  uint16_t reply_endpoint() const { return reply_endpoint_; }

 private:
  void HandleHostMessage(const chreMessageFromHostData& message);
  void Apply(const SkinTemperatureRequest& request);
  void EnableProcessingIfNotYetEnabled();
  void DisableProcessingIfEnabled();
  void ProcessTimerEvent();
  void HandleContinuousData(const chreSensorFloatData& data, ThermalSensorType type);
  void HandleTemperatureData(const chreSensorFloatData& data, ThermalSensorType type);
  void ProcessReading(uint64_t time_ns, float value, ThermalSensorType type);
  void PublishRecord(const TemperatureRecordBytes& bytes);
  void FlushRecords();
  bool SendOpaqueData(std::span<const uint8_t> payload);
  bool continuous() const { return sensor_type_ == kSensorFusedSkinTemperature; }

  struct TempAveraging {
    uint8_t count = 0;
    float sum = 0.0f;
  };

  uint64_t wall_clock_offset_ns_ = 0;
  bool enabled_ = false;
  uint8_t sensor_type_ = kSensorSkinTemperature;
  std::optional<uint32_t> skin_handle_;
  std::optional<uint32_t> ambient_handle_;
  uint32_t timer_id_ = CHRE_TIMER_INVALID;
  uint64_t sampling_period_ns_ = 60'000'000'000;
  ::tarvix::algorithms::Downsampler skin_downsampler_{0.5f};
  ::tarvix::algorithms::Downsampler ambient_downsampler_{0.5f};
  TempAveraging skin_average_;
  TempAveraging ambient_average_;
  TemperatureProcessor processor_;
  tarvix::SiteDataSectionBufferInstance<kSectionRecords * kTemperatureRecordSize> section_{
      kTemperatureRecordType, kTemperatureFormatCode, kTemperatureRecordSize};
  uint16_t reply_endpoint_ = 0xFFFE;
};

}  // namespace chre::skin_temperature
