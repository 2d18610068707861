#define PW_LOG_MODULE_NAME "RdlLoggers"

#include "vek/sensors/logging/loggers.h"

#include <algorithm>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/clc/algorithm.h"
#include "vek/sensors/rdl/log_stream.h"
#include "vek/sensors/sensor_names.h"
#include "vud/vud_power_mgr.h"

namespace vek::sensors::logging {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1'000'000'000;

template <typename Blob>
vud::VudErr PushValues(Blob& blob, const vud::VudSampleEventNew& s) {
  return blob.Push(s.timestamp_ns, s.values, s.count);
}
template <typename Blob>
vud::VudErr PushWithAccuracy(Blob& blob, const vud::VudSampleEventNew& s) {
  return blob.Push(s.timestamp_ns, s.values, s.count, s.accuracy);
}
vud::VudErr PushRot(RotBlob& blob, const vud::VudSampleEventNew& s) {
  return blob.Push(s.timestamp_ns, s.values, s.count, s.count > 4 ? s.values[4] : -1.0f);
}
vud::VudErr PushSteps(StepCounterBlob& blob, const vud::VudSampleEventNew& s) {
  const float v = s.count > 0 ? s.values[0] : 0.0f;
  return blob.Push(s.timestamp_ns, v > 0.0f ? static_cast<uint64_t>(v) : 0);
}

constexpr LoggerSpec kAccel = {"accel",
                               "Accelerometer",
                               10 * kMs,
                               400 * kMs,
                               1,
                               true,
                               true,
                               "err %d: Failed to init accel client",
                               "err %d: Failed to start accel",
                               "err %d: Failed to stop accel"};
constexpr LoggerSpec kGyro = {"gyro",
                              "Gyroscope",
                              10 * kMs,
                              400 * kMs,
                              1,
                              true,
                              true,
                              "err %d: Failed to init gyro client",
                              "err %d: Failed to start gyro",
                              "err %d: Failed to stop gyro"};
constexpr LoggerSpec kHighG = {"highg_accel",
                               "HighG Accelerometer",
                               1'041'666,
                               400 * kMs,
                               1,
                               true,
                               true,
                               "err %d: failed to init highg accel client.",
                               "err %d: failed to start highg accel",
                               "err %d: failed to stop highg accel"};
constexpr LoggerSpec kMag = {"mag",
                             names::kMagnetometer,
                             200 * kMs,
                             kS,
                             1,
                             true,
                             true,
                             "err %d: Failed to init mag client",
                             "err %d: Failed to start mag",
                             "err %d: Failed to stop mag"};
constexpr LoggerSpec kPressure = {"pressure",
                                  names::kPressure,
                                  100 * kMs,
                                  kS,
                                  1,
                                  true,
                                  true,
                                  "err %d: Failed to init pressure client",
                                  "err %d: Failed to start pressure",
                                  "err %d: Failed to stop pressure"};
constexpr LoggerSpec kAls = {"als",
                             names::kAmbientLight,
                             kS,
                             kS,
                             1,
                             true,
                             true,
                             "err %d: Failed to init als client",
                             "err %d: Failed to start als",
                             "err %d: Failed to stop als"};
constexpr LoggerSpec kHeatFlux = {"heat_flux",
                                  names::kHeatFlux,
                                  2 * kS,
                                  kS,
                                  1,
                                  true,
                                  true,
                                  "err %d: Failed to init heat_flux client",
                                  "err %d: Failed to start heat_flux client",
                                  "err %d: Failed to stop heat_flux client"};
constexpr LoggerSpec kCeda = {"ceda",
                              names::kContinuousEda,
                              40 * kMs,
                              400 * kMs,
                              1,
                              false,
                              true,
                              "err %d: Failed to init ceda client",
                              "err %d: Failed to start ceda",
                              "err %d: Failed to stop ceda"};
constexpr LoggerSpec kEcgLd = {"ecg_lead_detector",
                               "ECG Lead Detector",
                               kS,
                               kS,
                               2,
                               false,
                               false,
                               "err %d: Failed to init ecg_ld",
                               "err %d: Failed to start ecg_ld",
                               "err %d: Failed to stop ecg_ld"};
constexpr LoggerSpec kHr = {"hr",
                            names::kHeartRate,
                            0,
                            0,
                            1,
                            true,
                            true,
                            "err %d: Failed to init heart_rate client",
                            "err %d: Failed to start heart_rate",
                            "err %d: Failed to stop heart_rate"};
constexpr LoggerSpec kSteps = {"step_counter",
                               "Step Counter",
                               0,
                               0,
                               2,
                               true,
                               true,
                               "err %d: Failed to init step_counter client",
                               "err %d: Failed to start step_counter",
                               "err %d: Failed to stop step_counter"};
constexpr LoggerSpec kObd = {"obd",
                             names::kLowLatencyOffBody,
                             0,
                             0,
                             2,
                             true,
                             true,
                             "err %d: Failed to init obd",
                             "Failed to start obd, err: %d",
                             "err %d: Failed to stop obd",
                             true};
constexpr LoggerSpec kGameRot = {"game_rot",
                                 "Game Rotation Vector Sensor",
                                 40 * kMs,
                                 kS,
                                 1,
                                 true,
                                 false,
                                 "err %d: Failed to init game_rot",
                                 "err %d: Failed to start game_rot",
                                 "err %d: Failed to stop game_rot"};
constexpr LoggerSpec kGravity = {"gravity",
                                 "Gravity Sensor",
                                 40 * kMs,
                                 kS,
                                 1,
                                 true,
                                 false,
                                 "err %d: Failed to init gravity",
                                 "err %d: Failed to start gravity",
                                 "err %d: Failed to stop gravity"};
constexpr LoggerSpec kLinear = {"linear_accel",
                                "Linear Acceleration Sensor",
                                40 * kMs,
                                kS,
                                1,
                                true,
                                false,
                                "err %d: Failed to init linear_accel",
                                "err %d: Failed to start linear_accel",
                                "err %d: Failed to stop linear_accel"};
constexpr LoggerSpec kRot = {"rot",
                             "Rotation Vector Sensor",
                             40 * kMs,
                             kS,
                             1,
                             true,
                             false,
                             "err %d: Failed to init rot",
                             "err %d: Failed to start rot",
                             "err %d: Failed to stop rot"};
constexpr LoggerSpec kBattery = {"battery_monitor",
                                 names::kBatteryMonitor,
                                 0,
                                 kS,
                                 1,
                                 true,
                                 false,
                                 "err %d: Failed to init battery_monitor",
                                 "err %d: Failed to start battery_monitor",
                                 "err %d: Failed to stop battery_monitor"};
constexpr LoggerSpec kFusedAmb = {"fused_amb_temp",
                                  "Fused ambient temperature",
                                  2 * kS,
                                  2 * kS,
                                  1,
                                  true,
                                  false,
                                  "err %d: Failed to init fused_temp",
                                  "err %d: Failed to start fused_temp",
                                  "err %d: Failed to stop fused_temp"};
constexpr LoggerSpec kFusedSkin = {"fused_skin_temp",
                                   "Fused skin temperature",
                                   2 * kS,
                                   2 * kS,
                                   1,
                                   true,
                                   false,
                                   "err %d: Failed to init fused_temp",
                                   "err %d: Failed to start fused_temp",
                                   "err %d: Failed to stop fused_temp"};

}  // namespace

AccelSensorLogger::AccelSensorLogger(rdl::LogStream& s)
    : ClientLogger(s, kAccel, &PushValues<AccelBlob>) {}
GyroLogger::GyroLogger(rdl::LogStream& s) : ClientLogger(s, kGyro, &PushValues<GyroBlob>) {}
HighGAccelSensorLogger::HighGAccelSensorLogger(rdl::LogStream& s)
    : ClientLogger(s, kHighG, &PushValues<HighGAccelBlob>) {}
MagLogger::MagLogger(rdl::LogStream& s) : ClientLogger(s, kMag, &PushValues<MagBlob>) {}
PressureLogger::PressureLogger(rdl::LogStream& s)
    : ClientLogger(s, kPressure, &PushValues<PressureBlob>) {}
AlsLogger::AlsLogger(rdl::LogStream& s) : ClientLogger(s, kAls, &PushWithAccuracy<AlsBlob>) {}
HeatFluxLogger::HeatFluxLogger(rdl::LogStream& s)
    : ClientLogger(s, kHeatFlux, &PushValues<HeatFluxBlob>) {}
CEdaLogger::CEdaLogger(rdl::LogStream& s) : ClientLogger(s, kCeda, &PushValues<CedaBlob>) {}
EcgLeadDetectorLogger::EcgLeadDetectorLogger(rdl::LogStream& s)
    : ClientLogger(s, kEcgLd, &PushValues<EcgLeadDetectorBlob>) {}
HeartRateLogger::HeartRateLogger(rdl::LogStream& s)
    : ClientLogger(s, kHr, &PushWithAccuracy<HrAlgoBlob>) {}
StepCounterLogger::StepCounterLogger(rdl::LogStream& s) : ClientLogger(s, kSteps, &PushSteps) {}
ObdLogger::ObdLogger(rdl::LogStream& s) : ClientLogger(s, kObd, &PushValues<ObdBlob>) {}
GameRotationLogger::GameRotationLogger(rdl::LogStream& s)
    : ClientLogger(s, kGameRot, &PushValues<GameRotBlob>) {}
GravityLogger::GravityLogger(rdl::LogStream& s)
    : ClientLogger(s, kGravity, &PushValues<GravityBlob>) {}
LinearAccelerationLogger::LinearAccelerationLogger(rdl::LogStream& s)
    : ClientLogger(s, kLinear, &PushValues<LinearAccelBlob>) {}
RotationLogger::RotationLogger(rdl::LogStream& s) : ClientLogger(s, kRot, &PushRot) {}
BatteryMonitorLogger::BatteryMonitorLogger(rdl::LogStream& s)
    : ClientLogger(s, kBattery, &PushValues<BatteryMonitorBlob>) {}
FusedAmbientTemperatureLogger::FusedAmbientTemperatureLogger(rdl::LogStream& s)
    : ClientLogger(s, kFusedAmb, &PushWithAccuracy<FusedAmbTempBlob>) {}
FusedSkinTemperatureLogger::FusedSkinTemperatureLogger(rdl::LogStream& s)
    : ClientLogger(s, kFusedSkin, &PushWithAccuracy<FusedSkinTempBlob>) {}

// ---- GSR ----

GsrLogger::GsrLogger(rdl::LogStream& stream, uint32_t priority)
    : PrioritySensorLogger(stream, "gsr", priority),
      blob_(stream, priority),
      client_(
          "Galvanic Skin Response",
          [this](SampleEventClient::Iterator* it) {
            for (const vud::VudSampleEventNew* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
              blob_.Push(s->timestamp_ns, s->values, s->count);
            }
          },
          priority) {}

vud::VudErr GsrLogger::Init(vud::VudWorker* worker) {
  const vud::VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to init gsr client", err);
    return err;
  }
  return SensorLogger::Init(worker);
}

vud::VudErr GsrLogger::StartClients() {
  LogStartStop("Start Client");
  const vud::VudErr err =
      StartClient(client_, MakeClientConfig(GetSampleIntervalNs(40 * kMs), 200 * kMs, 1, false));
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to start gsr", err);
    return err;
  }
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr GsrLogger::StopClients() {
  LogStartStop("Stop Client");
  const vud::VudErr err = StopClient(client_);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to stop gsr", err);
    return err;
  }
  blob_.Enable(false);
  return vud::kErrNone;
}

// ---- ECG ----

EcgLogger::EcgLogger(rdl::LogStream& stream, uint32_t priority)
    : PrioritySensorLogger(stream, "ecg", priority),
      blob_(stream, priority),
      client_(
          "ECG Sensor", "ECG", [this](EcgClient::Iterator* it) { OnSamples(it); },
          [this](const afe::ti::ecg::Config& config) { OnEcgConfigChange(config); }, priority) {}

vud::VudErr EcgLogger::Init(vud::VudWorker* worker) {
  const vud::VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to init ecg client", err);
    return err;
  }
  return SensorLogger::Init(worker);
}

vud::VudErr EcgLogger::StartClients() {
  LogStartStop("Start Client");
  const vud::VudErr err =
      StartClient(client_, MakeClientConfig(GetSampleIntervalNs(4 * kMs), 64 * kMs, 1, false));
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to start ecg", err);
    return err;
  }
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr EcgLogger::StopClients() {
  LogStartStop("Stop Client");
  const vud::VudErr err = StopClient(client_);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to stop ecg", err);
    return err;
  }
  blob_.Enable(false);
  return vud::kErrNone;
}

void EcgLogger::Reset() {
  config_.reset();
  blob_.ClearDataIds();
  blob_.Reset();
}

void EcgLogger::OnEcgConfigChange(const afe::ti::ecg::Config& config) {
  config_ = config;
  blob_.InitDataIds(config.field_mask);
  PW_LOG_INFO("ECG Config Updated (enabled=%u)", config_.has_value() && this->config().mode != 0);
}

void EcgLogger::OnSamples(EcgClient::Iterator* it) {
  for (const vud::VudSampleEventNew* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
    if (!config_.has_value()) {
      PW_LOG_ERROR("Missing ECG config");
      return;
    }
    if (s->count != blob_.enabled_count()) {
      PW_LOG_ERROR("Mismatch in ECG field count");
      return;
    }
    blob_.Push(s->timestamp_ns, s->values, s->count);
  }
}

// ---- ODPM ----

OdpmLogger::OdpmLogger(rdl::LogStream& stream)
    : SensorLogger(stream, "odpm"),
      mcu_blob_(stream),
      soc_blob_(stream),
      mcu_client_("Quad DC Power Monitor 1",
                  [this](SampleEventClient::Iterator* it) {
                    for (auto* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
                      mcu_blob_.Push(s->timestamp_ns, s->values, s->count);
                    }
                  }),
      soc_client_("Quad DC Power Monitor 2", [this](SampleEventClient::Iterator* it) {
        for (auto* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
          soc_blob_.Push(s->timestamp_ns, s->values, s->count);
        }
      }) {}

vud::VudErr OdpmLogger::Init(vud::VudWorker* worker) {
  vud::VudErr err = mcu_client_.Init(worker);
  if (err == vud::kErrNone) err = soc_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to init odpm: %d", static_cast<int>(err));
    mcu_client_.Deinit();
    soc_client_.Deinit();
    return err;
  }
  return SensorLogger::Init(worker);
}

vud::VudErr OdpmLogger::StartClients() {
  const ClientDefaultConfig config = MakeClientConfig(GetSampleIntervalNs(10 * kS), kS, 1, true);
  vud::VudErr err = StartClient(mcu_client_, config);
  if (err == vud::kErrNone) err = StartClient(soc_client_, config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to start odpm: %d", static_cast<int>(err));
    StopClient(mcu_client_);
    StopClient(soc_client_);
    return err;
  }
  mcu_blob_.Enable(true);
  soc_blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr OdpmLogger::StopClients() {
  mcu_blob_.Enable(false);
  soc_blob_.Enable(false);
  vud::VudErr last = vud::kErrNone;
  for (SampleEventClient* client : {&mcu_client_, &soc_client_}) {
    const vud::VudErr err = StopClient(*client);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to stop odpm: %d", static_cast<int>(err));
      last = err;
    }
  }
  return last;
}

void OdpmLogger::Reset() {
  mcu_blob_.Reset();
  soc_blob_.Reset();
}

// ---- temperatures ----

TempLogger::TempLogger(const char* name, const char* sensor_name, int64_t default_period_ns,
                       int64_t latency_ns, uint8_t reporting_mode, rdl::LogStream& stream)
    : SensorLogger(stream, name),
      blob_(name, stream),
      client_(sensor_name,
              [this](SampleEventClient::Iterator* it) {
                for (auto* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
                  blob_.Push(s->timestamp_ns, s->values, s->count);
                }
              }),
      default_period_ns_(default_period_ns),
      latency_ns_(latency_ns),
      reporting_mode_(reporting_mode) {}

vud::VudErr TempLogger::Init(vud::VudWorker* worker) {
  const vud::VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to init temp_client_", err);
    return err;
  }
  return SensorLogger::Init(worker);
}

vud::VudErr TempLogger::StartClients() {
  LogStartStop("Start Client");
  client_config_ =
      MakeClientConfig(GetSampleIntervalNs(default_period_ns_), latency_ns_, reporting_mode_, true);
  const vud::VudErr err = StartClient(client_, client_config_);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to start temp_client_", err);
    return err;
  }
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr TempLogger::StopClients() {
  LogStartStop("Stop Client");
  const vud::VudErr err = StopClient(client_);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to stop temp_client_", err);
    return err;
  }
  blob_.Enable(false);
  return vud::kErrNone;
}

vud::VudErr TempLogger::SampleClients() {
  if (!running()) return vud::kErrNone;
  const vud::VudErr err = StartClient(client_, client_config_);
  if (err != vud::kErrNone) LogLoggerError("err %d: Failed to start temp_client_", err);
  return err;
}

TempLoggerManager::TempLoggerManager(rdl::LogStream& stream, TempLogger& mag, TempLogger& imu,
                                     TempLogger& barometer)
    : SensorLogger(stream, "temp_manager"), loggers_{&mag, &imu, &barometer} {}

vud::VudErr TempLoggerManager::Init(vud::VudWorker* worker) {
  worker_ = worker;
  return SensorLogger::Init(worker);
}

int64_t TempLoggerManager::GetOverallSampleIntervalNs() const {
  int64_t interval = kMaxIntervalNs;
  for (const TempLogger* logger : loggers_) {
    const int64_t own = logger->GetSampleIntervalNs(kMaxIntervalNs);
    if (own != 0) interval = std::min(interval, own);
  }
  return interval;
}

void TempLoggerManager::OnTimer(void* ctx) {
  for (TempLogger* logger : static_cast<TempLoggerManager*>(ctx)->loggers_) {
    logger->SampleClients();
  }
}

vud::VudErr TempLoggerManager::StartClients() {
  if (worker_ == nullptr) {
    PW_LOG_ERROR("Not initialized");
    return vud::kErrUnavailable;
  }
  if (timer_) {
    PW_LOG_ERROR("Timer is already running");
    LogLoggerError("err %d: Timer failed to start", vud::kErrInvalidState);
    return vud::kErrInvalidState;
  }
  const vud::VudErr err = vud::VudTimer::AddTimer(
      static_cast<uint64_t>(GetOverallSampleIntervalNs()), vud::VudTimer::kPeriodic, worker_,
      &TempLoggerManager::OnTimer, this, &timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to start the timer %d", static_cast<int>(err));
    LogLoggerError("err %d: Timer failed to start", err);
    timer_ = nullptr;
    return err;
  }
  return vud::kErrNone;
}

vud::VudErr TempLoggerManager::StopClients() {
  if (timer_) timer_->Cancel();
  timer_ = nullptr;
  return vud::kErrNone;
}

void TempLoggerManager::Reset() {
  if (timer_) timer_->Cancel();
  timer_ = nullptr;
}

// ---- AP power state and uptime ----

vud::VudErr ApPowerStateLogger::Init(vud::VudWorker* worker) {
  worker_ = worker;
  return SensorLogger::Init(worker);
}

void ApPowerStateLogger::OnTimer(void* ctx) {
  auto* self = static_cast<ApPowerStateLogger*>(ctx);
  vud::VudPowerMgrInst* power = vud::VudPowerMgr::Instance();
  self->Tick(power != nullptr && power->state() == vud::kVudApPowerOn, vud::VudGetCurrentTimeNs());
}

void ApPowerStateLogger::Tick(bool ap_awake, uint64_t now_ns) {
  ++ticks_;
  if (ap_awake) ++awake_;
  if (ticks_ >= 60) {
    const float share = static_cast<float>(awake_) / 60.0f;
    blob_.Push(now_ns, &share, 1);
    ticks_ = 0;
    awake_ = 0;
  }
}

vud::VudErr ApPowerStateLogger::StartClients() {
  PW_LOG_INFO("Starting ApPowerStateLogger");
  if (worker_ == nullptr) {
    PW_LOG_ERROR("Not initialized");
    return vud::kErrUnavailable;
  }
  ticks_ = 0;
  awake_ = 0;
  blob_.Enable(true);
  if (timer_) {
    PW_LOG_ERROR("Timer is already running");
    return vud::kErrInvalidState;
  }
  const vud::VudErr err = vud::VudTimer::AddTimer(kS, vud::VudTimer::kPeriodic, worker_,
                                                  &ApPowerStateLogger::OnTimer, this, &timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to start the timer %d", static_cast<int>(err));
    LogLoggerError("err %d: Timer failed to start", err);
    timer_ = nullptr;
  }
  return err;
}

vud::VudErr ApPowerStateLogger::StopClients() {
  PW_LOG_INFO("Stopping ApPowerStateLogger");
  if (timer_) timer_->Cancel();
  timer_ = nullptr;
  blob_.Enable(false);
  return vud::kErrNone;
}

void ApPowerStateLogger::Reset() {
  blob_.Reset();
  if (timer_) timer_->Cancel();
  timer_ = nullptr;
  ticks_ = 0;
  awake_ = 0;
}

vud::VudErr ApUptimeLogger::Init(vud::VudWorker* worker) {
  worker_ = worker;
  return SensorLogger::Init(worker);
}

void ApUptimeLogger::OnTimer(void* ctx) { static_cast<ApUptimeLogger*>(ctx)->LogUptime(); }

void ApUptimeLogger::LogUptime() {
  const uint64_t now = vud::VudGetCurrentTimeNs();
  uint64_t ap_ns = 0;
  const vud::VudErr err = vud::VudTimeMgr::GetAndroidTimeNs(now, &ap_ns);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get Android uptime, err = %d", static_cast<int>(err));
    return;
  }
  blob_.Push(now, ap_ns);
}

vud::VudErr ApUptimeLogger::StartClients() {
  PW_LOG_INFO("Start timer");
  if (timer_) {
    PW_LOG_ERROR("Timer already running");
    return vud::kErrAlreadyExists;
  }
  if (worker_ == nullptr) {
    PW_LOG_ERROR("Not initialized");
    return vud::kErrUnavailable;
  }
  const vud::VudErr err = vud::VudTimer::AddTimer(60 * kS, vud::VudTimer::kPeriodic, worker_,
                                                  &ApUptimeLogger::OnTimer, this, &timer_);
  if (err != vud::kErrNone) {
    LogLoggerError("err %d: Failed to start timer", err);
    timer_ = nullptr;
    return err;
  }
  blob_.Enable(true);
  LogUptime();
  return vud::kErrNone;
}

vud::VudErr ApUptimeLogger::StopClients() {
  PW_LOG_INFO("Stop timer");
  if (timer_) timer_->Cancel();
  timer_ = nullptr;
  blob_.Enable(false);
  return vud::kErrNone;
}

// ---- event publisher loggers ----

int64_t EventTicksToNs(uint64_t ticks) { return static_cast<int64_t>(ticks) * 1'953'125 / 64; }

SwimLapLogger::SwimLapLogger(rdl::LogStream& stream,
                             mf_services::event_publisher::Publisher* publisher)
    : SensorLogger(stream, "swim_lap"),
      blob_(stream),
      publisher_(publisher),
      listener_([this](mf_services::event_publisher::SwimLapSampleEvent e) { OnSwimLap(e); }) {}

vud::VudErr SwimLapLogger::StartClients() {
  LogStartStop("Start Client");
  if (publisher_ != nullptr) publisher_->RegisterSwimLapSample(listener_);
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr SwimLapLogger::StopClients() {
  LogStartStop("Stop Client");
  if (publisher_ != nullptr) publisher_->UnregisterSwimLapSample(listener_);
  blob_.Enable(false);
  return vud::kErrNone;
}

void SwimLapLogger::OnSwimLap(const mf_services::event_publisher::SwimLapSampleEvent& e) {
  // The event packs the lap: start (s), then duration, stroke count, stroke
  // type and algorithm in the second word, little-endian.
  SwimLap lap{};
  lap.lap_start_unix_timestamp_sec = e.first;
  lap.lap_duration_sec = static_cast<uint16_t>(e.second & 0xFFFF);
  lap.stroke_count = static_cast<uint8_t>(e.second >> 16);
  lap.stroke_type = static_cast<uint8_t>(e.second >> 24);
  lap.algorithm_type = e.third;
  blob_.Push(static_cast<uint64_t>(EventTicksToNs(e.timestamp)), lap);
}

CedaMinuteRecordLogger::CedaMinuteRecordLogger(rdl::LogStream& stream,
                                               mf_services::event_publisher::Publisher* publisher)
    : SensorLogger(stream, "ceda_minute_record"),
      blob_(stream),
      publisher_(publisher),
      listener_([this](mf_services::event_publisher::CedaMinuteRecordEvent e) { OnRecord(e); }) {}

vud::VudErr CedaMinuteRecordLogger::StartClients() {
  LogStartStop("Start Client");
  if (publisher_ != nullptr) publisher_->RegisterCedaMinuteRecord(listener_);
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr CedaMinuteRecordLogger::StopClients() {
  LogStartStop("Stop Client");
  if (publisher_ != nullptr) publisher_->UnregisterCedaMinuteRecord(listener_);
  blob_.Enable(false);
  return vud::kErrNone;
}

void CedaMinuteRecordLogger::OnRecord(
    const mf_services::event_publisher::CedaMinuteRecordEvent& e) {
  // The event carries the four levels and slopes; the rest is not published.
  CedaMinuteRecord record{};
  record.eda_real_level_uS_times_100 = static_cast<int16_t>(e.measurements[0]);
  record.eda_imag_level_uS_times_100 = static_cast<int16_t>(e.measurements[1]);
  record.eda_real_slope_uS_times_100 = static_cast<int16_t>(e.measurements[2]);
  record.eda_imag_slope_uS_times_100 = static_cast<int16_t>(e.measurements[3]);
  blob_.Push(static_cast<uint64_t>(EventTicksToNs(e.timestamp)), record);
}

// ---- CLC trace ----

vud::VudErr ClcTraceLogger::StartClients() {
  LogStartStop("Start Client");
  blob_.Enable(true);
  afe::ti::clc::tarvix::OperationExecutor::RegisterClcTrace(
      [this](uint64_t t, const afe::ti::clc::afe4xxx_pi_control_channel_state_s& s,
             const afe::ti::clc::afe4xxx_pi_control_sample_s& c) { OnTrace(t, s, c); });
  return vud::kErrNone;
}

vud::VudErr ClcTraceLogger::StopClients() {
  LogStartStop("Stop Client");
  afe::ti::clc::tarvix::OperationExecutor::UnregisterClcTrace();
  blob_.Enable(false);
  return vud::kErrNone;
}

void ClcTraceLogger::OnTrace(uint64_t time_ns,
                             const afe::ti::clc::afe4xxx_pi_control_channel_state_s& state,
                             const afe::ti::clc::afe4xxx_pi_control_sample_s& sample) {
  if (blob_.enabled()) blob_.Push(time_ns, state, sample);
}

}  // namespace vek::sensors::logging
