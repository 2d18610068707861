#pragma once

// The IMU on the chip model (chip_model_fixture.h): the device's registry
// node with its sensor children, and the device with the sensors brought
// up on a worker. Shared by the driver's tests and the benchmark
// (bench/imu).

#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "sim_devices/sim_lsm6dsv256x.h"
#include "testing/chip_model_fixture.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/st/lsm6dsv256x/device.h"

namespace vek::sensors::imu::testing {

namespace lsm = st::lsm6dsv256x;
using Model = device::palvine::host::Lsm6dsv256xModel;

class TestIo : public WrongIdIo {
 public:
  explicit TestIo(IoBase& spi) : WrongIdIo(spi, LSM6DSV256X_WHO_AM_I, 0x6A) {}
};

class ImuSimFixture : public ChipModelFixture<Model> {
 protected:
  // `power_mode` of the accelerometer, gyroscope and high-g nodes.
  void SetUpBus(const char* power_mode = "0") {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    node_ = Node("/dev/lsm6dsv256x/0", {{"bus_name", "vek_spi_4"},
                                        {"bus_freq_hz", "8000000"},
                                        {"spi_mode", "0"},
                                        {"spi_word_size", "8"},
                                        {"intr_id_1", "1"},
                                        {"intr_id_2", "2"}});
    for (const char* child : {"accel", "gyro", "highg_accel"}) {
      Node((std::string("/dev/lsm6dsv256x/0/") + child).c_str(), {{"dynamic_power_mode", "0"},
                                                                  {"fifo_support", "1"},
                                                                  {"shutdown_mode", "0"},
                                                                  {"power_mode", power_mode}});
    }
    Node("/dev/lsm6dsv256x/0/temp", {{"shutdown_mode", "0"}, {"power_mode", "0"}});
    for (const char* child : {"accel50", "accel100", "gyro50", "gyro100"}) {
      Node((std::string("/dev/lsm6dsv256x/0/") + child).c_str(), {});
    }
    ConnectChip();
  }

  // The device alone (no sensors): the HAL, FIFO and pins on the model.
  void SetUpDevice(bool with_sensors) {
    worker_ = NewWorker("imu");
    mgr_.SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    DeviceBase::InitCallbackContext context;
    if (with_sensors) {
      context.on_init = [this](DeviceBase* d) { return mgr_.OnInitDerived(d); };
      context.on_deinit = [this](DeviceBase*) { return mgr_.DeinitSensors(); };
    }
    device_ = refcount::AdoptRef(new lsm::Device(test_io_, hal_, std::move(context)));
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    init_result_ = device_->Init(nullptr, node_.get());
  }
  void SetUpDeviceOk(bool with_sensors) {
    SetUpDevice(with_sensors);
    ASSERT_EQ(init_result_, vud::kErrNone);
  }

  void TearDownAll() {
    model_.SetLine(nullptr);
    if (device_) device_->Deinit();
    Settle();
    device_ = nullptr;
    StopBus();
  }

  // INT1 (the FIFO watermark) is a level: handled while it is asserted.
  bool Interrupted(uint32_t int1_edges_before, uint32_t) const override {
    return int1_edges_before != int1_edges_ || model_.line_asserted(1);
  }

  lsm::IoSpiImpl io_;
  TestIo test_io_{io_};
  lsm::HalImpl hal_{test_io_};
  // As on the board: two fixed-rate sensors of each kind.
  FixedRateImuSensors fixed_rate_;
  lsm::DeviceMgrImpl mgr_{fixed_rate_.accel, fixed_rate_.gyro};
  refcount::reffed_ptr<lsm::Device> device_;
};

}  // namespace vek::sensors::imu::testing
