#include "cs40l26_vibrator/hwt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hwt_test_tables.h"
#include "pathroot/pathroot.h"

namespace cs40l26_vibrator::hwt {
namespace {

using hwt_test::PcmEntry;
using hwt_test::Point;
using hwt_test::PwleEntry;
using hwt_test::Table;

class HwtTest : public ::testing::Test {
 protected:
  vibhal::Result<HwtEffects> Load(const std::string& text, float f0 = 170.0f) {
    vek::pathroot::MakeParentDirs(kHwtFile);
    std::ofstream(vek::pathroot::Resolve(kHwtFile), std::ios::binary) << text;
    return load_hwt_effects(f0);
  }
  const pcm_gen::PwleType& Pwle(const HwtEffects& effects, size_t j) {
    return std::get<pcm_gen::PwleType>(*effects.at(j));
  }
  const pcm_gen::PcmType& Pcm(const HwtEffects& effects, size_t j) {
    return std::get<pcm_gen::PcmType>(*effects.at(j));
  }

  vek::pathroot::TempRoot root_{"hwt_test"};
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(HwtTest, SchemaBreachesRejectTheFile) {
  const std::string good =
      Table({PwleEntry({{"0"}, {"20"}}, "0.01"), PcmEntry(4, "SampleRate8kHz")});
  ASSERT_TRUE(Load(good).ok()) << Load(good).error().ToString();
  const std::pair<std::string, std::string> rejected[] = {
      {Replace(
           good,
           R"("FormatVersion": {"Major": 1, "Minor": 0, "Build": 0, "Revision": 0, "MajorRevision": 0,
 "MinorRevision": 0}, )",
           ""),
       "HwtFile.FormatVersion: missing field"},
      {Replace(good, R"("GlobalScalingFactor": 1.0)", R"("GlobalScalingFactor": "1.0")"),
       "HwtFile.GlobalScalingFactor: expected a number"},
      {Replace(good, R"("Major": 1)", R"("Major": 1, "Major": 2)"), "Duplicate key: 'Major'"},
      {good + "x", "Extra non-whitespace after JSON value"},
      {good + "{}", "Extra non-whitespace after JSON value"},
      {Replace(good, R"("Major": 1)", R"("Major": 2147483648)"),
       "Major: expected a signed 32-bit integer"},
      {Replace(good, R"("Major": 1)", R"("Major": 1.0)"),
       "Major: expected a signed 32-bit integer"},
      {Replace(good, R"("Major": 1)", R"("Major": null)"), "Major: missing field"},
      {Replace(good, R"("UseExtendedFrequency": false, "Entries")",
               R"("UseExtendedFrequency": 0, "Entries")"),
       "UseExtendedFrequency: expected a boolean"},
      {Replace(good, R"("RawData": [1, 2])", R"("RawData": [1, 2.5])"),
       "RawData[1]: expected a signed 32-bit integer"},
      {Replace(good, R"("Samples": [0.5)", R"("Samples": [null)"), "Samples[0]: expected a number"},
      {Replace(good, R"("Minor": 0)", R"("Minor": 0,)"), "Missing '}' or object member name"},
      // A record as an array holds all its values.
      {Replace(good, R"({"Id": 1, "Length": 2, "RawShortData": 0, "RawData": [1, 2]})",
               "[1, 2, 0]"),
       "Collection[0]: a Collection written as an array holds 4 values, not 3"},
      // Values that are not finite floats, and renderings past the bounds.
      {Replace(good, R"("Value": 20, "Name": "Time")", R"("Value": 1e30, "Name": "Time")"),
       "HwtFile.Entries[0] (LONG_VIBRATION) lasts more than 30 s"},
      {Replace(good, R"("Value": 20, "Name": "Time")", R"("Value": 30001, "Name": "Time")"),
       "HwtFile.Entries[0] (LONG_VIBRATION) lasts more than 30 s"},
      {Replace(good, R"("Value": 1.0, "Name": "Level")", R"("Value": 1e39, "Name": "Level")"),
       "Sections[0].Level.Value: not a finite number"},
      {Replace(good, R"("BrakingTimeInSeconds": 0.01)", R"("BrakingTimeInSeconds": -1e39)"),
       "BrakingTimeInSeconds: not a finite number"},
      {Replace(good, R"("BrakingTimeInSeconds": 0.01)", R"("BrakingTimeInSeconds": 31)"),
       "HwtFile.Entries[0] (LONG_VIBRATION) renders 1488960 samples, more than 1440000"},
      {Table(std::vector<std::string>(5, PwleEntry({{"0"}, {"25000"}}))),
       "the entries render more than 5760000 samples together"},
      {"[]", "the document is not an HwtFile object"},
      {std::string(100, '[') + std::string(100, ']'), "nests deeper than 64 levels"},
      {Replace(good, R"("Major": 1)", R"("Major": 1 /* one */)"), "comments are not JSON"},
      {Replace(good, R"("Major": 1)", "\"Major\": 1 // one\n"), "comments are not JSON"},
      {"", "Syntax error"},
  };
  for (const auto& [text, why] : rejected) {
    const auto effects = Load(text);
    ASSERT_FALSE(effects.ok()) << text;
    EXPECT_NE(effects.error().ToString().find(why), std::string::npos)
        << effects.error().ToString();
  }
  const auto not_utf8 = Load(Replace(good, R"("Name": "entry")", "\"Name\": \"\xC3\x28\""));
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().ToString(), "HWT raw data is not valid UTF-8");
}

TEST_F(HwtTest, OptionalNullsArraysAndUnknownKeysAreAccepted) {
  const std::string base = Table({PwleEntry({{"0"}, {"20"}}, "0.01")});
  const std::string accepted[] = {
      Replace(base, R"("Major": 1)", R"("Major": 1, "Extra": {"Deep": [1, "x", null]})"),
      Replace(base, R"({"Major": 1, "Minor": 0, "Build": 0, "Revision": 0, "MajorRevision": 0,
 "MinorRevision": 0})",
              "[1, 0, 0, 0, 0, 0]"),
      Replace(base, R"("Repeat": {"Value": 0, "Name": "Repeat"})", R"("Repeat": null, "F0": null)"),
      Replace(base, R"("Major": 1)", R"("Major": -2147483648)"),
      Replace(base, R"("GlobalScalingFactor": 1.0)", R"("GlobalScalingFactor": 3)"),
      Replace(base, R"("Name": "entry")", R"("Name": "a/b \" // c")"),
  };
  for (const std::string& text : accepted) {
    const auto effects = Load(text);
    ASSERT_TRUE(effects.ok()) << effects.error().ToString() << "\n" << text;
    EXPECT_EQ(Pwle(effects.value(), 0).samples.size(), 960u + 480u);
  }
  // A null braking time is no braking time.
  const auto no_tail =
      Load(Replace(base, R"("BrakingTimeInSeconds": 0.01)", R"("BrakingTimeInSeconds": null)"));
  ASSERT_TRUE(no_tail.ok());
  EXPECT_EQ(Pwle(no_tail.value(), 0).samples.size(), 960u);
  EXPECT_EQ(Pwle(no_tail.value(), 0).tail, 0.0f);
}

TEST_F(HwtTest, PwleEntriesRender) {
  Point relative{"10", "0.5", "-10", true};
  Point absolute_zero{"10", "0.5", "0"};
  Point absolute{"10", "0.5", "150"};
  Point infinite{"3", "0.5", "150", false, true};
  const auto effects = Load(Table({
      PwleEntry({{"0"}}, "0.01"),
      PwleEntry({{"0"}, {"20"}}, "0.01"),
      PwleEntry({{"0"}, infinite}),
      PwleEntry({{"0"}, relative}),
      PwleEntry({{"0"}, absolute_zero}),
      PwleEntry({{"0"}, absolute}),
      PwleEntry({}),
  }));
  ASSERT_TRUE(effects.ok()) << effects.error().ToString();
  ASSERT_EQ(effects.value().size(), 7u);
  EXPECT_TRUE(Pwle(effects.value(), 0).samples.empty());  // one point, no tail either
  EXPECT_EQ(Pwle(effects.value(), 1).samples.size(), 960u + 480u);
  EXPECT_EQ(Pwle(effects.value(), 1).harmonic_samples.size(), 960u);
  EXPECT_EQ(Pwle(effects.value(), 2).samples.size(), 500u * 48);
  EXPECT_EQ(Pwle(effects.value(), 3).last_frequency, 160.0f);
  EXPECT_EQ(Pwle(effects.value(), 4).last_frequency, 170.0f);
  EXPECT_EQ(Pwle(effects.value(), 5).last_frequency, 150.0f);
  EXPECT_TRUE(Pwle(effects.value(), 6).points.empty());
  EXPECT_EQ(Pwle(effects.value(), 1).name, "PULSE");
}

TEST_F(HwtTest, PcmEntriesRenderAt48kHz) {
  const auto effects = Load(Table({
      PcmEntry(800, "SampleRate8kHz"),
      PcmEntry(800, "SampleRate8KHz"),
      PcmEntry(800, "SampleRate8kHz", "0.01"),
      PcmEntry(0, "SampleRate48kHz", "0.01"),
  }));
  ASSERT_TRUE(effects.ok()) << effects.error().ToString();
  EXPECT_EQ(Pcm(effects.value(), 0).samples.size(), 4800u);
  EXPECT_EQ(Pcm(effects.value(), 0).sample_rate, 48000u);
  EXPECT_EQ(Pcm(effects.value(), 0).samples[4788], 0.5f);
  EXPECT_EQ(Pcm(effects.value(), 1).samples, std::vector<float>(800, 0.5f));
  EXPECT_EQ(Pcm(effects.value(), 2).samples.size(), (800u + 80u) * 6);
  EXPECT_EQ(Pcm(effects.value(), 2).samples.back(), 0.0f);
  EXPECT_EQ(Pcm(effects.value(), 3).samples.size(), 480u);
}

TEST_F(HwtTest, SkippedEntriesKeepTheirPositions) {
  std::vector<std::string> entries(15, PcmEntry(48, "SampleRate48kHz"));
  entries[1] = PwleEntry({{"0"}, {"10"}}, "", "pwle");
  entries[3] = PwleEntry({{"0"}, {"10"}}, "", "WAVE");
  const auto effects = Load(Table(entries));
  ASSERT_TRUE(effects.ok()) << effects.error().ToString();
  ASSERT_EQ(effects.value().size(), 15u);
  EXPECT_FALSE(effects.value()[1].has_value());
  EXPECT_FALSE(effects.value()[3].has_value());
  EXPECT_EQ(Pcm(effects.value(), 2).name, "CLICK");
  EXPECT_EQ(Pcm(effects.value(), 4).name, "THUD");
  EXPECT_EQ(Pcm(effects.value(), 13).name, "TICK_OL");
  EXPECT_EQ(Pcm(effects.value(), 14).name, "UNKNOWN");
}

TEST_F(HwtTest, MissingFile) {
  const auto effects = load_hwt_effects(170.0f);
  ASSERT_FALSE(effects.ok());
  EXPECT_EQ(effects.error().ToString(), "Failed to read HWT file: No such file or directory");
}

}  // namespace
}  // namespace cs40l26_vibrator::hwt
