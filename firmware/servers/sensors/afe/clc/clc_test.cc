// The closed-loop algorithms, their factory and the PPG controller, without
// a chip: the controller's phase writes go nowhere, its samples reach the
// application processor's end of the framework.

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/clc/algorithm.h"
#include "vek/sensors/afe/ti/clc/ppg_controller.h"
#include "vek/sensors/afe/ti/ops/generated_operations.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"

namespace vek::sensors::afe::ti::clc {
namespace {

using ops::codegen::GeneratedOperationRegistry;

// The board's shape of the id-2 algorithm: one mode, 48.
class BoardAlgorithm final : public gen2::tarvix::AlgorithmImpl {
 public:
  using AlgorithmImpl::AlgorithmImpl;
  // The span points into modes_, so it stays valid only as long as this object lives.
  pw::span<tarvix::Mode* const> GetModes() override { return modes_; }

 private:
  tarvix::HeartRateCadenceLock lock_;
  std::array<tarvix::Mode*, 1> modes_{&lock_};
};

// Each "+/path" line names a registry node and the lines below it set that node's properties. The
// controller reads "algorithm_id" from /clc and then looks for a child named after the number, so
// id 2 is configured from /clc/2. Node /clc/7 exists on purpose although the factory has no
// algorithm 7.
constexpr char kScript[] =
    "+/clc\nalgorithm_id=2\n"
    "+/clc/2\nctr_mode=1\n"
    "+/clc/2/modes/48\nrf=500000\ntarget=600000\n"
    "+/clc/3\ntags=1\ncurrent=10\n"
    "+/clc/7\n"
    "+/ops/103\ntags=15\n";

// Joins a controller to real algorithms, a script-filled registry and a sample cache, with no
// device behind them. Some tests drive the whole controller through InitController(), others call
// board_ or the factory directly and watch config_, which they all share.
class ClcTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    vud::VudRegistryScriptParser parser;
    ASSERT_EQ(parser.ParseRegScript(kScript), vud::kErrNone);
    worker_ = NewWorker("afe");
    // Three LED phases, matched by the three low bits of the mask, so phases 0, 1 and 2 are the
    // active ones.
    for (int i = 0; i < 3; ++i) config_.phases[i].tags = PhaseConfig::kTagLed;
    config_.phase_count = 3;
    config_.active_phase_mask = 0b111;
    config_.op.led_current_range_ma = 100;
  }
  // The controller goes first, while its worker and the registry still exist: it is unlisted, shut
  // down, given a Settle() for work already queued, and only then destroyed. Tests that never
  // called InitController() skip that part.
  void TearDown() override {
    if (controller_.has_value()) {
      vud::VudSensorMgr::RemoveSensor(&*controller_);
      controller_->Deinit();
      Settle();
      controller_.reset();
    }
    tarvix::OperationExecutor::UnregisterClcTrace();
    worker_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  refcount::reffed_ptr<vud::VudRegistryNode> Node(const char* path) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::FindNodeByPath(path, &node), vud::kErrNone);
    return node;
  }
  // The factory and worker must be set before Init(), because Init() leads to LoadConfig(), which
  // checks the factory and hands the worker to the algorithm. The cache is attached by hand since
  // Init() does so only when there is a device, and the null phase manager makes the controller
  // skip phase writes.
  vud::VudErr InitController() {
    controller_.emplace(config_);
    controller_->SetAlgoFactory(&factory_);
    controller_->set_worker(worker_);
    const vud::VudErr err = controller_->Init(Node("/clc").get());
    controller_->SetDeviceParts(nullptr, &cache_);
    return err;
  }
  ops::Operation& Op(ops::OperationId id) { return *registry_.GetOperationById(id); }

  // Declaration order matters here: board_ is built on config_, factory_ on board_, and the
  // controller's algorithm deleter keeps a pointer to factory_. Members are destroyed in reverse,
  // so the controller goes before everything it uses.
  PpgConfig config_;
  BoardAlgorithm board_{config_};
  AlgorithmFactoryImpl factory_{board_};
  GeneratedOperationRegistry registry_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  cache::AsyncSampleCache<cache::PpgControllerCacheSample, 1> cache_{"PPG Controller"};
  std::optional<PpgController> controller_;
};

TEST_F(ClcTest, StartedControllerPublishesEveryActivePhaseWithTheFirstFrame) {
  ASSERT_EQ(InitController(), vud::kErrNone);
  EXPECT_EQ(controller_->GetClcAlgorithm().id(), 2);
  EXPECT_TRUE(controller_->GetClcAlgorithm().IsLowCtr());  // "ctr_mode" 1
  vud::testing::StartParams p;
  p.period_ns = 40 * vud::testing::kMs;
  // This makes the sensor active, which is separate from starting the algorithm. The frame below
  // is therefore still refused until Start() has run.
  ap_->Deliver(vud::kVudReqStartSampling, controller_->handle(), 1, vud::testing::StartPayload(p));
  Settle();
  ASSERT_TRUE(controller_->active());

  cache::PpgInternalSample frame;
  frame.timestamp_ns = 5000000;
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(controller_->ProcessPpgSample(frame), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("CLC algo hasn't started"));

  ASSERT_EQ(controller_->Start(ops::OperationExecutionContext(&Op(102))), vud::kErrNone);
  EXPECT_EQ(controller_->GetMaxPpgSamplesPerBatch(), 5u);
  // Start() queued phases 0 to 2 and marked them pending, so this frame moves them into a cache
  // sample and clears the mark.
  ASSERT_EQ(controller_->ProcessPpgSample(frame), vud::kErrNone);
  EXPECT_FALSE(controller_->publish_pending());
  // Two stages: the cache flush runs the controller's publisher, which turns the sample into
  // events, and the controller's own Flush() then sends those events on to the application
  // processor.
  cache_.Flush();
  ASSERT_EQ(controller_->Flush(), vud::kErrNone);
  Settle();
  std::vector<float> phase_ids;
  for (const auto& bytes : ap_->TakeBatches()) {
    vud::testing::DecodedBatch batch;
    ASSERT_TRUE(vud::testing::DecodeCompactBatch(bytes, &batch));
    // Ten values per event: phase id, LED current, then a resistance and offset pair for each of
    // four TIAs, 2 + 4 * 2. Index 2 is therefore the resistance of TIA 0.
    ASSERT_EQ(batch.dims, 10u);
    for (size_t i = 0; i < batch.count; ++i) {
      EXPECT_EQ(batch.timestamps[i], 5000000u);
      phase_ids.push_back(batch.values[i][0]);
      EXPECT_EQ(batch.values[i][2], 10000.0f);  // TIA 0 rf
    }
  }
  EXPECT_EQ(phase_ids, (std::vector<float>{0, 1, 2}));
  // The next frame has nothing to publish.
  ASSERT_EQ(controller_->ProcessPpgSample(frame), vud::kErrNone);
  cache_.Flush();
  EXPECT_EQ(cache_.clean_count(), 1u);
  EXPECT_EQ(controller_->Stop(), vud::kErrNone);
  EXPECT_EQ(controller_->GetMaxPpgSamplesPerBatch(), 0u);
}

TEST_F(ClcTest, ReloadKeepsOrReplacesTheAlgorithmAndRefusesUnknownIds) {
  ASSERT_EQ(InitController(), vud::kErrNone);
  clc::Algorithm* first = &controller_->GetClcAlgorithm();
  // The id is still 2, so LoadConfig() initialises the existing object again instead of asking the
  // factory for another.
  ASSERT_EQ(controller_->LoadConfig(), vud::kErrNone);
  EXPECT_EQ(&controller_->GetClcAlgorithm(), first);
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(Node("/clc")->SetProp("algorithm_id", 3, false), vud::kErrNone);
  ASSERT_EQ(controller_->LoadConfig(), vud::kErrNone);
  EXPECT_EQ(controller_->GetClcAlgorithm().id(), 3);
  EXPECT_TRUE(log.Contains("Reset CLC algo 2"));
  // Since /clc/7 is in the script, the refusal comes from the factory and not from a missing node.
  ASSERT_EQ(Node("/clc")->SetProp("algorithm_id", 7, false), vud::kErrNone);
  EXPECT_EQ(controller_->LoadConfig(), vud::kErrInvalidValue);
  EXPECT_TRUE(log.Contains("Failed to create CLC algo[7]"));
  // The old algorithm is dropped before the new one is requested, so a refused id leaves the
  // controller with none.
  EXPECT_FALSE(controller_->HasClcAlgorithm());
}

TEST_F(ClcTest, DebugAlgorithmLaysOnePhasePerUsableLed) {
  bool owned = false;
  Algorithm* debug = factory_.Create(kAlgorithmDebug, owned);
  ASSERT_NE(debug, nullptr);
  // An owned algorithm belongs to whoever asked for it, hence the Destroy() at the end of the
  // test.
  EXPECT_TRUE(owned);
  ASSERT_EQ(debug->Init(nullptr, Node("/clc/3").get()), vud::kErrNone);
  config_.led_count = 4;
  config_.leds[0] = {1, 1, 100};
  config_.leds[1] = {0, 1, 100};  // no TX pin
  config_.leds[2] = {2, 2, 100};
  config_.leds[3] = {3, 3, 100};
  config_.leds[3].enabled = false;
  ASSERT_EQ(debug->Start(ops::OperationExecutionContext(&Op(102))), vud::kErrNone);
  EXPECT_TRUE(debug->bypass());
  // Only LEDs 0 and 2 qualify, as LED 1 lacks a pin and LED 3 is disabled. Phases are packed
  // without gaps, so phase 1 drives LED 2, and Start() has replaced the fixture's count of 3.
  ASSERT_EQ(config_.phase_count, 2u);
  EXPECT_EQ(config_.phases[0].led_id, 0);
  EXPECT_EQ(config_.phases[1].led_id, 2);
  // The 10 mA come from "current" in /clc/3.
  EXPECT_EQ(config_.phases[1].led_current_ma, 10.0f);
  bool update = false;
  cache::PpgInternalSample frame;
  EXPECT_EQ(debug->PushPpgSample(frame, update), vud::kErrNone);
  EXPECT_FALSE(update);

  // This takes away the last two usable LEDs, one through a zero current limit and one by
  // disabling it, so Start() has no phase to lay out.
  config_.leds[0].max_current_ma = 0;
  config_.leds[2].enabled = false;
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(debug->Start(ops::OperationExecutionContext(&Op(102))), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("No phases found"));
  factory_.Destroy(debug);
}

TEST_F(ClcTest, UpdateDurationIsThePeriodLessThePrf) {
  ASSERT_EQ(board_.Init(nullptr, Node("/clc/2").get()), vud::kErrNone);
  ASSERT_EQ(board_.Start(ops::OperationExecutionContext(&Op(103))), vud::kErrNone);
  pw::log_host::ScopedCapture log;
  board_.SetPpgEffectiveSamplingPeriodNs(20000000);
  // The PRF pass takes 3982422 ns, and 20000000 - 3982422 = 16017578.
  EXPECT_EQ(board_.GetUpdateDurationNs(), 16017578);
  EXPECT_TRUE(log.Contains("Update duration is 16017578ns"));
  board_.SetPpgEffectiveSamplingPeriodNs(3000000);  // shorter than the PRF pass
  // Here 3000000 - 3982422 would be negative, so the whole period is used instead and the case is
  // logged and counted.
  EXPECT_EQ(board_.GetUpdateDurationNs(), 3000000);
  EXPECT_TRUE(log.Contains("Got too big PRF period 3982422ns"));
  // A lower bound is enough, since this test does not reset the counter beforehand.
  EXPECT_GE(AfeMetricValue(ClcMetrics(), "invalid_prf_duration"), 1u);
  EXPECT_EQ(board_.Stop(), vud::kErrNone);
}

TEST_F(ClcTest, ModesOverrideChannelsAndAnUnknownModeIsRefused) {
  ops::Operation& op103 = Op(103);
  ASSERT_EQ(op103.Init(Node("/ops/103").get()), vud::kErrNone);
  ASSERT_EQ(board_.Init(nullptr, Node("/clc/2").get()), vud::kErrNone);
  config_.phase_count = 7;
  config_.active_phase_mask = 0x7F;
  // A different resistance in every phase beforehand, so the 500000 found in phase 4 after Start()
  // can only have come from mode 48.
  for (auto& phase : config_.phases) phase.tia[0].rf_ohms = 250000;
  ASSERT_EQ(board_.Start(ops::OperationExecutionContext(&op103)), vud::kErrNone);
  auto& control = board_.GetOpExecutor().control();
  ASSERT_EQ(control.state.num_channels, 6);
  // Channel 4 (key 3) runs mode 48: its resistance and target come from it.
  EXPECT_EQ(control.channels[4].mode, 48);
  EXPECT_EQ(control.channels[4].resistance_ohms, 500000u);
  EXPECT_EQ(control.channels[4].target_dc, 600000);
  EXPECT_EQ(config_.phases[4].tia[0].rf_ohms, 500000u);
  EXPECT_TRUE(config_.phases[4].tia_changed);
  EXPECT_EQ(config_.op.clc_phase_context_count, 6);
  EXPECT_EQ(config_.op.clc_phase_contexts[4].target, 600000);
  // Every channel's starting current is in its phase (code 12 of 100 mA).
  EXPECT_NEAR(config_.phases[0].led_current_ma, 12 * 100 / 255.0f, 1e-4);
  ASSERT_EQ(board_.Stop(), vud::kErrNone);

  // The board offers mode 48 only, so a phase that asks for 7 makes Start() fail as a whole.
  config_.phases[2].mode = 7;
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(board_.Start(ops::OperationExecutionContext(&op103)), vud::kErrInvalidValue);
  EXPECT_TRUE(log.Contains("Got unknown CLC mode 7 for channel 2"));
  (void)board_.Stop();
}

TEST_F(ClcTest, LiveMaskKeepsTheLeadingChannels) {
  ops::Operation& op103 = Op(103);
  ASSERT_EQ(op103.Init(Node("/ops/103").get()), vud::kErrNone);
  ASSERT_EQ(board_.Init(nullptr, Node("/clc/2").get()), vud::kErrNone);
  config_.phase_count = 7;
  config_.active_phase_mask = 0x7F;
  ASSERT_EQ(board_.Start(ops::OperationExecutionContext(&op103)), vud::kErrNone);
  config_.active_phase_mask = 0b1111011;  // phase 2 (channel 2) leaves
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(board_.Update(ops::OperationExecutionContext(&op103)), vud::kErrNone);
  // Phases 3 to 6 are still in the mask, but counting ends at the first gap, so only channels 0
  // and 1 of the six remain.
  EXPECT_EQ(board_.GetOpExecutor().control().state.num_channels, 2);
  EXPECT_TRUE(log.Contains("Enable 2 of 6 CLC channels"));
  // The algorithm was started with operation 103, and an update that brings operation 100 is
  // refused.
  EXPECT_EQ(board_.Update(ops::OperationExecutionContext(&Op(100))), vud::kErrInvalidArg);
  ASSERT_EQ(board_.Stop(), vud::kErrNone);
}

TEST_F(ClcTest, ASameCurrentRaisesNoUpdate) {
  ASSERT_EQ(board_.Init(nullptr, Node("/clc/2").get()), vud::kErrNone);
  config_.phase_count = 5;
  config_.active_phase_mask = 0x1F;
  ASSERT_EQ(board_.Start(ops::OperationExecutionContext(&Op(100))), vud::kErrNone);
  // Clears the marks Start() may have left, so that they are not mistaken for a change made by the
  // pushed frame.
  for (auto& phase : config_.phases) phase.led_current_changed = false;
  cache::PpgInternalSample frame;
  frame.last_in_batch = false;
  bool update = false;
  ASSERT_EQ(board_.PushPpgSample(frame, update), vud::kErrNone);
  EXPECT_FALSE(update);
  ASSERT_EQ(board_.Stop(), vud::kErrNone);
}

}  // namespace
}  // namespace vek::sensors::afe::ti::clc
