// Phases and their filter sets, and the sample caches.

#include <vector>

#include "afe_test_support.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/sample_cache.h"

namespace vek::sensors::afe::ti {
namespace {

using testing::FakeAfeIo;

// The phase manager keeps a pointer to `config_`, so a test can edit the configuration after
// `SetUp` and the next `Start` or `Update` sees it. Results are read back from the fake's
// registers by page and address.
class PhaseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { phases_.SetPpgConfig(&config_); }
  void AddPhase(float pulse_width_us, float current_ma = 20.0f) {
    PhaseConfig& phase = config_.phases[config_.phase_count];
    phase.tags = PhaseConfig::kTagLed;
    phase.pulse_width_us = pulse_width_us;
    phase.led_current_ma = current_ma;
    // The bit is taken from the count before it goes up: the second call fills phase 1, makes the
    // mask 0b11 and leaves the count at 2.
    config_.active_phase_mask |= 1u << config_.phase_count;
    ++config_.phase_count;
  }

  FakeAfeIo io_;
  PpgConfig config_;
  gen2::PhaseManagerImpl phases_{io_};
};

// A tick is 3.90625 us, so 62.5 us is exactly 16 ticks and 64 us is 16.384, which also counts as
// 16. One filter set then serves both phases, and the second stays at 0, unused.
TEST_F(PhaseManagerTest, EqualTickCountsShareAFilterSet) {
  AddPhase(62.5f);
  AddPhase(64.0f);
  ASSERT_EQ(phases_.Start(SensorBit(SensorType::kPpg)), vud::kErrNone);
  EXPECT_EQ(phases_.filters()[0], 16);
  EXPECT_EQ(phases_.filters()[1], 0);
  EXPECT_EQ(phases_.active_phases(), 2u);
  // Both phases name set 0 in phase register 1; the page is back to 0.
  EXPECT_EQ(io_.Reg(1, 0x20) >> 21, 0u);
  EXPECT_EQ(io_.Reg(1, 0x28) >> 21, 0u);
  // The width is stored as ticks less one, so 16 ticks read back as 15.
  EXPECT_EQ((io_.Reg(1, 0x21) >> 16) & 0xFF, 15u);
  EXPECT_EQ(io_.page(), 0);
}

TEST_F(PhaseManagerTest, WidthsBeyondTheTableTakeItsLastRow) {
  struct Case {
    float us;
    uint32_t fine_code;
    uint32_t pre_code;
    bool logged;
  };
  // 3 ticks: the 4-tick row (50 kHz both); 31 ticks: the last row (25 kHz
  // pre-charge, 2.5 kHz fine) with its log.
  for (const Case& c : {Case{3 * 3.90625f, 16, 16, false}, Case{31 * 3.90625f, 5, 14, true}}) {
    // Assigning in place keeps the manager's pointer valid and sets the count back to 0, so
    // `AddPhase` fills phase 0 again.
    config_ = PpgConfig{};
    AddPhase(c.us);
    // A new capture for each case keeps one case's log from satisfying the other.
    pw::log_host::ScopedCapture log;
    ASSERT_EQ(phases_.Start(0), vud::kErrNone);
    // The fine code sits in the low bits and the pre-charge code from bit 12, with bit 23 set:
    // 0x810010 for 3 ticks and 0x80E005 for 31.
    EXPECT_EQ(io_.Reg(0, 0x78), c.fine_code | c.pre_code << 12 | 1u << 23);
    EXPECT_EQ(log.Contains("No filter bandwidths found for 31 ticks"), c.logged);
  }
}

TEST_F(PhaseManagerTest, AFifthWidthHasNoFilterAndGsrComesBuiltIn) {
  // These widths come to about 2.6, 5.1, 7.7, 10.2 and 12.8 ticks, five different counts, so none
  // can share a set and the fifth finds none free.
  for (float us : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f}) AddPhase(us);
  EXPECT_EQ(phases_.Start(0), vud::kErrUnavailable);
  config_ = PpgConfig{};
  AddPhase(62.5f);
  ASSERT_EQ(phases_.Start(SensorBit(SensorType::kGsr)), vud::kErrNone);
  // The configuration holds one phase; the second is the one the manager adds itself when GSR is
  // in the mask.
  EXPECT_EQ(phases_.active_phases(), 2u);
  EXPECT_EQ(io_.Reg(1, 0x28), 0x800000u);  // the EDA phase follows the optical one
}

TEST_F(PhaseManagerTest, ActivePhasesTakeConsecutiveSlotsAndUpdatesNameThePhase) {
  // Phases 0 and 2 active (a channel mask dropped phase 1): the chip runs
  // its first two slots, so phase 2 sits in slot 1.
  AddPhase(62.5f, 10.0f);
  AddPhase(62.5f, 20.0f);
  AddPhase(62.5f, 30.0f);
  config_.active_phase_mask = 0b101;
  ASSERT_EQ(phases_.Start(SensorBit(SensorType::kPpg)), vud::kErrNone);
  EXPECT_EQ(phases_.GetActivePhaseCount(), 2u);
  // Slots lie 8 registers apart, so 0x21, 0x29 and 0x31 belong to slots 0, 1 and 2. Slot 2 has to
  // stay 0, as only two phases are active.
  EXPECT_EQ(io_.Reg(1, 0x21) & 0xFF, phases_.GetLedDriverCurrent(10.0f));
  EXPECT_EQ(io_.Reg(1, 0x29) & 0xFF, phases_.GetLedDriverCurrent(30.0f));
  EXPECT_EQ(io_.Reg(1, 0x31), 0u);

  config_.phases[2].led_current_ma = 40.0f;
  config_.phases[2].led_current_changed = true;
  pw::InlineQueue<uint8_t, kMaxPhases> changed;
  ASSERT_EQ(phases_.Update(changed), vud::kErrNone);
  EXPECT_EQ(io_.Reg(1, 0x29) & 0xFF, phases_.GetLedDriverCurrent(40.0f));
  EXPECT_EQ(io_.Reg(1, 0x31), 0u);
  ASSERT_EQ(changed.size(), 1u);
  // The queue reports the index in the configuration, 2, and not the slot the phase occupies, 1.
  EXPECT_EQ(changed.front(), 2u);
}

// With a full scale of 255 mA one code is 1 mA. At the threshold 51 splits into 25 in the low byte
// and 26 in the next, so the odd unit isn't lost; 50 is below it and stays on one driver.
TEST_F(PhaseManagerTest, DualDriverSplitGivesTheSecondTheLargerHalf) {
  config_.led_full_scale_ma = 255.0f;
  config_.dual_driver_threshold_ma = 51.0f;
  PhaseConfig phase;
  phase.tags = PhaseConfig::kTagLed;
  phase.led_current_ma = 51.0f;
  EXPECT_EQ(phases_.GetLedDriverCurrents(phase), 25u | 26u << 8);
  phase.led_current_ma = 50.0f;
  EXPECT_EQ(phases_.GetLedDriverCurrents(phase), 50u);
}

struct Record {
  int id = 0;
};

// A released record is kept unpublished until `AcquireSample` finds no clean one left, and that
// call then publishes the waiting records in order of release before it hands one out.
TEST(SampleCacheTest, ASixthRecordPublishesTheFiveReleasedFirst) {
  cache::AsyncSampleCache<Record, 5> cache("PPG Sensor");
  std::vector<int> published;
  cache.SetPublisher([&published](Record& r) {
    published.push_back(r.id);
    // The failure of record 2 shows that one error neither stops the flush nor reaches the caller
    // of `AcquireSample`.
    return r.id == 2 ? vud::kErrFailure : vud::kErrNone;
  });
  std::vector<Record*> records;
  for (int i = 1; i <= 5; ++i) {
    Record* r = nullptr;
    ASSERT_EQ(cache.AcquireSample(r), vud::kErrNone);
    r->id = i;
    cache.ReleaseSample(*r);
    records.push_back(r);
  }
  EXPECT_TRUE(published.empty());
  // The counter isn't part of this cache object and may already be above 0, so the test compares
  // it with a value taken beforehand.
  const uint32_t publish_errors = cache::PublishErrors().value();
  pw::log_host::ScopedCapture log;
  Record* sixth = nullptr;
  ASSERT_EQ(cache.AcquireSample(sixth), vud::kErrNone);
  EXPECT_EQ(published, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sixth, records[0]);  // the oldest again
  EXPECT_TRUE(log.Contains("[PPG Sensor]: no clean samples left - flushing"));
  EXPECT_EQ(cache::PublishErrors().value(), publish_errors + 1);  // record 2 failed, others went
  // A discarded record goes back to the clean ones without being published, which is why the flush
  // that follows has nothing to do and all five are clean.
  cache.DiscardSample(*sixth);
  cache.Flush();
  EXPECT_EQ(published.size(), 5u);  // nothing dirty
  EXPECT_EQ(cache.clean_count(), 5u);
}

}  // namespace
}  // namespace vek::sensors::afe::ti
