/*
 * Checks the numbered settings, feature flags, separators and command line against a fake host.
 * Values are written through one call and read back through another, and in places compared with
 * the raw bytes of the settings block. The fixture's context has its settings initialised before a
 * test starts, so tests look at changes from those defaults. The UTF-8 conversion is tested
 * without the fixture, as it needs no context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_context.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "testing/fake_host.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_EQ(glueInitSettings(ctx), 0);
  }
  void TearDown() override {
    glueDelete(ctx);
    // The separators are set without a context and so outlive it; without this, a test that
    // changes them would affect number formatting in later tests.
    set_decimal_separator(".");
    set_grouping_separator(",");
  }
  // Takes the strings by value, so their writable buffers live until the parser returns. No
  // program name is put in front, so the first option sits at index 0.
  int Parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    return glueParseCommandLine(ctx, &argc, argv.data());
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(SettingsTest, IntegerValuesAreStoredInTheirWidths) {
  // The expected values show the width of each field: 0x12345 loses all above 16 bits and becomes
  // 0x2345, 0x1FF loses all above 8 and becomes 0xFF, and the switches turn any non-zero value
  // into 1.
  struct Case {
    int number;
    int32_t set;
    int32_t get;
  } cases[] = {
      {GLUE_WINDOW_WIDTH, 70000, 4464},
      {GLUE_WINDOW_X, -5, -5},
      {GLUE_WINDOW_DEPTH, 0x12345, 0x2345},
      {GLUE_INIT_WIDTH, 70000, 70000},
      {GLUE_ELEMENT_HANDLE_CAPACITY, 9, 9},
      {GLUE_SETTINGS_CLOCK_TYPE, 0x10C, 12},
      {GLUE_SETTINGS_VOICE_OVER_ENABLED, 5, 1},
      {GLUE_SETTINGS_OFFLOAD_PREFETCH_ENABLED, -3, 1},
      {GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED, 0, 0},
      {GLUE_SETTINGS_FONT_WEIGHT, -700, -700},
      {GLUE_SETTINGS_GROUPING_SEPARATOR, 0x1202E, 0x202E},
      {GLUE_DEOFFLOAD_CONTENT_VIEW, 0x1FF, 0xFF},
      {GLUE_DEOFFLOAD_CONTENT_TROVE, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glueSetValue(ctx, c.number, c.set), 0) << c.number;
    EXPECT_EQ(glueGetValue(ctx, c.number), c.get) << c.number;
  }
  EXPECT_EQ(glueGetValue(ctx, GLUE_WINDOW_WIDTH_READ), 4464);
  EXPECT_EQ(glueGetValue(ctx, GLUE_ZERO_VALUE), 0);
  // Of all the rows, voice-over alone posts a redisplay.
  EXPECT_EQ(host.redisplays, 1);  // voice-over switched on
}

TEST_F(SettingsTest, NumbersThatAreNotValuesAreRefused) {
  for (int number : {0, 6, 7, 11, 12, 14, 15, 18, 19, 20, 28, -1}) {
    EXPECT_EQ(glueSetValue(ctx, number, 1), 22) << number;
  }
  // A shorter list, because the getter takes some numbers that the setter refuses, such as
  // GLUE_ZERO_VALUE.
  for (int number : {11, 12, 19, 28}) EXPECT_EQ(glueGetValue(ctx, number), 0) << number;
  EXPECT_EQ(glueSetValue(ctx, GLUE_WINDOW_FULLSCREEN, 0), 0);
  EXPECT_EQ(glueGetValue(ctx, GLUE_WINDOW_FULLSCREEN), 1);
  EXPECT_TRUE(host.Logged("GLUE_WINDOW_FULLSCREEN value is deprecated."));
  EXPECT_EQ(glueSetFloatValue(ctx, GLUE_SETTINGS_FONT_SCALE, 1.25f), 0);
  EXPECT_EQ(glueGetFloatValue(ctx, GLUE_SETTINGS_FONT_SCALE), 1.25f);
  // The float calls refuse integer settings, in both directions.
  EXPECT_EQ(glueSetFloatValue(ctx, GLUE_WINDOW_WIDTH, 1.0f), 22);
  EXPECT_EQ(glueGetFloatValue(ctx, GLUE_SETTINGS_FONT_WEIGHT), 0.0f);
  uint8_t* block;
  int size;
  glueGetSettingsPtr(ctx, &block, &size);
  const uint8_t scale[4] = {0x00, 0x00, 0xA0, 0x3F};
  // Fixes the font scale's place at byte 8 and its byte order, which code that reads the raw block
  // depends on.
  EXPECT_EQ(std::memcmp(block + 8, scale, 4), 0);
}

TEST_F(SettingsTest, FeatureFlags) {
  // The first call reports that the flag was off, the second that it was on.
  EXPECT_EQ(glueEnable(ctx, 41, 1), 0);
  EXPECT_EQ(glueEnable(ctx, 41, 1), 1);
  EXPECT_EQ(glueIsEnabled(ctx, 41), 1);
  EXPECT_EQ(glueEnable(ctx, 63, 1), 0);
  EXPECT_EQ(glueIsEnabled(ctx, 63), 1);
  EXPECT_EQ(glueEnable(ctx, 64, 1), 0);
  // The 0 returned for flag 64 looks the same as "was off"; the error code shows that it was
  // refused. 63 is the last valid flag.
  EXPECT_EQ(get_error_code(), 75);
  EXPECT_EQ(glueIsEnabled(ctx, 64), 0);
  EXPECT_EQ(glueEnable(ctx, 41, 0), 1);
  EXPECT_EQ(glueIsEnabled(ctx, 41), 0);
  // Flags 31 and 63 are the same bit in different words, so this shows that setting 63 left the
  // first word alone.
  EXPECT_EQ(glueIsEnabled(ctx, 31), 0);
}

TEST_F(SettingsTest, SeparatorsReachTheFormatter) {
  EXPECT_EQ(glueSetValue(ctx, GLUE_SETTINGS_DECIMAL_SEPARATOR, 0x66D), 0);
  // 0x66D splits into 0x19 and 0x2D, which give the bytes D9 and AD.
  EXPECT_STREQ(get_decimal_separator(), "\xD9\xAD");
  char text[8];
  ASSERT_EQ(glueGetValueAsString(ctx, GLUE_SETTINGS_DECIMAL_SEPARATOR, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "\xD9\xAD");
  EXPECT_EQ(glueGetValueAsString(ctx, GLUE_SETTINGS_DECIMAL_SEPARATOR, text, 2), 22);
  EXPECT_EQ(glueGetValueAsString(ctx, GLUE_SETTINGS_FONT_WEIGHT, text, sizeof(text)), 22);
  pruli_snprintf(text, sizeof(text), "%.1f", 0.5);
  // The literal is split because "\xAD5" would be read as one long hex escape.
  EXPECT_STREQ(text,
               "0\xD9\xAD"
               "5");
  // A peer's block is copied whole, then pushed to the formatter.
  uint8_t* block;
  int size;
  glueGetSettingsPtr(ctx, &block, &size);
  // Bytes 18 and 19 hold the decimal separator and byte 20 starts the grouping one, whose high
  // byte is still 0 from the default comma.
  block[18] = ',';
  block[19] = 0;
  block[20] = '.';
  EXPECT_EQ(glueUpdateDecimalFormatSymbols(ctx), 0);
  EXPECT_STREQ(get_decimal_separator(), ",");
  EXPECT_STREQ(get_grouping_separator(), ".");
}

TEST(Utf8, OneCodePoint) {
  // The sizes sit on both sides of the limit: 0x800 needs three bytes and a terminator, so 3 fails
  // and 4 works.
  struct Case {
    uint32_t code_point;
    int size;
    int result;
    const char* text;
  } cases[] = {
      {'A', 2, 0, "A"},
      {'A', 1, 22, ""},
      {0x7FF, 3, 0, "\xDF\xBF"},
      {0x800, 3, 22, ""},
      {0x800, 4, 0, "\xE0\xA0\x80"},
      {0x10FFFF, 5, 0, "\xF4\x8F\xBF\xBF"},
      {0x110000, 8, 22, ""},
      {0xD800, 8, 22, ""},
  };
  for (const Case& c : cases) {
    // Starts with text in it, so the empty strings expected on failure prove that the buffer was
    // cleared.
    char out[8] = "zzzzzzz";
    EXPECT_EQ(convert_unicode_char_to_utf8_string(c.code_point, out, c.size), c.result) << c.code_point;
    EXPECT_STREQ(out, c.text) << c.code_point;
  }
  EXPECT_EQ(get_unicode_utf8_size(0x7F), 1);
  EXPECT_EQ(get_unicode_utf8_size(0xFFFF), 3);
  EXPECT_EQ(get_unicode_utf8_size(0x10000), 4);
}

TEST_F(SettingsTest, ClockTypeComesFromTheHost) {
  host.twenty_four_hours = false;
  // SetUp has already asked the host once, so the settings are initialised again to pick up the
  // changed answer.
  glueInitSettings(ctx);
  EXPECT_EQ(glueGetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE), 12);
}

TEST_F(SettingsTest, CommandLineOptions) {
  struct Case {
    const char* option;
    int flag;  // -1: none
  } cases[] = {
      {"--align-rom-files-16-pixels", 26}, {"--benchmark", 43},
      {"--create-view-info", 37},          {"--lopower", 36},
      {"--offload-disabled", 40},          {"--partial-update", 41},
      {"--premultiply-alpha", 25},         {"--use-xml-inspector", 19},
      {"--use-cache-files", 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse({c.option}), 0);
    EXPECT_EQ(glueIsEnabled(ctx, c.flag), 1) << c.option;
  }
  // Flag 41 is still on from the "--partial-update" row, so this sees it being cleared.
  EXPECT_EQ(Parse({"--full-update"}), 0);
  EXPECT_EQ(glueIsEnabled(ctx, 41), 0);
  EXPECT_EQ(Parse({"--voice-over", "--offload=12abc", "--graphics=skia", "--something-else"}), 0);
  EXPECT_EQ(glueIsVoiceOverEnabled(ctx), 1);
  EXPECT_EQ(glueGetTestOffloadCount(ctx), 12);
  EXPECT_EQ(glueGetDefaultGraphicsEngine(ctx), 2);
  // "none" is not taken as an engine name; the default 0 replaces the 2 that "skia" left.
  EXPECT_EQ(Parse({"--offload=x", "--graphics=none"}), 0);
  EXPECT_EQ(glueGetTestOffloadCount(ctx), 0);
  EXPECT_EQ(glueGetDefaultGraphicsEngine(ctx), 0);
  EXPECT_TRUE(host.Logged("Unknown Graphics: none"));
  EXPECT_EQ(Parse({"--graphics="}), 0);
  EXPECT_EQ(glueGetDefaultGraphicsEngine(ctx), 0);
}

TEST_F(SettingsTest, OptionsNotBuiltLogAnErrorAndChangeNothing) {
  struct Case {
    const char* option;
    const char* message;
  } cases[] = {
      {"--autotest", "Compiled WITHOUT_AUTOTEST"},
      {"--bounding-box=3", "Compiled WITHOUT_BOUNDING_BOX_MODE and WITHOUT_ELEMENT_SIZE_TEST"},
      {"--ci-test", "Compiled WITHOUT_UNIT_TEST"},
      {"--create-romfs-for-vglite", "Compiled WITHOUT_CREATE_ROMFS"},
      {"--create-zipfs", "Compiled WITHOUT_CREATE_ZIPFS"},
      {"--use-flashfs", "Compiled WITHOUT_FLASHFS"},
      {"--use-tvs-debugger", "Compiled WITHOUT_TIVRO_SCRIPT"},
      {"--use-rom-files", "Compiled WITHOUT_ROMFS"},
      {"--use-zipfs", "Compiled WITHOUT_ZIPFS"},
  };
  for (const Case& c : cases) {
    // Cleared for each row so that a message from an earlier one cannot satisfy the check.
    host.log().Clear();
    EXPECT_EQ(Parse({c.option}), 0);
    EXPECT_TRUE(host.Logged(std::string("Error 22 ") + c.message)) << c.option;
  }
  EXPECT_EQ(ctx->feature_flags[0] | ctx->feature_flags[1], 0u);
  EXPECT_TRUE(host.exceptions.empty());
}

TEST_F(SettingsTest, RemoteDropsTheLocalEngineUnlessAutotestRuns) {
  EXPECT_EQ(Parse({"--remote"}), 0);
  EXPECT_EQ(glueGetGraphicsEngine(ctx), 8);
  // Set directly, because "--autotest" on the command line only logs and leaves flag 22 off.
  glueEnable(ctx, 22, 1);
  EXPECT_EQ(Parse({"--remote", "--lopower"}), 22);
  EXPECT_TRUE(host.Logged("Cannot combine --autotest and --remote options"));
  EXPECT_EQ(glueIsEnabled(ctx, 36), 0);  // later entries are not parsed
}

}  // namespace
