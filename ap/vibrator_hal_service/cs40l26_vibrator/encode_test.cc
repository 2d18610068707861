/*
 * Checks the encoders against a wavetable made from fixed configuration and calibration numbers.
 * The fixture builds that table anew for each test, and the tests compare the intermediate texts
 * exactly before sending the same requests through the full encoders. Expected durations rest on
 * the built-in effect times, so the temporary root must stay free of a table file.
 */
#include "cs40l26_vibrator/encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "vibhal/text.h"

namespace cs40l26_vibrator::wavetable {
namespace {

using P = hal::CompositePrimitive;

// A wavetable on the built-in durations (no table file under the root).
class EncodeTest : public ::testing::Test {
 protected:
  // The configuration has to be complete before ComputeDvlPeq and Wavetable::create read it. The
  // coefficients are computed from the same f0 and configuration as the table, so the two agree.
  void SetUp() override {
    config_.pwle_frequency_min_hz = 100.0f;
    config_.device_mass_kg = 0.21f;
    config_.loc_coeff = 2.75f;
    config_.bl_factor = 4.5f;
    config_.damping_q_factor = 8.0f;
    config_.dvl_q_factor = 2.0f;
    config_.dvl_lra_f0_v = 1.5f;
    config_.dvl_lra_non_f0_v = 3.0f;
    calib::CalData cal;
    cal.f0 = 170.0f;
    cal.redc = 10.0f;
    cal.dvl_peq_coeffs = calib::ComputeDvlPeq(cal.f0, config_);
    auto table = Wavetable::create(cal, config_);
    ASSERT_TRUE(table.ok()) << table.error().ToString();
    table_ = std::move(table.value());
  }

  // Constructed before SetUp runs, so the table is created with this root in place.
  vek::pathroot::TempRoot root_{"encode_test"};
  config::Config config_;
  Wavetable table_;
};

TEST_F(EncodeTest, SingleEffectsCarryTheirIndexAndDuration) {
  // index is the second data word, replay the length stored in the effect, and reported the
  // duration returned to the caller.
  struct Case {
    WtEffect effect;
    std::optional<uint16_t> duration;
    int16_t index;
    uint16_t replay;
    int32_t reported;
  };
  // A click reports 14 ms driving plus 10 ms braking. 65535 is the longest length that fits, and
  // it must come back as a positive duration.
  const Case cases[] = {
      {WtEffect::Click, std::nullopt, 2, 0, 24},
      {WtEffect::Short, 30, 3, 30, 30},
      {WtEffect::Long, 65535, 0, 65535, 65535},
      {WtEffect::Click, 500, 2, 0, 24},  // only On effects take a duration
  };
  for (const Case& c : cases) {
    Encoded encoded = encode_single(table_, c.effect, c.duration);
    EXPECT_EQ(encoded.effect.custom_data(), (std::vector<int16_t>{0, c.index}))
        << ToString(c.effect);
    EXPECT_EQ(encoded.effect.effect().replay.length, c.replay) << ToString(c.effect);
    EXPECT_EQ(encoded.duration_ms, c.reported) << ToString(c.effect);
  }
}

hal::CompositeEffect Entry(int32_t delay, P primitive, float scale) {
  hal::CompositeEffect e;
  e.delayMs = delay;
  e.primitive = primitive;
  e.scale = scale;
  return e;
}

TEST_F(EncodeTest, CompositionTexts) {
  struct Case {
    std::vector<hal::CompositeEffect> entries;
    std::string text;
    int32_t duration;
  };
  // The first case adds up to 14 + (100 + 10) + 14 = 138 ms, with levels 68 and 95 from scales 0.7
  // and 1.0. In the fifth, 9995 + 10 is cut to 10000, which makes 14 + 10000 = 10014.
  const Case cases[] = {
      // The click's 10 ms braking lengthens the pause after it.
      {{Entry(0, P::CLICK, 0.7f), Entry(100, P::CLICK, 1.0f)}, "2.68, 110, 2.95", 138},
      {{Entry(0, P::NOOP, 0.0f), Entry(0, P::CLICK, 0.0f)}, "2.5", 14},
      {{Entry(50, P::NOOP, 0.0f)}, "50", 50},
      {{Entry(12000, P::NOOP, 0.0f)}, "10000", 10000},
      // The carry of a click past the limit is cut too.
      {{Entry(0, P::CLICK, 0.5f), Entry(9995, P::NOOP, 0.0f)}, "2.50, 10000", 10014},
      {{Entry(0, P::LOW_TICK, 1.0f), Entry(0, P::QUICK_FALL, 0.25f)}, "10.95, 10, 8.28", -1},
  };
  for (const Case& c : cases) {
    auto description = CompositeText(table_, c.entries);
    ASSERT_TRUE(description.ok()) << c.text << ": " << description.error().ToString();
    EXPECT_EQ(description.value().text, c.text);
    // A duration of -1 marks a case whose text alone is checked.
    if (c.duration >= 0) {
      EXPECT_EQ(description.value().duration_ms, c.duration) << c.text;
    }
    // The same entries also go through the converter, which shows that it accepts the texts
    // written here.
    auto encoded = encode_composite(table_, c.entries);
    ASSERT_TRUE(encoded.ok()) << c.text << ": " << encoded.error().ToString();
    EXPECT_EQ(encoded.value().effect.effect().replay.length, 0u);
    EXPECT_FALSE(encoded.value().effect.custom_data().empty());
  }
}

TEST_F(EncodeTest, CompositionFailures) {
  // LIGHT_TICK has no primitive on this interface; an unknown value neither.
  const std::vector<hal::CompositeEffect> unknown = {Entry(0, static_cast<P>(99), 1.0f)};
  auto result = encode_composite(table_, unknown);
  ASSERT_FALSE(result.ok());
  // A value without a name appears in the message as its number.
  EXPECT_EQ(result.error().message(), "Unsupported primitive in composition: 99");
}

hal::PwleV2Primitive Pwle(float amplitude, float hz, int32_t ms) {
  hal::PwleV2Primitive p;
  p.amplitude = amplitude;
  p.frequencyHz = hz;
  p.timeMillis = ms;
  return p;
}

TEST_F(EncodeTest, PwleTexts) {
  const PwleMaps& maps = table_.pwle_maps;
  ASSERT_GT(maps.amplitude_map.size(), 2u);
  // Computed from the map itself, so the edge checks below hold for a map of any length.
  const float last_hz = maps.frequency_min_hz +
                        maps.frequency_step_hz * static_cast<float>(maps.amplitude_map.size() - 1);
  const std::string header = kPwleHeader;

  // Below the map: point 0. 150 Hz is point 200 of a 0.25 Hz map from 100.
  const std::vector<hal::PwleV2Primitive> two = {Pwle(1.0f, 20.0f, 20), Pwle(0.5f, 150.0f, 30)};
  auto text = PwleText(table_, two);
  ASSERT_TRUE(text.ok()) << text.error().ToString();
  // 20 Hz takes its level from point 0 but is still written as F0:20. The second primitive halves
  // the level of point 200, and C changes from 0 to 1 after the first group.
  EXPECT_EQ(text.value().text, header +
                                   ",T0:20,L0:" + vibhal::PlainFloatText(maps.amplitude_map[0]) +
                                   ",F0:20,C0:0,B0:0,AR0:0,PO0:0,R0:0,V0:0,T1:30,L1:" +
                                   vibhal::PlainFloatText(0.5f * maps.amplitude_map[200]) +
                                   ",F1:150,C1:1,B1:0,AR1:0,PO1:0,R1:0,V1:0");
  // The two times, 20 + 30.
  EXPECT_EQ(text.value().duration_ms, 50);
  auto encoded = encode_pwle_composite(table_, two);
  ASSERT_TRUE(encoded.ok()) << encoded.error().ToString();
  EXPECT_FALSE(encoded.value().effect.custom_data().empty());

  // Just under half a step above the last point rounds to it; half a step fails.
  const std::vector<hal::PwleV2Primitive> top = {Pwle(1.0f, last_hz + 0.12f, 20)};
  // With a step of 0.25 Hz, 0.12 is 0.48 of a step and rounds down to the last point. Below, 0.125
  // is exactly half a step and rounds away from zero to one past the end.
  EXPECT_TRUE(PwleText(table_, top).ok());
  const std::vector<hal::PwleV2Primitive> past = {Pwle(1.0f, last_hz + 0.125f, 20)};
  auto failed = encode_pwle_composite(table_, past);
  ASSERT_FALSE(failed.ok());
  // Only the start is compared, since the primitive's own text follows it.
  EXPECT_EQ(failed.error().message().rfind("Unexpected frequency in the PwlePrimitive:", 0), 0u)
      << failed.error().message();

  // No primitives: the header alone, which the converter refuses.
  auto empty = PwleText(table_, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().text, header);
  EXPECT_EQ(empty.value().duration_ms, 0);
  auto refused = encode_pwle_composite(table_, {});
  ASSERT_FALSE(refused.ok());
  // The error comes from the converter, as PwleText has just succeeded on the same empty list; 22
  // is EINVAL.
  EXPECT_EQ(refused.error().ToString(), "Invalid argument (errno 22)");
}

TEST(EncodeLevelTest, ScaleToLevel) {
  EXPECT_EQ(ScaleToLevel(0.0f), 5);
  EXPECT_EQ(ScaleToLevel(1.0f), 95);
  // 5 + 44.1 = 49.1, which rounds down.
  EXPECT_EQ(ScaleToLevel(0.49f), 49);
  EXPECT_EQ(ScaleToLevel(0.25f), 28);  // 27.5 away from zero
  EXPECT_EQ(ScaleToLevel(std::nanf("")), 0);
  // Far beyond int32_t, so the result is its maximum.
  EXPECT_EQ(ScaleToLevel(1e30f), 2147483647);
}

}  // namespace
}  // namespace cs40l26_vibrator::wavetable
