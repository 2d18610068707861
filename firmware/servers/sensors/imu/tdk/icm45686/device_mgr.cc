// Builds the device with its controller and ties the IMU sensors to the device's life. Init
// creates the controller, which hands each new Device callbacks that lead back into the manager.
// OnInitDerived then gives the sensors their worker, routes FIFO processing to the proxy if one
// was set, and initialises the sensors on the device's node; OnDeinitDerived takes them down with
// dependents first. The callbacks hold a plain pointer to the manager, so it must outlive the
// controller and its devices.
#define PW_LOG_MODULE_NAME "Icm45686DeviceMgr"

#include "vek/sensors/imu/tdk/icm45686/device_mgr.h"

#include <new>

#include "pw_log/log.h"
#include "vek/sensors/imu/sensor_parts.h"
#include "vud/vud_mem.h"

namespace vek::sensors::imu::tdk::icm45686 {

using vud::VudErr;

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain) Device(io_, hal_, NewContext());
  // This heap reports exhaustion with a null pointer, so the result is checked before use.
  if (device == nullptr) return vud::kErrNoMem;
  // Adopts the reference the new object starts with; adding another would leave the device with
  // one that is never released. The raw pointer below stays valid because *out now owns the
  // device.
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  return vud::kErrNone;
}

DeviceMgrImpl::DeviceMgrImpl(IoBase& bus, bool clear_pull_resistor,
                             pw::span<FixedRateImuSensor* const> fixed_rate_accel,
                             pw::span<FixedRateImuSensor* const> fixed_rate_gyro)
    : bus_(bus),
      clear_pull_resistor_(clear_pull_resistor),
      fixed_rate_accel_(fixed_rate_accel),
      fixed_rate_gyro_(fixed_rate_gyro) {}

void DeviceMgrImpl::SetSampleProcessingWorkerProxy(
    refcount::reffed_ptr<vud::VudWorkerProxy> proxy) {
  // Read when a device is initialised, so a proxy set later has no effect on a FIFO that is
  // already set up.
  sample_processing_proxy_ = std::move(proxy);
}

VudErr DeviceMgrImpl::Init() {
  // A repeated Init keeps the existing controller; Deinit drops it, after which Init builds a new
  // one.
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain) DeviceController(
                          bus_, clear_pull_resistor_,
                          [this] {
                            return DeviceBase::InitCallbackContext{
                                [this](DeviceBase* device) { return OnInitDerived(device); },
                                [this](DeviceBase* device) { return OnDeinitDerived(device); }};
                          }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  // Runs last, so the base class starts with a controller in place.
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  const VudErr err = DeviceMgrBase::Deinit();
  // Released after the base class has shut down, and also when that shutdown reports an error,
  // which is still returned.
  controller_ = nullptr;
  return err;
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* base) {
  // Checked before any sensor is touched, since all of them are about to be given this worker.
  if (worker() == nullptr) {
    PW_LOG_ERROR("Null worker");
    return vud::kErrInternal;
  }
  PW_LOG_INFO("Set worker for IMU related sensors");
  for (SensorBase* sensor : std::initializer_list<SensorBase*>{&accel_, &gyro_, &temp_,
                                                               &instant_motion_, &stationary_}) {
    sensor->set_worker(worker_ref());
  }
  // The cast holds because CreateDevice makes nothing but Device objects.
  auto* device = static_cast<Device*>(base);
  device_ = device;
  if (sample_processing_proxy_) {
    // The manager keeps its own reference for the next initialisation, so the FIFO gets an
    // additional one.
    refcount::reffed_ptr<vud::VudWorker> proxy(sample_processing_proxy_.get(), refcount::kAddRef);
    // Batches, and with them the samples of the accelerometer, gyroscope
    // and fixed-rate sensors, are processed there.
    device->fifo().SetProcessingWorker(proxy);
  }
  vud::VudRegistryNode* node = device->node();
  VudErr err = accel_.Init(device, node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel sensor", static_cast<int>(err));
    return err;
  }
  if ((err = gyro_.Init(device, node)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init gyro sensor", static_cast<int>(err));
    return err;
  }
  if ((err = temp_.Init(device, node)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init temperature sensor", static_cast<int>(err));
    return err;
  }
  if ((err = instant_motion_.Init(device, node)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init significant motion detection sensor",
                 static_cast<int>(err));
    return err;
  }
  if ((err = stationary_.Init(device, node)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init stationary detection sensor", static_cast<int>(err));
    return err;
  }
  // Comes after the accelerometer and gyroscope, on which these sensors place their requests.
  if ((err = InitFixedRateSensors(fixed_rate_accel_, fixed_rate_gyro_, worker_ref(), node)) !=
      vud::kErrNone) {
    return err;
  }
  PW_LOG_INFO("Imu sensors inited");
  return vud::kErrNone;
}

VudErr DeviceMgrImpl::OnDeinitDerived(DeviceBase* device) {
  (void)device;
  // The fixed-rate sensors and the motion detection let go of their
  // accelerometer and gyroscope requests before those sensors go (a
  // request left on a sensor that is gone would keep its batch buffer).
  DeinitFixedRateSensors(fixed_rate_accel_, fixed_rate_gyro_);
  motion_detection_.Deinit();
  for (SensorBase* sensor : std::initializer_list<SensorBase*>{&accel_, &gyro_, &temp_}) {
    sensor->Deinit();
  }
  instant_motion_.Deinit();
  stationary_.Deinit();
  // Cleared last, once the sensors have been taken down.
  device_ = nullptr;
  return vud::kErrNone;
}

}  // namespace vek::sensors::imu::tdk::icm45686
