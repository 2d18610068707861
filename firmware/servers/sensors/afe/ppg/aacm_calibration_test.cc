// AACM calibration: the handlers, one calibration's stages and results, the
// register writes; the optics factory data.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ppg_test_support.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_sensor_test_util.h"

namespace vek::sensors::afe::ti {
namespace {

using gen2::aacm_calibration::DynamicHandlerImpl;
using gen2::aacm_calibration::ManagerImpl;
using testing::FakeAfeIo;

// Stores the callbacks as words in one list, so a test can check their order as well as their
// number.
class RecordingListener : public AacmCalibrationEventListener {
 public:
  void OnAacmCalibrationStart() override { events.push_back("start"); }
  void OnAacmCalibrationStageCompleted() override { events.push_back("stage"); }
  void OnAacmCalibrationStop() override { events.push_back("stop"); }
  std::vector<std::string> events;
};

// Runs the real manager against a fake register interface and the registry. SetUp leaves a
// configuration that already requests calibration; a test that wants none has to clear the tag.
class AacmTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(manager_.Init(&io_), vud::kErrNone);
    config_.phases[0].tags = PhaseConfig::kTagLed | 1u << 7;  // asks for the calibration
    config_.phase_count = 1;
    config_.settings.ioffdac_led_range_na = 63750.0f;
  }
  void TearDown() override {
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  // Passes the handler id through the registry, as the manager reads it from there, and returns
  // the manager's result so that tests can also expect a refusal.
  vud::VudErr Configure(int handler) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/dev/afe4510/0/ppg", &node), vud::kErrNone);
    EXPECT_EQ(node->SetProp("aacm_calib_handler", handler, false), vud::kErrNone);
    return manager_.Configure(node.get());
  }
  // A calibration frame: TIA t reads `offset` (bits 10-21) without the DAC
  // step and `gain` counts (bits 10-20) more with it.
  static cache::PpgInternalSample Frame(int32_t offset, int32_t gain) {
    cache::PpgInternalSample frame;
    for (size_t t = 0; t < 4; ++t) {
      frame.values[t] = offset << 10;
      frame.values[4 + t] = (offset + gain) << 10;
    }
    return frame;
  }

  FakeAfeIo io_;
  PpgConfig config_;
  RecordingListener listener_;
  // Declared last because it is built from config_ and listener_, and so that it is destroyed
  // before them.
  ManagerImpl manager_{config_, listener_};
};

// The request tag is set, so it is the handler choice alone that prevents a calibration. The phase
// count staying at 1 shows that the configuration was not replaced.
TEST_F(AacmTest, NoopHandlerMeasuresNothing) {
  ASSERT_EQ(Configure(0), vud::kErrNone);
  EXPECT_EQ(manager_.Calibrate(), vud::kErrNone);
  EXPECT_FALSE(manager_.IsActive());
  cache::PpgInternalSample frame = Frame(1, 1);
  EXPECT_EQ(manager_.ProcessSample(frame), vud::kErrNone);
  EXPECT_TRUE(listener_.events.empty());
  EXPECT_TRUE(io_.TakeWrites().empty());
  EXPECT_EQ(config_.phase_count, 1u);
}

TEST_F(AacmTest, FourStagesThenTheResultsAreWrittenInOrder) {
  ASSERT_EQ(Configure(1), vud::kErrNone);
  ASSERT_EQ(manager_.Calibrate(), vud::kErrNone);
  ASSERT_TRUE(manager_.IsActive());
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"start"}));
  // Two phases of four amplifiers at the first stage gain, the second with
  // one offset DAC step.
  ASSERT_EQ(config_.phase_count, 2u);
  // Index 3 is the last amplifier, which shows that the gain reaches more than the first one.
  EXPECT_EQ(config_.phases[0].tia[3].rf_ohms, 142000u);
  EXPECT_EQ(config_.phases[1].tia[0].offset, 124);  // 63750 / 511
  EXPECT_EQ(config_.settings.max_tias_per_phase, 4);

  pw::log_host::ScopedCapture log;
  // The four used frames sum to 400 and average 100. Had the 55 been counted, the result would be
  // 455 / 5 = 91, and the log check below would fail.
  const int32_t offsets[] = {55, 100, 102, 98, 100};  // the first frame is not used
  for (int32_t offset : offsets) {
    cache::PpgInternalSample frame = Frame(offset, 40);
    ASSERT_EQ(manager_.ProcessSample(frame), vud::kErrNone);
  }
  EXPECT_TRUE(log.Contains("CHANNEL_OFFSET_TIA1: 100"));
  EXPECT_TRUE(log.Contains("GAIN_CALIB_LED_DC_142K: 40"));
  EXPECT_EQ(config_.phases[0].tia[0].rf_ohms, 166000u);
  // Without this flag the phase manager's Update would skip the phase and the new gain would not
  // reach the chip.
  EXPECT_TRUE(config_.phases[1].tia_changed);
  for (int stage = 1; stage < 4; ++stage) {
    for (int f = 0; f < 5; ++f) {
      // The offset of 7 is deliberately unlike the first stage's: the register check further down
      // still expects 100, so later stages must not alter the offsets. The gains become 41, 42 and
      // 43.
      cache::PpgInternalSample frame = Frame(7, 40 + stage);
      ASSERT_EQ(manager_.ProcessSample(frame), vud::kErrNone);
    }
  }
  EXPECT_TRUE(log.Contains("GAIN_CALIB_LED_DC_250K: 43"));
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"start", "stage", "stage", "stage", "stop"}));
  EXPECT_FALSE(manager_.IsActive());
  // Finishing the last stage stores the results without writing any register.
  EXPECT_TRUE(io_.TakeWrites().empty());

  // The next request with a calibration phase writes the results.
  config_.phases[0].tags = PhaseConfig::kTagLed | 1u << 7;
  // The calibration left two phases of its own, so the request is put back the way a newly loaded
  // operation would bring it.
  config_.phase_count = 1;
  ASSERT_EQ(manager_.Calibrate(), vud::kErrNone);
  std::vector<uint16_t> addresses;
  std::vector<uint32_t> values;
  for (const FakeAfeIo::Write& w : io_.TakeWrites()) {
    addresses.push_back(w.address);
    values.push_back(w.value);
  }
  EXPECT_EQ(addresses, (std::vector<uint16_t>{0x93, 0x94, 0xA0, 0xA1, 0xA2, 0xA3}));
  // TIA 1 and TIA 2 share this word, 12 bits each.
  EXPECT_EQ(values[0], 100u | 100u << 12);
  EXPECT_EQ(values[2], 40u << 13);
  EXPECT_EQ(values[5], 43u << 13);
  EXPECT_FALSE(manager_.IsActive());
  // The same handler id keeps the results.
  ASSERT_EQ(Configure(1), vud::kErrNone);
  EXPECT_EQ(manager_.handler()->gain_words()[3], 43);
}

// The dynamic handler is in place, but without the tag Calibrate succeeds and does nothing.
TEST_F(AacmTest, NoCalibrationPhaseNeverStarts) {
  ASSERT_EQ(Configure(1), vud::kErrNone);
  config_.phases[0].tags = PhaseConfig::kTagLed;
  ASSERT_EQ(manager_.Calibrate(), vud::kErrNone);
  EXPECT_FALSE(manager_.IsActive());
  EXPECT_TRUE(listener_.events.empty());
}

// No handler was chosen before, so a refused id leaves the manager without one.
TEST_F(AacmTest, AnUnknownHandlerIsRefused) {
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(Configure(2), vud::kErrInvalidValue);
  EXPECT_TRUE(log.Contains("Got unknown aacm_calib_handler 2"));
  EXPECT_EQ(manager_.handler(), nullptr);
}

// Goes from no factory data to a known vendor and then to a name in the wrong letter case, which
// must be refused.
TEST_F(AacmTest, OpticsVendorIsExact) {
  PpgCalibrationAdapter adapter;
  // Starts at the value that is not the default, so the check below proves that the default was
  // assigned.
  OpticsVendor vendor = OpticsVendor::kLextar;
  // Without factory data: OSRAM, and no RLP data.
  EXPECT_EQ(adapter.Init(), vud::kErrNotFound);
  EXPECT_EQ(adapter.GetPdVendor(vendor), vud::kErrNone);
  EXPECT_EQ(vendor, OpticsVendor::kOsram);
  float rlp[52] = {};
  EXPECT_EQ(adapter.GetRlpData(rlp, 52), vud::kErrNotFound);

  vud::VudRegistryScriptParser parser;
  ASSERT_EQ(parser.ParseRegScript("+/fac_cal/algo/ppg/pd\nvendor=LEXTAR\n"), vud::kErrNone);
  ASSERT_EQ(adapter.Init(), vud::kErrNone);
  ASSERT_EQ(adapter.GetPdVendor(vendor), vud::kErrNone);
  EXPECT_EQ(vendor, OpticsVendor::kLextar);
  // Changes the property without a second Init: the adapter looks the vendor up again on each call
  // and so sees the new text.
  ASSERT_EQ(parser.ParseRegScript("+/fac_cal/algo/ppg/pd\nvendor=osram\n"), vud::kErrNone);
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(adapter.GetPdVendor(vendor), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Got unknown optics vendor: osram"));
}

}  // namespace
}  // namespace vek::sensors::afe::ti
