#pragma once

// The nighttime SpO2 nanoapp's manager: it feeds the state machine from the
// health service, the wellness nanoapp's sleep state, the low-latency
// off-body sensor (196) and the workout requests; the sensor pipeline's sync
// inputs go to the wellness library's SpO2 engine, whose minute (type 7) and
// summary (type 8) records go to the host as site-data sections in the
// nanoapp's response message (type 2). The state machine sits in a
// ProtectedObject. Event thread only; the engine's context is taken from the
// nanoapp heap once at start (it is too large for the image's static RAM).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "chre.h"
#include "chre/extensions/ppg_client.h"
#include "spo2/engine_adapter.h"
#include "spo2/request.h"
#include "spo2/sensor_pipeline.h"
#include "spo2/state_machine.h"
#include "spo2/summary_delivery.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tarvix_app/site_data_provider.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::spo2 {

inline constexpr uint64_t kSpO2AppId = vek::nanoapp_ids::kSpO2;
inline constexpr uint32_t kSpO2AppVersion = 0x01000003;
inline constexpr uint64_t kWellnessAppId = vek::nanoapp_ids::kWellness;
inline constexpr uint8_t kSensorLowLatencyOffBody = 196;
inline constexpr uint16_t kEventSleepState = 0x8004;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;
inline constexpr uint32_t kSpO2ResponseMessageType = 2;
inline constexpr uint32_t kPpgChannelMaskSubscribed = 26;
inline constexpr size_t kMinuteSectionRecords = 15;
inline constexpr size_t kSummarySectionRecords = 3;

// The device's optical calibration for the near (0) and far (1) paths.
struct DeviceConfig {
  float intercept, gain;
};
inline constexpr DeviceConfig kNearSetConfigs{97.27f, 0.06f};
inline constexpr DeviceConfig kFarSetConfigs{98.12f, 0.17f};

class SpO2AppManager final : public SpO2Machinery,
                             public RecordOutlet,
                             public SpO2DataSink,
                             public PpgChannelSource {
 public:
  SpO2AppManager();
  ~SpO2AppManager() override;

  bool InitializeApp();
  // Returns the engine's block to the nanoapp heap (on the event loop).
  void ReleaseEngine();
  void Stop();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  State state() { return machine_.Get()->state(); }
  uint64_t wall_clock_offset_ns() const { return wall_clock_offset_ns_; }
  uint16_t reply_endpoint() const { return reply_endpoint_; }
  uint32_t ppg_channel_mask() const { return ppg_mask_; }
  const SummaryDelivery& delivery() const { return delivery_; }

  // SpO2Machinery.
  void StartAccelSensor() override;
  void StopAccelSensor() override;
  void StartPpgSensors() override;
  void StopPpgSensors() override;
  void EngineStateChange(bool processing) override;
  void EngineResetTransientState() override;
  uint32_t SetTimer(uint64_t duration_ns, const void* cookie) override;
  bool CancelTimer(uint32_t id) override;
  // RecordOutlet.
  void PublishRecord(uint8_t record_type, std::span<const uint8_t> bytes) override;
  void FlushRecords() override;
  // SpO2DataSink.
  void ProcessData(const SyncInput& input, uint8_t pipeline) override;
  // PpgChannelSource.
  bool GetCurrentOperationId(uint16_t* id) const override;
  bool GetChannelPhase(uint32_t channel, uint32_t* phase) const override;
  bool GetLedData(uint32_t channel, const float* values, int32_t* out) const override;

 private:
  void HandleHsvqMessage(const chreMessageFromHostData& message);
  void HandleUtilityEvent(const chreMessageFromHostData& message);
  void HandleSleepEvent(const void* data);
  void HandleLlobData(const chreSensorFloatData& data);
  void HandleAccelData(const chreSensorThreeAxisData& data);
  void HandlePpgSensorData(const void* data);
  void HandlePpgControllerData(const void* data);
  void HandleTimer(const void* cookie);
  void HandleFsmSignal(Signal signal);
  void SetWallClockOffsetNs(uint64_t offset_ns);
  bool SendOpaqueData(std::span<const uint8_t> payload);

  static void OnMinute(void* ctx, const spo2_minute_record_t* record);
  static void OnSummary(void* ctx, const spo2_summary_t* summary);
  static uint32_t OnRealtime(void* ctx, uint32_t monotonic_s);
  static void OnEngineLog(const char* line);

  ::chre::extensions::sensors::ppg::ChrePpgClient ppg_client_;
  SpO2SensorPipeline pipeline_;
  ::tarvix::algorithms::ProtectedObject<SpO2StateMachine> machine_;
  SummaryDelivery delivery_;
  spo2_context_t* engine_ = nullptr;
  spo2_batch_t batch_{};
  DriverChangeTracker driver_changes_;
  std::optional<uint32_t> llob_handle_;
  std::optional<uint32_t> accel_handle_;
  bool accel_started_ = false;
  bool ppg_started_ = false;
  uint32_t ppg_mask_ = 0;
  bool minute_logging_ = false;
  uint64_t wall_clock_offset_ns_ = 0;
  uint16_t reply_endpoint_ = 0xFFFE;
  tarvix::SiteDataSectionBufferInstance<kMinuteSectionRecords * kMinuteRecordSize> minutes_{
      kMinuteRecordType, 295, kMinuteRecordSize};
  tarvix::SiteDataSectionBufferInstance<kSummarySectionRecords * kSummaryRecordSize> summaries_{
      kSummaryRecordType, 296, kSummaryRecordSize};
};

}  // namespace chre::spo2
