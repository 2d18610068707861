#pragma once

// The ICM45686's manager: its controller on "/dev/icm45686" (a retrying
// register access over the SPI bus and the chip layer), and every sensor
// of the chip, brought up on the IMU worker once the device answers: the
// accelerometer, gyroscope and temperature, instant motion and stillness,
// then the board's fixed-rate accelerometers and gyroscopes.

#include <cstdint>

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/imu/tdk/device.h"
#include "vek/sensors/imu/tdk/icm45686/hal_impl.h"
#include "vek/sensors/imu/tdk/icm45686/motion.h"
#include "vek/sensors/imu/tdk/imu_sensor.h"

namespace vek::sensors::imu::tdk::icm45686 {

inline constexpr char kRegistryPath[] = "/dev/icm45686";

class DeviceController : public DeviceControllerBase {
 public:
  DeviceController(IoBase& bus, bool clear_pull_resistor, ContextFactory&& factory)
      : DeviceControllerBase(kRegistryPath, std::move(factory)),
        io_(bus),
        hal_(io_, clear_pull_resistor) {}
  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;
  HalImpl& hal() { return hal_; }

 private:
  RetryableIoBase io_;
  HalImpl hal_;
};

class DeviceMgrImpl : public DeviceMgrBase {
 public:
  DeviceMgrImpl(IoBase& bus, bool clear_pull_resistor,
                pw::span<FixedRateImuSensor* const> fixed_rate_accel = {},
                pw::span<FixedRateImuSensor* const> fixed_rate_gyro = {});
  void SetSampleProcessingWorkerProxy(refcount::reffed_ptr<vud::VudWorkerProxy> proxy) override;
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }

  vud::VudErr OnInitDerived(DeviceBase* device);
  vud::VudErr OnDeinitDerived(DeviceBase* device);

  AccelSensor& accel() { return accel_; }
  GyroSensor& gyro() { return gyro_; }
  TempSensor& temp() { return temp_; }
  MotionSensor& instant_motion() { return instant_motion_; }
  MotionSensor& stationary() { return stationary_; }
  MotionDetection& motion_detection() { return motion_detection_; }
  Device* device() const { return device_; }

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  IoBase& bus_;
  bool clear_pull_resistor_;
  refcount::reffed_ptr<DeviceController> controller_;
  pw::span<FixedRateImuSensor* const> fixed_rate_accel_;
  pw::span<FixedRateImuSensor* const> fixed_rate_gyro_;
  AccelSensor accel_{fixed_rate_accel_};
  GyroSensor gyro_{fixed_rate_gyro_};
  TempSensor temp_{accel_};
  MotionDetection motion_detection_{accel_};
  MotionSensor instant_motion_{"Instant Motion Sensor", 32, MotionDetection::kInstantMotion,
                               motion_detection_};
  MotionSensor stationary_{"Stationary Sensor", 33, MotionDetection::kStillness, motion_detection_};
  Device* device_ = nullptr;
  refcount::reffed_ptr<vud::VudWorkerProxy> sample_processing_proxy_;
};

}  // namespace vek::sensors::imu::tdk::icm45686
