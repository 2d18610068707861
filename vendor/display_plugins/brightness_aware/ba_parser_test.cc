/*
 * Checks the brightness-aware parser through its public factory and interface, with calibration
 * files written under a temporary path root. Small helpers build the JSON text piece by piece,
 * from level to mode to panel file, so that a test can bend one piece and keep the rest valid. The
 * fixture supplies that root and a recording debug handler, and many checks read the recorded
 * messages, so changing the wording of a log line breaks tests. A typical test writes a file,
 * creates a parser, calls Init and then asks for the interval or for a mode's LUTs.
 */
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "composer/recording_debug_handler.h"
#include "gtest/gtest.h"
#include "pathroot/pathroot.h"
#include "tdmx/brightness_aware_parser.h"
#include "tdmx/result.h"

namespace tdmx {
namespace {

constexpr const char* kPanel = "panel0";

// Gives the path as the parser sees it. WriteFile maps it under the temporary root, while the log
// checks compare it unmapped.
std::string CalibrationPath(const std::string& dir, const std::string& panel = kPanel) {
  return dir + "/odcm_brightness_aware_calib_data_" + panel + ".json";
}

// Returns void because ASSERT_TRUE needs that; a failure there leaves this helper, not the calling
// test. Opening the stream truncates, so a second call for the same path replaces the content, and
// the stream closes on return, before a parser can read the file.
void WriteFile(const std::string& system_path, const std::string& text) {
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(system_path));
  std::ofstream out(vek::pathroot::Resolve(system_path), std::ios::binary);
  out << text;
}

// One mode of the panel with one level's post-blend gamut.
std::string ModeJson(const std::string& primaries, const std::string& transfer, int intent,
                     const std::string& levels) {
  std::string applicability = "\"RenderIntent\": " + std::to_string(intent) +
                              ", \"RenderIntentName\": \"intent" + std::to_string(intent) + "\"";
  // An empty argument leaves the key out altogether, which is how a test reaches the parser's
  // default for a missing name.
  if (!primaries.empty()) applicability += ", \"ColorPrimaries\": \"" + primaries + "\"";
  if (!transfer.empty()) applicability += ", \"GammaTransfer\": \"" + transfer + "\"";
  return "{\"Applicability\": {" + applicability + "}, \"Levels\": {" + levels + "}}";
}

// The gamut text is pasted in unquoted, so callers write its JSON members themselves and can give
// them odd types.
std::string Level(const std::string& key, const std::string& gamut) {
  return "\"" + key + "\": {\"PostBlendGamut\": {" + gamut + "}}";
}

std::string PanelFile(const std::string& modes, const std::string& interval = "",
                      const std::string& panel = kPanel) {
  std::string root = "{";
  // The interval is raw JSON as well: 20 becomes a number, "20" with its quotes a string, and
  // empty text no key.
  if (!interval.empty()) root += "\"Interval\": " + interval + ", ";
  root += "\"comment\": \"other keys are ignored\", \"" + panel + "\": {" + modes + "}}";
  return root;
}

const std::string kOneMode =
    "\"standard\": " +
    ModeJson("sRGB", "2p2", 0, Level("50", "\"NumEntries\": 1, \"Lut\": \"1,2,3\""));

// GoogleTest builds a new fixture for each test, so files and recorded messages do not carry over
// from one test to the next. Within a test the messages add up over all parsers created there.
// Member order matters: the scoped handler takes the address of the recording one, so it is
// declared after it and destroyed before it.
class BrightnessAwareParserTest : public ::testing::Test {
 protected:
  BrightnessAwareParserTest()
      : handler_(getenv("BA_ECHO") != nullptr), scoped_handler_(&handler_) {}

  std::unique_ptr<BrightnessAwareIntf> Create(const std::string& panel = kPanel) {
    return GetBrightnessAwareFactoryIntf()->CreateBrightnessAwareParser(panel);
  }

  int Interval(BrightnessAwareIntf& parser) {
    GenericPayload payload;
    // CreatePayload points this at the payload's own storage, so the value has to be read before
    // the payload goes out of scope. The int32_t type matters too, since a payload of another size
    // is refused.
    int32_t* value = nullptr;
    EXPECT_EQ(payload.CreatePayload(value), kOk);
    const int rc = parser.GetParameter(kBrightnessAwareInterval, &payload);
    EXPECT_EQ(rc, kOk);
    return *value;
  }

  // The levels of the mode matching (primaries, transfer, intent), or the
  // op's code.
  int Luts(BrightnessAwareIntf& parser, uint32_t primaries, uint32_t transfer, uint32_t intent,
           BrightnessAwareLevels* levels) {
    GenericPayload in;
    BrightnessAwareModeQuery* query = nullptr;
    EXPECT_EQ(in.CreatePayload(query), kOk);
    query->color_primaries = primaries;
    query->gamma_transfer = transfer;
    query->render_intent = intent;
    GenericPayload out;
    BrightnessAwareLuts* luts = nullptr;
    EXPECT_EQ(out.CreatePayload(luts), kOk);
    const int rc = parser.ProcessOps(kBrightnessAwareProcessConfig, in, &out);
    // On failure the caller's levels keep what an earlier call put there, so check the returned
    // code before reading them. On success they are copied, because the output payload ends with
    // this function.
    if (rc == kOk) *levels = luts->levels;
    return rc;
  }

  vek::pathroot::TempRoot root_{"ba_parser"};
  composer::RecordingDebugHandler handler_;
  composer::ScopedDebugHandler scoped_handler_;
};

TEST_F(BrightnessAwareParserTest, PanelNamesThatAreNotFileNamesTouchNoFile) {
  // An empty name, two with path separators, and one that is too long: 33 characters of prefix,
  // 220 of name and 5 of ".json" make 258, above the usual Linux limit of 255 bytes for a file
  // name.
  for (const std::string& name :
       {std::string(), std::string("../etc/passwd"), std::string("a/b"), std::string(220, 'p')}) {
    SCOPED_TRACE(name.size());
    auto parser = Create(name);
    EXPECT_EQ(parser->Init(), kInvalid);
    // Both messages of the file check, "exists" and "does not exist", contain this word, so its
    // absence shows that no folder was tried.
    EXPECT_FALSE(handler_.Contains("exist"));
  }
  EXPECT_TRUE(handler_.Contains("BAParserImp::Init: panel name string is empty"));
  EXPECT_TRUE(
      handler_.Contains("BrightnessAwareFactoryIntfImp::CreateBrightnessAwareParser: "
                        "BAParserImp created"));
}

TEST_F(BrightnessAwareParserTest, TheFoldersAreSearchedInOrder) {
  // Only this folder has the file. Since the search ends at a usable file, the three "does not
  // exist" messages below show that the other folders come before it.
  WriteFile(CalibrationPath("/odm/etc/display"), PanelFile(kOneMode, "10"));
  auto parser = Create();
  ASSERT_EQ(parser->Init(), kOk);
  for (const char* dir : {"/data/vendor/display", "/vendor/etc/display", "/oem/etc"}) {
    EXPECT_TRUE(handler_.Contains("BAParserImp::FileExists: file " + CalibrationPath(dir) +
                                  " does not exist"));
  }
  EXPECT_TRUE(handler_.Contains("file " + CalibrationPath("/odm/etc/display") + " exists"));
  EXPECT_EQ(Interval(*parser), 10);
}

TEST_F(BrightnessAwareParserTest, InvalidJsonIsPassedOverButAFileWithoutThePanelEndsTheSearch) {
  // The outer brace is left open, which makes the JSON invalid. Its interval of 7 must not leak
  // into the result, which is 20 from the next folder.
  WriteFile(CalibrationPath("/data/vendor/display"), "{\"Interval\": 7, \"panel0\": {}");
  WriteFile(CalibrationPath("/vendor/etc/display"), PanelFile(kOneMode, "20"));
  auto parser = Create();
  ASSERT_EQ(parser->Init(), kOk);
  EXPECT_TRUE(handler_.Contains("unable to parse brightness aware modes"));
  EXPECT_EQ(Interval(*parser), 20);

  // A valid file in the first folder without this panel: no modes, and the
  // later folders are not tried.
  WriteFile(CalibrationPath("/data/vendor/display"), PanelFile(kOneMode, "", "other"));
  auto second = Create();
  EXPECT_EQ(second->Init(), kInvalid);
  EXPECT_TRUE(handler_.Contains("BAParserImp::Init: list is empty"));
  // This covers both parsers of the test, as messages add up: the first stopped at
  // /vendor/etc/display, the second at /data/vendor/display.
  EXPECT_FALSE(handler_.Contains(CalibrationPath("/oem/etc")));
}

TEST_F(BrightnessAwareParserTest, IntervalOutsideOneToHundredIsFive) {
  // Takes the values on both sides of each limit (0 and 1, 100 and 101), then an absent key and a
  // number in quotes.
  const struct {
    std::string json;
    int expected;
  } kCases[] = {{"0", 5}, {"101", 5}, {"", 5}, {"1", 1}, {"100", 100}, {"\"20\"", 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    WriteFile(CalibrationPath("/data/vendor/display"), PanelFile(kOneMode, c.json));
    // A new parser for each case, because one that is already initialised would not read the
    // rewritten file.
    auto parser = Create();
    ASSERT_EQ(parser->Init(), kOk);
    EXPECT_EQ(Interval(*parser), c.expected);
  }
}

TEST_F(BrightnessAwareParserTest, LevelsGridAndLutValues) {
  std::string grid;
  // Builds 17 grid points, 0, 16, 32 and so on up to 16 * 16 = 256.
  for (int i = 0; i <= 16; ++i) grid += (i ? "," : "") + std::to_string(16 * i);
  // Four levels, two of them out of range. "abc" has no grid and untidy numbers: blanks before a
  // number and letters after it are passed over, so " 4, 5x, 6" reads as 4, 5, 6. Level 30
  // declares two entries, which use six of its seven values.
  const std::string levels = Level("101", "\"NumEntries\": 1, \"Lut\": \"9,9,9\"") + ", " +
                             Level("-1", "\"NumEntries\": 1, \"Lut\": \"9,9,9\"") + ", " +
                             Level("abc", "\"NumEntries\": 1, \"Lut\": \" 4, 5x, 6\"") + ", " +
                             Level("30", "\"SamplingGrid\": \"" + grid +
                                             "\", \"NumEntries\": 2, \"Lut\": \"1,2,3,4,5,6,7\"");
  WriteFile(CalibrationPath("/data/vendor/display"),
            PanelFile("\"m\": " + ModeJson("BT2020", "sRGB", 2, levels)));
  auto parser = Create();
  ASSERT_EQ(parser->Init(), kOk);
  BrightnessAwareLevels got;
  ASSERT_EQ(Luts(*parser, kColorPrimariesBt2020, kGammaTransferSrgb, 2, &got), kOk);
  ASSERT_EQ(got.size(), 2u);  // 101 and -1 skipped
  EXPECT_TRUE(handler_.Contains("Brightness level out of range: 101. Skipping 101"));
  EXPECT_TRUE(handler_.Contains("Brightness level out of range: -1. Skipping -1"));

  const lut3d_info& zero = got.at(0);  // "abc" counts as level 0
  EXPECT_EQ(zero.no_sampling_grid, 1u);
  // Without a grid the inputs stay 0, even in the last entry, 17 * 17 * 17 - 1 = 4912.
  EXPECT_EQ(zero.entries[4912].in[0], 0u);
  EXPECT_EQ(zero.entries[0].out[0], 4u);
  EXPECT_EQ(zero.entries[0].out[1], 5u);
  EXPECT_EQ(zero.entries[0].out[2], 6u);

  const lut3d_info& thirty = got.at(30);
  EXPECT_EQ(thirty.no_sampling_grid, 0u);
  EXPECT_EQ(thirty.num_entries, 2u);
  // With n = 289 a + 17 b + c, entry 1 has c = 1 and so 16 in component 0, and entry 17 has b = 1
  // and so 16 in component 1. Entry 4912 = 4624 + 272 + 16 has all three indexes at 16, which is
  // the grid's last point, 256.
  const uint32_t entry1[3] = {16, 0, 0}, entry17[3] = {0, 16, 0}, last[3] = {256, 256, 256};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(thirty.entries[1].in[k], entry1[k]);
    EXPECT_EQ(thirty.entries[17].in[k], entry17[k]);
    EXPECT_EQ(thirty.entries[4912].in[k], last[k]);
    EXPECT_EQ(thirty.entries[0].out[k], uint32_t(1 + k));
    EXPECT_EQ(thirty.entries[1].out[k], uint32_t(4 + k));
    EXPECT_EQ(thirty.entries[2].out[k], 0u);  // the seventh value is not read
  }
}

TEST_F(BrightnessAwareParserTest, ModesMatchOnPrimariesTransferAndIntent) {
  // The LUT value serves as a marker that tells which mode answered.
  const auto level_of = [](const std::string& value) {
    return Level("10", "\"NumEntries\": 1, \"Lut\": \"" + value + "\"");
  };
  // Equal keys: the name first in byte order ("B" before "a") wins.
  const std::string modes = "\"a\": " + ModeJson("P3", "sRGB", 1, level_of("1,1,1")) +
                            ", \"B\": " + ModeJson("P3", "sRGB", 1, level_of("2,2,2")) +
                            ", \"lower\": " + ModeJson("srgb", "", 3, level_of("3,3,3"));
  WriteFile(CalibrationPath("/data/vendor/display"), PanelFile(modes));
  auto parser = Create();
  ASSERT_EQ(parser->Init(), kOk);
  BrightnessAwareLevels got;
  ASSERT_EQ(Luts(*parser, kColorPrimariesP3, kGammaTransferSrgb, 1, &got), kOk);
  // "a" stands first in the file, yet the answer is 2 from "B": the sorted name decides, not the
  // position in the text.
  EXPECT_EQ(got.at(10).entries[0].out[0], 2u);
  // "srgb" is not "sRGB": P3; no transfer: sRGB.
  ASSERT_EQ(Luts(*parser, kColorPrimariesP3, kGammaTransferSrgb, 3, &got), kOk);
  EXPECT_EQ(got.at(10).entries[0].out[0], 3u);
  // The same intent that just matched under P3 finds nothing under sRGB, so the misspelt name was
  // not also accepted as sRGB.
  EXPECT_EQ(Luts(*parser, kColorPrimariesSrgb, kGammaTransferSrgb, 3, &got), kInvalid);
  EXPECT_TRUE(handler_.Contains("no matching brightness aware mode found"));
}

TEST_F(BrightnessAwareParserTest, CallsBeforeInitAndUnknownIds) {
  WriteFile(CalibrationPath("/data/vendor/display"), PanelFile(kOneMode));
  auto parser = Create();
  GenericPayload empty;
  // The check for Init comes before the id lookup: the same SetParameter call gives kInvalid here
  // and kUnsupported once Init has succeeded.
  EXPECT_EQ(parser->GetParameter(kBrightnessAwareInterval, &empty), kInvalid);
  EXPECT_EQ(parser->SetParameter(kBrightnessAwareInterval, empty), kInvalid);
  EXPECT_EQ(parser->ProcessOps(kBrightnessAwareProcessConfig, empty, &empty), kInvalid);
  EXPECT_TRUE(handler_.Contains("BAParserImp::GetParameter: Implementation not initialized"));
  ASSERT_EQ(parser->Init(), kOk);

  // The enums have a fixed underlying type, so casting a number without an enumerator is well
  // defined and reaches the parser unchanged.
  EXPECT_EQ(parser->GetParameter(static_cast<BrightnessAwareParams>(0), &empty), kUnsupported);
  EXPECT_EQ(parser->SetParameter(kBrightnessAwareInterval, empty), kUnsupported);
  EXPECT_TRUE(handler_.Contains("setparameter not supported 1"));
  EXPECT_EQ(parser->GetParameter(kBrightnessAwareInterval, nullptr), kInvalid);
  EXPECT_EQ(parser->ProcessOps(static_cast<BrightnessAwareOps>(3), empty, &empty), kUnsupported);
  EXPECT_TRUE(handler_.Contains("Unsupported op property called - Val 3"));
  EXPECT_EQ(parser->ProcessOps(kBrightnessAwareProcessConfig, empty, nullptr), kInvalid);
  // One empty payload serves as input and output; the message checked next shows that the input is
  // what fails.
  EXPECT_EQ(parser->ProcessOps(kBrightnessAwareProcessConfig, empty, &empty), kInvalid);
  EXPECT_TRUE(handler_.Contains("get input payload failed"));

  // The interval's payload: an empty one -12, one of another size -22.
  EXPECT_EQ(parser->GetParameter(kBrightnessAwareInterval, &empty), kNoData);
  // Eight bytes where the interval takes four: the size has to match exactly, a larger payload is
  // not enough.
  GenericPayload wide;
  int64_t* value = nullptr;
  ASSERT_EQ(wide.CreatePayload(value), kOk);
  EXPECT_EQ(parser->GetParameter(kBrightnessAwareInterval, &wide), kInvalid);
  EXPECT_TRUE(handler_.Contains("Error getting interval from payload."));
}

TEST_F(BrightnessAwareParserTest, InitReadsOnceUntilDeinit) {
  const std::string path = CalibrationPath("/data/vendor/display");
  WriteFile(path, PanelFile(kOneMode, "25"));
  auto parser = Create();
  ASSERT_EQ(parser->Init(), kOk);
  // With the file gone, the second Init can succeed only from what the first one kept.
  ASSERT_EQ(std::remove(vek::pathroot::Resolve(path).c_str()), 0);
  EXPECT_EQ(parser->Init(), kOk);
  EXPECT_EQ(Interval(*parser), 25);
  EXPECT_EQ(parser->Deinit(), kOk);
  EXPECT_EQ(parser->Init(), kInvalid);  // reads again: no file now
  GenericPayload empty;
  // A failed Init after Deinit leaves the parser uninitialised, so the earlier interval of 25 is
  // no longer given out.
  EXPECT_EQ(parser->GetParameter(kBrightnessAwareInterval, &empty), kInvalid);
}

TEST_F(BrightnessAwareParserTest, MoreEntriesThanTheRecordHoldsAreRefused) {
  // The record holds 17 * 17 * 17 = 4913 entries. The Lut text has values for just one, so it is
  // the declared count that is refused.
  const std::string levels = Level("40", "\"NumEntries\": 5000, \"Lut\": \"1,2,3\"");
  WriteFile(CalibrationPath("/data/vendor/display"),
            PanelFile("\"m\": " + ModeJson("P3", "sRGB", 0, levels)));
  auto parser = Create();
  EXPECT_EQ(parser->Init(), kInvalid);
  EXPECT_TRUE(handler_.Contains("NumEntries 5000 of level 40 is more than 4913"));
  // Exactly the limit is accepted, and a Lut with fewer values than declared is no error.
  const std::string fits = Level("40", "\"NumEntries\": 4913, \"Lut\": \"1,2,3\"");
  WriteFile(CalibrationPath("/data/vendor/display"),
            PanelFile("\"m\": " + ModeJson("P3", "sRGB", 0, fits)));
  // The same parser can try again without Deinit, because its failed Init did not mark it as
  // initialised.
  EXPECT_EQ(parser->Init(), kOk);
}

TEST_F(BrightnessAwareParserTest, ValuesOfUnexpectedTypesReadAsMissing) {
  // A root that is an array, objects where text or numbers are expected.
  WriteFile(CalibrationPath("/data/vendor/display"), "[1, 2]");
  EXPECT_EQ(Create()->Init(), kInvalid);
  // The object in place of a name reads as P3, the negative intent as 0 and the quoted count as 0.
  // The mode "n", a bare number, does not make Init fail either.
  const std::string odd =
      "{\"Applicability\": {\"ColorPrimaries\": {}, \"RenderIntent\": -4}, \"Levels\": {\"5\": "
      "{\"PostBlendGamut\": {\"SamplingGrid\": 3, \"NumEntries\": \"2\", \"Lut\": []}}}}";
  WriteFile(CalibrationPath("/data/vendor/display"), PanelFile("\"m\": " + odd + ", \"n\": 4"));
  auto parser = Create();
  ASSERT_EQ(parser->Init(), kOk);
  BrightnessAwareLevels got;
  ASSERT_EQ(Luts(*parser, kColorPrimariesP3, kGammaTransferSrgb, 0, &got), kOk);
  ASSERT_EQ(got.count(5), 1u);
  // The grid key is present, though not as text, so the level does not count as one without a
  // grid.
  EXPECT_EQ(got.at(5).no_sampling_grid, 0u);
  EXPECT_EQ(got.at(5).num_entries, 0u);
}

}  // namespace
}  // namespace tdmx
