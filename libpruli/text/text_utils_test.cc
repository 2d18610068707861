// Character-level text routines and the line-break rule.
#include "text/text_utils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rejected input and the empty string both give code 0 with a count of 0, so a caller that
// advances by the count has to stop there or it would never move on.
TEST(TextUtils, Utf8Decoding) {
  struct Case {
    const char* text;
    uint32_t code;
    int bytes;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x80\xA6", 0x2026, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", 0, 0} /* overlong zero */,
      {"\xE0\x80\xAF", 0, 0} /* overlong */,
      {"\x80", 0, 0} /* continuation lead */,
      {"\xC3\x41", 0, 0} /* bad continuation */,
      {"", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0} /* five-byte lead */,
  };
  for (const Case& c : cases) {
    // Starting from -1 makes a decoder that leaves the count unwritten fail, since the rejected
    // rows expect 0.
    int n = -1;
    EXPECT_EQ(decode_utf8_char(c.text, &n), c.code) << c.text;
    EXPECT_EQ(n, c.bytes) << c.text;
  }
  // 0xF4 leads a four-byte sequence, while 0xBF is a continuation byte and can't start a
  // character, hence size 0.
  EXPECT_EQ(get_utf8_char_size(0xF4), 4);
  EXPECT_EQ(get_utf8_char_size(0xBF), 0);
}

TEST(TextUtils, ConversionsAndCapacity) {
  // One, two and four bytes: 7 bytes hold 3 code points, which need 4 UTF-16 units because U+1F600
  // takes a surrogate pair.
  const char* text = "a\xC3\xA9\xF0\x9F\x98\x80";
  int len = static_cast<int>(strlen(text));
  EXPECT_EQ(get_unicode_length(text, len), 3);
  uint32_t codes[3];
  ASSERT_EQ(convert_utf8_to_unicode(text, len, codes, 3), 0);
  EXPECT_EQ(codes[2], 0x1F600u);
  // Capacity counts code points, and 3 don't fit in 2. The checks below read codes again, so this
  // failed call must not disturb the values already there.
  EXPECT_EQ(convert_utf8_to_unicode(text, len, codes, 2), 75);
  EXPECT_EQ(get_utf16_length(codes, 3), 4);
  uint16_t units[4];
  ASSERT_EQ(convert_unicode_to_utf16(codes, 3, units, 4), 0);
  // 0x1F600 - 0x10000 = 0xF600; its upper ten bits are 0x3D, giving 0xD83D, and its lower ten are
  // 0x200, giving 0xDE00.
  EXPECT_EQ(units[2], 0xD83D);
  EXPECT_EQ(units[3], 0xDE00);
  EXPECT_EQ(convert_unicode_to_utf16(codes, 3, units, 3), 75) << "no room for the pair";

  // A high surrogate followed by a unit that is not a low surrogate uses up both units; a lone
  // surrogate uses up one. Both yield 0.
  struct Case {
    std::vector<uint16_t> in;
    uint32_t code;
    int consumed;
  } cases[] = {
      {{0xD83D, 0xDE00}, 0x1F600, 2},
      {{0xD83D, 0x0041}, 0, 2},
      {{0xDE00}, 0, 1},
      {{0xD83D}, 0, 1},
      {{0x41}, 0x41, 1},
  };
  for (const Case& c : cases) {
    const uint16_t* p = c.in.data();
    int remaining = static_cast<int>(c.in.size());
    EXPECT_EQ(convert_utf16_char_to_unicode(&p, &remaining), c.code);
    EXPECT_EQ(p - c.in.data(), c.consumed);
  }
}

TEST(TextUtils, ReplacementAndCaseTransforms) {
  // setlocale acts on the whole process and is not undone here, so tests run later in the same
  // process see this locale too.
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  // The transform is a number stored from bit 4 up, not a set of separate flags: title case is 3,
  // which has the bits of both lower and upper.
  constexpr uint32_t kLower = 1 << 4, kUpper = 2 << 4, kTitle = 3 << 4;
  EXPECT_EQ(get_text_replacement_char(0, 0, 0, 0, 1, 0, 0xAD), uint32_t{'-'});
  EXPECT_EQ(get_text_replacement_char(0, 0, 0, 0, 0, 0, 0xAD), 0u);
  EXPECT_EQ(get_text_replacement_char(0, 0, 0, 0, 0, 0, 0x202B), 0u);
  EXPECT_EQ(get_text_replacement_char(0, 0, 0, 1, 0, 0, 0x202B), 0x202Bu);
  EXPECT_EQ(get_text_replacement_char(0, kUpper, 0, 0, 0, 0, 0xE9), 0xC9u);
  EXPECT_EQ(get_text_replacement_char(0, kLower, 0, 0, 0, 0, 'Q'), uint32_t{'q'});
  // Title case: "a-b" gives "A-B" (the hyphen is not alphabetic).
  std::string in = "a-b", out;
  // A previous code of 0 stands for the start of the text, so the first letter is raised.
  uint32_t prev = 0;
  for (char c : in) {
    out += static_cast<char>(
        get_text_replacement_char(0, kTitle, 0, 0, 0, prev, static_cast<uint8_t>(c)));
    // The previous code is the source character, not the transformed one.
    prev = static_cast<uint8_t>(c);
  }
  EXPECT_EQ(out, "A-B");
  struct Case {
    uint32_t lower, upper;
  } pairs[] = {{'a', 'A'},       {0xE9, 0xC9},   {0x3C9, 0x3A9},
               {0x10D0, 0x1C90}, {0x101, 0x100}, {0x44F, 0x42F}};
  for (const Case& c : pairs) {
    EXPECT_EQ(nolocale_towupper(c.lower), c.upper) << std::hex << c.lower;
    EXPECT_EQ(nolocale_towlower(c.upper), c.lower) << std::hex << c.upper;
  }
  // These mappings go one way only: the results have other uppercase partners, as with U+03C9,
  // which maps up to U+03A9 in the table above.
  EXPECT_EQ(nolocale_towlower(0x130), uint32_t{'i'});
  EXPECT_EQ(nolocale_towlower(0x1E9E), 0xDFu);
  EXPECT_EQ(nolocale_towlower(0x2126), 0x3C9u);
  EXPECT_EQ(nolocale_towupper('1'), uint32_t{'1'});
}

// The size includes the terminator: size 5 leaves 4 bytes, so "ab" fits with only part of the
// ellipsis, and that part is dropped.
TEST(TextUtils, TruncatingCopyDropsCutSequences) {
  struct Case {
    const char* source;
    size_t size;
    const char* expected;
  } cases[] = {
      {"ab\xE2\x80\xA6", 5, "ab"} /* two of three bytes fit */,
      {"ab\xE2\x80\xA6", 6, "ab\xE2\x80\xA6"},
      {"abc", 3, "ab"},
      {"a\xC3\xA9", 3, "a"},
      {"a\xC3\xA9", 4, "a\xC3\xA9"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    ASSERT_EQ(utf8_truncating_string_copy(buffer, c.source, c.size), 0);
    EXPECT_STREQ(buffer, c.expected) << c.size;
  }
  char b[4];
  // With size 0 there is no room even for the terminator, so the call fails; plain truncation
  // above still returns 0.
  EXPECT_EQ(utf8_truncating_string_copy(b, "x", 0), 22);
}

TEST(TextUtils, DigitStrings) {
  auto check = [](const char* s, int separators) {
    // Each char is widened to one code point without decoding, so the helper suits ASCII strings
    // only.
    std::vector<uint32_t> codes(s, s + strlen(s));
    return is_arabic_numerals_with_separators(codes.data(), static_cast<int>(codes.size()),
                                              separators);
  };
  EXPECT_FALSE(check("12:30", 0));
  EXPECT_TRUE(check("1230", 0));
  EXPECT_TRUE(check("12:30", 1));
  EXPECT_TRUE(check("1,234.5", 1));
  // A separator has to stand between two digits, so a trailing or doubled one fails.
  EXPECT_FALSE(check("12:", 1));
  EXPECT_FALSE(check("1::2", 1));
  uint32_t none = 0;
  EXPECT_FALSE(is_arabic_numerals_with_separators(&none, 0, 1)) << "empty";
}

TEST(TextUtils, BreakRule) {
  // Both start at the opposite of the expected value, which proves that the call writes them.
  int hyphens = 0, letters = 1;
  get_text_language_splitting_rules("de", "DE", &hyphens, &letters);
  EXPECT_EQ(hyphens, 1);
  EXPECT_EQ(letters, 0);
  struct Case {
    uint32_t before, after;
    bool split;
  } cases[] = {
      {'a', 'b', false},
      {'a', '1', false},
      {'a', ')', false},
      {0x201C, 'a', false},
      {' ', 'a', true},
      {'a', ' ', true},
      {'-', 'a', true},
      {0x3042, 0x3044, true},
      {0x30A2, 0x30A4, false} /* katakana */,
      {0x30A2, 0x3042, true},
      {'a', 0xA0, false},
      {0x4E00, 0x3002, false} /* start-of-line restricted */,
  };
  // The arguments 1 and 0 are the settings obtained for German above.
  for (const Case& c : cases)
    EXPECT_EQ(can_split(1, 0, c.before, c.after) != 0, c.split)
        << std::hex << c.before << " " << c.after;
  int soft = 0;
  EXPECT_TRUE(is_breakable(0xAD, &soft));
  EXPECT_EQ(soft, 1);
  EXPECT_TRUE(is_hidden_unicode(0x200B));
  EXPECT_FALSE(is_printable(' '));
}

}  // namespace
