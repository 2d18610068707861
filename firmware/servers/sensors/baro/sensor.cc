// Connects the barometer device to the sensor framework and ties both to the device's lifetime.
// DeviceMgrImpl creates the controller, the controller creates Device, and OnInitDerived then
// initializes the pressure and temperature sensors with it. From there start and stop requests go
// down to Device, and samples come back through the callbacks into Publish. The sensors hold plain
// pointers to the device, so teardown handles them first. The module name is defined ahead of the
// pw_log include because that header would otherwise supply a default.
#define PW_LOG_MODULE_NAME "Barometer"

#include "vek/sensors/barometer/cdpb22/sensor.h"

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace vek::sensors::barometer::cdpb22 {
namespace {
using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }
uint64_t NowMs() { return vud::VudGetCurrentTimeNs() / 1'000'000; }
}  // namespace

// --- Sensor ------------------------------------------------------------------

Sensor::Sensor(const char* name, vud::VudSensorType type, float max_range, float res,
               const char* child, SensorType channel, const DeviceConfig& config, bool telemetry)
    : HwSensorBase(name, kVendor, type, max_range, false, 1, telemetry),
      child_(child),
      channel_(channel) {
  resolution = res;
  min_delay_ns = static_cast<int64_t>(config.min_polling_interval_ns);
  max_delay_ns = 1'000'000'000;
}

VudErr Sensor::Init(Device* device, vud::VudRegistryNode* node) {
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  VudErr err = node != nullptr ? node->FindChild(child_, &child) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find child node %s", Err(err), child_);
    return err;
  }
  if ((err = SensorBase::Init(child.get())) != vud::kErrNone) {
    SensorBase::Deinit();
    return err;
  }
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  // Set after the registry steps, so until these first succeed IsAvailable is false and the
  // sampling methods answer kErrInvalidState. The listener above is registered earlier, which is
  // why OnConfigurationChange checks for null.
  device_ = device;
  if (device == nullptr) return vud::kErrInvalidArg;
  set_register_access(&device->io());
  // Batch borders come from the driver's FIFO. The flush time has to be set before EndBatch closes
  // the batch it belongs to; at a start the time isn't used.
  device->SetFifoFlushCallback(channel_, [this](bool start, uint64_t time_ns) {
    if (start) {
      StartBatch();
    } else {
      SetHwFifoFlushTime(time_ns);
      EndBatch();
    }
  });
  return vud::kErrNone;
}

void Sensor::OnConfigurationChange(const char* path) {
  if (device_ != nullptr) device_->OnConfigurationChange(path);
}

// Stops the channel before flushing so that no new samples follow the flushed ones. If the stop
// fails nothing is flushed; if only the flush fails, the error is returned with the channel
// already stopped.
VudErr Sensor::FlushAndStopSensor(SensorType type) {
  if (device_ == nullptr) return vud::kErrInvalidState;
  VudErr err = device_->OnStopSampling(type);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't stop sensor sampling", Err(err));
    return err;
  }
  if ((err = FlushSampleEventFifo()) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Can't flush VUD sample FIFO", Err(err));
  return err;
}

VudErr Sensor::ProcessSensorMode(int32_t operation, int32_t& status) {
  // Set first, so that an invalid operation or an absent device leaves no stale status with the
  // caller.
  status = kSensorModeStatusNone;
  if (device_ == nullptr) return vud::kErrInvalidState;
  switch (operation) {
    case 0:
      status = device_->shutdown() ? kSensorModeStatusDisabled : kSensorModeStatusEnabled;
      return vud::kErrNone;
    // Doesn't end a shutdown: on a shut-down device it returns kErrNone with the status None, and
    // on a running one Enabled.
    case 1:
      status = device_->shutdown() ? kSensorModeStatusNone : kSensorModeStatusEnabled;
      return vud::kErrNone;
    case 2: {
      if (device_->shutdown()) {
        status = kSensorModeStatusDisabled;
        return vud::kErrNone;
      }
      const VudErr err = device_->SetShutdownState(true);
      if (err != vud::kErrNone) return err;
      // The device is down by now, so the status says so even if SetEnabled then returns an error.
      status = kSensorModeStatusDisabled;
      return SetEnabled(false);
    }
    default:
      return vud::kErrInvalidArg;
  }
}

VudErr Sensor::Publish(const Sample& s) {
  if (s.valid != 1) return vud::kErrInvalidArg;
  // Counter and observer come before the framework call, so they include samples that
  // ProcessSampleEvent goes on to reject.
  ++published_;
  if (observer_) observer_(s);
  return ProcessSampleEvent(&s.value, 1, s.timestamp, vud::kVudSampleAccuracyUnknown);
}

// --- PressureSensor ----------------------------------------------------------

PressureSensor::PressureSensor(const DeviceConfig& config, bool telemetry_timer)
    : Sensor(kPressureSensorName, 4, 1100.0f, 0.006f, "pressure", kPressure, config,
             telemetry_timer) {}

VudErr PressureSensor::Init(Device* device, vud::VudRegistryNode* node) {
  VudErr err = Sensor::Init(device, node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init super class", Err(err));
    return err;
  }
  // LoadFactoryCalibration searches below this node, so it has to be set before the golden
  // calibration step.
  node_ = node;
  last_report_ms_ = NowMs();
  device->SetOnSampleCallback(kPressure, [this](const Sample& s) { return OnSample(s); });
  // Usage logging needs a worker. Without one usage_ stays empty, and its later users test for
  // that.
  if (worker() != nullptr) {
    usage_.emplace(4, 0);
    usage_->set_worker(refcount::reffed_ptr<vud::VudWorker>(worker(), refcount::kAddRef));
    (void)usage_->Init();
  }
  if (device->golden_calibration()) {
    if ((err = LoadFactoryCalibration("/pressure")) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't load golden calibration", Err(err));
      return err;
    }
    PW_LOG_INFO("Loaded golden calibration successfully");
  }
  return vud::kErrNone;
}

void PressureSensor::Deinit() {
  // The logger goes before the base is torn down. With device_ cleared, later start and stop
  // requests return kErrInvalidState.
  usage_.reset();
  device_ = nullptr;
  SensorBase::Deinit();
}

VudErr PressureSensor::LoadFactoryCalibration(const char* path) {
  // The path is relative to the device's node ("/pressure" is its child).
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  // Drops one leading slash, so "/pressure" is looked up as "pressure"; a name without a slash is
  // used as it is.
  const char* name = path[0] == '/' ? path + 1 : path;
  VudErr err = node_ != nullptr ? node_->FindChild(name, &node) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't locate node '%s'", Err(err), path);
    return err;
  }
  bool applied = false;
  if ((err = ReadAndApplyFactoryCalibration(node.get(), &applied)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load factory calibration", Err(err));
    return err;
  }
  PW_LOG_INFO("Loaded factory calibration from path '%s'", path);
  return vud::kErrNone;
}

VudErr PressureSensor::StartSampling() {
  PW_LOG_INFO("StartSampling");
  if (device_ == nullptr) return vud::kErrInvalidState;
  const VudErr err = device_->OnStartSampling(kPressure, static_cast<uint64_t>(period_ns()),
                                              static_cast<uint64_t>(latency_ns()));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start pressure sampling", Err(err));
    return err;
  }
  // Logged after the device has accepted the request, so a refused start doesn't count as use.
  if (usage_) usage_->LogSensorEnable();
  return vud::kErrNone;
}

VudErr PressureSensor::StopSampling() {
  PW_LOG_INFO("StopSampling");
  if (usage_) usage_->LogSensorDisable();
  return FlushAndStopSensor(kPressure);
}

VudErr PressureSensor::OnSample(const Sample& s) {
  const VudErr err = Publish(s);
  if (err == vud::kErrNone && usage_) usage_->LogSample();
  return err;
}

void PressureSensor::TelemetryTimeoutHandler() { ReportTelemetry(NowMs()); }

void PressureSensor::ReportTelemetry(uint64_t now_ms) {
  // The timer ticks hourly, but a report goes out only once 21,600,000 ms have passed. With the
  // last one at 1,000, a call at 21,600,999 returns here and one at 21,601,000 reports.
  if (now_ms - last_report_ms_ < kTelemetryPeriodMs) return;
  PW_LOG_INFO("Updating barometer telemetry");
  const uint32_t jumps = device_ != nullptr ? device_->GetStatPressureJumps() : 0;
  morvel::sensors::TelemetryWrapper::LogBarometerStatsReported(
      static_cast<int64_t>(now_ms), static_cast<int64_t>(last_report_ms_), 0, 0, 0,
      static_cast<int32_t>(jumps));
  last_report_ms_ = now_ms;
}

// --- TempSensor --------------------------------------------------------------

TempSensor::TempSensor(const DeviceConfig& config)
    : Sensor(kPressureTempSensorName, 5, 85.0f, 0.01f, "temp", kTemperature, config, false) {}

VudErr TempSensor::Init(Device* device, vud::VudRegistryNode* node) {
  const VudErr err = Sensor::Init(device, node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init super class", Err(err));
    return err;
  }
  device->SetOnSampleCallback(kTemperature, [this](const Sample& s) { return OnSample(s); });
  return vud::kErrNone;
}

VudErr TempSensor::StartSampling() {
  if (device_ == nullptr) return vud::kErrInvalidState;
  const VudErr err = device_->OnStartSampling(kTemperature, static_cast<uint64_t>(period_ns()),
                                              static_cast<uint64_t>(latency_ns()));
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to start temperature sampling", Err(err));
  return err;
}

VudErr TempSensor::StopSampling() { return FlushAndStopSensor(kTemperature); }

VudErr TempSensor::OnSample(const Sample& s) { return Publish(s); }

// --- chip manager and controller ---------------------------------------------

DeviceController::DeviceController(const DeviceConfig& config, ContextFactory&& factory)
    : DeviceControllerBase(kRegistryPath, std::move(factory)), config_(config) {}

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain) Device(config_, retry_io_, NewContext());
  if (device == nullptr) return vud::kErrNoMem;
  // The new object starts with one reference, which the caller's pointer takes over; adding
  // another would keep the device from ever being freed.
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  return vud::kErrNone;
}

DeviceMgrImpl::DeviceMgrImpl(const DeviceConfig& config)
    : config_(config), pressure_(config), temperature_(config) {}

VudErr DeviceMgrImpl::Init() {
  // Created once and reused if Init is called again; Deinit drops it, so an Init after that builds
  // a new one.
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain)
                          DeviceController(config_,
                                           [this] {
                                             // Built anew for each context the controller asks
                                             // for. Both callbacks capture the manager, which must
                                             // therefore outlive the controller.
                                             return DeviceBase::InitCallbackContext{
                                                 [this](DeviceBase* d) { return OnInitDerived(d); },
                                                 [this](DeviceBase*) {
                                                   DeinitSensors();
                                                   return vud::kErrNone;
                                                 }};
                                           }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  // The sensors are deinitialized before the base's own teardown, and the controller is released
  // last because the base still reaches it through GetControllerBase.
  DeinitSensors();
  const VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  return err;
}

// Reached from Deinit and from the device's own deinit callback, so it may run twice in one
// teardown.
void DeviceMgrImpl::DeinitSensors() {
  pressure_.Deinit();
  temperature_.Deinit();
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* device) {
  if (worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the worker task");
    return vud::kErrInternal;
  }
  auto* d = static_cast<Device*>(device);
  // Has to come before Init, because PressureSensor::Init sets up usage logging only if a worker
  // is present.
  pressure_.set_worker(worker_ref());
  temperature_.set_worker(worker_ref());
  VudErr err = pressure_.Init(d, device->node());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize pressure sensor", Err(err));
    return err;
  }
  if ((err = temperature_.Init(d, device->node())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize temperature sensor", Err(err));
    return err;
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::barometer::cdpb22
