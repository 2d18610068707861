// Runs the ambient light sensor, from registry settings and display updates through to published
// samples. The device calls back with raw samples; the processor turns them into results, which
// are published and recorded in telemetry, and the returned action tells the device how to go on.
// The controller and the loader work on the sensor's one sampling configuration, so sampling is
// stopped and started again around a change to it. The manager at the end creates the controller,
// which creates the device, and the device's init callback gives the sensor its worker and
// initialises it.
#define PW_LOG_MODULE_NAME "ALS"

#include "vek/sensors/als/tcs3701/sensor.h"

#include <new>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_msg.h"
#include "vud/vud_transport.h"

namespace vek::sensors::als {
namespace {
using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }
}  // namespace

// --- timers ------------------------------------------------------------------

VudErr AmbientLightSensor::Timer::Arm(uint64_t period_ns, pw::Function<void()> expiry) {
  // Stored before the timer is added, so an expiry that comes at once finds its function. The
  // timer gets a raw pointer to this object, which must therefore stay alive until Cancel or
  // Release.
  expiry_ = std::move(expiry);
  return vud::VudTimer::AddTimer(period_ns, vud::VudTimer::kOneShot, sensor_.worker(),
                                 &Timer::OnExpiry, this, &timer_);
}

void AmbientLightSensor::Timer::Cancel() {
  // The timer object stays for the next Arm, which re-arms it.
  if (timer_) timer_->Cancel();
  expiry_ = nullptr;
}

void AmbientLightSensor::Timer::Release() {
  Cancel();
  timer_ = nullptr;
}

void AmbientLightSensor::Timer::OnExpiry(void* ctx) {
  auto* self = static_cast<Timer*>(ctx);
  // Moved out before the call because the function may use this same timer again. When the
  // watchdog reaches its bite limit, its handler cancels and arms the timer for the cooldown,
  // which would otherwise replace the function while it is still running.
  pw::Function<void()> f = std::move(self->expiry_);
  self->expiry_ = nullptr;
  if (f) f();
}

// --- AmbientLightSensor ------------------------------------------------------

AmbientLightSensor::AmbientLightSensor(const FixedConfig& fixed,
                                       const BrightnessConfigTables& tables)
    : HwSensorBase(kAlsSensorName, kAlsVendor, kAlsSensorType, 1'000'000.0f, true, 1, false),
      fixed_(fixed),
      config_(tables),
      controller_(config_, fixed),
      loader_(kFacCalPath, config_, fixed),
      filter_config_(FilterConfig::FromFixed(fixed)),
      filter_(filter_config_),
      calculator_(config_),
      processor_(fixed, config_, controller_, filter_, calculator_),
      telemetry_([] { return vud::VudGetCurrentTimeNs(); }),
      watchdog_(
          fixed.watchdog_enabled,
          [this] { return controller_.GetWatchdogPeriodNs(GetActiveFilterWindowSize()); },
          [this] { return OnWatchdogTimer(); }),
      obd_client_([this](obd::LowLatencyOffBodyDetectClient::Iterator* it) { OnBodyBatch(it); }) {
  resolution = 0.01f;
  min_delay_ns = 1;
  max_delay_ns = 1'000'000'000;
  watchdog_.SetTimer(&watchdog_timer_);
}

AmbientLightSensor::~AmbientLightSensor() {
  // The timers hold a raw pointer to this object, so they are stopped before its members are
  // destroyed.
  CancelSamplingTimer();
  if (push_timer_) push_timer_->Cancel();
  watchdog_timer_.Release();
}

VudErr AmbientLightSensor::Init(Device* device, vud::VudRegistryNode* node) {
  // These checks must pass before the configuration is loaded: the loader copies the tables into
  // arrays of kMaxBrightnessTableLength without checking the size itself.
  const auto check_table = [](size_t size, const char* gt, const char* le) {
    PW_CHECK(size > 0, "%s", gt);
    PW_CHECK(size <= kMaxBrightnessTableLength, "%s", le);
  };
  check_table(config_.normal_brightness_config_table.size(),
              "Check failed: sampling_config_.normal_brightness_config_table.size() > 0",
              "Check failed: sampling_config_.normal_brightness_config_table.size() <= "
              "vek::sensors::als::kMaxBrightnessTableLength");
  check_table(config_.aod_brightness_config_table.size(),
              "Check failed: sampling_config_.aod_brightness_config_table.size() > 0",
              "Check failed: sampling_config_.aod_brightness_config_table.size() <= "
              "vek::sensors::als::kMaxBrightnessTableLength");
  check_table(config_.hbm_brightness_config_table.size(),
              "Check failed: sampling_config_.hbm_brightness_config_table.size() > 0",
              "Check failed: sampling_config_.hbm_brightness_config_table.size() <= "
              "vek::sensors::als::kMaxBrightnessTableLength");
  // With the unit gain strictly inside the range there are calibrated gains on both sides of it,
  // which GainRatioRow maps around the missing unit row.
  PW_CHECK(fixed_.gain_ratio_cal_max_gain > fixed_.gain_ratio_cal_unit_gain,
           "Check failed: fixed_config_.gain_ratio_cal_max_gain (=%d) > "
           "fixed_config_.gain_ratio_cal_unit_gain (=%d). Unit gain must not be last gain in "
           "range of calibrated values",
           fixed_.gain_ratio_cal_max_gain, fixed_.gain_ratio_cal_unit_gain);
  PW_CHECK(fixed_.gain_ratio_cal_min_gain < fixed_.gain_ratio_cal_unit_gain,
           "Check failed: fixed_config_.gain_ratio_cal_min_gain (=%d) < "
           "fixed_config_.gain_ratio_cal_unit_gain (=%d). Unit gain must not be first gain in "
           "range of calibrated values",
           fixed_.gain_ratio_cal_min_gain, fixed_.gain_ratio_cal_unit_gain);
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) {
    SensorBase::Deinit();
    return err;
  }
  // The device has to be set before UpdateConfiguration, which reads the registry node from it and
  // fails with kErrInvalidArg without one.
  device_ = device;
  processor_.SetDevice(device);
  if ((err = UpdateConfiguration()) != vud::kErrNone) return err;
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  if (device != nullptr) set_register_access(device->GetIo());
  // The telemetry's push timer and its off-body client; failures leave the
  // sensor working.
  if (worker() != nullptr) {
    if (obd_client_.Init(worker()) != vud::kErrNone)
      PW_LOG_ERROR("err: Failed to init LLOBD client");
    // Only hands telemetry a way to start the client. Deinit asks client_started before it stops
    // the client, since the starter may not have run.
    telemetry_.SetClientStarter([this] {
      ClientDefaultConfig c;  // period and latency 0
      c.passive = false;
      c.unused = true;
      c.android_time = false;
      c.src = true;
      c.reporting_mode = 2;
      c.transform_level = 3;
      return obd_client_.Start(c) == vud::kErrNone;
    });
    (void)vud::VudTimer::AddTimer(kTelemetryPushPeriodNs, vud::VudTimer::kPeriodic, worker(),
                                  &AmbientLightSensor::OnPushTimer, this, &push_timer_);
  }
  return vud::kErrNone;
}

// Timers go first, because their callbacks use the device and telemetry. Clearing device_
// afterwards makes later calls to StopSampling return kErrInvalidState until the next Init.
void AmbientLightSensor::Deinit() {
  CancelSamplingTimer();
  if (push_timer_) push_timer_->Cancel();
  push_timer_ = nullptr;
  watchdog_timer_.Release();
  if (telemetry_.client_started()) (void)obd_client_.Stop();
  telemetry_.SetClientStarter(nullptr);
  device_ = nullptr;
  processor_.SetDevice(nullptr);
  SensorBase::Deinit();
}

bool AmbientLightSensor::IsAvailable() const { return device_ != nullptr && device_->IsPresent(); }

pw::span<const RegisterRange> AmbientLightSensor::GetDumpableRegisters() const {
  if (device_ == nullptr) return {};
  return device_->GetDumpableRegisters();
}

// Gives the number of rounds the watchdog period allows for; outside timer sampling it is a fixed
// 2 instead of the filter's window.
uint8_t AmbientLightSensor::GetActiveFilterWindowSize() const {
  return config_.timer_sampling ? filter_.GetActiveFilterWindowSize() : 2;
}

// The callbacks capture this sensor, so the device must not use them after the sensor is gone.
// Stop(true) also ends a cooldown, unlike the Stop(false) used when sampling stops.
Device::Callbacks AmbientLightSensor::GetDeviceCallbacks() {
  Device::Callbacks cb;
  cb.stop_watchdog = [this] { watchdog_.Stop(true); };
  cb.start_watchdog = [this] { return watchdog_.Start(); };
  cb.process_raw_sample = [this](const tcs3701::AlsColorRawSample& raw, uint64_t t) {
    return ProcessRawSample(raw, t);
  };
  return cb;
}

VudErr AmbientLightSensor::StartSampling() {
  if (config_.shutdown_mode) {
    PW_LOG_INFO("Can't start sampling; ALS is in shutdown mode");
    return vud::kErrInvalidState;
  }
  if (device_ == nullptr) return vud::kErrInvalidState;
  // The order matters: the strategy compares the period set here with the frame rate, and the
  // filter then takes the filtering state the strategy has just applied.
  controller_.SetSamplingPeriodNs(static_cast<uint64_t>(period_ns()));
  controller_.UpdateSamplingStrategy();
  filter_.SetFilteringState(config_.filtering_state);
  device_->SetReportingMode(reporting_mode());
  VudErr err = device_->OnStartSampling();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error trying to start sampling", Err(err));
    return err;
  }
  sampling_ = true;
  if ((err = ConfigureSamplingTimer()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error while configuring sampling timer", Err(err));
    return err;
  }
  // Read after the device has started, and before the watchdog starts, because its period is
  // computed from these two values.
  controller_.SetEffectiveDelayNs(device_->GetEffectiveDelayNs());
  controller_.SetEffectiveIntegrationTimeNs(device_->GetEffectiveIntegrationTimeNs());
  (void)watchdog_.Start();
  telemetry_.SetAlsSamplingStarted(true);
  return vud::kErrNone;
}

VudErr AmbientLightSensor::StopSampling() {
  if (device_ == nullptr) return vud::kErrInvalidState;
  // The device is asked first. If it fails, nothing else is touched, so the sensor still counts as
  // sampling and its timers go on.
  const VudErr err = device_->OnStopSampling();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error trying to stop sampling", Err(err));
    return err;
  }
  sampling_ = false;
  CancelSamplingTimer();
  // Keeps a cooldown running, so that a restart caused by a display change doesn't cut it short.
  watchdog_.Stop(false);
  telemetry_.SetAlsSamplingStarted(false);
  filter_.Reset();
  controller_.InvalidateWatchdogPeriod();
  config_.timer_sampling = false;
  controller_.ResetSkipSamples();
  if (config_.display_status == kDisplayOff) log_manager_.Reset();
  return vud::kErrNone;
}

VudErr AmbientLightSensor::RestartSampling() {
  const VudErr err = StopSampling();
  if (err != vud::kErrNone) return err;
  return StartSampling();
}

void AmbientLightSensor::OnSamplingTimer(void* ctx) {
  auto* self = static_cast<AmbientLightSensor*>(ctx);
  if (self->device_ != nullptr) (void)self->device_->EnableLight(true);
}

void AmbientLightSensor::OnPushTimer(void* ctx) {
  static_cast<AmbientLightSensor*>(ctx)->telemetry_.PushAtom();
}

// Only the last sample of a batch is used; a batch without one leaves the telemetry state alone.
void AmbientLightSensor::OnBodyBatch(obd::LowLatencyOffBodyDetectClient::Iterator* it) {
  obd::LowLatencyObdSample last{};
  if (obd::LastSample(it, last)) telemetry_.OnBodyState(last.value != 0);
}

void AmbientLightSensor::CancelSamplingTimer() {
  if (sampling_timer_) {
    PW_LOG_DEBUG("Cancelling timer");
    sampling_timer_->Cancel();
  }
  sampling_timer_ = nullptr;
}

VudErr AmbientLightSensor::ConfigureSamplingTimer() {
  if (!config_.timer_sampling) {
    CancelSamplingTimer();
    return vud::kErrNone;
  }
  const VudErr err =
      vud::VudTimer::AddTimer(config_.sampling_period_ns, vud::VudTimer::kPeriodic, worker(),
                              &AmbientLightSensor::OnSamplingTimer, this, &sampling_timer_);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to set sampling timer", Err(err));
  return err;
}

VudErr AmbientLightSensor::UpdateConfiguration() {
  // Remembered here because sampling_ is cleared below, before the decision to restart is made.
  const bool was_sampling = sampling_;
  VudErr err = vud::kErrNone;
  if (was_sampling && device_ != nullptr) {
    if ((err = device_->OnStopSampling()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error trying to stop sampling due to config update", Err(err));
      return err;
    }
    sampling_ = false;
    CancelSamplingTimer();
    watchdog_.Stop(false);
  }
  vud::VudRegistryNode* n = device_ != nullptr ? device_->node() : nullptr;
  if (n == nullptr) {
    PW_LOG_ERROR("Got null device registry node");
    return vud::kErrInvalidArg;
  }
  if ((err = loader_.LoadProperties(filter_, *n)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Unable to load new VUD registry properties", Err(err));
    return err;
  }
  PW_LOG_INFO("Configuration updated");
  // The filter has been working under the old settings, and the cached watchdog period was
  // computed from them, so both start afresh.
  filter_.Reset();
  controller_.InvalidateWatchdogPeriod();
  // shutdown_mode may have just been loaded. If it is now set, sampling stays off and the update
  // still succeeds, where StartSampling would return an error.
  if (was_sampling && !config_.shutdown_mode) {
    PW_LOG_INFO("Restarting sampling due to modified configuration");
    if ((err = StartSampling()) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Unable to restart sampling", Err(err));
      return err;
    }
  }
  return vud::kErrNone;
}

// Any change reloads the whole configuration, whatever the path. There is no caller to hand an
// error to, so it is only logged.
void AmbientLightSensor::OnConfigurationChange(const char* path) {
  (void)path;
  const VudErr err = UpdateConfiguration();
  if (err != vud::kErrNone) PW_LOG_ERROR("Error updating configuration: %d", Err(err));
}

VudErr AmbientLightSensor::ProcessReq(vud::VudServerReq* req) {
  if (req->GetReqType() != static_cast<int32_t>(kAlsDisplayInfoReq)) {
    return HwSensorBase::ProcessReq(req);
  }
  flatbuffers::FlatBufferBuilder answer(32);
  const vud::VudMsgDisplayInfoEvent* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != vud::kErrNone || msg == nullptr) {
    // A missing message with no error is turned into kErrInvalidMsg, as returning kErrNone here
    // would look like a handled request.
    if (err == vud::kErrNone) err = vud::kErrInvalidMsg;
    PW_LOG_ERROR("Failed to resolve AmbientLightSensor set display, %d", Err(err));
    return err;
  }
  err = ProcessDisplayUpdate(msg->status(), static_cast<uint16_t>(msg->brightness()),
                             static_cast<uint16_t>(msg->refresh_rate()));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process display update: %d", Err(err));
    return err;
  }
  answer.Finish(vud::CreateVudMsgDisplayInfoEventResp(answer));
  return Answer(req, answer);
}

// refresh_rate is only logged; the frame rate used for sampling comes from GetVsyncRate by display
// status.
VudErr AmbientLightSensor::ProcessDisplayUpdate(uint8_t status, uint16_t brightness,
                                                uint16_t refresh_rate) {
  DisplayUpdateProcessResult r;
  controller_.ProcessDisplayUpdate(status, brightness, r);
  if (r.status_changed) {
    telemetry_.SetAodState(status == kDisplayAod ? Telemetry::kAod : Telemetry::kOther);
    PW_LOG_INFO("Update display, mode:%u, brightness:%u, refresh:%u", static_cast<unsigned>(status),
                static_cast<unsigned>(brightness), static_cast<unsigned>(refresh_rate));
  }
  // When the sensor isn't sampling, the new parameters stay pending in the controller and the next
  // StartSampling applies them.
  if (r.parameters_changed && sampling_) {
    const VudErr err = RestartSampling();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to restart sampling due to display update", Err(err));
      return err;
    }
  }
  return vud::kErrNone;
}

// Lets the processor fill the result, then logs, publishes and reports back. The action is
// returned even if publishing fails, because it also tells the device whether to keep sampling.
SamplePostProcessAction AmbientLightSensor::ProcessRawSample(const tcs3701::AlsColorRawSample& raw,
                                                             uint64_t time_ns) {
  SampleProcessResult r;
  processor_.ProcessRawSample(raw, time_ns, r);
  if (!r.skipped && log_manager_.ShouldLog(r.sample.time, r.sample.lux(), r.sample.accuracy)) {
    PW_LOG_INFO("Low ALS detected. raw_lux=%f, lux=%f, buf_cnt=%zu, itime_ns=%u, gain=%u, acc=%u",
                static_cast<double>(r.unfiltered_lux), static_cast<double>(r.sample.lux()),
                filter_.history_count(), static_cast<unsigned>(config_.itime_ns),
                static_cast<unsigned>(r.gain), static_cast<unsigned>(r.sample.accuracy));
  }
  if (r.publish) (void)PublishSample(r.sample);
  return {r.publish, r.skipped, r.keep_sampling};
}

VudErr AmbientLightSensor::PublishSample(const Sample& s) {
  // The record and the observer get the sample before it is sent, so published_ also counts
  // samples whose send fails.
  last_published_ = s;
  ++published_;
  if (observer_) observer_(s);
  const VudErr err =
      ProcessSampleEventWithAccuracy(s.values.data(), kAlsValueCount, static_cast<int64_t>(s.time),
                                     static_cast<vud::VudSampleAccuracy>(s.accuracy));
  telemetry_.LogLuxSample(s.lux());
  return err;
}

VudErr AmbientLightSensor::OnWatchdogTimer() {
  PW_LOG_WARN("ALS watchdog bite, display=%d, brightness=%u", config_.display_status,
              static_cast<unsigned>(config_.display_brightness));
  return device_ != nullptr ? device_->OnWatchdogTimer() : vud::kErrInvalidState;
}

VudErr AmbientLightSensor::CreateOnChangeSampleReporter(
    refcount::reffed_ptr<vud::VudSampleReporter>* out) {
  // kAdoptRef takes over the reference the new object starts with. If the allocation fails, out
  // holds null and kErrNoMem is returned.
  out->reset(new (vud::kVudHeapMain) OnChangeLuxSampleReporter(config_), refcount::kAdoptRef);
  return *out ? vud::kErrNone : vud::kErrNoMem;
}

// --- the reporter ------------------------------------------------------------

bool OnChangeLuxSampleReporter::ShouldReportNewEvent(const vud::VudSampleEventNew& event) {
  const bool injecting = sensor() != nullptr && sensor()->injection_active;
  // Before the first report there is no earlier value to compare with, so null is passed in place
  // of last_.
  return IsLuxChangeEvent(event.values, static_cast<int>(event.count),
                          has_last_ ? last_.data() : nullptr, config_.brightening_threshold,
                          config_.darkening_threshold, injecting);
}

VudErr OnChangeLuxSampleReporter::PostProcessSampleEvents(vud::VudSampleEventBatchNew* batch) {
  // The first report to the application processor: not below the
  // auto-brightness override.
  if (batch != nullptr && batch->count() > 0 && !has_last_ && transport() != nullptr &&
      transport()->kind() == vud::kVudTransportKindAp) {
    // Changed before the base class handles the batch, so the base class sees the override. Once a
    // full event has been recorded below, has_last_ is true and later batches go through as
    // measured.
    vud::VudSampleEventNew* first = batch->Get(0);
    if (first != nullptr && first->count > 0) {
      first->values[0] = GetOverwrittenLux(first->values[0], GetLuxOverrideSource());
    }
  }
  const VudErr err = VudOnChangeSampleReporter::PostProcessSampleEvents(batch);
  if (batch != nullptr && batch->count() > 0) {
    // The last event becomes the value the next one is compared with: of three events, Get(2) is
    // kept. It is read after the override, so an overridden first value can be what later samples
    // are measured against.
    const vud::VudSampleEventNew* ev = batch->Get(batch->count() - 1);
    if (ev != nullptr && ev->count == kAlsValueCount) {
      for (size_t i = 0; i < kAlsValueCount; ++i) last_[i] = ev->values[i];
      has_last_ = true;
    }
  }
  return err;
}

// --- chip manager and controller ---------------------------------------------

namespace tcs3701 {

DeviceController::DeviceController(AmbientLightSensor& sensor, const FixedConfig& fixed,
                                   ContextFactory&& factory)
    : DeviceControllerBase(kRegistryPath, std::move(factory)), sensor_(sensor), fixed_(fixed) {}

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain) DeviceImpl(
      fixed_, sensor_.mutable_sampling_config(), sensor_.controller_ref(), sensor_.filter(),
      retry_io_, interrupt_, NewContext(), sensor_.GetDeviceCallbacks());
  if (device == nullptr) return vud::kErrNoMem;
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  return vud::kErrNone;
}

DeviceMgrImpl::DeviceMgrImpl(const FixedConfig& fixed, const BrightnessConfigTables& tables)
    : fixed_(fixed), sensor_(fixed, tables) {}

VudErr DeviceMgrImpl::Init() {
  // The controller is made once and kept until Deinit, so a repeated Init uses the same one.
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain)
                          DeviceController(sensor_, fixed_,
                                           [this] {
                                             // Ties the sensor to the life of the device: the
                                             // first callback initialises the sensor, the second
                                             // shuts it down.
                                             return DeviceBase::InitCallbackContext{
                                                 [this](DeviceBase* d) { return OnInitDerived(d); },
                                                 [this](DeviceBase*) {
                                                   sensor_.Deinit();
                                                   return vud::kErrNone;
                                                 }};
                                           }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  // The sensor lets go of its device pointer before the base class and the controller are taken
  // down.
  sensor_.Deinit();
  const VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  return err;
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* device) {
  if (worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the worker task");
    return vud::kErrInternal;
  }
  sensor_.set_worker(worker_ref());
  // The step down to DeviceImpl is valid because this manager's controller creates no other device
  // type; a different type there would make this cast undefined.
  return sensor_.Init(static_cast<Device*>(static_cast<DeviceImpl*>(device)), device->node());
}

}  // namespace tcs3701
}  // namespace vek::sensors::als
