#pragma once

// The IMU on the chip model: the framework's buses with the model as the
// IMU's SPI device ("vek_spi_4"), its two interrupt lines on framework ids 1
// and 2, the device's registry node with its sensor children, and the
// device with the sensors brought up on a worker. Time is the test's: Run
// moves the virtual clock and the chip together, stopping at every sample
// so that interrupts carry the chip's times. Shared by the driver's tests
// and the benchmark (bench/imu), which also counts the firmware's heap
// allocations: work done by the simulated hardware is marked as such.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_digital_io/digital_io.h"
#include "pw_spi/chip_selector.h"
#include "pw_spi/device.h"
#include "pw_spi/initiator.h"
#include "pw_sync/borrow.h"
#include "pw_sync/mutex.h"
#include "sim_devices/sim_lsm6dsv256x.h"
#include "testing/sim_hardware.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/st/lsm6dsv256x/device.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::imu::testing {

namespace lsm = st::lsm6dsv256x;
using Model = device::palvine::host::Lsm6dsv256xModel;

// The register access the HAL and the device use: the SPI access, with
// WHO_AM_I reads that can be made to answer wrong a number of times.
class TestIo : public IoBase {
 public:
  explicit TestIo(IoBase& spi) : spi_(spi) {}
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    const vud::VudErr err = spi_.ReadReg(address, data, length);
    if (err == vud::kErrNone && address == LSM6DSV256X_WHO_AM_I && wrong_ids_ > 0) {
      --wrong_ids_;
      data[0] = 0x6A;
    }
    return err;
  }
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override {
    return spi_.WriteReg(address, data, length);
  }
  vud::VudErr Init(vud::VudRegistryNode* node) override { return spi_.Init(node); }
  vud::VudErr Deinit() override { return spi_.Deinit(); }
  int wrong_ids_ = 0;

 private:
  IoBase& spi_;
};

class ImuSimFixture : public vud::testing::SensorFixture {
 protected:
  static constexpr uint8_t kImuBus = 4;
  static constexpr uint64_t kMsNs = 1000000;

  // `power_mode` of the accelerometer, gyroscope and high-g nodes.
  void SetUpBus(const char* power_mode = "0") {
    SensorFixture::SetUp();
    for (uint8_t id = 0; id < vud::VudIntrMgr::kMaxIntrIds; ++id) {
      ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(id, nullptr), vud::kErrNone);
    }
    ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(1, &int1_), vud::kErrNone);
    ASSERT_EQ(vud::VudIntrMgr::ConfigurIntrPin(2, &int2_), vud::kErrNone);
    ASSERT_EQ(vud::VudIntrMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudSpiMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekSpiControllerMgr::Init(spi_devices_), vud::kErrNone);
    node_ = Node("/dev/lsm6dsv256x/0", {{"bus_name", "vek_spi_4"},
                                        {"bus_freq_hz", "8000000"},
                                        {"spi_mode", "0"},
                                        {"spi_word_size", "8"},
                                        {"intr_id_1", "1"},
                                        {"intr_id_2", "2"}});
    for (const char* child : {"accel", "gyro", "highg_accel"}) {
      Node((std::string("/dev/lsm6dsv256x/0/") + child).c_str(),
           {{"dynamic_power_mode", "0"},
            {"fifo_support", "1"},
            {"shutdown_mode", "0"},
            {"power_mode", power_mode}});
    }
    Node("/dev/lsm6dsv256x/0/temp", {{"shutdown_mode", "0"}, {"power_mode", "0"}});
    for (const char* child : {"accel50", "accel100", "gyro50", "gyro100"}) {
      Node((std::string("/dev/lsm6dsv256x/0/") + child).c_str(), {});
    }
    model_.SetLine([this](int pin, bool asserted, uint64_t) {
      // Active low: an assertion is the line's falling (deactivating) edge.
      if (asserted) (pin == 1 ? int1_ : int2_).Fire(pw::digital_io::State::kInactive);
      if (asserted && pin == 1) ++int1_edges_;
    });
    AdvanceModel(vud::VudGetCurrentTimeNs());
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
    worker_ = nullptr;
    node_ = nullptr;
    vud::VudVekSpiControllerMgr::Deinit();
    vud::VudSpiMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    vud::VudIntrMgr::Deinit();
    SensorFixture::TearDown();
  }

  refcount::reffed_ptr<vud::VudRegistryNode> Node(
      const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
    for (const auto& [key, value] : props) {
      EXPECT_EQ(node->SetProp(key, value, false), vud::kErrNone);
    }
    return node;
  }

  static uint64_t NowNs() { return vud::VudGetCurrentTimeNs(); }

  // Moves the chip to `time_ns` (its samples, FIFO and lines).
  void AdvanceModel(uint64_t time_ns) {
    HardwareScope hardware;
    model_.AdvanceTo(time_ns);
  }

  // Brings `client` up on `worker` and starts it streaming continuously at
  // `period_ns`.
  void StartContinuous(ThreeAxesClient& client, vud::VudWorker* worker, int64_t period_ns) {
    ASSERT_EQ(client.Init(worker), vud::kErrNone);
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeContinuous;
    config.sampling_period_ns = period_ns;
    ASSERT_EQ(client.Start(config), vud::kErrNone);
    Settle();
  }

  // Runs `fn` on the device worker and waits for it.
  template <typename Fn>
  void OnWorker(Fn fn) {
    ::vek::sensors::testing::RunOnWorker(*worker_, fn, [] { Settle(); });
  }

  // Moves time on by `ms`; the chip produces its samples at their times and
  // each interrupt is handled at the time it was raised.
  void Run(uint32_t ms) {
    auto& clock = hostsim::VirtualClock::Get();
    for (uint32_t i = 0; i < ms; ++i) {
      const uint64_t end_ticks = clock.Now() + hostsim::kTicksPerSecond / 1000 + 1;
      const uint64_t end_ns = vud::VudTicksToNs(end_ticks);
      while (true) {
        std::optional<uint64_t> next;
        {
          HardwareScope hardware;
          next = model_.NextEventTime();
        }
        if (!next.has_value() || *next > end_ns) break;
        const uint64_t ticks = (*next * hostsim::kTicksPerSecond + 999999999ull) / 1000000000ull;
        if (ticks > clock.Now()) AdvanceTicks(ticks - clock.Now());
        const uint32_t edges = int1_edges_;
        AdvanceModel(NowNs());
        if (edges != int1_edges_ || model_.line_asserted(1)) Settle();
      }
      AdvanceMs(1);
      AdvanceModel(NowNs());
      Settle();
    }
  }

  Model model_;
  // The driver's waits (settling times) pass on the chip.
  SleepHook model_sleep_ = [this](uint64_t ns) { AdvanceModel(model_.now_ns() + ns); };
  ModelInitiator<Model> initiator_{model_};
  pw::sync::VirtualMutex mutex_;
  pw::sync::Borrowable<pw::spi::Initiator> borrowable_{initiator_, mutex_};
  struct Selector : pw::spi::ChipSelector {
    pw::Status SetActive(bool) override { return pw::OkStatus(); }
  } selector_;
  pw::spi::Device spi_device_{borrowable_,
                              {pw::spi::ClockPolarity::kActiveHigh,
                               pw::spi::ClockPhase::kRisingEdge, 8, pw::spi::BitOrder::kMsbFirst},
                              selector_};
  std::array<vud::VudVekSpiDeviceEntry, 1> spi_devices_{{{kImuBus, &spi_device_}}};
  ModelLine int1_;
  ModelLine int2_;
  uint32_t int1_edges_ = 0;
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  lsm::IoSpiImpl io_;
  TestIo test_io_{io_};
  lsm::HalImpl hal_{test_io_};
  vud::VudErr init_result_ = vud::kErrNone;
  // As on the board: two fixed-rate sensors of each kind.
  FixedRateImuSensors fixed_rate_;
  lsm::DeviceMgrImpl mgr_{fixed_rate_.accel, fixed_rate_.gyro};
  refcount::reffed_ptr<lsm::Device> device_;
};

}  // namespace vek::sensors::imu::testing
