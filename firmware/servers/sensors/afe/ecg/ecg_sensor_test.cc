// The ECG sensor and its lead detection without a device: configuration
// loading, the amplifier's registers, the published fields and their
// checksum, the AC lead amplitude between batches, rate supervision, and
// the AC lead detector's wait.

#include <string>
#include <vector>

#include "../afe_test_support.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/base/small_utils.h"
#include "vek/sensors/afe/ti/ecg/ecg_sensor.h"
#include "vek/sensors/afe/ti/ecg/lead_detector.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry_script.h"

namespace vek::sensors::afe::ti {
namespace {

using testing::FakeAfeIo;

// Builds the registry script that Start parses. Decimation, gain and field mask are the values the
// tests vary; the rest are fixed, so the register values expected further down can be worked out
// from them. Numbers are decimal text: the mask "31" is 0x1F, all five fields.
std::string EcgNode(const std::string& decimation = "4", const std::string& gain = "2.04",
                    const std::string& mask = "31") {
  return "+/dev/afe4510/0/ecg\nina_gain=" + gain + "\ndecimation_factor=" + decimation +
         "\nshort_input_leads=1\nrld_as_ugb=1\nfield_mask=" + mask +
         "\nconvert_adc_to_mv=0\nhpf_reset_pw=1100\nrbias_sw_matrix=1193046\necg_inp_matrix=2\n"
         "ecg_inm_matrix=3\necg_rld_matrix=4\ndisable_chop_ina=1\nrld_disconnect=0\nrld_filter_"
         "bypass=1\n";
}

// Replaces the device's register access with the fake, so register writes land in memory the tests
// can read. The sensor keeps a pointer to the fake, which therefore has to outlive it.
class TestEcgSensor final : public gen2::afe4510::ecg::SensorImpl {
 public:
  explicit TestEcgSensor(FakeAfeIo& io) { set_register_access(&io); }
  // A resume without a device: no period requested, so the idle period.
  void Begin() {
    // The qualified call runs the base class's resume itself, not an override in a derived class.
    EXPECT_EQ(ti::Sensor::OnResumeAfe(), vud::kErrNone);
    BeginMeasurement();
  }
};

class EcgSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    // The registry has to be up before Start parses a script into it.
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    worker_ = NewWorker("afe");
  }
  void TearDown() override {
    // Some tests never start a sensor. Where there is one, work already queued on the worker is
    // run by Settle while the sensor still exists, and only then is it destroyed.
    if (sensor_.has_value()) {
      sensor_->Deinit();
      Settle();
      sensor_.reset();
    }
    worker_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  // Returns the result of Init, so a test can check a refusal as well as a success. The cache is
  // attached in both cases.
  vud::VudErr Start(const std::string& script) {
    vud::VudRegistryScriptParser parser;
    EXPECT_EQ(parser.ParseRegScript(script.c_str()), vud::kErrNone);
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/afe4510/0/ecg", &node), vud::kErrNone);
    // emplace destroys a sensor left from an earlier call, so a test that calls Start repeatedly
    // has to Deinit the old one first.
    sensor_.emplace(io_);
    sensor_->set_worker(worker_);
    const vud::VudErr err = sensor_->Init(node.get());
    sensor_->SetSampleCache(&cache_);
    return err;
  }
  // Publishes one ECG code through the cache; the values published.
  std::vector<float> Publish(int32_t code, uint64_t t) {
    cache::EcgCacheSample* record = nullptr;
    EXPECT_EQ(cache_.AcquireSample(record), vud::kErrNone);
    record->timestamp_ns = t;
    record->value = code;
    cache_.ReleaseSample(*record);
    // The flush makes the released record reach the sensor before last_sample is read. The values
    // are copied out, so a later Publish does not change a vector already returned.
    cache_.Flush();
    const auto& s = sensor_->last_sample();
    return std::vector<float>(s.values, s.values + s.count);
  }

  pw::log_host::ScopedCapture log_;
  FakeAfeIo io_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  cache::AsyncSampleCache<cache::EcgCacheSample, 40> cache_{"ECG Sensor"};
  // Declared last so that it is destroyed first: it refers to the fake registers, the worker and
  // the cache above.
  std::optional<TestEcgSensor> sensor_;
};

TEST_F(EcgSensorTest, DecimationFactorsOutsideTheTableAreRefused) {
  const struct {
    const char* decimation;
    vud::VudErr result;
  } cases[] = {{"1", vud::kErrNone},
               {"32", vud::kErrNone},
               {"3", vud::kErrInvalidValue},
               {"64", vud::kErrInvalidValue}};
  for (const auto& c : cases) {
    EXPECT_EQ(Start(EcgNode(c.decimation)), c.result) << c.decimation;
    // Deinit runs after a refused Init too, so each case starts from a new sensor.
    sensor_->Deinit();
    sensor_.reset();
  }
  EXPECT_TRUE(log_.Contains("Got invalid decimation factor: 3"));
  // The mask keeps its five field bits.
  ASSERT_EQ(Start(EcgNode("4", "2.04", "255")), vud::kErrNone);
  EXPECT_EQ(sensor_->config().field_mask, 0x1F);
  EXPECT_TRUE(sensor_->config().disable_chop_ina);
  EXPECT_TRUE(sensor_->config().rld_filter_bypass);
}

TEST_F(EcgSensorTest, TheAmplifierIsProgrammedFromTheConfiguration) {
  ASSERT_EQ(Start(EcgNode("32")), vud::kErrNone);
  // Starting from all ones shows which bits of 0xFC survive the update. The mask 0xC01FFF clears
  // bits 13 to 21, and 0x310000 is then set, which gives 0xF11FFF.
  io_.SetReg(0, 0xFC, 0xFFFFFF);
  ASSERT_EQ(sensor_->ConfigureSampling(), vud::kErrNone);
  // Gain 2.04 is code 0; chopping off, leads shorted (1).
  EXPECT_EQ(io_.Reg(0, 0xC8), 0x00F0u);
  EXPECT_EQ(io_.Reg(0, 0xC9), 0x200u | 4u << 10 | 1u << 18 | 1u << 20);
  // One matrix per byte, from the top: inp 2, inm 3, rld 4.
  EXPECT_EQ(io_.Reg(0, 0xDA), 0x020304u);
  EXPECT_EQ(io_.Reg(0, 0xD4), 1193046u);
  EXPECT_EQ(io_.Reg(0, 0xFC), (0xFFFFFFu & 0xC01FFFu) | 0x310000u);
  // Only the low ten bits of hpf_reset_pw reach the register: 1100 is 0x44C, 0x04C remains, and
  // the register reads 0x244C.
  EXPECT_EQ(io_.Reg(0, 0xFD), (1100u & 0x3FFu) | 0x2400u);

  // The gain is looked up, not rounded to a neighbour: 2.0 is refused although 2.04 is accepted.
  sensor_->mutable_config().ina_gain = 2.0f;
  EXPECT_EQ(sensor_->ConfigureSampling(), vud::kErrInvalidArg);
  EXPECT_TRUE(log_.Contains("Failed to find INA gain 2.000"));
}

TEST_F(EcgSensorTest, FieldsChecksumAndTheOverflowMark) {
  // Mask 16 is bit 4, the checksum alone. With no other field published there is nothing to sum,
  // and the result is the CRC's starting value.
  ASSERT_EQ(Start(EcgNode("4", "2.04", "16")), vud::kErrNone);
  sensor_->Begin();
  EXPECT_EQ(sensor_->GetDataVectorSize(), 1u);
  EXPECT_EQ(Publish(1234, 1000), (std::vector<float>{255.0f}));  // the CRC of no bytes

  sensor_->mutable_config().field_mask = 0x1F;
  // Starting again takes in the new mask and sets the sample index back to 0, although one sample
  // was already published.
  sensor_->Begin();
  sensor_->OnFifoEvent(Fifo::Event::kOverflow);
  std::vector<float> v = Publish(-20, 2000);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0], -20.0f);
  // The mark is added above the 16-bit index: 0x10000 + 0 is 65536.
  EXPECT_EQ(v[2], 65536.0f);  // index 0 with the overflow mark
  EXPECT_EQ(v[3], 0.0f);      // no amplitude in the first batch
  // The checksum covers the bit patterns of the four floats before it, high byte first. For
  // example, -20.0f is 0xC1A00000 and gives C1 A0 00 00. Shifting the word keeps this the same on
  // any host byte order.
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) {
    uint32_t word;
    std::memcpy(&word, &v[static_cast<size_t>(i)], 4);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
  }
  EXPECT_EQ(v[4], static_cast<float>(base::crc8::Crc8ComputeBuffer(bytes, 16)));
  v = Publish(-21, 3000);
  EXPECT_EQ(v[2], 1.0f);  // the mark is gone
}

TEST_F(EcgSensorTest, TheAmplitudeQueueHoldsOneReadPerPeriodBetweenBatches) {
  float next = 100.0f;
  // Each read returns the next number, so a popped value tells which read produced it.
  ecg::AcLeadAmplitudeAccumulator acc([&next](float& out) {
    out = next++;
    return vud::kErrNone;
  });
  ASSERT_EQ(acc.Init(worker_), vud::kErrNone);
  EXPECT_EQ(acc.Start(11), vud::kErrInvalidArg);
  EXPECT_TRUE(log_.Contains("Got too big ECG batch size: 11"));
  ASSERT_EQ(acc.Start(4), vud::kErrNone);
  // A batch of four needs three timed reads; the fourth amplitude is read directly when it is
  // popped.
  EXPECT_EQ(acc.expected_reads(), 3);
  ASSERT_EQ(acc.StartBatch(4000000), vud::kErrNone);
  // 20 ms leaves room for five periods of 4 ms, so a timer that did not stop by itself would queue
  // more than three.
  AdvanceMs(20);
  Settle();
  EXPECT_EQ(acc.queued(), 3u);  // the timer stopped at three
  // This surplus read takes 103 and drops it, which is why the direct read below returns 104.
  acc.OnReaderTimer();
  EXPECT_TRUE(log_.Contains("Getting too many ECG samples"));
  // The batch's four samples: three queued values, one direct read.
  EXPECT_EQ(acc.PopAmplitude(), 100.0f);
  EXPECT_EQ(acc.PopAmplitude(), 101.0f);
  EXPECT_EQ(acc.PopAmplitude(), 102.0f);
  EXPECT_EQ(acc.PopAmplitude(), 104.0f);
  EXPECT_EQ(acc.PopAmplitude(), 0.0f);  // overreading
  EXPECT_TRUE(log_.Contains("Overreading amplitude"));
  acc.Stop();
}

TEST_F(EcgSensorTest, APersistentlyLowRateLogsOnceInTwentyOneChecks) {
  ASSERT_EQ(Start(EcgNode("4", "2.04", "1")), vud::kErrNone);
  sensor_->Begin();
  // No period requested: the idle period (250 Hz); samples 10 ms apart.
  for (uint64_t i = 0; i < 45; ++i) Publish(1, 1000000000 + i * 10000000);
  // Checks start at the second sample: 44 checks, logged at 1, 22, 43.
  EXPECT_EQ(log_.Count("Low sample rate"), 3u);
}

// Drives the detector directly, without Init or a device, so the worker and the configuration are
// set by hand.
class LeadDetectorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    worker_ = NewWorker("afe");
    // The detector gets a reference of its own; the fixture keeps the other.
    detector_.SetWorker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
    detector_.GetConfig().enabled = true;
    detector_.SetSampleCallback([this](bool on, uint64_t t) { reports_.push_back({on, t}); });
  }
  void TearDown() override {
    // The callback captures the fixture, so it is removed before the fixture's members go away.
    detector_.ResetSampleCallback();
    worker_ = nullptr;
    SensorFixture::TearDown();
  }
  void Interrupt(bool lead_on, uint64_t t, bool saturation = false) {
    InterruptStatus status;
    status.ac_lead_on = lead_on ? 1 : 0;
    status.status_bit6 = saturation ? 1 : 0;
    EXPECT_EQ(detector_.ProcessInterrupt(status, t), vud::kErrNone);
  }

  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  gen2::afe4510::ecg::ActiveAcLeadDetectorImpl detector_;
  std::vector<std::pair<bool, uint64_t>> reports_;
};

TEST_F(LeadDetectorTest, WithoutAWaitEveryChangeIsReported) {
  // With a wait of 0 the report is made inside ProcessInterrupt, so the clock need not advance.
  detector_.GetConfig().wait_period_ms = 0;
  Interrupt(true, 1);
  Interrupt(true, 2);  // no change
  Interrupt(false, 3);
  Interrupt(true, 4);
  EXPECT_EQ(reports_, (std::vector<std::pair<bool, uint64_t>>{{true, 1}, {false, 3}, {true, 4}}));
}

TEST_F(LeadDetectorTest, AChangeUndoneWithinTheWaitIsNotReported) {
  // The first lead-on goes out at once to set the reported state that the later changes are
  // compared with.
  detector_.GetConfig().wait_period_ms = 0;
  Interrupt(true, 1);
  detector_.GetConfig().wait_period_ms = 50;
  Interrupt(false, 2);
  AdvanceMs(20);
  Settle();
  // This replaces the pending lead-off but does not restart the timer. At 50 ms the pending state
  // equals the reported one, and nothing is sent.
  Interrupt(true, 3);
  AdvanceMs(60);
  Settle();
  EXPECT_EQ(reports_.size(), 1u);  // only the first lead-on
  // A change that lasts is reported with its time once the wait is over.
  Interrupt(false, 4);
  AdvanceMs(49);
  Settle();
  EXPECT_EQ(reports_.size(), 1u);
  AdvanceMs(2);
  Settle();
  ASSERT_EQ(reports_.size(), 2u);
  // The time is that of the interrupt, not of the timer's expiry.
  EXPECT_EQ(reports_.back(), (std::pair<bool, uint64_t>{false, 4}));
}

TEST_F(LeadDetectorTest, SaturationCancelsThePendingWait) {
  detector_.GetConfig().wait_period_ms = 50;
  Interrupt(true, 1);
  EXPECT_TRUE(detector_.wait_pending());
  Interrupt(true, 2, /*saturation=*/true);
  EXPECT_FALSE(detector_.wait_pending());
  // Twice the wait, so a timer still running would have reported by now.
  AdvanceMs(100);
  Settle();
  EXPECT_TRUE(reports_.empty());
}

TEST(LeadDetectorSensorTest, OnlyTheMixedModeWithAnEnabledDetectorReports) {
  gen2::afe4510::ecg::LeadDetectorSensorImpl sensor;
  sensor.ac_detector().GetConfig().enabled = true;
  ASSERT_EQ(sensor.SetActiveLeadDetector(AcquisitionMode::kOptical), vud::kErrNone);
  EXPECT_TRUE(sensor.IsNoOp(sensor.active_detector()));
  // The no-op detector never reports, whatever the interrupt says.
  bool reported = false;
  sensor.active_detector()->SetSampleCallback([&](bool, uint64_t) { reported = true; });
  InterruptStatus status;
  status.ac_lead_on = 1;
  EXPECT_EQ(sensor.active_detector()->ProcessInterrupt(status, 1), vud::kErrNone);
  EXPECT_FALSE(reported);
  // The callback refers to a local variable that is destroyed before the sensor.
  sensor.active_detector()->ResetSampleCallback();
  ASSERT_EQ(sensor.SetActiveLeadDetector(AcquisitionMode::kMixed), vud::kErrNone);
  EXPECT_EQ(sensor.active_detector(), &sensor.ac_detector());
  sensor.ac_detector().GetConfig().enabled = false;
  // The mode has not changed, but the enabled flag is read again on each call, so the detector
  // still switches to the no-op one.
  ASSERT_EQ(sensor.SetActiveLeadDetector(AcquisitionMode::kMixed), vud::kErrNone);
  EXPECT_TRUE(sensor.IsNoOp(sensor.active_detector()));
}

}  // namespace
}  // namespace vek::sensors::afe::ti
