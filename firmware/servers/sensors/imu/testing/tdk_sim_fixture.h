#pragma once

// The TDK IMU on its chip model (chip_model_fixture.h): its INT1 on
// framework id 1 and INT2 on id 2, the device's registry node
// "/dev/icm45686/0" with its sensor children, and the device with the
// sensors brought up on a worker. Shared by the driver's tests and the
// benchmark (bench/imu).

#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "sim_devices/sim_icm45686.h"
#include "testing/chip_model_fixture.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/tdk/icm45686/device_mgr.h"
#include "vud/testing/vud_test_env.h"

namespace vek::sensors::imu::testing {

namespace tdkc = tdk::icm45686;
using TdkSimModel = device::palvine::host::Icm45686Model;

class TdkTestIo : public WrongIdIo {
 public:
  explicit TdkTestIo(IoBase& spi) : WrongIdIo(spi, INV_IMU_WHO_AM_I, 0x00) {}

 protected:
  // A FIFO read takes bus time (2 KB at 8 MHz: 2 ms): its batch is
  // processed after the interrupt's capture time, as on the board.
  void OnRead(uint16_t address) override {
    if (address == INV_IMU_FIFO_DATA) hostsim::VirtualClock::Get().AdvanceBy(1);
  }
};

class TdkSimFixture : public ChipModelFixture<TdkSimModel> {
 protected:
  // `extra` properties of the accelerometer and gyroscope nodes.
  void SetUpBus(const Props& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    // Flag 0 (FIFO) is the chip's INT2 on id 2, flag 1 its INT1 on id 1.
    node_ = Node("/dev/icm45686/0", {{"bus_name", "vek_spi_4"},
                                     {"bus_freq_hz", "8000000"},
                                     {"spi_mode", "0"},
                                     {"spi_word_size", "8"},
                                     {"intr_id_1", "2"},
                                     {"intr_id_2", "1"}});
    for (const char* child : {"accel", "gyro"}) {
      Props props = {{"dynamic_power_mode", "0"},
                     {"fifo_support", "1"},
                     {"shutdown_mode", "0"},
                     {"low_power", "0"}};
      for (const auto& p : extra) props.push_back(p);
      Node((std::string("/dev/icm45686/0/") + child).c_str(), props);
    }
    Node("/dev/icm45686/0/temp", {});
    for (const char* child : {"accel50", "accel100", "gyro50", "gyro100"}) {
      Node((std::string("/dev/icm45686/0/") + child).c_str(), {});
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
      context.on_deinit = [this](DeviceBase* d) { return mgr_.OnDeinitDerived(d); };
    }
    device_ = refcount::AdoptRef(new tdk::Device(test_io_, hal_, std::move(context)));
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

  // The chip pulses its lines: handled at every pulse.
  bool Interrupted(uint32_t, uint32_t edges_before) const override {
    return edges_before != edges_;
  }

  tdkc::IoSpiImpl io_;
  TdkTestIo test_io_{io_};
  tdkc::HalImpl hal_{test_io_, false};
  // As on the board: two fixed-rate sensors of each kind.
  FixedRateImuSensors fixed_rate_{kTdkFixedRateChip};
  tdkc::DeviceMgrImpl mgr_{io_, false, fixed_rate_.accel, fixed_rate_.gyro};
  refcount::reffed_ptr<tdk::Device> device_;
};

}  // namespace vek::sensors::imu::testing
