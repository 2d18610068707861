#pragma once

// What the IMU drivers' fixtures share: the framework's buses with a chip
// model as the IMU's SPI device ("vek_spi_4"), its two interrupt lines on
// framework ids 1 and 2, the registry, a worker for the device, and the
// test's time: Run moves the virtual clock and the chip together, stopping
// at every sample so that interrupts carry the chip's times. Work done by
// the simulated hardware is marked as such (the benchmark counts the
// firmware's heap allocations). Each driver's fixture adds its registry
// nodes, its register access, HAL and device.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_digital_io/digital_io.h"
#include "pw_spi/chip_selector.h"
#include "pw_spi/device.h"
#include "pw_spi/initiator.h"
#include "pw_sync/borrow.h"
#include "pw_sync/mutex.h"
#include "testing/sim_hardware.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/io.h"
#include "vek/sensors/testing/on_worker.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::imu::testing {

// The register access the HALs and devices use: the SPI access, with
// WHO_AM_I reads that can be made to answer `wrong_id` a number of times.
class WrongIdIo : public IoBase {
 public:
  WrongIdIo(IoBase& spi, uint16_t who_am_i, uint8_t wrong_id)
      : spi_(spi), who_am_i_(who_am_i), wrong_id_(wrong_id) {}
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    const vud::VudErr err = spi_.ReadReg(address, data, length);
    OnRead(address);
    if (err == vud::kErrNone && address == who_am_i_ && wrong_ids_ > 0) {
      --wrong_ids_;
      data[0] = wrong_id_;
    }
    return err;
  }
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override {
    return spi_.WriteReg(address, data, length);
  }
  vud::VudErr Init(vud::VudRegistryNode* node) override { return spi_.Init(node); }
  vud::VudErr Deinit() override { return spi_.Deinit(); }
  int wrong_ids_ = 0;

 protected:
  virtual void OnRead(uint16_t address) { (void)address; }

 private:
  IoBase& spi_;
  const uint16_t who_am_i_;
  const uint8_t wrong_id_;
};

template <typename ChipModel>
class ChipModelFixture : public vud::testing::SensorFixture {
 protected:
  using Props = std::vector<std::pair<const char*, const char*>>;
  static constexpr uint8_t kImuBus = 4;
  static constexpr uint64_t kMsNs = 1000000;

  // The framework's interrupt lines, registry and SPI bus.
  void StartBus() {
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
  }

  // The chip's pins onto the lines (active low: an assertion is the line's
  // falling, deactivating edge), the chip at the test's time.
  void ConnectChip() {
    model_.SetLine([this](int pin, bool asserted, uint64_t) {
      if (!asserted) return;
      (pin == 1 ? int1_ : int2_).Fire(pw::digital_io::State::kInactive);
      ++edges_;
      if (pin == 1) ++int1_edges_;
    });
    AdvanceModel(vud::VudGetCurrentTimeNs());
  }

  // After the driver's device is down: the worker, the registry and the
  // buses.
  void StopBus() {
    worker_ = nullptr;
    node_ = nullptr;
    vud::VudVekSpiControllerMgr::Deinit();
    vud::VudSpiMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    vud::VudIntrMgr::Deinit();
    SensorFixture::TearDown();
  }

  // Whether the chip raised an interrupt for the driver to handle, given
  // the edge counts before it moved.
  virtual bool Interrupted(uint32_t int1_edges_before, uint32_t edges_before) const = 0;

  refcount::reffed_ptr<vud::VudRegistryNode> Node(const char* path, const Props& props) {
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
        const uint32_t int1_edges = int1_edges_;
        const uint32_t edges = edges_;
        AdvanceModel(NowNs());
        if (Interrupted(int1_edges, edges)) Settle();
      }
      AdvanceMs(1);
      AdvanceModel(NowNs());
      Settle();
    }
  }

  ChipModel model_;
  // The driver's waits (settling times) pass on the chip.
  SleepHook model_sleep_ = [this](uint64_t ns) { AdvanceModel(model_.now_ns() + ns); };
  ModelInitiator<ChipModel> initiator_{model_};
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
  uint32_t int1_edges_ = 0;  // assertions of pin 1
  uint32_t edges_ = 0;       // assertions of either pin
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  vud::VudErr init_result_ = vud::kErrNone;
};

}  // namespace vek::sensors::imu::testing
