// The PPG sensor without a device: frame assembly, the FIFO layout and its
// cap, DRE scaling with its register, ambient cancellation, inactive LEDs,
// and the refusals of the configuration.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ppg_test_support.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::afe::ti {
namespace {

using testing::FakeAfeIo;
using testing::PpgNodeScript;
using testing::RegisterFilePpgSensor;

// Drives the sensor against an in-memory register file. A test calls Start to build and initialise
// it, then edits ppg_config() directly; the edits count once ConfigureFifoState or ConfigureSensor
// derives the layout or the registers from them.
class PpgSensorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    worker_ = NewWorker("afe");
  }
  // Start fills sensor_ before it calls Init, so this path also cleans up after a sensor whose
  // Init was refused, while a test that never called Start skips it. The sensor leaves the manager
  // and is deinitialised before it is destroyed, and the registry goes only after that.
  void TearDown() override {
    if (sensor_.has_value()) {
      vud::VudSensorMgr::RemoveSensor(&*sensor_);
      sensor_->Deinit();
      Settle();
      sensor_.reset();
    }
    worker_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  // The lines of `extra` come after the default script, so a key repeated there replaces the
  // default, as scale_factor=4 replaces 1. Init's error is returned instead of asserted, which
  // lets the refusal tests use the same path; other callers must check it themselves.
  vud::VudErr Start(const std::string& extra = "") {
    vud::VudRegistryScriptParser parser;
    EXPECT_EQ(parser.ParseRegScript(PpgNodeScript(extra).c_str()), vud::kErrNone);
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/afe4510/0/ppg", &node), vud::kErrNone);
    sensor_.emplace(io_);
    sensor_->set_worker(worker_);
    const vud::VudErr err = sensor_->Init(node.get());
    sensor_->SetSampleCache(&cache_);
    return err;
  }
  // One LED phase on LED 0 with `tias` amplifiers, output at the LED step.
  void OnePhase(uint8_t tias, uint16_t tags = PhaseConfig::kTagLed) {
    // Needs a sensor from Start. With this FIFO setting each amplifier gives one output, so three
    // amplifiers make a frame of three words.
    PpgConfig& config = sensor_->ppg_config();
    config.phases[0] = PhaseConfig{};
    config.phases[0].tags = tags;
    config.phases[0].tia_count = tias;
    config.phases[0].fifo_data_control = 1;
    config.phase_count = 1;
    config.active_phase_mask = 1;
    config.settings.max_tias_per_phase = 4;
  }
  FifoSample Word(int32_t value, bool start, bool last = false) {
    FifoSample word;
    word.value = value;
    // Timestamps rise by one per word, starting at 1001, so no two words share a time.
    word.timestamp_ns = ++time_;
    word.flags.start_of_frame = start ? 1 : 0;
    word.flags.last_in_batch = last ? 1 : 0;
    return word;
  }

  FakeAfeIo io_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  cache::AsyncSampleCache<cache::PpgInternalSample, 5> cache_{"PPG Sensor"};
  // Keeps pointers to io_ and cache_, so it is declared after them: members are destroyed in
  // reverse order and the sensor goes first. It is optional because Start builds a new one each
  // time.
  std::optional<RegisterFilePpgSensor> sensor_;
  uint64_t time_ = 1000;
};

TEST_F(PpgSensorTest, FramesStartAtTheFrameSyncWord) {
  ASSERT_EQ(Start(), vud::kErrNone);
  OnePhase(3);
  ASSERT_EQ(sensor_->ConfigureFifoState(), vud::kErrNone);
  ASSERT_EQ(sensor_->ppg_config().fifo_samples_per_frame, 3u);
  // The counters may already be above zero from earlier tests, so only the differences are
  // checked.
  const uint32_t dropped = AfeMetricValue(PpgMetrics(), "out_of_order_sample");
  const uint32_t restarted = AfeMetricValue(PpgMetrics(), "unexpected_frame_sync");
  // No frame is open yet, so a word without the sync flag has no place and is dropped instead of
  // becoming value 0.
  EXPECT_EQ(sensor_->HandleOnFifoSample(Word(1, false)), vud::kErrInvalidArg);
  EXPECT_EQ(AfeMetricValue(PpgMetrics(), "out_of_order_sample"), dropped + 1);
  EXPECT_EQ(sensor_->HandleOnFifoSample(Word(1, true)), vud::kErrNone);
  EXPECT_EQ(sensor_->HandleOnFifoSample(Word(2, false)), vud::kErrNone);
  EXPECT_EQ(sensor_->frame_index(), 2u);
  // A frame sync in the middle starts the frame again.
  EXPECT_EQ(sensor_->HandleOnFifoSample(Word(7, true)), vud::kErrNone);
  EXPECT_EQ(AfeMetricValue(PpgMetrics(), "unexpected_frame_sync"), restarted + 1);
  EXPECT_EQ(sensor_->frame_index(), 1u);
  // The frame completes; without a running closed loop it is still
  // released for publication, and the error is the controller's.
  EXPECT_EQ(sensor_->HandleOnFifoSample(Word(8, false)), vud::kErrNone);
  EXPECT_EQ(sensor_->HandleOnFifoSample(Word(9, false, true)), vud::kErrInvalidArg);
  EXPECT_EQ(sensor_->frame_index(), 0u);
  // The completed frame waits in the cache despite the error above; the published sample is
  // checked only after the flush.
  EXPECT_EQ(cache_.dirty_count(), 1u);
  cache_.Flush();
  ASSERT_TRUE(sensor_->last_sample_valid());
  EXPECT_EQ(sensor_->last_sample().count, 3u);
  // The frame holds 7, 8 and 9: the restart wrote over the 1 and 2 of the abandoned frame.
  EXPECT_EQ(sensor_->last_sample().values[0], 7.0f);
  EXPECT_EQ(sensor_->last_sample().values[2], 9.0f);
}

TEST_F(PpgSensorTest, AnExtraWordModeDoublesTheVectorUpToNinety) {
  ASSERT_EQ(Start(), vud::kErrNone);
  PpgConfig& config = sensor_->ppg_config();
  // Twelve phases of four amplifiers and one of two: 50 outputs a frame.
  for (uint32_t p = 0; p < 13; ++p) {
    config.phases[p] = PhaseConfig{};
    config.phases[p].tia_count = p < 12 ? 4 : 2;
    config.phases[p].fifo_data_control = 1;
  }
  config.phase_count = 13;
  config.active_phase_mask = 0x1FFF;
  config.settings.max_tias_per_phase = 4;
  config.settings.fifo_mode = 2;
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(sensor_->ConfigureFifoState(), vud::kErrNone);
  // The frame still counts 12 x 4 + 2 = 50 outputs. Only the published vector is doubled for the
  // extra words, to 100, and then cut to 90.
  EXPECT_EQ(config.fifo_samples_per_frame, 50u);
  EXPECT_EQ(sensor_->GetDataVectorSize(), 90u);
  EXPECT_TRUE(log.Contains("FIFO configured to generate 100 samples, capping at 90"));
  // A phase with more amplifiers than the operation allows.
  config.settings.max_tias_per_phase = 2;
  // Phase 0 still has four amplifiers, so it is the first to break the limit of two.
  EXPECT_EQ(sensor_->ConfigureFifoState(), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Phase[0] uses 4TIAs > 2 allowed"));
  // The 91st output.
  config.settings.max_tias_per_phase = 4;
  // Phases 13 to 22 add 40 outputs to the 50 and reach exactly 90; phase 23 asks for one more.
  // Unlike the doubled vector above, which is shortened, too many real outputs are an error.
  for (uint32_t p = 13; p < 24; ++p) config.phases[p] = config.phases[0];
  config.phase_count = 24;
  config.active_phase_mask = 0xFFFFFF;
  EXPECT_EQ(sensor_->ConfigureFifoState(), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Got too many FIFO outputs"));
}

TEST_F(PpgSensorTest, DreScalesTaggedValuesAndProgramsItsScale) {
  ASSERT_EQ(Start("+/dev/afe4510/0/ppg/dre\nenabled=1\nscale_factor=4\n"), vud::kErrNone);
  // Tag bit 1 marks the phase for DRE scaling; the second phase below lacks it and serves as the
  // control.
  OnePhase(1, PhaseConfig::kTagLed | 1u << 1);
  PpgConfig& config = sensor_->ppg_config();
  config.phases[1] = config.phases[0];
  config.phases[1].tags = PhaseConfig::kTagLed;  // not a DRE phase
  config.phase_count = 2;
  config.active_phase_mask = 0b11;
  ASSERT_TRUE(config.settings.dre_enabled);
  ASSERT_EQ(sensor_->ConfigureFifoState(), vud::kErrNone);
  ASSERT_EQ(sensor_->ConfigureSensor(), vud::kErrNone);
  // The field holds the exponent, not the factor: 4 is 2 to the power 2, so 2 is expected. A
  // factor of 3 would have no such exponent.
  EXPECT_EQ((io_.Reg(0, 0x7D) >> 20) & 7u, 2u);
  cache::PpgInternalSample frame;
  frame.timestamp_ns = 5;
  // One amplifier per phase gives one value per phase, so value 0 belongs to phase 0 and value 1
  // to phase 1. The frame goes straight to PublishSample, without FIFO words.
  frame.values[0] = 1000;
  frame.values[1] = 1000;
  ASSERT_EQ(sensor_->PublishSample(frame), vud::kErrNone);
  ASSERT_TRUE(sensor_->last_sample_valid());
  EXPECT_EQ(sensor_->last_sample().values[0], 4000.0f);
  EXPECT_EQ(sensor_->last_sample().values[1], 1000.0f);
}

TEST_F(PpgSensorTest, AmbientComesOffTheLedStepAndAMissingAmbientIsCounted) {
  ASSERT_EQ(Start(), vud::kErrNone);
  OnePhase(1);
  PpgConfig& config = sensor_->ppg_config();
  config.phases[0].steps = 0b0011;  // ambient, then LED
  config.phases[0].fifo_data_control = 4;
  // Both rows list phase 0 as their ambient phase, with -1 ending the list; the last field is the
  // ambient step mask, empty in row 1. The rows are static because the configuration holds only a
  // span of them and the sensor lives on until TearDown.
  static constexpr ops::ChannelContext kRows[] = {{0, 1, {0, -1}, 0, 0, 1},
                                                  {0, 2, {0, -1}, 0, 0, 0}};
  config.op.channel_contexts = pw::span<const ops::ChannelContext>(kRows);
  ASSERT_EQ(sensor_->ConfigureFifoState(), vud::kErrNone);
  ASSERT_TRUE(sensor_->ambient_cancellation_active());
  cache::PpgInternalSample frame;
  frame.values[0] = 300;   // ambient
  frame.values[1] = 1000;  // LED
  const uint32_t errors = AfeMetricValue(PpgMetrics(), "channel_ambient_errors");
  pw::log_host::ScopedCapture log;
  // Works in place on the frame: 1000 - 300 = 700 for the LED value.
  sensor_->ApplyAmbientCancellation(frame);
  // Row 0 subtracts its ambient; row 1 (no ambient steps) is counted and
  // leaves the value as it is.
  EXPECT_EQ(frame.values[1], 700);
  EXPECT_EQ(AfeMetricValue(PpgMetrics(), "channel_ambient_errors"), errors + 1);
  EXPECT_TRUE(log.Contains("Channel 1 has no ambients"));
}

TEST_F(PpgSensorTest, AnInactiveLedRefusesTheLayout) {
  ASSERT_EQ(Start(), vud::kErrNone);
  OnePhase(1);
  // The registry script defines only LEDs 0 and 1.
  sensor_->ppg_config().phases[0].led_id = 5;  // no such LED
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(sensor_->ConfigureFifoState(), vud::kErrInvalidValue);
  EXPECT_TRUE(log.Contains("Trying to use inactive LED[5]"));
}

TEST_F(PpgSensorTest, ConfigurationRefusals) {
  struct Case {
    const char* what;
    const char* extra;
    vud::VudErr expected;
  };
  const Case kCases[] = {
      {"an unknown AACM handler", "+/dev/afe4510/0/ppg\naacm_calib_handler=2\n",
       vud::kErrInvalidValue},
      {"a DRE scale that is not a power of two", "+/dev/afe4510/0/ppg/dre\nscale_factor=3\n",
       vud::kErrInvalidValue},
      {"no LEDs", "", vud::kErrNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Start(c.extra), c.expected);
    // Each case needs a fresh registry, or the keys of the case before would remain. The last
    // SetUp leaves a complete fixture for the TearDown that gtest itself runs after the test.
    TearDown();
    SetUp();
  }
}

TEST_F(PpgSensorTest, AnAmbientRangeOffTheTableFailsTheRegisterProgramming) {
  // Replaces the script's 15937.5. Init accepts the value, because the range is looked up only
  // when the registers are programmed, so the refusal appears in ConfigureSensor.
  ASSERT_EQ(Start("+/dev/afe4510/0/ppg\nioffdac_ambient_range_na=20000\n"), vud::kErrNone);
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(sensor_->ConfigureSensor(), vud::kErrOutOfRange);
  EXPECT_TRUE(log.Contains("failed to find AnalogAacmRfConfig by ambient range 20000.00"));
}

TEST_F(PpgSensorTest, LedsComeFromTheRegistry) {
  ASSERT_EQ(Start(), vud::kErrNone);
  const PpgConfig& config = sensor_->ppg_config();
  ASSERT_EQ(config.led_count, 2);
  // LED 1 is the one checked because its type 4 and pins 2 differ from LED 0's 0 and 1, so
  // mixed-up entries would show.
  EXPECT_EQ(config.leds[1].led_type, 4);
  EXPECT_EQ(config.leds[1].tx_pin(), 2);
  EXPECT_EQ(config.leds[1].tx_p_pin(), 2);
  EXPECT_TRUE(config.leds[1].enabled);
  // The maximum does not depend on a layout; ConfigureFifoState has not run here.
  EXPECT_EQ(sensor_->GetMaxDataVectorSize(), 90u);
}

}  // namespace
}  // namespace vek::sensors::afe::ti
