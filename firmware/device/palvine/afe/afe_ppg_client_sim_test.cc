// PPG clients inside the firmware against the board's PPG sensor on the
// chip model: the configuration reaches them through the front end's
// events, and their LED-channel and GSR-enforcement requests reach the
// operation manager's client sessions.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/ppg_sim_fixture.h"
#include "vek/sensors/afe/ppg_client.h"

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::LedChannel;
using sensors::afe::PpgClient;
using sensors::afe::PpgControllerClient;
using sensors::afe::ti::PpgSensor;

class PpgClientSimTest : public testing::PpgSimFixture {
 protected:
  void SetUp() override { SetUpPipeline("+/afe/0/ops\nforce_operation_id=100\n"); }
  void TearDown() override {
    // A client still started when it is deinitialised keeps its channel.
    (void)controller_client_.Stop();
    (void)client_.Stop();
    Settle();
    controller_client_.Deinit();
    client_.Deinit();
    Settle();
    TearDownPipeline();
  }
  void StartClients() {
    ASSERT_EQ(client_.Init(worker_.get()), vud::kErrNone);
    ASSERT_EQ(controller_client_.Init(worker_.get()), vud::kErrNone);
    sensors::ClientDefaultConfig config;
    config.sampling_period_ns = 40 * kMs;
    config.reporting_mode = 2;
    ASSERT_EQ(controller_client_.Start(config), vud::kErrNone);
    config.reporting_mode = 1;
    config.max_latency_ns = 200 * kMs;
    ASSERT_EQ(client_.Start(config), vud::kErrNone);
    Settle();
  }
  const sensors::afe::ti::ops::PpgClientSession& Session(uint32_t id) {
    return operations_.sessions()[id];
  }

  pw::log_host::ScopedCapture log_;
  uint32_t ppg_batches_ = 0;
  std::vector<sensors::afe::ti::PpgControllerSample> controller_samples_;
  PpgClient client_{[this](PpgClient::Iterator* it) {
                      while (it->GetNext() != nullptr) ++ppg_batches_;
                    },
                    nullptr, 0};
  PpgControllerClient controller_client_{[this](PpgControllerClient::Iterator* it) {
                                           while (const auto* s = it->GetNext())
                                             controller_samples_.push_back(*s);
                                         },
                                         0};
};

TEST_F(PpgClientSimTest, TheRunningOperationReachesTheClientAndTheLoopItsPhases) {
  StartClients();
  Run(1000);
  sensors::afe::ti::ops::OperationId id = 0;
  ASSERT_EQ(client_.GetOperationId(id), vud::kErrNone);
  EXPECT_EQ(id, 100);
  uint32_t channels = 0;
  ASSERT_EQ(client_.GetChannelCount(channels), vud::kErrNone);
  ASSERT_TRUE(ppg_.ppg_config().op.channel_contexts.has_value());
  EXPECT_EQ(channels, ppg_.ppg_config().op.channel_contexts->size());
  EXPECT_GT(ppg_batches_, 0u);
  ASSERT_FALSE(controller_samples_.empty());
  // The controller's samples keep the client's phases current.
  for (const auto& s : controller_samples_)
    EXPECT_EQ(client_.SetControllerSample(s), vud::kErrNone);
  const auto& last = controller_samples_.back();
  const sensors::afe::ti::PhaseConfig* phase = nullptr;
  ASSERT_EQ(client_.GetPhaseConfig(static_cast<size_t>(last.values[0]), &phase), vud::kErrNone);
  EXPECT_FLOAT_EQ(phase->led_current_ma, last.values[1]);
}

TEST_F(PpgClientSimTest, LedChannelAndGsrRequestsReachTheSessions) {
  StartClients();
  const LedChannel wanted[] = {{0, 0x1}, {2, 0xFFFF}};
  ASSERT_EQ(client_.SetLedChannels(1, wanted, 2), vud::kErrNone);
  Run(10);
  EXPECT_TRUE(Session(1).active);
  EXPECT_EQ(Session(1).led_channel_masks[0], 0x1u);
  EXPECT_EQ(Session(1).led_channel_masks[1], 0u);
  EXPECT_EQ(Session(1).led_channel_masks[2], 0x1FFFu);  // 13 channels at most
  EXPECT_TRUE(log_.Contains("Set LED channels: client id 0x1"));
  EXPECT_TRUE(log_.Contains("CHANNEL[1]: led_type=2, channels=0xFFFF"));

  // No channels ends the client's LED request.
  ASSERT_EQ(client_.SetLedChannels(1, nullptr, 0), vud::kErrNone);
  Run(10);
  EXPECT_FALSE(Session(1).active);
  EXPECT_EQ(Session(1).led_channel_masks[2], 0u);

  // A client id past the 13 sessions and an LED type past 3 change nothing.
  ASSERT_EQ(client_.SetLedChannels(13, wanted, 2), vud::kErrNone);
  Run(10);
  EXPECT_TRUE(log_.Contains("Got invalid client id"));
  const LedChannel bad[] = {{4, 0x1}};
  ASSERT_EQ(client_.SetLedChannels(2, bad, 1), vud::kErrNone);
  Run(10);
  EXPECT_FALSE(Session(2).active);

  ASSERT_EQ(client_.SetGsrEnforce(3, true), vud::kErrNone);
  Run(10);
  EXPECT_TRUE(Session(3).gsr_enforced);
  EXPECT_TRUE(log_.Contains("GSR Enforce(1): client id 0x3"));
  ASSERT_EQ(client_.SetGsrEnforce(3, false), vud::kErrNone);
  Run(10);
  EXPECT_FALSE(Session(3).gsr_enforced);
}

// No operation forced: the PPG sensor alone runs the fallback operation
// (102); a client's LED-channel request then restarts the front end on
// operation 100 with a channel mask that keeps only some of its phases.
class PpgOperationSwitchSimTest : public testing::PpgSimFixture {
 protected:
  void SetUp() override { SetUpPipeline(""); }
  void TearDown() override {
    EndPpgClient(client_);
    TearDownPipeline();
  }

  pw::log_host::ScopedCapture log_;
  PpgClient client_{[](PpgClient::Iterator* it) {
                      while (it->GetNext() != nullptr) {
                      }
                    },
                    nullptr, 0};
};

TEST_F(PpgOperationSwitchSimTest, ARunningClientKeepsAlignedBatchesAcrossAnOperationChange) {
  Subscribe(ppg_, 40, 200, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  ASSERT_EQ(ppg_.ppg_config().op.id, 102);
  StartPpgClient(client_);
  Run(1000);

  const LedChannel wanted[] = {{0, 0x1}, {2, 0x1}};
  ASSERT_EQ(client_.SetLedChannels(1, wanted, 2), vud::kErrNone);
  Run(500);
  ASSERT_TRUE(log_.Contains("Op restart: current op102, new op100"));
  ASSERT_EQ(ppg_.ppg_config().op.id, 100);
  // The channel mask keeps phases 0-2 of its five: the chip runs them in its
  // first three slots.
  ASSERT_EQ(ppg_.ppg_config().active_phase_mask, 0x07u);
  EXPECT_EQ(model_.Register(0, 0x88) & 0x1Fu, 2u);
  (void)TakeBatches(PpgSensor::kFrameworkType);

  Run(2000);
  const auto batches = TakeBatches(PpgSensor::kFrameworkType);
  std::vector<uint64_t> stamps;
  for (const auto& batch : batches) {
    for (size_t i = 0; i < batch.timestamps.size(); ++i) {
      EXPECT_EQ(batch.values[i].size(), ppg_.ppg_config().fifo_samples_per_frame);
      stamps.push_back(batch.timestamps[i]);
    }
  }
  EXPECT_FALSE(log_.Contains("Got unaligned FIFO batch"));
  // Two seconds of 40 ms samples in batches of 200 ms.
  EXPECT_GE(batches.size(), 9u);
  ASSERT_GE(stamps.size(), 45u);
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(stamps[i] - stamps[i - 1]), 40.0 * kMs, 2.0 * kMs) << i;
  }
}

// A client that asks for a slower rate than the running operation samples
// at, with sample-rate conversion, gets its own rate whatever the operation
// (the heart-rate chain reads its PPG as 25 Hz); a client asking for the
// operation's rate or a faster one gets every sample.
struct SampleRateCase {
  int op;
  int64_t requested_ms;
  double expected_ms;
};

class PpgSampleRateSimTest : public testing::PpgSimFixture,
                             public ::testing::WithParamInterface<SampleRateCase> {
 protected:
  void SetUp() override {
    extra_ = "+/afe/0/ops\nforce_operation_id=" + std::to_string(GetParam().op) + "\n";
    SetUpPipeline(extra_.c_str());
  }
  void TearDown() override { TearDownPipeline(); }

  std::string extra_;
};

TEST_P(PpgSampleRateSimTest, AConvertedClientGetsItsRequestedRate) {
  const SampleRateCase& c = GetParam();
  vud::testing::StartParams p;
  p.period_ns = c.requested_ms * kMs;
  p.latency_ns = 200 * kMs;
  p.enable_src = true;
  (void)ap_->TakeResponses();
  ap_->Deliver(vud::kVudReqStartSampling, ppg_.handle(), 0x10001, vud::testing::StartPayload(p));
  Settle();
  uint32_t id = 0;
  for (const auto& resp : ap_->TakeResponses()) {
    const vud::VudMsgStartSamplingResp* msg = nullptr;
    if (resp.type == vud::kVudReqStartSampling && resp.err == vud::kErrNone &&
        vud::VudMsgGet(resp.data.data(), resp.data.size(), &msg) == vud::kErrNone &&
        msg != nullptr) {
      id = msg->sampling_id();
    }
  }
  ASSERT_NE(id, 0u);
  ASSERT_EQ(ppg_.ppg_config().op.id, c.op);
  Run(1000);
  (void)TakeBatches(PpgSensor::kFrameworkType);
  Run(3000);
  std::vector<uint64_t> stamps;
  for (const auto& batch : TakeBatches(PpgSensor::kFrameworkType)) {
    stamps.insert(stamps.end(), batch.timestamps.begin(), batch.timestamps.end());
  }
  ASSERT_GE(stamps.size(), static_cast<size_t>(2500.0 / c.expected_ms)) << "op " << c.op;
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(stamps[i] - stamps[i - 1]) / kMs, c.expected_ms, 2.0)
        << "op " << c.op << ", sample " << i;
  }
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgStopSamplingReq(fbb, id));
  ap_->Deliver(vud::kVudReqStopSampling, ppg_.handle(), 0x10001, fbb);
  Settle();
}

INSTANTIATE_TEST_SUITE_P(Operations, PpgSampleRateSimTest,
                         ::testing::Values(SampleRateCase{103, 40, 40.0},    // 50 Hz, halved
                                           SampleRateCase{147, 40, 40.0},    // 100 Hz, quartered
                                           SampleRateCase{100, 40, 40.0},    // 25 Hz as it is
                                           SampleRateCase{103, 20, 20.0},    // asks for 50 Hz
                                           SampleRateCase{103, 10, 20.0}));  // faster than the op

}  // namespace
}  // namespace vek::device::palvine::afe
