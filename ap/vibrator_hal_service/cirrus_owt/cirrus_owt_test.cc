/*
 * Feeds textual descriptions to get_owt_data and compares the produced words, the result code and
 * the log with fixed expectations; get_custom_data is then checked for unit order and error
 * numbers. The conversion tests go through Convert, which captures the log, runs on a copy of the
 * text with guard bytes behind the output, and regroups the bytes into words. The texts follow two
 * grammars: comma-separated key:value lists, built mainly from kHeader and kSection, and
 * composites of index.amplitude entries, delays and loop marks. A failed conversion expects a
 * negative errno and at most one message after the echoed text.
 */
#include "cirrus_owt/cirrus_owt.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "sys_utils/unique_fd.h"

namespace cirrus_owt {
namespace {

// Nine tokens here and nine in kSection, the 18 that the token limit test subtracts. Together they
// convert to 11 words, 44 bytes.
constexpr char kHeader[] = "S:0,WF:6,RP:0,WT:0,M:3,K:0,EM:-1,ET:0,EC:0";
constexpr char kSection[] = "T0:10,L0:0.5,F0:170,C0:0,B0:0,AR0:0,PO0:0,R0:0,V0:0";
// Differs from the zeros the buffer starts with, so even a zero written past the capacity shows.
constexpr uint8_t kCanary = 0xA5;

struct Conversion {
  int result = 0;
  std::vector<uint32_t> words;
  std::vector<std::string> log;
  bool canary_intact = true;
};

// Runs get_owt_data on a copy of `text`, with guard bytes after the
// buffer's capacity.
Conversion Convert(const std::string& text) {
  vek::android_log::ScopedCapture capture;
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  std::vector<uint8_t> buffer(kOwtBufferSize + 64, 0);
  std::fill(buffer.begin() + kOwtBufferSize, buffer.end(), kCanary);
  Conversion c;
  c.result = get_owt_data(copy.data(), buffer.data());
  // A word is four bytes, highest first, with the top byte expected to be 0: 00 06 00 0C becomes
  // 0x06000C. A negative result runs no round and leaves words empty.
  for (int i = 0; i + 4 <= c.result; i += 4) {
    EXPECT_EQ(buffer[i], 0) << "word " << i / 4;
    c.words.push_back(uint32_t{buffer[i + 1]} << 16 | uint32_t{buffer[i + 2]} << 8 | buffer[i + 3]);
  }
  c.canary_intact = std::all_of(buffer.begin() + kOwtBufferSize, buffer.end(),
                                [](uint8_t b) { return b == kCanary; });
  c.log = capture.Texts(kOwtLogTag);
  return c;
}

// Joins without a trailing separator: V:0 three times gives V:0,V:0,V:0, and a count of 0 gives an
// empty text.
std::string Repeat(const std::string& token, int times, const std::string& separator = ",") {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i == 0 ? "" : separator) + token;
  return text;
}

TEST(OwtConversionTest, DescriptionsGiveTheirWordsExactly) {
  struct Case {
    std::string text;
    std::vector<uint32_t> words;
  };
  // In the key:value rows the second word is the index of the play-length word and the third
  // counts the words from there to the end: in the first row 6 and 5 of 11. The low bits of the
  // play length are 8 times the played time, 10 * 8 = 0x50. With RP:1 and WT:2.5 the wait counts
  // once between two plays: (10 + 2.5 + 10) * 8 = 180 = 0xB4. In composites, amplitude 50 appears
  // as 0x32 and a duration as 4 times its value, 30 giving 0x78.
  const Case cases[] = {
      {std::string(kHeader) + "," + kSection,
       {0x06000C, 0x000006, 0x000005, 0x010103, 0x000000, 0xFFFFFF, 0x800050, 0x000000, 0x100284,
        0x002A81, 0x000000}},
      {"S:0,WF:0,RP:0,WT:0,M:-1,K:0,EM:-1,ET:0,EC:0,"
       "T0:10,L0:0.5,F0:170,C0:0,B0:0,AR0:0,PO0:0,R0:0,V0:0,"
       "T1:20,L1:-0.25,F1:-5,C1:0,B1:0,AR1:1,PO1:0,R1:1,V1:0.5",
       {0x00000C, 0x000004, 0x000008, 0xFFFFFF, 0x8000F0, 0x000000, 0x200284, 0x002A81, 0x00050E,
        0x00FEC2, 0x840000, 0x000000}},
      // SVC and EP metadata words (WF bit 2), wait time and repeat.
      {"S:1,WF:4,RP:1,WT:2.5,M:1,K:10,EM:1,ET:3,EC:7,T0:10,L0:0.5,F0:170,C0:1,B0:1,AR0:0,PO0:0,R0:"
       "0,V0:0",
       {0x04000C, 0x000008, 0x000005, 0x010101, 0x000050, 0x020103, 0x000007, 0xFFFFFF, 0x8000B4,
        0x0100A0, 0x100284, 0x002A8D, 0x000000}},
      // A phase-offset frequency: a fraction of 2047.
      {"S:0,WF:1,RP:0,WT:0,M:-1,K:0,EM:-1,ET:0,EC:0,T0:10,L0:0.5,F0:0.5,C0:0,B0:0,AR0:0,PO0:1,R0:1,"
       "V0:0",
       {0x01000C, 0x000004, 0x000005, 0xFFFFFF, 0x800050, 0x000000, 0x100284, 0x004000, 0xC00000}},
      {"100, 1.50, 2.80.30",
       {0x000300, 0x000000, 0x000064, 0x320100, 0x000000, 0x500200, 0x800000, 0x000078}},
      // Banks: ROM and OWT set their flags, other letters count as RAM, one
      // or two letters are skipped.
      {"ROM3.100 OWT4.5 XYZ3.100 AB3.100",
       {0x000400, 0x640300, 0x400000, 0x050400, 0x200000, 0x640300, 0x000000, 0x640300, 0x000000}},
      {"7", {0x000100, 0x000000, 0x000007}},
      {"!!, 1.50, 20, 2.50, 3!!, 2!", {0x000202, 0x3201FF, 0x000014, 0x320203, 0x000000}},
      // A one-entry inner loop keeps only the end marker.
      {"!!, 1.50, 3!!", {0x000100, 0x320103, 0x000000}},
      {", ,\n", {0x000000}},
      {"", {0x000000}},
      // Durations 0 and 65535 stand as they are.
      {"1.50.0, 1.50.65535", {0x000200, 0x320100, 0x000000, 0x320100, 0x800000, 0x00FFFF}},
      {"1.50, 255!", {0x0001FF, 0x320100, 0x000000}},
  };
  for (const Case& c : cases) {
    const Conversion got = Convert(c.text);
    EXPECT_EQ(got.result, static_cast<int>(c.words.size() * 4)) << c.text;
    EXPECT_EQ(got.words, c.words) << c.text;
    ASSERT_FALSE(got.log.empty());
    EXPECT_EQ(got.log.front(), "Full String = " + c.text + "\n");
  }
}

TEST(OwtConversionTest, PwleFieldLimits) {
  // One section of the driver's header with one key's value changed.
  auto with = [](const std::string& key, const std::string& value) {
    std::string section = kSection;
    // The search takes the first match, which suits the keys used here; R would land inside AR0:.
    const size_t at = section.find(key + "0:");
    const size_t end = section.find(',', at);
    section.replace(at, end - at, key + "0:" + value);
    return std::string(kHeader) + "," + section;
  };
  // Words 6 (play length) and 8 to 10 (the section's bits).
  Conversion c = Convert(with("T", "16383.75"));
  ASSERT_EQ(c.result, 44);
  EXPECT_EQ(c.words[6], 0xC00000u);  // infinite, nothing added to the length
  EXPECT_EQ(c.words[8], 0x1FFFF4u);  // time 0xFFFF after the section count's last bits
  // 0.99951171875 * 2048 = 2047, the top of the level; its upper four bits end word 8 and the
  // lower eight open word 9.
  c = Convert(with("L", "0.99951171875"));
  ASSERT_EQ(c.result, 44);
  EXPECT_EQ(c.words[8] & 0xF, 0x7u);  // level 0x7FF
  EXPECT_EQ(c.words[9] >> 16, 0xFFu);
  c = Convert(with("F", "0"));
  EXPECT_EQ(c.result, 44);
  EXPECT_EQ(c.words[9], 0x000001u);  // frequency 0, absolute flag
  // 0.1 * 4 is below 1, so it gives the same words as frequency 0.
  EXPECT_EQ(Convert(with("F", "0.1")).words, c.words);

  struct Failure {
    std::string text;
    int result;
    std::string message;
  };
  // A level, frequency or time out of its range gives -ERANGE; text that is no number and errors
  // of order or structure give -EINVAL. The overlong play comes from 16000 * 8 * 256 = 32768000,
  // above 2^22 - 1 = 4194303, where RP:255 means 256 plays.
  const Failure failures[] = {
      {with("L", "1.0"), -ERANGE, "Failed to parse level: -34\n"},
      {with("F", "2000"), -ERANGE,
       "Failed to parse frequency: -34\nValid values are 0, or 0.25 - 1023.75\n"},
      {with("T", "16384"), -ERANGE, "Failed to parse time: -34\n"},
      {with("T", "ten"), -EINVAL, "Failed to parse time: -22\n"},
      {with("T", "nan"), -EINVAL, "Failed to parse time: -22\n"},
      {with("F", "nan"), -EINVAL,
       "Failed to parse frequency: -22\nValid values are 0, or 0.25 - 1023.75\n"},
      {with("PO", "1"), -EINVAL,
       "Live F0 tracking must be enabled in the feature bitmap to use phase offset"},
      {with("C", "2"), -EINVAL, "Valid chirp: 0 or 1"},
      {"S:0, WF:6", -EINVAL, "Invald PWLE input, exiting"},
      {"S:0,WF:6,RP:0,WT:0,K:0,M:3", -EINVAL, "Malformed PWLE, missing SVC braking time"},
      {"S:0,WF:6,RP:0,WT:0,EM:0", -EINVAL, "Malformed PWLE, missing EP threshold mode"},
      {"S:0,WF:6,RP:0,WT:0,M:3,M:3", -EINVAL, "Malformed PWLE, missing SVC mode"},
      {"S:0,WF:6,RP:0,WT:0,M:3,K:0,EM:2", -EINVAL, "Valid EP threshold mode: -1, 0, or 1 (is 2)\n"},
      {"S:0,WF:6,RP:0,WT:0,M:3,K:0,EM:-1,ET:0,EC:0,WX:1", -EINVAL, "Invald PWLE input, exiting"},
      {kHeader, -EINVAL, "Malformed PWLE: Missing entry in seg -1\n"},
      {std::string(kHeader) + "," + kSection + ",T1:10,L1:0", -EINVAL,
       "Malformed PWLE: Missing entry in seg 0\n"},
      {std::string(kHeader) + ",T0:10,L0:0.5,F0:170,PO0:0,R0:0,V0:0,T1:10", -EINVAL,
       "PWLE Missing entry in seg 0\n"},
      // Outside the format: a token without ':', an R before F and PO, a
      // play length beyond 22 bits, more than 255 sections.
      {std::string(kHeader) + ",T0", -EINVAL, "Malformed PWLE, no value in token 9\n"},
      {std::string(kHeader) + ",T0:10,L0:0.5,R0:0", -EINVAL,
       "Malformed PWLE, relative frequency setting before frequency and phase offset"},
      {"S:0,WF:6,RP:255,WT:0,M:3,K:0,EM:-1,ET:0,EC:0,T0:16000,L0:0.5,F0:170,C0:0,B0:0,AR0:0,PO0:0,"
       "R0:0,V0:0",
       -EINVAL, "PWLE play length 32768000 exceeds 22 bits\n"},
      {std::string(kHeader) + ",T0:1,L0:0,F0:170,C0:0,B0:0,AR0:0,PO0:0,R0:0," + Repeat("V:0", 256),
       -EINVAL, "Malformed PWLE, more than 255 sections\n"},
  };
  for (const Failure& f : failures) {
    const Conversion got = Convert(f.text);
    EXPECT_EQ(got.result, f.result) << f.text;
    // Exactly two texts: the echoed input and one message, so the conversion stops at the first
    // problem.
    ASSERT_EQ(got.log.size(), 2u) << f.text;
    EXPECT_EQ(got.log[1], f.message) << f.text;
  }
}

TEST(OwtConversionTest, PwleTokenLimit) {
  // The header, one section, and F tokens that change nothing after the
  // section's R.
  const std::string base = std::string(kHeader) + "," + kSection;
  // Nine header and nine section tokens are in base already, so this text holds exactly
  // kMaxPwleTokens and still converts; one more token fails.
  const std::string at_limit = base + "," + Repeat("F0:170", kMaxPwleTokens - 18);
  const Conversion ok = Convert(at_limit);
  EXPECT_EQ(ok.result, 44);
  const Conversion over = Convert(at_limit + ",F0:170");
  EXPECT_EQ(over.result, -E2BIG);
}

TEST(OwtConversionTest, CompositeFailures) {
  struct Failure {
    std::string text;
    std::string message;  // empty: no message after the first
  };
  // Several rows sit just outside a limit: amplitudes 0 and 101, delays 0 and 10001, and a
  // duration of 16384, which times 4 no longer fits 16 bits. The mark ~ and a count such as 255!
  // are both outer loop marks, so together they count as a duplicate. 255 is refused as an inner
  // count, while the expected words above carry 0xFF in that byte on a loop's first entry.
  const Failure failures[] = {
      {"0", "Invalid delay: 0\n"},
      {"10001", "Delay 10001 too long\n"},
      {"1.", ""},
      {"1.0", "Invalid waveform amplitude: 0\n"},
      {"1.101", "Invalid waveform amplitude: 101\n"},
      {"1.50.16384", "Duration too long: 16384 ms\n"},
      {"A.50", "Failed to parse waveform"},
      {"!!, 1.50, !!", "Nested inner loop specifier not allowed"},
      {"1.50, 3!!", "Error: Inner loop stop with no start"},
      {"!!, 1.50, 0!!", "Failed to get inner loop repeat value"},
      {"!!, 1.50", "Inner loop never terminated"},
      {"~, 1.50, ~", "Duplicate outer loop specifier"},
      {"~ 1.50 255!", "Duplicate outer loop specifier"},
      {"1.50, 0!", "Failed to get outer loop specifier"},
      // Outside the format: counts that do not fit their byte, an index
      // over 255, more than 255 entries.
      {"1.50, 256!", "Failed to get outer loop specifier"},
      {"!!, 1.50, 255!!", "Failed to get inner loop repeat value"},
      {"256.50", "Failed to parse waveform"},
      {Repeat("1.50", 256, ", "), "Composite holds more than 255 entries\n"},
  };
  for (const Failure& f : failures) {
    const Conversion got = Convert(f.text);
    EXPECT_EQ(got.result, -EINVAL) << f.text;
    ASSERT_EQ(got.log.size(), f.message.empty() ? 1u : 2u) << f.text;
    if (!f.message.empty()) {
      EXPECT_EQ(got.log[1], f.message) << f.text;
    }
  }
}

TEST(OwtConversionTest, OutputStopsAtTheBufferCapacity) {
  // 255 entries of three words: 766 words, of which 288 fit.
  const Conversion composite = Convert(Repeat("1.50.10", 255, ", "));
  EXPECT_EQ(composite.result, static_cast<int>(kOwtBufferSize));
  EXPECT_TRUE(composite.canary_intact);
  // The first word keeps the full count, 255 = 0xFF, although the entries behind it were cut.
  EXPECT_EQ(composite.words.front(), 0x00FF00u);
  std::string sections = kHeader;
  for (int i = 0; i < 150; ++i) {
    sections += ",T:1,L:0.5,F:170,C:0,B:0,AR:1,PO:0,R:0,V:1";
  }
  const Conversion pwle = Convert(sections);
  EXPECT_EQ(pwle.result, static_cast<int>(kOwtBufferSize));
  EXPECT_TRUE(pwle.canary_intact);
  // The word count stays that of the whole text, 3 + 300 + 150 = 453, above the 288 words that
  // fit: two per section and a third for each AR:1.
  EXPECT_EQ(pwle.words[2], 3u + 2 * 150 + 150);
}

TEST(OwtConversionTest, StrnchrLooksAtTwentyCharacters) {
  // The mark is the twentieth character, index 19, and is found; in longer it is at index 20,
  // beyond the search.
  const char text[] = "0123456789012345678!";
  EXPECT_EQ(strnchr(text, '!'), text + 19);
  const char longer[] = "01234567890123456789!";
  EXPECT_EQ(strnchr(longer, '!'), nullptr);
  EXPECT_EQ(strnchr("abc", '!'), nullptr);
}

TEST(CustomDataTest, UnitsInMemoryOrderAndErrorNumbers) {
  const auto units = get_custom_data(std::string(kHeader) + "," + kSection);
  ASSERT_TRUE(units.ok()) << units.error().ToString();
  ASSERT_EQ(units.value().size(), 22u);
  // Bytes 00 06 00 0C 00 00 00 06: the earlier byte in the low half.
  EXPECT_EQ(units.value()[0], 0x0600);
  EXPECT_EQ(units.value()[1], 0x0C00);
  EXPECT_EQ(units.value()[3], 0x0600);

  // The level fails before the incomplete section is noticed, so the second row gives ERANGE, not
  // EINVAL.
  const struct {
    std::string text;
    int error_number;
  } failures[] = {
      {kHeader, EINVAL},
      {std::string(kHeader) + ",T0:10,L0:1.0", ERANGE},
      {std::string(kHeader) + "," + kSection + "," + Repeat("F:1", kMaxPwleTokens), E2BIG},
  };
  for (const auto& f : failures) {
    const auto got = get_custom_data(f.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().ToString(), sys_utils::SystemError(f.error_number).ToString());
  }
  // A blank text is no error: it converts to a single zero word, hence two zero units.
  const auto empty = get_custom_data(" ");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), (std::vector<uint16_t>{0, 0}));
}

}  // namespace
}  // namespace cirrus_owt
