#pragma once

// The LSM6DSV256X's device layer: the device (register access, both
// interrupt pins, the HAL and the FIFO), its controller on
// "/dev/lsm6dsv256x", and the manager that owns every IMU sensor and brings
// them up on the device worker once the chip answers.

#include <cstdint>

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/imu/st/lsm6dsv256x/fifo.h"
#include "vek/sensors/imu/st/lsm6dsv256x/hal_impl.h"
#include "vek/sensors/imu/st/lsm6dsv256x/imu_sensor.h"
#include "vek/sensors/imu/st/lsm6dsv256x/motion.h"

namespace vek::sensors::imu::st::lsm6dsv256x {

inline constexpr char kRegistryPath[] = "/dev/lsm6dsv256x";
inline constexpr int kChipIdTries = 5;

// The dumpable registers: (page, first, count).
inline constexpr RegisterRange kReadableRegisterRanges[] = {
    {0, 0x01, 3}, {0, 0x06, 25}, {0, 0x40, 12}, {0, 0x4D, 4}, {0, 0x54, 12}, {0, 0x62, 10}};

class Device : public DeviceBase {
 public:
  Device(IoBase& io, HalImpl& hal, InitCallbackContext&& context);

  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) override;
  Interrupt& GetInterrupt() { return interrupt_; }
  HalImpl& hal() { return hal_; }
  Fifo& fifo() { return fifo_; }
  IoBase& io() { return io_; }
  VudInterrupt& pin(uint8_t flag) { return flag == 0 ? pin1_ : pin2_; }

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  IoBase& io_;
  HalImpl& hal_;
  VudInterrupt pin1_{"intr_id_1"};
  VudInterrupt pin2_{"intr_id_2"};
  MultiPinInterruptImpl interrupt_{&pin1_, &pin2_};
  Fifo fifo_{hal_, interrupt_, io_};
};

class DeviceController : public DeviceControllerBase {
 public:
  explicit DeviceController(ContextFactory&& factory)
      : DeviceControllerBase(kRegistryPath, std::move(factory)), hal_(io_) {}

  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;
  HalImpl& hal() { return hal_; }

 private:
  IoSpiImpl io_;
  HalImpl hal_;
};

class DeviceMgrImpl : public DeviceMgrBase {
 public:
  // The fixed-rate accelerometer and gyroscope sensors are the board's (it
  // passes two of each); they are brought up after the IMU's own sensors.
  DeviceMgrImpl(pw::span<FixedRateImuSensor* const> fixed_rate_accel = {},
                pw::span<FixedRateImuSensor* const> fixed_rate_gyro = {});

  void SetSampleProcessingWorkerProxy(refcount::reffed_ptr<vud::VudWorkerProxy> proxy) override;
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }

  AccelSensor& accel() { return accel_; }
  GyroSensor& gyro() { return gyro_; }
  HighGAccelSensor& high_g() { return high_g_; }
  TempSensor& temp() { return temp_; }
  MotionSensor& instant_motion() { return instant_motion_; }
  MotionSensor& stationary() { return stationary_; }
  MotionDetection& motion_detection() { return motion_detection_; }
  Device* device() const { return device_; }

  // The bring-up once the device exists (on the device worker).
  vud::VudErr OnInitDerived(DeviceBase* device);
  vud::VudErr DeinitSensors();

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  refcount::reffed_ptr<DeviceController> controller_;
  pw::span<FixedRateImuSensor* const> fixed_rate_accel_;
  pw::span<FixedRateImuSensor* const> fixed_rate_gyro_;
  AccelSensor accel_{fixed_rate_accel_};
  GyroSensor gyro_{fixed_rate_gyro_};
  HighGAccelSensor high_g_{accel_};
  MotionDetection motion_detection_{accel_};
  MotionSensor instant_motion_{"Instant Motion Sensor", 32, MotionDetection::kMotion,
                               motion_detection_};
  MotionSensor stationary_{"Stationary Sensor", 33, MotionDetection::kStationary,
                           motion_detection_};
  TempSensor temp_{accel_};
  refcount::reffed_ptr<vud::VudWorkerProxy> sample_processing_proxy_;
  Device* device_ = nullptr;
};

}  // namespace vek::sensors::imu::st::lsm6dsv256x
