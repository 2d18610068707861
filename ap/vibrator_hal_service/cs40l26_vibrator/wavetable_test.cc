/*
 * Checks how a wavetable file becomes effect data, primitive durations and PWLE maps. The fixture
 * writes table text, built by the hwt_test helpers or read from the installed table, under a
 * temporary path root, and Wavetable::create then loads it with a calibration derived from the
 * same config. The expectations pin three outcomes: slots keep their index when an entry is
 * skipped, a missing required effect is an error, and an absent or malformed file gives the
 * defaults. The map test derives its expected figures from the numbers in TestConfig and TestCal.
 */
#include "cs40l26_vibrator/wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "hwt_test_tables.h"
#include "pathroot/pathroot.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator::wavetable {
namespace {

using hwt_test::PcmEntries;
using hwt_test::PwleEntry;
using hwt_test::Table;
using P = hal::CompositePrimitive;

// Values chosen so that PwleMaps can be worked out by hand: the two DVL voltages have a ratio of
// 2, and the map starts at 100 Hz. Changing one of them changes the expected figures in that test.
config::Config TestConfig() {
  config::Config c;
  c.pwle_frequency_min_hz = 100.0f;
  c.device_mass_kg = 0.21f;
  c.loc_coeff = 2.75f;
  c.bl_factor = 4.5f;
  c.damping_q_factor = 8.0f;
  c.dvl_q_factor = 2.0f;
  c.dvl_lra_f0_v = 1.5f;
  c.dvl_lra_non_f0_v = 3.0f;
  return c;
}

// The DVL coefficients are computed from the same f0 and config that the table gets, so the filter
// is centred on the resonance under test.
calib::CalData TestCal(float f0, const config::Config& config) {
  calib::CalData cal;
  cal.f0 = f0;
  cal.redc = 10.0f;
  cal.q = 10.0f;
  cal.dvl_peq_coeffs = calib::ComputeDvlPeq(f0, config);
  return cal;
}

class WavetableTest : public ::testing::Test {
 protected:
  // Null writes nothing, but a file written by an earlier call in the same test stays in place, so
  // a null call stands for a missing file only if it comes first.
  vibhal::Result<Wavetable> Create(const std::string* table_text, float f0 = 170.0f) {
    if (table_text != nullptr) {
      vek::pathroot::MakeParentDirs(hwt::kHwtFile);
      // The stream is a temporary: it is flushed and closed at the end of this statement, before
      // create opens the file.
      std::ofstream(vek::pathroot::Resolve(hwt::kHwtFile), std::ios::binary) << *table_text;
    }
    return Wavetable::create(TestCal(f0, config_), config_);
  }

  vek::pathroot::TempRoot root_{"wavetable_test"};
  config::Config config_ = TestConfig();
};

// Slots are numbered from 0, so eleven entries reach LowTick at index 10 and ten stop one short of
// it.
TEST_F(WavetableTest, ElevenEntriesLoadTenFail) {
  const std::string eleven = Table(PcmEntries(11));
  const auto table = Create(&eleven);
  ASSERT_TRUE(table.ok()) << table.error().ToString();
  // Ten effects from eleven entries, because slot 1 has no effect of its own.
  ASSERT_EQ(table.value().effect_data.size(), 10u);
  for (const auto& [effect, data] : table.value().effect_data) {
    EXPECT_EQ(data.braking_duration_ms, 4) << ToString(effect);
    EXPECT_EQ(data.driving_duration_ms, 6) << ToString(effect);
  }
  // The duration of a primitive is driving plus braking time: 6 + 4 = 10 ms. NOOP has a duration
  // of 0 but no effect to play.
  EXPECT_EQ(table.value().primitive_durations.at(P::LOW_TICK), 10);
  EXPECT_EQ(table.value().primitive_durations.at(P::NOOP), 0);
  EXPECT_EQ(table.value().primitive_effects.count(P::NOOP), 0u);

  const std::string ten = Table(PcmEntries(10));
  const auto short_table = Create(&ten);
  ASSERT_FALSE(short_table.ok());
  EXPECT_EQ(short_table.error().ToString(), "Effect LowTick (index 10) not found in wavetable");
}

TEST_F(WavetableTest, SkippedEntriesLeaveTheirSlotEmpty) {
  std::vector<std::string> entries = PcmEntries(11);
  entries[1] = PwleEntry({{"0"}, {"10"}}, "", "Pcm");  // PULSE, unused
  // The first point's time starts no segment, so driving is 20 + 30 = 50 ms. The tail of 0.01 s is
  // the 10 ms of braking, which makes 60 ms for SPIN.
  entries[5] = PwleEntry({{"10"}, {"20"}, {"30"}}, "0.01");
  const std::string text = Table(entries);
  const auto table = Create(&text);
  ASSERT_TRUE(table.ok()) << table.error().ToString();
  // Click keeps its own entry and Spin the PWLE one: nothing shifted.
  EXPECT_EQ(table.value().effect_data.at(WtEffect::Click).driving_duration_ms, 6);
  EXPECT_EQ(table.value().effect_data.at(WtEffect::Spin).braking_duration_ms, 10);
  EXPECT_EQ(table.value().effect_data.at(WtEffect::Spin).driving_duration_ms, 50);
  EXPECT_EQ(table.value().primitive_durations.at(P::SPIN), 60);

  // This entry is skipped like the one in slot 1, but slot 4 belongs to Thud, which is required,
  // so the load fails instead of leaving a gap.
  entries[4] = PwleEntry({{"0"}, {"10"}}, "", "pwle");
  const std::string thudless = Table(entries);
  const auto failed = Create(&thudless);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().ToString(), "Effect Thud (index 4) not found in wavetable");
}

TEST_F(WavetableTest, DefaultsWhenTheFileFails) {
  // Eleven good entries followed by stray text: the table is rejected as a whole and none of its
  // entries survive, or CLICK would last 10 ms and not 24.
  const std::string broken = Table(PcmEntries(11)) + "trailing";
  // Null has to come first, while no file exists yet. The cast gives both list elements one type,
  // without which the loop's list cannot be deduced.
  for (const std::string* text : {static_cast<const std::string*>(nullptr), &broken}) {
    const auto table = Create(text);
    ASSERT_TRUE(table.ok()) << table.error().ToString();
    const Wavetable& t = table.value();
    EXPECT_EQ(t.effect_data.size(), 10u);
    EXPECT_EQ(t.primitive_durations.at(P::CLICK), 24);
    EXPECT_EQ(t.primitive_durations.at(P::SPIN), 276);
    EXPECT_EQ(t.primitive_durations.at(P::LOW_TICK), 28);
    EXPECT_EQ(t.primitive_durations.at(P::NOOP), 0);
    EXPECT_EQ(t.primitive_effects.at(P::LOW_TICK), WtEffect::LowTick);
    EXPECT_EQ(t.effect_data.at(WtEffect::Long).driving_duration_ms, 1000);
    // A default effect carries no samples, so its durations come from the default data and cannot
    // be derived from the sample count.
    const auto& dummy = std::get<pcm_gen::PcmType>(t.effect_data.at(WtEffect::Click).effect);
    EXPECT_EQ(dummy.name, "dummy");
    EXPECT_TRUE(dummy.samples.empty());
  }
}

// Ties the built-in defaults to the real table: a change to the durations in either one has to be
// made in the other.
TEST_F(WavetableTest, TheInstalledTableKeepsTheDefaultDurations) {
  std::ifstream in(HWT_FIXTURE_PATH, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto table = Create(&text);
  ASSERT_TRUE(table.ok()) << table.error().ToString();
  for (const auto& [effect, expected] : DefaultEffectData()) {
    const WtEffectData& data = table.value().effect_data.at(effect);
    EXPECT_EQ(data.driving_duration_ms, expected.driving_duration_ms) << ToString(effect);
    EXPECT_EQ(data.braking_duration_ms, expected.braking_duration_ms) << ToString(effect);
  }
  // Durations do not tell the two kinds of effect apart, so one PCM and one PWLE effect are
  // checked by type.
  EXPECT_TRUE(std::holds_alternative<pcm_gen::PcmType>(
      table.value().effect_data.at(WtEffect::Click).effect));
  EXPECT_TRUE(std::holds_alternative<pcm_gen::PwleType>(
      table.value().effect_data.at(WtEffect::Thud).effect));
}

TEST_F(WavetableTest, PwleMaps) {
  const auto table = Create(nullptr);
  ASSERT_TRUE(table.ok());
  const PwleMaps& maps = table.value().pwle_maps;
  // From 100 to 200 Hz in steps of 0.25 Hz with both ends included: 100 / 0.25 + 1 = 401.
  ASSERT_EQ(maps.acceleration_map.size(), 401u);
  ASSERT_EQ(maps.amplitude_map.size(), 401u);
  EXPECT_EQ(maps.frequency_min_hz, 100.0f);
  EXPECT_EQ(maps.frequency_step_hz, 0.25f);
  EXPECT_EQ(maps.acceleration_map.front().first, 100.0f);
  EXPECT_EQ(maps.acceleration_map.back().first, 200.0f);
  // At f0 the DVL filter lifts the drive by non-f0 over f0 voltage (3.0 /
  // 1.5), so the voltage left is the f0 one, and the actuator's response
  // is Q.
  const auto& at_f0 = maps.acceleration_map[280];
  // Index 280 is (170 - 100) / 0.25. Steps of 0.25 are exact in a float, so the frequency can be
  // compared for equality.
  ASSERT_EQ(at_f0.first, 170.0f);
  const double v = 1.5 * 0.95;
  EXPECT_NEAR(maps.amplitude_map[280], v / 11, 1e-4);
  // With v = 1.425 this comes to about 6.85: force over mass gives m/s2, the factor 8.0 is
  // damping_q_factor, and 9.81 converts to g.
  EXPECT_NEAR(at_f0.second, 4.5 * 2.75 / 10.0 / 0.21 * v * 8.0 / 9.81, 1e-2);
  // Away from f0 the gain falls towards 1: more voltage, less response.
  EXPECT_GT(maps.amplitude_map.front(), maps.amplitude_map[280]);
  EXPECT_LT(maps.acceleration_map.front().second, at_f0.second);

  // An f0 below the 100 Hz minimum still gives maps with one entry, at the minimum itself, rather
  // than empty ones.
  const auto below = Create(nullptr, 90.0f);
  ASSERT_TRUE(below.ok());
  ASSERT_EQ(below.value().pwle_maps.acceleration_map.size(), 1u);
  EXPECT_EQ(below.value().pwle_maps.acceleration_map[0].first, 100.0f);
  EXPECT_EQ(below.value().pwle_maps.amplitude_map.size(), 1u);
}

// The numeric value of an effect is its slot in the table, the same 10 that the load error reports
// for LowTick.
TEST(WtEffectTest, NamesAndExpressivePrimitives) {
  EXPECT_EQ(ToString(WtEffect::LowTick), "LowTick");
  EXPECT_EQ(static_cast<uint16_t>(WtEffect::LowTick), 10);
  const auto spin = try_from(zandrel_vibrator::ExpressivePrimitiveEffect::MSPIN);
  ASSERT_FALSE(spin.ok());
  EXPECT_EQ(spin.error().ToString(), "Unsupported expressive primitive effect MSPIN");
}

}  // namespace
}  // namespace cs40l26_vibrator::wavetable
