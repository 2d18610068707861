#pragma once

// The board's PPG pipeline on the AFE4510 model: the board's registry lines,
// its operations, algorithm and PPG sensor on a front-end device driven by
// the virtual clock. Shared by the loop test, the chart program and the
// benchmark.

#include <functional>
#include <vector>

#include "../../../../servers/sensors/afe/afe_test_support.h"
#include "vek/device/palvine/afe/afe_device.h"
#include "vek/device/palvine/afe/ppg_registry.h"
#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/device.h"
#include "vud/vud_registry_script.h"

namespace vek::device::palvine::afe::testing {

class PpgSimFixture : public sensors::afe::ti::testing::AfeBusFixture {
 protected:
  static constexpr int64_t kMs = 1000000;

  class Supply : public sensors::afe::ti::regulator::LedPowerSupply {
    uint16_t DoMaxLedCurrentLimitMilliamps() override { return 150; }
    pw::Status DoSetMaxLedCurrentMilliamps(uint16_t) override { return pw::OkStatus(); }
    pw::Status DoSetBatteryStatus(uint32_t, bool) override { return pw::OkStatus(); }
  };

  // `extra` registry lines follow the board's (e.g. a forced operation).
  void SetUpPipeline(const char* extra) {
    AfeBusFixture::SetUp();
    // The built-in registry (its operation tables among it), then the
    // board's lines, as the firmware loads them.
    vud::VudRegistryScriptParser builtin_parser;
    ASSERT_EQ(builtin_parser.ParseRegScript(vud::vud_registry::kVudRegistry), vud::kErrNone);
    vud::VudRegistryScriptParser parser;
    ASSERT_EQ(parser.ParseRegScript(VEK_AFE_PPG_REGISTRY), vud::kErrNone);
    vud::VudRegistryScriptParser extra_parser;
    ASSERT_EQ(extra_parser.ParseRegScript(extra), vud::kErrNone);
    ASSERT_EQ(ops_loader_.Init(nullptr), vud::kErrNone);
    // What the device manager's start brings up for the clients.
    ASSERT_EQ(
        sensors::afe::ti::ConfigEventManager<sensors::afe::ti::PpgConfig>::GetInstance().Init(),
        vud::kErrNone);
    ppg_.SetOperationManager(&operations_);
    ppg_.SetAlgoFactory(&factory_);
    worker_ = NewWorker("afe");
    sensors::afe::ti::SetAfeSleepHook(&sleep_hook_);
    device_.reset(
        new sensors::afe::ti::gen2::afe4510::DeviceImpl(
            operations_, &supply_, {[](sensors::DeviceBase*) { return vud::kErrNone; }, {}}, 0,
            /*interrupt_pin=*/false),
        refcount::kAdoptRef);
    device_->SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    model_.SetInterruptLine([this](uint64_t ts) {
      sensors::afe::ti::Interrupt::OnInterrupt(&device_->GetInterrupt(),
                                               vud::VudMakeNsTimestamp(ts));
    });
    model_.AdvanceTo(vud::VudGetCurrentTimeNs(), false);
    ASSERT_EQ(device_->Init(nullptr, node_.get()), vud::kErrNone);
    ASSERT_EQ(ppg_.InitFromDevice(*device_), vud::kErrNone);
  }
  void TearDownPipeline() {
    model_.SetInterruptLine(nullptr);
    for (sensors::afe::ti::Sensor* s : {static_cast<sensors::afe::ti::Sensor*>(&ppg_.controller()),
                                        static_cast<sensors::afe::ti::Sensor*>(&ppg_)}) {
      if (s->device() != nullptr) vud::VudSensorMgr::RemoveSensor(s);
    }
    ppg_.Deinit();
    if (device_) device_->Deinit();
    Settle();
    device_ = nullptr;
    sensors::afe::ti::SetAfeSleepHook(nullptr);
    worker_ = nullptr;
    ops_loader_.Deinit();
    sensors::afe::ti::ConfigEventManager<sensors::afe::ti::PpgConfig>::GetInstance().Deinit();
    AfeBusFixture::TearDown();
  }
  // Starts a PPG client inside the firmware: 40 ms samples in batches of
  // 200 ms, on the front end's worker.
  void StartPpgClient(sensors::afe::PpgClient& client) {
    ASSERT_EQ(client.Init(worker_.get()), vud::kErrNone);
    sensors::ClientDefaultConfig config;
    config.sampling_period_ns = 40 * kMs;
    config.reporting_mode = 1;
    config.max_latency_ns = 200 * kMs;
    ASSERT_EQ(client.Start(config), vud::kErrNone);
    Settle();
  }
  // Stops and deinitialises it (before TearDownPipeline).
  void EndPpgClient(sensors::afe::PpgClient& client) {
    (void)client.Stop();
    Settle();
    client.Deinit();
    Settle();
  }
  // A client of `sensor` at `period_ms` in batches of `latency_ms`.
  void Subscribe(vud::VudSensor& sensor, int64_t period_ms, int64_t latency_ms, uint64_t client) {
    vud::testing::StartParams p;
    p.period_ns = period_ms * kMs;
    p.latency_ns = latency_ms * kMs;
    p.client_id = client;
    ap_->Deliver(vud::kVudReqStartSampling, sensor.handle(), static_cast<int32_t>(client),
                 vud::testing::StartPayload(p));
    Settle();
  }
  // Moves time on by `ms`, the chip with it; `each_ms` runs after every step.
  void Run(uint32_t ms, const std::function<void()>& each_ms = nullptr) {
    const uint64_t end = vud::VudGetCurrentTimeNs() + ms * static_cast<uint64_t>(kMs);
    while (vud::VudGetCurrentTimeNs() < end) {
      AdvanceMs(1);
      model_.AdvanceTo(vud::VudGetCurrentTimeNs());
      Settle();
      if (each_ms) each_ms();
    }
  }
  // The decoded sample batches of one sensor type since the last call.
  std::vector<vud::testing::DecodedBatch> TakeBatches(uint32_t sensor_type) {
    std::vector<vud::testing::DecodedBatch> out;
    for (const auto& bytes : ap_->TakeBatches()) {
      vud::testing::DecodedBatch batch;
      if (vud::testing::DecodeCompactBatch(bytes, &batch) && batch.sensor_type == sensor_type) {
        out.push_back(std::move(batch));
      }
    }
    return out;
  }
  sensors::afe::ti::clc::afe4xxx_pi_control_s& control() {
    return algorithm_.GetOpExecutor().control();
  }

  sensors::afe::ti::SleepHook sleep_hook_ = [](uint64_t) {};
  sensors::afe::ti::ops::codegen::GeneratedOperationRegistry registry_;
  sensors::afe::ti::ops::OperationRegistryLoader ops_loader_{registry_};
  sensors::afe::ti::ops::OperationMatcher matcher_{registry_};
  sensors::afe::ti::ops::OperationManagerImpl operations_{registry_, matcher_};
  sensors::afe::ti::gen2::afe4510::PpgSensorImpl ppg_{&GetRlpGoldenData};
  clc::tarvix::Algorithm algorithm_{ppg_.ppg_config()};
  sensors::afe::ti::clc::AlgorithmFactoryImpl factory_{algorithm_};
  Supply supply_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  refcount::reffed_ptr<sensors::afe::ti::gen2::afe4510::DeviceImpl> device_;
};

}  // namespace vek::device::palvine::afe::testing
