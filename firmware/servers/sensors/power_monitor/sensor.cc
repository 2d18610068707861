// Reads the energy monitors on a timer, posts the readings and sets up the objects this needs. The
// manager's Init builds the controller, whose devices call back into OnInitDerived; that hands the
// device and the worker to one sensor, which loads its settings. StartSampling then enables the
// chip and starts the timer, and ProcessSamples converts and posts. The manager's Deinit takes the
// sensors down before the controller, because they hold plain device pointers.
#define PW_LOG_MODULE_NAME "ODPM"

#include "vek/sensors/power_monitor/pac1934/sensor.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "pw_log/log.h"
#include "vud/vud_registry.h"

namespace vek::sensors::power_monitor::pac1934 {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

constexpr RegisterRange kDumpRegisters[] = {{0, 0x1E, 1}, {0, 0x1F, 1}, {0, 0x20, 1}, {0, 0x21, 1}};

// The client's record is the sample event's layout: time, then the values.
static_assert(offsetof(ODPMVudSample, channels) == 8, "ODPMVudSample layout");

}  // namespace

PowerSensor::PowerSensor(const char* name)
    : HwSensorBase(name, "Microchip", 78, 10000.0f, false, 2, false) {
  min_delay_ns = kDefaultMinDelayNs;
}

// A failed registry load fails the whole init, so a node without a readable priority makes the
// device's init callback fail too.
VudErr PowerSensor::Init(Device* device, vud::VudRegistryNode* node) {
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("PAC1934 Init Error");
    SensorBase::Deinit();
    return err;
  }
  device_ = device;
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  if (device != nullptr) set_register_access(device->io());
  if ((err = LoadRegistry()) != vud::kErrNone)
    PW_LOG_ERROR("err %d: load registry failed", Err(err));
  return err;
}

void PowerSensor::Deinit() {
  // Cleared first: from here on the sampling calls return kErrInvalidState and a late tick does
  // nothing.
  device_ = nullptr;
  SensorBase::Deinit();
}

VudErr PowerSensor::LoadRegistry() {
  vud::VudRegistryNode* own = node();
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  VudErr err = own != nullptr ? own->FindChild("power", &child) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to find child node %s", Err(err), "power");
    return err;
  }
  uint32_t priority = 0;
  // The priority is required, while max_polling_odr below is optional: without it min_delay_ns
  // keeps its present value, which the constructor set to 10 s.
  if ((err = child->GetPropValue("priority", &priority)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: load priority parameter failed", Err(err));
    return err;
  }
  priority_ = priority;
  uint8_t odr = 0;
  if ((err = child->GetPropValue("max_polling_odr", &odr)) != vud::kErrNone) {
    PW_LOG_INFO("load %s registry failed %hhu, use default value.", "max_polling_odr",
                static_cast<uint8_t>(err));
    return vud::kErrNone;
  }
  // The rate is capped at 10 per second before it becomes a period: 4 gives 250,000,000 ns, while
  // 25 is cut to 10 and gives 100,000,000 ns. Zero sets no minimum delay and must not reach the
  // division.
  odr = std::min(odr, kMaxPollingOdr);
  min_delay_ns = odr == 0 ? 0 : 1'000'000'000 / odr;
  return vud::kErrNone;
}

// The device hears of the change only after the sensor's own reload has succeeded.
void PowerSensor::OnConfigurationChange(const char* path) {
  const VudErr err = LoadRegistry();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("load registry failed, %hhu", static_cast<uint8_t>(err));
    return;
  }
  if (device_ != nullptr) device_->OnConfigurationChange(path);
}

VudErr PowerSensor::StartSampling() {
  if (device_ == nullptr) return vud::kErrInvalidState;
  // The chip must be enabled before the first tick reads it; if that fails, no timer is started.
  VudErr err = device_->ConfigHardware(true);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: config hw failed", Err(err));
    return err;
  }
  return StartSampleTimer(static_cast<uint64_t>(period_ns()));
}

VudErr PowerSensor::StopSampling() {
  if (device_ == nullptr) return vud::kErrInvalidState;
  // Stopped before the chip is disabled, so that ticks end while it is still powered. The timer
  // stays stopped even if disabling fails.
  StopSampleTimer();
  const VudErr err = device_->ConfigHardware(false);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: config hw failed", Err(err));
  return err;
}

void PowerSensor::ProcessSamples(uint64_t timestamp_ns) {
  if (device_ == nullptr) return;
  ODPMSample reading{};
  // Reading restarts the accumulators, so a sample covers the energy since the previous reading.
  // After a failed read nothing is posted for this tick.
  VudErr err = device_->ReadAccumulators(reading);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("read accumulators failed, %d", Err(err));
    return;
  }
  ODPMVudSample s{};
  s.timestamp = timestamp_ns;
  // From mJ to uJ: 1.5 becomes 1500.
  for (size_t i = 0; i < 4; ++i) s.channels[i] = reading.channels[i] * 1000.0f;
  // Called before the post, so the observer sees the sample even when posting fails.
  if (observer_) observer_(s);
  if ((err = ProcessSampleEvent(s.channels, 4, timestamp_ns, vud::kVudSampleAccuracyHigh)) !=
      vud::kErrNone)
    PW_LOG_ERROR("post sample failed, %d", Err(err));
}

bool PowerSensor::IsAvailable() const { return device_ != nullptr && device_->IsPresent(); }

pw::span<const RegisterRange> PowerSensor::GetDumpableRegisters() const { return kDumpRegisters; }

// --- controller and manager --------------------------------------------------

DeviceController::DeviceController(const BoardPins& pins, ContextFactory&& factory)
    : DeviceControllerBase(kRegistryPath, std::move(factory)), pins_(pins) {}

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain) Device(pins_, NewContext());
  if (device == nullptr) return vud::kErrNoMem;
  // The caller's pointer takes over the reference the new object starts with. The list below keeps
  // a plain pointer, and a third device would be created but not listed.
  out->reset(device, refcount::kAdoptRef);
  if (count_ < devices_.size()) devices_[count_++] = device;
  device->SetWorker(worker());
  return vud::kErrNone;
}

VudErr DeviceMgrImpl::Init() {
  // A repeated Init keeps the existing controller. The factory and its callbacks capture this, so
  // the manager must outlive their use.
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain) DeviceController(
                          pins_,
                          [this] {
                            return DeviceBase::InitCallbackContext{
                                [this](DeviceBase* d) { return OnInitDerived(d); },
                                [this](DeviceBase* d) { return OnDeinitDerived(d); }};
                          }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  for (PowerSensor& s : sensors_) s.Deinit();
  const VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  return err;
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* device) {
  if (worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the worker task.");
    return vud::kErrInternal;
  }
  auto* d = static_cast<Device*>(device);
  // The node's name chooses the sensor: "1" selects sensors_[1], and a device without a node
  // counts as "0". A name that does not start with a number also yields 0.
  const int id = std::atoi(d->node() != nullptr ? d->node()->name() : "0");
  if (id < 0 || id > 1) {
    PW_LOG_ERROR("invalid sensor id %d", id);
    return vud::kErrInvalidArg;
  }
  PowerSensor& s = sensors_[id];
  s.set_worker(worker_ref());
  const VudErr err = s.Init(d, d->node());
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: init sensor id %d failed", Err(err), id);
  return err;
}

VudErr DeviceMgrImpl::OnDeinitDerived(DeviceBase* device) {
  (void)device;
  for (PowerSensor& s : sensors_) s.Deinit();
  return vud::kErrNone;
}

}  // namespace vek::sensors::power_monitor::pac1934
