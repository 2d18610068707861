// The board's EDA sensor on the chip model: its period, registers and
// eight-reading samples, its typed client, and the PPG sensor's answers to
// GSR enforcement requests.

#include <bit>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/ppg_sim_fixture.h"
#include "vek/device/palvine/afe/eda_registry.h"
#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/afe/ti/gsr/gsr_client.h"

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::ti::SensorType;
namespace gsr = sensors::afe::ti::gsr;

class EdaSimTest : public testing::PpgSimFixture {
 protected:
  // The built-in node's matrices, and no operation: the EDA period is the
  // sensor's own.
  explicit EdaSimTest(const char* ops_lines = "+/afe/0/ops\nenabled=0\n") : ops_lines_(ops_lines) {}
  void SetUp() override {
    std::string lines =
        VEK_AFE_EDA_REGISTRY "ecg_inp_matrix=8\necg_inm_matrix=16\necg_rld_matrix=0\n";
    lines += ops_lines_;
    SetUpPipeline(lines.c_str());
    // What the device manager's start brings up for the EDA clients.
    ASSERT_EQ(sensors::afe::ti::ConfigEventManager<gsr::Config>::GetInstance().Init(),
              vud::kErrNone);
    ASSERT_EQ(gsr_.InitFromDevice(*device_), vud::kErrNone);
  }
  void TearDown() override {
    // A client still started when it is deinitialised keeps its channel.
    (void)client_.Stop();
    Settle();
    client_.Deinit();
    if (gsr_.device() != nullptr) vud::VudSensorMgr::RemoveSensor(&gsr_);
    gsr_.Deinit();
    Settle();
    TearDownPipeline();
    sensors::afe::ti::ConfigEventManager<gsr::Config>::GetInstance().Deinit();
  }
  vud::testing::ApTransport::Resp GsrEnforce(uint32_t client_id, bool enforce) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgSetGsrEnforceReq(fbb, client_id, enforce));
    ap_->Deliver(vud::kVudReqSetGsrEnforce, ppg_.handle(), 77, fbb);
    Settle();
    auto responses = ap_->TakeResponses();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? vud::testing::ApTransport::Resp{} : responses.back();
  }

  // Subscribes at `period_ms`, runs `run_ms` and checks that every sample
  // holds eight readings at the model's EDA level and that the samples are
  // one period apart (to within 2 ms).
  void ExpectSamplesOnePeriodApart(int64_t period_ms, uint32_t run_ms, size_t at_least) {
    Subscribe(gsr_, period_ms, 0, 0x10001);
    Run(run_ms);
    std::vector<uint64_t> times;
    for (const auto& batch : TakeBatches(gsr::Sensor::kFrameworkType)) {
      ASSERT_EQ(batch.dims, 8u);
      for (size_t i = 0; i < batch.count; ++i) {
        times.push_back(batch.timestamps[i]);
        for (float v : batch.values[i]) {
          EXPECT_GE(v, 199000.0f);  // the model's EDA level with its pulse
          EXPECT_LE(v, 201000.0f);
        }
      }
    }
    ASSERT_GE(times.size(), at_least);
    for (size_t i = 1; i < times.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]),
                  static_cast<double>(period_ms * kMs), 2e6)
          << i;
    }
  }

  const char* ops_lines_;
  pw::log_host::ScopedCapture log_;
  sensors::afe::ti::gen2::afe4510::gsr::SensorImpl gsr_;
  std::vector<gsr::Config> configs_;
  std::vector<gsr::Sample> client_samples_;
  gsr::Client client_{[this](gsr::Client::Iterator* it) {
                        while (const auto* s = it->GetNext()) client_samples_.push_back(*s);
                      },
                      [this](const gsr::Config& c) { configs_.push_back(c); }, 0};
};

TEST_F(EdaSimTest, EightHundredMillisecondsGiveAHundredMillisecondFifoPeriod) {
  Subscribe(gsr_, 800, 0, 0x10001);
  // One EDA word every 100 ms, batched at the 200 ms latency limit.
  const auto& fifo = device_->sampling_registry().config(SensorType::kGsr);
  EXPECT_EQ(fifo.sampling_period_ns, 100 * kMs);
  EXPECT_EQ(fifo.batch_period_ns, 200 * kMs);
  EXPECT_TRUE(log_.Contains("Adjusted period: 100000000 ns, max_latency: 0 ns"));
  // Gain 2.04 (code 0), bias 25 MOhm (code 3) at switch rate 2, the
  // built-in matrices and the receive lead impedance bit.
  EXPECT_EQ(model_.Register(0, 0xC8), 0x000610u);
  EXPECT_EQ(model_.Register(0, 0xD5), 0x000133u);
  EXPECT_EQ(model_.Register(0, 0xDA), 0x081000u);
  EXPECT_NE(model_.Register(0, 0x0A) & (1u << 21), 0u);
  // The EDA phase as the phase manager programs it: no LED, FIFO on.
  EXPECT_EQ(model_.Register(1, 0x20), 0x800000u);
  EXPECT_EQ(gsr_.phase_config().tags, sensors::afe::ti::PhaseConfig::kTagGsr);
}

TEST_F(EdaSimTest, EachSampleHoldsEightReadingsOneSamplePeriodApart) {
  // 400 ms: a 50 ms frame, which the chip's 16-bit frame counter can time
  // on the optical clock.
  ExpectSamplesOnePeriodApart(400, 3300, 6);
}

TEST_F(EdaSimTest, EightHundredMillisecondsRunAsTwoFramesAReadingAndStillGiveEightValues) {
  // 100 ms is more than the frame counter holds on the optical clock: the
  // chip runs two 50 ms frames (40,960 ticks of 819,200 a second) and the
  // sensor keeps the first frame's reading of each pair.
  ExpectSamplesOnePeriodApart(800, 6000, 6);
  EXPECT_EQ(model_.Register(0, 0xC1), 40960u);
  EXPECT_EQ(device_->GetActiveAcquisitionState().frames_per_period(), 2u);
  EXPECT_EQ(device_->GetFifo().handler(SensorType::kGsr).frame_period_ns(),
            static_cast<uint64_t>(50 * kMs));
}

TEST_F(EdaSimTest, TheClientGetsTheConfigurationAndTheSamples) {
  ASSERT_EQ(client_.Init(worker_.get()), vud::kErrNone);
  sensors::ClientDefaultConfig config;
  config.sampling_period_ns = 400 * kMs;
  config.max_latency_ns = 0;
  config.reporting_mode = 1;
  ASSERT_EQ(client_.Start(config), vud::kErrNone);
  Settle();
  Run(2500);
  ASSERT_FALSE(configs_.empty());
  EXPECT_EQ(configs_.back().rbias_ohm, 25000000u);
  EXPECT_FLOAT_EQ(configs_.back().ina_gain, 2.04f);
  ASSERT_GE(client_samples_.size(), 2u);
  EXPECT_GE(client_samples_.back().values[7], 199000.0f);
}

TEST_F(EdaSimTest, GsrEnforcementAnswersValidClientsAndRefusesIdThirteen) {
  auto resp = GsrEnforce(12, true);
  EXPECT_EQ(resp.err, vud::kErrNone);
  EXPECT_EQ(resp.type, vud::kVudReqSetGsrEnforce);
  EXPECT_TRUE(operations_.sessions()[12].gsr_enforced);
  // The same flag again is answered again.
  EXPECT_EQ(GsrEnforce(12, true).err, vud::kErrNone);

  resp = GsrEnforce(13, true);
  EXPECT_EQ(resp.err, vud::kErrInvalidArg);
  EXPECT_TRUE(log_.Contains("GSR Enforce(1): client id 0xD"));
  EXPECT_TRUE(log_.Contains("Got invalid client id"));
}

// The operation the image matches for PPG with the EDA sensor beside it
// (forced here from the start): the EDA step every 5 ms and the optical
// phases every 40 ms, both in the optical state.
class EdaWithPpgSimTest : public EdaSimTest {
 protected:
  EdaWithPpgSimTest() : EdaSimTest("+/afe/0/ops\nforce_operation_id=110\n") {}
};

TEST_F(EdaWithPpgSimTest, PpgAndEdaTogetherGiveAlignedBatchesAndRisingTimestamps) {
  // As the image brings them up: PPG and its controller at 40 ms, then the
  // continuous EDA client at 40 ms for eight readings (one each 5 ms),
  // which restarts the front end in the operation that runs both.
  Subscribe(ppg_.controller(), 40, 0, 0x10002);
  Subscribe(ppg_, 40, 200, 0x10001);
  Run(500);
  Subscribe(gsr_, 40, 200, 0x10003);
  Run(3000);
  // 5 ms frames, the optical phases every eighth of them.
  EXPECT_EQ(device_->GetActiveAcquisitionState().sampling_period_ns(), 5 * kMs);
  EXPECT_EQ((model_.Register(0, 0xC5) >> 18) & 0x3Fu, 7u);
  EXPECT_FALSE(log_.Contains("Got unaligned FIFO batch"));
  EXPECT_FALSE(log_.Contains("dropping sample"));
  EXPECT_FALSE(log_.Contains("Failed to process sample event"));

  // Both sensors' samples, one sample period apart, across the restart.
  struct Stream {
    uint32_t type;
    std::vector<uint64_t> times;
  };
  Stream streams[] = {{sensors::afe::ti::gen2::afe4510::PpgSensorImpl::kFrameworkType, {}},
                      {gsr::Sensor::kFrameworkType, {}}};
  for (const auto& bytes : ap_->TakeBatches()) {
    vud::testing::DecodedBatch batch;
    if (!vud::testing::DecodeCompactBatch(bytes, &batch)) continue;
    for (Stream& stream : streams) {
      if (batch.sensor_type != stream.type) continue;
      stream.times.insert(stream.times.end(), batch.timestamps.begin(),
                          batch.timestamps.begin() + static_cast<std::ptrdiff_t>(batch.count));
    }
  }
  for (const Stream& stream : streams) {
    SCOPED_TRACE(stream.type);
    ASSERT_GE(stream.times.size(), 40u);
    for (size_t i = 1; i < stream.times.size(); ++i) {
      ASSERT_GT(stream.times[i], stream.times[i - 1]) << i;
    }
    // After the restart (the last two seconds) the samples keep the period.
    for (size_t i = stream.times.size() - 40; i < stream.times.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(stream.times[i] - stream.times[i - 1]), 40e6, 2e6) << i;
    }
  }
}

// A PPG client's LED channels joining the green ones on this operation
// (the low-SpO2 nanoapp's red and infrared): a live update that adds phases
// lays them out on the chip again, so that the FIFO holds the words the PPG
// sensor now counts (the chip went on running the phases it had, and every
// batch was unaligned).
class EdaWithMatchedPpgSimTest : public EdaSimTest {
 protected:
  EdaWithMatchedPpgSimTest() : EdaSimTest("") {}
};

TEST_F(EdaWithMatchedPpgSimTest, ALiveUpdateThatAddsPhasesRunsThemOnTheChip) {
  sensors::afe::PpgClient ppg_client{[](sensors::afe::PpgClient::Iterator* it) {
                                       while (it->GetNext() != nullptr) {
                                       }
                                     },
                                     nullptr, 0};
  Subscribe(ppg_.controller(), 40, 0, 0x10002);
  Subscribe(ppg_, 40, 200, 0x10001);
  Run(500);
  // The heart-rate and wear clients' channels, as the image starts them.
  StartPpgClient(ppg_client);
  const sensors::afe::LedChannel wear[] = {{0, 0x1}, {2, 0x1}};
  const sensors::afe::LedChannel green[] = {{0, 0x2}};
  ASSERT_EQ(ppg_client.SetLedChannels(0, wear, 2), vud::kErrNone);
  ASSERT_EQ(ppg_client.SetLedChannels(1, green, 1), vud::kErrNone);
  Run(500);
  Subscribe(gsr_, 40, 200, 0x10003);
  Run(1000);
  ASSERT_EQ(ppg_.ppg_config().op.id, 110);
  const uint32_t before = ppg_.ppg_config().active_phase_mask;

  const sensors::afe::LedChannel three[] = {{0, 0x83}, {1, 0x80}, {2, 0x81}};
  ASSERT_EQ(ppg_client.SetLedChannels(2, three, 3), vud::kErrNone);
  Run(500);
  ASSERT_TRUE(log_.Contains("Op[110] live update")) << log_.Text();
  const uint32_t after = ppg_.ppg_config().active_phase_mask;
  ASSERT_NE(after, before);
  // The GSR step runs in a slot after the optical phases.
  EXPECT_GE((model_.Register(0, 0x88) & 0x1Fu) + 1, static_cast<uint32_t>(std::popcount(after)));
  const size_t unaligned = log_.Count("Got unaligned FIFO batch");
  (void)ap_->TakeBatches();
  Run(2000);
  EXPECT_EQ(log_.Count("Got unaligned FIFO batch"), unaligned);
  size_t samples = 0;
  for (const auto& bytes : ap_->TakeBatches()) {
    vud::testing::DecodedBatch batch;
    if (!vud::testing::DecodeCompactBatch(bytes, &batch)) continue;
    if (batch.sensor_type != sensors::afe::ti::gen2::afe4510::PpgSensorImpl::kFrameworkType) {
      continue;
    }
    samples += batch.count;
  }
  // Two seconds of 40 ms samples.
  EXPECT_GE(samples, 45u);
  EndPpgClient(ppg_client);
}

}  // namespace
}  // namespace vek::device::palvine::afe
