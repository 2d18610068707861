/*
 * Checks the fixed-point text conversion on an unsigned 23-bit layout and a signed 24-bit one:
 * reading, refusals, clamped writing and range limits. The expected floats are exact, since these
 * words fit a float's 24-bit significand and the divisors are powers of two. The writing test also
 * routes tracing events into a captured Android log, so that it can check the warning along with
 * the text.
 */
#include "sys_utils/q_num.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cmath>

#include "vibhal/tracing.h"

namespace sys_utils {
namespace {

constexpr QFormat kU9_14{false, 9, 14};
constexpr QFormat kS3_20{true, 3, 20};

// Warnings reach the Android log, as in the service.
class WarningsToLog : public ::testing::Test {
 protected:
  void SetUp() override {
    vibhal::tracing::SetLogger(
        vibhal::tracing::MakeAndroidLogWriter("vibhal", vibhal::tracing::Level::kInfo));
    struct Forward : vibhal::tracing::Layer {
      void OnEvent(const vibhal::tracing::EventRecord& event) override {
        vibhal::tracing::Log(event.level, event.target, event.message);
      }
    };
    // SetLayers hands back the layers it replaces; TearDown reinstates them while log_ still
    // exists, so Forward does not stay on for later tests.
    previous_ = vibhal::tracing::SetLayers({std::make_shared<Forward>()});
  }
  void TearDown() override { vibhal::tracing::SetLayers(previous_); }
  vibhal::tracing::Layers previous_;
  vek::android_log::ScopedCapture log_;
};

TEST(QFormatTest, ReadsHexText) {
  struct Case {
    QFormat format;
    const char* text;
    float value;
  } cases[] = {
      {kU9_14, "0x00400000", 256.0f},    {kU9_14, "400000", 256.0f},
      {kU9_14, "0x0x1F", 31.0f / 16384}, {kU9_14, "+2A8000", 170.0f},
      {kS3_20, "00F00000", -1.0f},       {kS3_20, "FFF00000", -1.0f},  // bits above 24 ignored
      {kS3_20, "00100000", 1.0f},        {kS3_20, "007FFFFF", 8388607.0f / 1048576},
      {kS3_20, "00800000", -8.0f},
  };
  // The text holds the raw word: 2A8000 is 2785280, and over 2^14 that gives 170.
  for (const Case& c : cases) {
    vibhal::Result<float> value = c.format.f32_from_qhex(c.text);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(value.value(), c.value) << c.text;
  }
}

TEST(QFormatTest, RefusesTextThatIsNoNumber) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {{"", "empty input"},       {"0x", "empty input"},
               {"0x0x", "empty input"},   {"-1", "invalid digit"},
               {"0X10", "invalid digit"}, {"+", "invalid digit"},
               {"12 ", "invalid digit"},  {"1FFFFFFFF", "number too large"}};
  // A bare prefix leaves nothing and counts as empty, while a lone sign is a bad digit. The size
  // limit is 32 bits, not the layout's 23, so it takes a ninth digit to exceed it.
  for (const Case& c : cases) {
    vibhal::Result<float> value = kU9_14.f32_from_qhex(c.text);
    ASSERT_FALSE(value.ok()) << c.text;
    EXPECT_EQ(value.error().message(), c.message) << c.text;
  }
}

TEST_F(WarningsToLog, WritesClampedHexText) {
  // The smallest step of kS3_20, 2^-20.
  const float step = 1.0f / 1048576;
  struct Case {
    float value;
    const char* text;
    bool warns;
  } cases[] = {
      {1.0f, "00100000", false},         {-1.0f, "00F00000", false}, {0.5f, "00080000", false},
      {0.5f * step, "00000001", false},  // halfway rounds away from zero
      {-0.5f * step, "00FFFFFF", false}, {9.0f, "007FFFFF", true},   {-9.0f, "00800000", true},
      {NAN, "00000000", true},           {-8.0f, "00800000", false},
  };
  for (const Case& c : cases) {
    // Without this, a warning from an earlier case would fail a later quiet one.
    log_.Clear();
    EXPECT_EQ(kS3_20.f32_to_qhex_clamped(c.value), c.text) << c.value;
    EXPECT_EQ(log_.Contains("outside the representable range"), c.warns) << c.value;
  }
  log_.Clear();
  kS3_20.f32_to_qhex_clamped(9.0f);
  EXPECT_EQ(log_.Texts("vibhal"),
            std::vector<std::string>{"Value 9 outside the representable range: [-8, 7.999999]"});
}

TEST(QFormatTest, RangesFollowTheLayout) {
  EXPECT_EQ(kS3_20.total_bits(), 24u);
  EXPECT_EQ(kS3_20.smallest(), -8.0f);
  EXPECT_EQ(kU9_14.smallest(), 0.0f);
  EXPECT_EQ(kU9_14.largest(), 8388607.0f / 16384);
  // The sign bit, 16 and 16 make 33 bits, above the limit of 31. The check aborts the process,
  // hence a death test.
  EXPECT_DEATH(QFormat({true, 16, 16}).total_bits(), "not supported");
}

}  // namespace
}  // namespace sys_utils
