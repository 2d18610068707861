#define PW_LOG_MODULE_NAME "McdSensor"

#include "vek/sensors/mcd/mcd_sensor.h"

#include <limits>

#include "pw_log/log.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_transform.h"

namespace vek::sensors::mcd {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }
constexpr char kSettingsPath[] = "/settings";
constexpr char kChargerOnline[] = "charger_online";

ClientDefaultConfig Continuous(uint64_t period_ns) {
  ClientDefaultConfig c;
  c.sampling_period_ns = static_cast<int64_t>(period_ns);
  c.reporting_mode = vud::kVudReportingModeContinuous;
  return c;
}

}  // namespace

MisalignedChargerDetectionSensor::MisalignedChargerDetectionSensor(McdAlgoBase& algo,
                                                                   Config&& config)
    : OnChangeSensorBase(kName, kVendor, kType, 1.0f, false),
      config_(std::move(config)),
      wrapper_(
          algo,
          config_.wrapper_config != nullptr ? *config_.wrapper_config
                                            : MisalignedChargerDetectionWrapper::Config{},
          [this](uint64_t, MisalignedChargerEvent e) { OnMisalignedChargerEventCallback(e); },
          [] { return vud::VudGetCurrentTimeNs(); }),
      accel_client_([this](imu::AccelClient::Iterator* it) {
        if (!enabled_) {
          PW_LOG_DEBUG("Received accel sample while not enabled, ignoring");
          return;
        }
        while (const imu::ThreeAxesSample* s = it->GetNext()) {
          OnAccelerationSample(s->timestamp, s->x, s->y, s->z);
        }
      }),
      linear_client_([this](linear_acceleration::LinearAccelerationClient::Iterator* it) {
        const bool active = config_.haptics_active ? config_.haptics_active() : false;
        if (active != haptics_active_) {
          PW_LOG_INFO("Haptics became %d", active);
          haptics_active_ = active;
        }
        wrapper_.SetHapticsActive(active);
        while (const auto* s = it->GetNext()) {
          wrapper_.ProcessLinearAccelerationSample(s->timestamp, s->x, s->y, s->z);
        }
      }),
      llob_client_([this](obd::LowLatencyOffBodyDetectClient::Iterator* it) {
        obd::LowLatencyObdSample last{};
        if (obd::LastSample(it, last)) OnLlobDecision(last.value == 1.0f);
      }),
      mag_client_([this](mag::MagClient::Iterator* it) {
        while (const mag::MagSample* s = it->GetNext()) {
          OnMagSample(s->timestamp, s->x, s->y, s->z);
        }
      }),
      transform_client_(mag::kMagSensorName, [this](const vud::VudSensorTransformConfigEvent& e) {
        OnMagAccuracy(e.accuracy());
      }) {}

VudErr MisalignedChargerDetectionSensor::Init(vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  if ((err = accel_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing acceleration client", Err(err));
    return err;
  }
  if ((err = linear_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing linear acceleration client", Err(err));
    return err;
  }
  if ((err = llob_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing llob client", Err(err));
    return err;
  }
  if ((err = mag_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing mag client", Err(err));
    return err;
  }
  if ((err = transform_client_.Init()) != vud::kErrNone) {
    // The magnetometer may be absent on this build: detection then never
    // sees a sample, the sensor stays up.
    PW_LOG_ERROR("err %d: Error initializing transform config client", Err(err));
  }
  clients_ready_ = true;
  return RegisterConfigurationListener();
}

VudErr MisalignedChargerDetectionSensor::StartSampling() {
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  VudErr err = vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Unable to find %s node", Err(err), kSettingsPath);
    return err;
  }
  uint8_t online = 0;
  if ((err = settings->GetPropValue(kChargerOnline, &online)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Unable to find %s prop", Err(err), kChargerOnline);
    return err;
  }
  charger_online_ = online != 0;
  enabled_ = true;
  OnConfigurationChange(registry_path());
  return vud::kErrNone;
}

VudErr MisalignedChargerDetectionSensor::StopSampling() {
  enabled_ = false;
  StopTelemetryFlushTimer();
  const VudErr err = StopAllClients();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error stopping clients", Err(err));
  return err;
}

void MisalignedChargerDetectionSensor::OnConfigurationChange(const char* path) {
  (void)path;
  if (enabled_) {
    EvaluateGatingConditions();
  } else {
    (void)StopAllClients();
    StopTelemetryFlushTimer();
    PW_LOG_DEBUG("Ignoring configuration change because sampling is inactive");
    return;
  }
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return;
  uint8_t forced = 0;
  VudErr err = own->GetPropValue("forced_state", &forced);
  if (err == vud::kErrNone && forced != forced_state_) {
    const float value = forced;
    err = ProcessSampleEventWithAccuracy(&value, 1, vud::VudGetCurrentTimeNs(),
                                         vud::kVudSampleAccuracyUnknown);
    if (err != vud::kErrNone) PW_LOG_ERROR("Failed to process mcd sample event, %d", Err(err));
  } else if (err != vud::kErrNone && err != vud::kErrNotFound) {
    PW_LOG_ERROR("Failed to forced_state value, err %d", Err(err));
  }
  uint8_t debug = 0;
  err = own->GetPropValue("debug_mode", &debug);
  if (err == vud::kErrNone) {
    if ((debug == 1) != debug_mode_) {
      PW_LOG_INFO("Setting debug_mode to %d", debug);
      debug_mode_ = debug != 0;
      wrapper_.SetDebugMode(debug_mode_);
    }
  } else if (err != vud::kErrNotFound) {
    PW_LOG_ERROR("Failed to get %s value: %d", "debug_mode", Err(err));
  }
}

void MisalignedChargerDetectionSensor::OnSettingsChange(vud::VudRegistryEvent* event) {
  vud::VudRegistryNode* settings = event != nullptr ? event->node() : nullptr;
  if (settings == nullptr) return;
  uint8_t online = 0;
  const VudErr err = settings->GetPropValue(kChargerOnline, &online);
  if (err != vud::kErrNone) {
    if (err != vud::kErrNotFound)
      PW_LOG_ERROR("Failed to load charger_online setting, err %d", Err(err));
    return;
  }
  OnChargerOnlineChanged(online != 0);
}

void MisalignedChargerDetectionSensor::OnChargerOnlineChanged(bool online) {
  if (online != charger_online_) {
    PW_LOG_INFO("charger online state changed to: %d", online);
    charger_online_ = online;
    if (online) {
      if (config_.telemetry != nullptr) config_.telemetry->OnChargerOnline();
      PublishEventIfNew(MisalignedChargerEvent::kNotDetected);
    } else {
      mag_skip_ = kSkipSecondsAfterCharging * static_cast<int>(config_.mag_rate_hz);
    }
  }
  EvaluateGatingConditions();
}

void MisalignedChargerDetectionSensor::EvaluateGatingConditions() {
  if (!enabled_) {
    PW_LOG_DEBUG("Call to EvaluateGatingConditions while not enabled, ignoring");
    return;
  }
  if (charger_online_) {
    (void)StopAllClients();
  } else if (!llob_started_) {
    PW_LOG_INFO("Starting llob client");
    ClientDefaultConfig c = Continuous(1'000'000'000);
    c.reporting_mode = vud::kVudReportingModeOnChange;
    const VudErr err = clients_ready_ ? llob_client_.Start(c) : vud::kErrInvalidState;
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error starting llob client", Err(err));
    } else {
      llob_started_ = true;
    }
  }
  if (on_body_ || charger_online_) {
    StopTelemetryFlushTimer();
    if (config_.telemetry != nullptr) config_.telemetry->Flush();
    const VudErr err = StopAccelAndMagClients();
    if (err != vud::kErrNone) PW_LOG_ERROR("Error stopping mag client: %d", Err(err));
    wrapper_.Stop();
    PublishEventIfNew(MisalignedChargerEvent::kNotDetected);
    return;
  }
  wrapper_.Start();
  const VudErr err = StartAccelAndMagClients();
  if (err != vud::kErrNone) PW_LOG_ERROR("Error starting mag client: %d", Err(err));
  StartTelemetryFlushTimer();
}

VudErr MisalignedChargerDetectionSensor::StartAccelAndMagClients() {
  if (!enabled_) {
    PW_LOG_DEBUG("Attempted to start acceleration and mag clients while not enabled");
    return vud::kErrNone;
  }
  if (accel_mag_started_) {
    PW_LOG_DEBUG("Acceleration and mag clients already started");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Starting acceleration and mag clients.");
  accel_mag_started_ = true;
  if (!clients_ready_) return vud::kErrNone;
  VudErr err = vud::kErrNone;
  if (config_.accel_rate_hz.has_value() && *config_.accel_rate_hz != 0 &&
      (err = accel_client_.Start(Continuous(1'000'000'000ull / *config_.accel_rate_hz))) !=
          vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error starting accelerometer client.", Err(err));
    return err;
  }
  if (config_.linear_accel_rate_hz.has_value() && *config_.linear_accel_rate_hz != 0 &&
      (err = linear_client_.Start(Continuous(1'000'000'000ull / *config_.linear_accel_rate_hz))) !=
          vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error starting linear acceleration client", Err(err));
    return err;
  }
  const uint32_t mag_rate = config_.mag_rate_hz != 0 ? config_.mag_rate_hz : 1;
  if ((err = mag_client_.Start(Continuous(1'000'000'000ull / mag_rate))) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error starting mag client", Err(err));
    return err;
  }
  if (config_.mag_client_timeout_ticks.has_value()) {
    err = vud::VudTimer::AddTimer(
        *config_.mag_client_timeout_ticks * 1'000'000'000ull / kSteadyTicksPerSecond,
        vud::VudTimer::kOneShot, worker(), &OnMagClientTimer, this, &mag_timer_);
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error starting mag timer", Err(err));
  }
  return err;
}

VudErr MisalignedChargerDetectionSensor::StopAccelAndMagClients() {
  if (!accel_mag_started_) {
    PW_LOG_DEBUG("Acceleration and mag clients already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping acceleration and mag clients");
  accel_mag_started_ = false;
  if (mag_timer_) mag_timer_->Cancel();
  mag_timer_ = nullptr;
  if (!clients_ready_) return vud::kErrNone;
  VudErr first = vud::kErrNone;
  if (accel_client_.started()) {
    const VudErr err = accel_client_.Stop();
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error stopping acceleration client", Err(err));
    if (first == vud::kErrNone) first = err;
  }
  if (linear_client_.started()) {
    const VudErr err = linear_client_.Stop();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error stopping linear acceleration client.", Err(err));
    }
    if (first == vud::kErrNone) first = err;
  }
  if (mag_client_.started()) {
    const VudErr err = mag_client_.Stop();
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error stopping mag client", Err(err));
    if (first == vud::kErrNone) first = err;
  }
  return first;
}

VudErr MisalignedChargerDetectionSensor::StopAllClients() {
  if (!llob_started_ && !accel_mag_started_) {
    PW_LOG_DEBUG("Clients already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping all clients");
  VudErr err = vud::kErrNone;
  if (llob_started_) {
    llob_started_ = false;
    if (clients_ready_ && llob_client_.started() && (err = llob_client_.Stop()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error stopping llob client", Err(err));
    }
  }
  const VudErr e2 = StopAccelAndMagClients();
  return err != vud::kErrNone ? err : e2;
}

void MisalignedChargerDetectionSensor::OnLlobDecision(bool on_body) {
  if (on_body == on_body_) {
    PW_LOG_DEBUG("Dropping duplicate LLOB decision: %f", on_body ? 1.0 : 0.0);
    return;
  }
  on_body_ = on_body;
  if (on_body) mag_skip_ = 0;
  EvaluateGatingConditions();
}

void MisalignedChargerDetectionSensor::OnAccelerationSample(uint64_t t, float x, float y, float z) {
  if (!enabled_) return;
  wrapper_.ProcessAccelerationSample(t, x, y, z);
}

void MisalignedChargerDetectionSensor::OnMagSample(uint64_t t, float x, float y, float z) {
  if (!enabled_) {
    PW_LOG_DEBUG("Received mag sample while not enabled, ignoring");
    return;
  }
  if (mag_skip_ > 0) {
    --mag_skip_;
    return;
  }
  wrapper_.ProcessMagnetometerSample(t, x, y, z);
}

void MisalignedChargerDetectionSensor::OnMagAccuracy(uint8_t accuracy) {
  if (last_mag_accuracy_.has_value() && *last_mag_accuracy_ != accuracy) {
    PW_LOG_INFO("Mag Accuracy Changed %d -> %d", *last_mag_accuracy_, accuracy);
    if (accuracy > *last_mag_accuracy_) wrapper_.OnMagBiasChanged();
  }
  last_mag_accuracy_ = accuracy;
}

void MisalignedChargerDetectionSensor::OnMisalignedChargerEventCallback(
    MisalignedChargerEvent event) {
  if (!enabled_) {
    PW_LOG_INFO("Received misaligned charger event while not enabled, ignoring");
    return;
  }
  PublishEventIfNew(event);
}

void MisalignedChargerDetectionSensor::PublishEventIfNew(MisalignedChargerEvent event) {
  if (last_published_.has_value() && *last_published_ == event) {
    PW_LOG_DEBUG("Dropping duplicate event: %d", static_cast<int>(event));
    return;
  }
  last_published_ = event;
  if (event == MisalignedChargerEvent::kDetected && config_.telemetry != nullptr) {
    config_.telemetry->OnEventShownToUser();
  }
  const float value = static_cast<float>(event);
  const VudErr err = ProcessSampleEventWithAccuracy(&value, 1, vud::VudGetCurrentTimeNs(),
                                                    vud::kVudSampleAccuracyUnknown);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process mcd sample event %d, error: %d", static_cast<int>(event),
                 Err(err));
  } else {
    PW_LOG_INFO("Sent mcd event %d", static_cast<int>(event));
  }
}

void MisalignedChargerDetectionSensor::StartTelemetryFlushTimer() {
  const VudErr err = vud::VudTimer::AddTimer(kTelemetryFlushNs, vud::VudTimer::kPeriodic, worker(),
                                             &OnTelemetryFlush, this, &flush_timer_);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to start telemetry flush timer: %d", Err(err));
}

void MisalignedChargerDetectionSensor::StopTelemetryFlushTimer() {
  if (flush_timer_) flush_timer_->Cancel();
  flush_timer_ = nullptr;
}

void MisalignedChargerDetectionSensor::OnTelemetryFlush(void* ctx) {
  auto* self = static_cast<MisalignedChargerDetectionSensor*>(ctx);
  PW_LOG_INFO("Telemetry Flush timer expired");
  if (self->config_.telemetry != nullptr) self->config_.telemetry->Flush();
}

void MisalignedChargerDetectionSensor::OnMagClientTimer(void* ctx) {
  PW_LOG_INFO("Mag client timer expired");
  (void)static_cast<MisalignedChargerDetectionSensor*>(ctx)->StopAccelAndMagClients();
}

}  // namespace vek::sensors::mcd
