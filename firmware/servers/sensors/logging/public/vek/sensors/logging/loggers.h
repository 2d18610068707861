/*
 * Declares the concrete raw-data loggers, each tying one or more inputs to the blobs that take its
 * records. The simple ones come from a macro over ClientLogger, whose shared code starts the
 * client, switches the blob and writes one record per sample. The others supply their own hooks
 * because they have several clients or blobs, a timer, an event listener or a configuration to
 * keep. SensorLogger drives the order: Init comes first, a switch from off to on runs Reset and
 * then StartClients, and a switch to off runs StopClients.
 */
#pragma once

// The board's raw-data loggers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_span/span.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/afe/ti/config_event_client.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/logging/sensor_logger.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_time.h"

namespace vek::sensors::logging {

// Ordinary loggers: one client, one blob.
#define VEK_RDL_CLIENT_LOGGER(Class, Blob)  \
  class Class : public ClientLogger<Blob> { \
   public:                                  \
    explicit Class(rdl::LogStream& stream); \
  }
// Only the constructor differs between these classes. It has to give the base a LoggerSpec that
// outlives the logger, because ClientLoggerCore keeps a reference to it, and a plain function
// pointer that turns one sample into a record.
VEK_RDL_CLIENT_LOGGER(AccelSensorLogger, AccelBlob);
VEK_RDL_CLIENT_LOGGER(GyroLogger, GyroBlob);
VEK_RDL_CLIENT_LOGGER(HighGAccelSensorLogger, HighGAccelBlob);
VEK_RDL_CLIENT_LOGGER(MagLogger, MagBlob);
VEK_RDL_CLIENT_LOGGER(PressureLogger, PressureBlob);
VEK_RDL_CLIENT_LOGGER(AlsLogger, AlsBlob);
VEK_RDL_CLIENT_LOGGER(HeatFluxLogger, HeatFluxBlob);
VEK_RDL_CLIENT_LOGGER(CEdaLogger, CedaBlob);
VEK_RDL_CLIENT_LOGGER(EcgLeadDetectorLogger, EcgLeadDetectorBlob);
VEK_RDL_CLIENT_LOGGER(HeartRateLogger, HrAlgoBlob);
VEK_RDL_CLIENT_LOGGER(StepCounterLogger, StepCounterBlob);
VEK_RDL_CLIENT_LOGGER(ObdLogger, ObdBlob);
VEK_RDL_CLIENT_LOGGER(GameRotationLogger, GameRotBlob);
VEK_RDL_CLIENT_LOGGER(GravityLogger, GravityBlob);
VEK_RDL_CLIENT_LOGGER(LinearAccelerationLogger, LinearAccelBlob);
VEK_RDL_CLIENT_LOGGER(RotationLogger, RotBlob);
VEK_RDL_CLIENT_LOGGER(BatteryMonitorLogger, BatteryMonitorBlob);
VEK_RDL_CLIENT_LOGGER(FusedAmbientTemperatureLogger, FusedAmbTempBlob);
VEK_RDL_CLIENT_LOGGER(FusedSkinTemperatureLogger, FusedSkinTempBlob);
#undef VEK_RDL_CLIENT_LOGGER

// GSR: a priority logger over the GSR sensor's samples.
class GsrLogger : public PrioritySensorLogger {
 public:
  // A priority other than 0 becomes part of the registered name. Name, underscore and digits
  // together may take at most 11 characters, or the check in the PrioritySensorLogger constructor
  // fails.
  GsrLogger(rdl::LogStream& stream, uint32_t priority);
  // An override of Init has to reach SensorLogger::Init, the only place that sets initialized_.
  // Until then OnRegEvent logs an error and ignores the event.
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  GsrBlob& blob() { return blob_; }

 private:
  // Declared ahead of client_, so it is built first and destroyed last and outlives the client
  // that feeds it.
  GsrBlob blob_;
  SampleEventClient client_;
};

// A priority logger whose client is typed on a configuration as well as on samples, so it has a
// handler for each and keeps a configuration between calls.
class EcgLogger : public PrioritySensorLogger {
 public:
  using EcgClient = afe::ti::ConfigEventClient<vud::VudSampleEventNew, afe::ti::ecg::Config>;
  EcgLogger(rdl::LogStream& stream, uint32_t priority);
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override;
  void OnEcgConfigChange(const afe::ti::ecg::Config& config);
  void OnSamples(EcgClient::Iterator* it);
  EcgBlob& blob() { return blob_; }

 private:
  EcgBlob blob_;
  // Starts empty, which keeps "no configuration yet" distinct from any real configuration.
  std::optional<afe::ti::ecg::Config> config_;
  EcgClient client_;
};

// Two power monitors, two blobs.
class OdpmLogger : public SensorLogger {
 public:
  // ClientLoggerCore handles exactly one client and one blob, so this logger derives from
  // SensorLogger directly and supplies its own hooks.
  explicit OdpmLogger(rdl::LogStream& stream);
  vud::VudErr Init(vud::VudWorker* worker) override;
  // UpdateClients sees a single result for both clients. An error leaves the logger marked as not
  // running, and a later switch to off then does not call StopClients.
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override;

 private:
  OdpmMcuBlob mcu_blob_;
  OdpmSocBlob soc_blob_;
  SampleEventClient mcu_client_;
  SampleEventClient soc_client_;
};

// A temperature read one sample at a time when its manager's timer says so.
class TempLogger : public SensorLogger {
 public:
  // The timing values are constructor arguments instead of a LoggerSpec, so one class can serve
  // several temperature sensors.
  TempLogger(const char* name, const char* sensor_name, int64_t default_period_ns,
             int64_t latency_ns, uint8_t reporting_mode, rdl::LogStream& stream);
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  // Not a SensorLogger hook: UpdateClients never calls it, so starting the logger and taking a
  // sample are separate steps.
  vud::VudErr SampleClients();
  int64_t default_period_ns() const { return default_period_ns_; }

 private:
  TempBlob blob_;
  SampleEventClient client_;
  int64_t default_period_ns_;
  int64_t latency_ns_;
  uint8_t reporting_mode_;
  ClientDefaultConfig client_config_{};
};

// Itself a logger, so the registry switches it like the others, while it covers three TempLogger
// objects with one timer. They come in by reference and are held as raw pointers, so they must
// outlive the manager.
class TempLoggerManager : public SensorLogger {
 public:
  // This is 2 s. It is close to the 32-bit signed limit of 2,147,483,647, so even doubling it
  // needs the 64-bit type.
  static constexpr int64_t kMaxIntervalNs = 2'000'000'000;
  TempLoggerManager(rdl::LogStream& stream, TempLogger& mag, TempLogger& imu,
                    TempLogger& barometer);
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override;
  int64_t GetOverallSampleIntervalNs() const;

 private:
  // Being static, it has no object of its own; ctx is the only argument that can lead it back to
  // the instance.
  static void OnTimer(void* ctx);
  std::array<TempLogger*, 3> loggers_;
  vud::VudWorker* worker_ = nullptr;
  refcount::reffed_ptr<vud::VudTimer> timer_;
};

// Counts in one-second steps on a timer of its own, with no sensor client. Tick receives the power
// state and the time as arguments, so the counting can be driven without the timer.
class ApPowerStateLogger : public SensorLogger {
 public:
  explicit ApPowerStateLogger(rdl::LogStream& stream)
      : SensorLogger(stream, "ap_power_state"), blob_(stream) {}
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override;
  // One second of the minute: counts it, and every 60th writes the record.
  void Tick(bool ap_awake, uint64_t now_ns);

 private:
  static void OnTimer(void* ctx);
  ApPowerStateBlob blob_;
  vud::VudWorker* worker_ = nullptr;
  refcount::reffed_ptr<vud::VudTimer> timer_;
  // A minute's tally spans 60 separate calls of Tick, so both counts live in the object and not in
  // the function.
  uint32_t ticks_ = 0;
  uint32_t awake_ = 0;
};

// Registered as "enabled": it runs whenever a session is open.
class ApUptimeLogger : public SensorLogger {
 public:
  // The name doubles as the registry property, and this one is the same property that opens and
  // closes a session. It is therefore not a free label: another name would tie the logger to
  // another property.
  explicit ApUptimeLogger(rdl::LogStream& stream)
      : SensorLogger(stream, "enabled"), blob_(stream) {}
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  void LogUptime();

 private:
  static void OnTimer(void* ctx);
  ApUptimeBlob blob_;
  vud::VudWorker* worker_ = nullptr;
  refcount::reffed_ptr<vud::VudTimer> timer_;
};

// Event times count 1/32768 s ticks.
int64_t EventTicksToNs(uint64_t ticks);

// Fed by published events instead of a sensor client. It has no Init of its own, so the base
// version applies, which marks the logger ready without using the worker.
class SwimLapLogger : public SensorLogger {
 public:
  SwimLapLogger(rdl::LogStream& stream, mf_services::event_publisher::Publisher* publisher);
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  void OnSwimLap(const mf_services::event_publisher::SwimLapSampleEvent& event);

 private:
  SwimLapBlob blob_;
  // Not owned, and it may be null, since StartBoardLogging accepts a null publisher.
  mf_services::event_publisher::Publisher* publisher_;
  mf_services::event_publisher::Publisher::Listener<
      mf_services::event_publisher::SwimLapSampleEvent>
      listener_;
};

// Built like the swim-lap logger, with a listener for a different event type and the same possibly
// null publisher.
class CedaMinuteRecordLogger : public SensorLogger {
 public:
  CedaMinuteRecordLogger(rdl::LogStream& stream,
                         mf_services::event_publisher::Publisher* publisher);
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  void OnRecord(const mf_services::event_publisher::CedaMinuteRecordEvent& event);

 private:
  CedaMinuteRecordBlob blob_;
  mf_services::event_publisher::Publisher* publisher_;
  mf_services::event_publisher::Publisher::Listener<
      mf_services::event_publisher::CedaMinuteRecordEvent>
      listener_;
};

// Has no client, timer or listener among its members; its input arrives through calls to OnTrace,
// each bringing a channel state together with a sample.
class ClcTraceLogger : public SensorLogger {
 public:
  explicit ClcTraceLogger(rdl::LogStream& stream) : SensorLogger(stream, "clc"), blob_(stream) {}
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  void OnTrace(uint64_t time_ns, const afe::ti::clc::afe4xxx_pi_control_channel_state_s& state,
               const afe::ti::clc::afe4xxx_pi_control_sample_s& sample);

 private:
  ClcBlob blob_;
};

// Combines two clients with seven blobs. Configuration and samples arrive through separate
// handlers, so the configuration is kept in the object between calls.
class PpgSensorLogger : public PrioritySensorLogger {
 public:
  // 40 ms between samples, which is 25 samples a second.
  static constexpr int64_t kDefaultPeriodNs = 40'000'000;
  PpgSensorLogger(rdl::LogStream& stream, uint32_t priority);
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override;
  void OnPpgConfigChange(const afe::ti::PpgConfig& config);
  void OnPpgSample(const vud::VudSampleEventNew& sample);
  afe::PpgClient& ppg_client() { return ppg_client_; }

 private:
  void SetLeds(bool on);
  PpgConfigBlob config_blob_;
  PpgPhaseConfigBlob phase_blob_;
  PpgPhaseTiaBlob tia_blob_;
  PpgLedConfigBlob led_blob_;
  PpgChannelInfoBlob channel_blob_;
  PpgFifoBlob fifo_blob_;
  PpgFifoExtraDataBlob extra_blob_;
  // Sized for the seven blobs declared above. Base-class pointers let one loop enable or reset
  // blobs of different types; an added blob needs a larger array as well as its own entry.
  std::array<CustomRdlBlob*, 7> blob_list_;
  afe::PpgClient ppg_client_;
  afe::PpgControllerClient controller_client_;
  std::optional<afe::ti::PpgConfig> config_;
  bool config_changed_ = false;
  afe::OperationId last_op_id_ = afe::kNoOperation;
};

// Its handler takes controller samples, yet it also holds a PPG client, so starting and stopping
// have two clients to account for while there is one blob to write.
class PpgControllerLogger : public PrioritySensorLogger {
 public:
  PpgControllerLogger(rdl::LogStream& stream, uint32_t priority);
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }
  void OnControllerSample(const afe::ti::PpgControllerSample& sample);

 private:
  PpgControlBlob blob_;
  afe::PpgControllerClient controller_client_;
  afe::PpgClient ppg_client_;
};

}  // namespace vek::sensors::logging
