// The sensor proxy over the real sensor framework and the real DSP link:
// the simulated DSP subscribes on channel 3, the proxy reaches a polled
// accelerometer through a local sensor client once the framework is ready,
// and the DSP decodes the packed samples. Time is the virtual clock.

#include "vek/hardware/adsp/sensor_proxy_vud.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "am_sim/sim.h"
#include "dsp_simulator.h"
#include "freertos_host.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "pw_thread_freertos/context.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/adsp_device_ios_spi.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_startup_mgr.h"

extern "C" void am_gpio_interrupt(void);

namespace vek::hardware::adsp {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kAdspMcuReadyPad = 16;
constexpr uint32_t kMcuAdspReadyPad = 15;
constexpr am_hal_gpio_pincfg_t kAdspMcuReadyConfig =
    vek::hardware::ambiq::apollo5::pad::Input(true);
constexpr am_hal_gpio_pincfg_t kMcuAdspReadyConfig =
    vek::hardware::ambiq::apollo5::pad::Output(true);

using vud::testing::kMs;

constexpr uint16_t kAccel = 0;
constexpr uint8_t kStreaming = 0;
constexpr uint8_t kRemove = 3;

// The board's DSP link on the simulated IOS 0 with the DSP at its other
// end; built once the framework's environment (and its scheduler) runs.
struct Link {
  Link() {
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    ambiq::apollo5::DigitalInterruptController::EnableInterrupts();
    options.set_name("adsp").set_priority(8).set_static_context(context);
  }

  ambiq::apollo5::DigitalOut mcu_ready{kMcuAdspReadyPad, kMcuAdspReadyConfig};
  ambiq::apollo5::DigitalInInterrupt adsp_ready{kAdspMcuReadyPad, kAdspMcuReadyConfig};
  sim::dsp::DspSimulator dsp{kAdspMcuReadyPad, kMcuAdspReadyPad};
  AdspDeviceIosSpi device{mcu_ready, adsp_ready, {}, 0};
  pw::thread::freertos::StaticContextWithStack<2048> context;
  pw::thread::freertos::Options options;
  Adsp adsp{&device, options};
};

class SensorProxyVudTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudStartupMgr::Init(), vud::kErrNone);
    link_ = std::make_unique<Link>();
    proxy_ = std::make_unique<SensorProxy>(link_->adsp);
    proxy_->Register();
    link_->adsp.Enable();
    proxy_options_.set_name("Sensor Proxy").set_priority(1).set_static_context(proxy_context_);
  }

  void TearDown() override {
    // Stop the DSP's subscriptions before the framework goes.
    link_->dsp.SendSensorStart();
    Run(5);
    proxy_->SetFramework(nullptr);
    framework_.reset();
    Settle();
    vud::VudStartupMgr::Deinit();
    SensorFixture::TearDown();
  }

  void Start() {
    framework_ = std::make_unique<VudSensorFramework>();
    StartSensorProxy(*proxy_, *framework_, proxy_options_);
    Run(1);
  }

  void Ready() {
    vud::VudStartupMgr::Instance()->GetVudReady()->SetIsMet();
    Run(5);
  }

  // Lets the DSP transfer and the clock move, one millisecond at a time.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      for (int round = 0; round < 20; ++round) {
        const int n = link_->dsp.Pump();
        Settle();
        if (n == 0 && !link_->dsp.has_outgoing() && !link_->dsp.mcu_ready()) break;
      }
      AdvanceMs(1);
    }
  }

  std::unique_ptr<Link> link_;
  std::unique_ptr<SensorProxy> proxy_;
  std::unique_ptr<VudSensorFramework> framework_;
  pw::thread::freertos::StaticContextWithStack<2048> proxy_context_;
  pw::thread::freertos::Options proxy_options_;
};

TEST_F(SensorProxyVudTest, RequestsBeforeTheFrameworkIsReadyAreDroppedThenResynced) {
  pw::log_host::ScopedCapture logs;
  // Returns at once: the wait for the framework is the worker's.
  Start();
  EXPECT_TRUE(logs.Contains("Sensor Proxy Starting"));
  EXPECT_TRUE(logs.Contains("Waiting for VUD"));
  EXPECT_EQ(link_->dsp.sensor_syncs(), 0);

  link_->dsp.SendSensorRequest(kAccel, kStreaming, 50.0f, 200000);
  Run(50);
  EXPECT_TRUE(logs.Contains("Cannot access VUD"));
  EXPECT_EQ(sensor_->starts.load(), 0);
  EXPECT_EQ(proxy_->sampling_id(kAccel), 0u);

  // Ready: the proxy connects and asks for a resync; the DSP repeats its
  // standing request, which now reaches the accelerometer.
  Ready();
  EXPECT_TRUE(logs.Contains("VUD Ready"));
  EXPECT_EQ(link_->dsp.sensor_syncs(), 1);
  EXPECT_NE(proxy_->sampling_id(kAccel), 0u);
  EXPECT_EQ(sensor_->hw_period_ns.load(), 20 * kMs);
  EXPECT_TRUE(logs.Contains("Created TOV subscription for accel"));
}

TEST_F(SensorProxyVudTest, TheDspReceivesTheAccelerometerPackedNinePerMessage) {
  Start();
  Ready();
  link_->dsp.SendSensorRequest(kAccel, kStreaming, 50.0f, 400000);
  Run(1000);

  const auto messages = link_->dsp.SensorMessages();
  EXPECT_EQ(link_->dsp.sensor_format_errors(), 0);
  ASSERT_GE(messages.size(), 4u);
  size_t full = 0;
  float expected_first = messages[0].samples[0].values[0];
  uint64_t last_ts = 0;
  size_t total = 0;
  for (const auto& m : messages) {
    EXPECT_EQ(m.sensor_id, kAccel);
    EXPECT_EQ(m.values, 3u);
    ASSERT_LE(m.samples.size(), 9u);
    EXPECT_EQ(m.bytes, 24 + 24 * m.samples.size());
    if (m.samples.size() == 9) ++full;
    for (const auto& s : m.samples) {
      // No sample is lost or repeated between messages: (n, -n, 9.81).
      EXPECT_FLOAT_EQ(s.values[0], expected_first);
      EXPECT_FLOAT_EQ(s.values[1], -expected_first);
      EXPECT_FLOAT_EQ(s.values[2], 9.81f);
      expected_first += 1.0f;
      if (last_ts != 0) {
        EXPECT_EQ(s.timestamp_ns - last_ts, static_cast<uint64_t>(20 * kMs));
      }
      last_ts = s.timestamp_ns;
      EXPECT_GE(m.time_ns, s.timestamp_ns);  // stamped when sent
      ++total;
    }
  }
  // A 400 ms batch is 20 samples: two full messages and the rest.
  EXPECT_GE(full, 2u);
  EXPECT_GE(total, 40u);
}

TEST_F(SensorProxyVudTest, RemovalAndDspStartStopTheAccelerometer) {
  Start();
  Ready();
  struct Case {
    const char* name;
    bool by_start_message;
  };
  for (const Case c : {Case{"remove request", false}, Case{"DSP start", true}}) {
    link_->dsp.SendSensorRequest(kAccel, kStreaming, 100.0f, 0);
    Run(20);
    ASSERT_EQ(sensor_->hw_period_ns.load(), 10 * kMs) << c.name;
    ASSERT_NE(proxy_->sampling_id(kAccel), 0u) << c.name;
    if (c.by_start_message) {
      link_->dsp.SendSensorStart();
    } else {
      link_->dsp.SendSensorRequest(kAccel, kRemove, 0.0f, 0);
    }
    Run(20);
    EXPECT_EQ(sensor_->hw_period_ns.load(), 0) << c.name;
    EXPECT_EQ(proxy_->sampling_id(kAccel), 0u) << c.name;
    const size_t before = link_->dsp.SensorMessages().size();
    Run(100);
    EXPECT_EQ(link_->dsp.SensorMessages().size(), before) << c.name;
  }
}

TEST_F(SensorProxyVudTest, AFrameworkThatNeverComesUpLeavesTheProxyWithoutAClient) {
  pw::log_host::ScopedCapture logs;
  Start();
  Run(60005);
  EXPECT_TRUE(logs.Contains("VUD failed to start, err=16"));
  // The DSP is still told to resync; its requests stay unanswered.
  EXPECT_EQ(link_->dsp.sensor_syncs(), 1);
  link_->dsp.SendSensorRequest(kAccel, kStreaming, 50.0f, 0);
  Run(10);
  EXPECT_TRUE(logs.Contains("Cannot access VUD"));
  EXPECT_EQ(sensor_->starts.load(), 0);
}

}  // namespace
}  // namespace vek::hardware::adsp
