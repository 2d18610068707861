// Numeric attribute datatypes: (text, parse, print) tables.
#include "svgml/svgml_datatypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ParseFn = int (*)(svgml*, uint32_t, uint32_t, const char*, int, void*, int, const char*);
using PrintFn = int (*)(svgml*, uint32_t, const void*, int, char*, int);

// One row of a numeric table. A refused row carries 0 and nullptr in the last two fields, because
// RunTable stops before reading them when the expected result is not 0.
struct Case {
  const char* text;
  int result;
  // Fixed values count in 1/65536 and shortfixed values in 1/256, so "1.5" as fixed is 1.5 x 65536
  // = 98304 and "0.5" as shortfixed is 128.
  int32_t value;        // stored value when parsed
  const char* printed;  // print form of the stored value
};

// Takes each row from text to stored bytes and back to text. width is the byte size of the stored
// value; anything but 4 is read back as 16 bits, so a type of another size needs its own branch
// here.
void RunTable(ParseFn parse, PrintFn print, int width, const Case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Case& c = cases[i];
    uint8_t out[4];
    // The fill is a known pattern, so a refused parse that wrote even one byte shows up in the
    // loop below, including in the bytes beyond a 2-byte value.
    memset(out, 0xAB, sizeof(out));
    // A copy without a terminator: nothing is read past the length.
    std::string text(c.text);
    // The output size passed is exactly the width of the type, so each parser has to accept a
    // buffer with no spare room.
    int result = parse(nullptr, 0, 0, text.data(), static_cast<int>(text.size()), out, width, nullptr);
    EXPECT_EQ(result, c.result) << c.text;
    if (c.result != 0) {
      for (uint8_t byte : out) EXPECT_EQ(byte, 0xAB) << c.text;  // old value kept
      continue;
    }
    int32_t value = 0;
    if (width == 4) {
      memcpy(&value, out, 4);
    } else {
      // Going through a signed 16-bit variable keeps the sign: "-1.25" is stored as -320, which
      // would read as 65216 if the two bytes were widened without it.
      int16_t narrow;
      memcpy(&narrow, out, 2);
      value = narrow;
    }
    EXPECT_EQ(value, c.value) << c.text;
    char buffer[32];
    EXPECT_EQ(print(nullptr, 0, out, width, buffer, sizeof(buffer)), 0) << c.text;
    EXPECT_STREQ(buffer, c.printed) << c.text;
  }
}

// INT32_MIN in the value column is SVGML_STRTOINT_FAILED. No accepted text may produce it, since a
// caller could not tell that result from a refusal.
TEST(StrToIntTest, GrammarAndScale) {
  // The product is truncated, not rounded: "1.999999" at scale 10 is 19.99999 and gives 19, and
  // "0.0039" at 256 is 0.9984 and gives 0. "4294967296" is 2 to the 32nd, which would wrap to 0 in
  // 32 bits, so overflow has to be noticed while reading. "32768" at 65536 overflows only through
  // the scale. At scale 1 a fraction is refused outright.
  struct {
    const char* text;
    int32_t scale;
    int32_t value;
  } cases[] = {
      {"12", 1, 12},
      {"+7", 1, 7},
      {"-7", 1, -7},
      {"-", 1, INT32_MIN},
      {"+", 1, INT32_MIN},
      {"", 1, INT32_MIN},
      {"1.5", 1, INT32_MIN},
      {"1.5", 256, 384},
      {"-1.5", 65536, -98304},
      {".5", 256, 128},
      {"1.", 256, 256},
      {"0.0039", 256, 0},
      {"1.999999", 10, 19},
      {"1.9x", 10, INT32_MIN},
      {"4294967296", 1, INT32_MIN},
      {"2147483647", 1, INT32_MAX},
      {"2147483648", 1, INT32_MIN},
      {"32768", 65536, INT32_MIN},
      {" 1", 1, INT32_MIN},
      {"1 ", 1, INT32_MIN},
      {"0x10", 1, INT32_MIN},
      {".", 256, INT32_MIN},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    EXPECT_EQ(strtoint(text.data(), static_cast<int>(text.size()), c.scale), c.value) << c.text << " " << c.scale;
  }
}

// The accepted range is symmetric, from -2147483647 to 2147483647. "-2147483648" would fit in 32
// bits but equals the failure marker of strtoint, so it is refused with 22 like any malformed
// text.
TEST(NumericDatatypeTest, Int) {
  const Case cases[] = {
      {"0", 0, 0, "0"},
      {"-42", 0, -42, "-42"},
      {"+2147483647", 0, INT32_MAX, "2147483647"},
      {"-2147483647", 0, -INT32_MAX, "-2147483647"},
      {"-2147483648", 22, 0, nullptr},
      {"99999999999", 22, 0, nullptr},
      {"1.5", 22, 0, nullptr},
      {"abc", 22, 0, nullptr},
      {"", 22, 0, nullptr},
  };
  RunTable(parse_int_value, print_int_value, 4, cases, sizeof(cases) / sizeof(cases[0]));
}

// "0.001" is 65.536 after scaling and is stored as 65; 65 / 65536 is about 0.00099, which three
// decimals bring back to "0.001". INT32_MAX is about 32767.99998 and would round up to "32768", a
// text the parser refuses, so the print form stops at "32767.999".
TEST(NumericDatatypeTest, Fixed) {
  const Case cases[] = {
      {"1.5", 0, 98304, "1.5"},
      {"-2", 0, -131072, "-2"},
      {"0.001", 0, 65, "0.001"},
      {"90", 0, 5898240, "90"},
      {"32767.99", 0, 2147482992, "32767.99"},
      {"32768", 22, 0, nullptr},
      {"1e3", 22, 0, nullptr},
      {"--1", 22, 0, nullptr},
      {"1.2.3", 22, 0, nullptr},
      // The largest values print as the last text that reads back.
      {"32767.99999", 0, INT32_MAX, "32767.999"},
  };
  RunTable(parse_fixed_value, print_fixed_value, 4, cases, sizeof(cases) / sizeof(cases[0]));
}

// Two decimals are enough to hide the truncation: "0.42" is stored as 107, and 107 / 256 is about
// 0.418, printed as "0.42". "-128" is refused although -32768 fits in 16 bits, which keeps the
// range symmetric. At both ends the print form stays at 127.99 so that it can be parsed again.
TEST(NumericDatatypeTest, ShortFixed) {
  const Case cases[] = {
      {"0.5", 0, 128, "0.5"},   {"-1.25", 0, -320, "-1.25"},     {"127.99", 0, 32765, "127.99"},
      {"0.42", 0, 107, "0.42"}, {"128", 22, 0, nullptr},         {"-128", 22, 0, nullptr},
      {"x", 22, 0, nullptr},    {"127.999", 0, 32767, "127.99"}, {"-127.999", 0, -32767, "-127.99"},
  };
  RunTable(parse_shortfixed_value, print_shortfixed_value, 2, cases, sizeof(cases) / sizeof(cases[0]));
}

// Result 75 reports a buffer that is too small, for parsing and printing alike. A cut print still
// leaves a terminated prefix: four bytes hold three characters and the terminator.
TEST(NumericDatatypeTest, SmallBuffers) {
  uint8_t out[4] = {};
  EXPECT_EQ(parse_int_value(nullptr, 0, 0, "1", 1, out, 2, nullptr), 75);
  EXPECT_EQ(parse_shortfixed_value(nullptr, 0, 0, "1", 1, out, 1, nullptr), 75);
  int32_t value = -123456;
  char buffer[4];
  EXPECT_EQ(print_int_value(nullptr, 0, &value, 4, buffer, sizeof(buffer)), 75);
  EXPECT_EQ(std::string(buffer), "-12");
  // This is 1.5 + 1000 in fixed form, so the full text would be "1001.5" and the cut one is "100".
  value = 98304 + 65536 * 1000;
  EXPECT_EQ(print_fixed_value(nullptr, 0, &value, 4, buffer, sizeof(buffer)), 75);
  EXPECT_EQ(std::string(buffer), "100");
}

}  // namespace

namespace {

// One (datatype, text, result, stored bytes, print form) case; the value is
// parsed without a view through the generic step.
struct TextCase {
  // The number from the SVGML_DT_ list, not yet shifted; RunTextCases moves it into the handle.
  uint32_t datatype;
  // Goes into the low eight bits of the handle, so it has to stay below 256 or it would change the
  // datatype number.
  uint32_t attribute;  // attribute id, when the datatype depends on it
  const char* text;
  int result;
  // An accepted row may list just a prefix of the value. In a refused row the bytes are not
  // compared: an empty list asks for the check that the output was left alone, and a non-empty one
  // turns that check off, for parsers that store a marker such as 0x8000 when they refuse.
  std::vector<uint8_t> stored;  // leading bytes of the stored value (empty: not checked)
  const char* printed;          // nullptr: not printed
};

// Lowest byte first, to be compared with the value as it lies in memory on a little-endian target.
// Le32(0x00CDAB12) gives 12 AB CD 00.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> F32(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return Le32(bits);
}
// The first list is taken by value and returned, which lets calls be nested to build a structure
// field by field in memory order.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs each row through the generic parse and print steps, which choose the datatype from the
// handle, rather than calling a parser directly. An unknown datatype number ends the whole run,
// because the assertion returns from this function.
void RunTextCases(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    const svgml_datatype* type = get_svgml_datatype(c.datatype);
    ASSERT_NE(type, nullptr);
    // Large enough for the biggest datatype, a transform of 64 bytes, plus the 8 spare bytes
    // announced to the parser below.
    uint8_t out[80];
    memset(out, 0xAB, sizeof(out));
    std::string text(c.text);
    // For example, attribute 77 with the bitmask datatype, number 21, gives 21 x 256 + 77 = 5453.
    uint32_t handle = c.attribute | c.datatype << 8;
    int result = parse_attribute_value(nullptr, 0, handle, out, static_cast<int>(type->size) + 8, text.data(),
                                       static_cast<int>(text.size()));
    EXPECT_EQ(result, c.result) << c.text;
    if (c.result != 0) {
      if (c.stored.empty()) {
        for (size_t i = 0; i < type->size; i++) EXPECT_EQ(out[i], 0xAB) << c.text;
      }
      continue;
    }
    // Comparing byte by byte names the offset that differs, which points to the field in a
    // structured value.
    for (size_t i = 0; i < c.stored.size(); i++) EXPECT_EQ(out[i], c.stored[i]) << c.text << " byte " << i;
    if (c.printed == nullptr) continue;
    char buffer[128];
    EXPECT_EQ(print_attribute_value(nullptr, type, handle, out, static_cast<int>(type->size), buffer, sizeof(buffer)),
              0)
        << c.text;
    EXPECT_STREQ(buffer, c.printed) << c.text;
  }
}

}  // namespace

// Colors keep red in the lowest byte, so "#12abCD" is stored as 0x00CDAB12. A top byte of 0xC0,
// 0xDD or 0xE0 marks inherit, transparent and none, which therefore cannot collide with an
// ordinary color.
TEST(DatatypeTest, ColorEnumShortByte) {
  // Several names may share one value, but just one is printed: "cyan" comes back as "aqua" and
  // "ui-black" as "black". Names are matched whole and by case, so "Red" and "visibl" are refused.
  // The words a short accepts depend on the attribute id: 43 takes "semi-light", while 44 takes
  // "default" and refuses "bold".
  RunTextCases({
      {SVGML_DT_COLOR, 0, "#FF0000", 0, Le32(0x000000FF), "red"},
      {SVGML_DT_COLOR, 0, "#12abCD", 0, Le32(0x00CDAB12), "#12ABCD"},
      {SVGML_DT_COLOR, 0, "+F800", 0, Le32(0x000000FF), "red"},
      {SVGML_DT_COLOR, 0, "rgb(0,128,255)", 0, Le32(0x00FF8000), "#0080FF"},
      {SVGML_DT_COLOR, 0, "rgb(256,0,0)", 22, {}, nullptr},
      {SVGML_DT_COLOR, 0, "rgb(1,2)", 22, {}, nullptr},
      {SVGML_DT_COLOR, 0, "#F00", 22, {}, nullptr},
      {SVGML_DT_COLOR, 0, "grey", 0, Le32(0x00808080), "gray"},
      {SVGML_DT_COLOR, 0, "cyan", 0, Le32(0x00FFFF00), "aqua"},
      {SVGML_DT_COLOR, 0, "ui-black", 0, Le32(0), "black"},
      {SVGML_DT_COLOR, 0, "tivro-blue", 0, Le32(0x00DCB74B), "tivro-blue"},
      {SVGML_DT_COLOR, 0, "none", 0, Le32(0xE0000000), "none"},
      {SVGML_DT_COLOR, 0, "inherit", 0, Le32(0xC0000000), "inherit"},
      {SVGML_DT_COLOR, 0, "transparent", 0, Le32(0xDD000000), "transparent"},
      {SVGML_DT_COLOR, 0, "Red", 22, {}, nullptr},
      {SVGML_DT_COLOR, 0, "", 22, {}, nullptr},
      {SVGML_DT_ENUM, 0, "visibleFill", 0, {42}, "visibleFill"},
      {SVGML_DT_ENUM, 0, "_blank", 0, {56}, "_blank"},
      {SVGML_DT_ENUM, 0, "warning", 0, {82}, "warning"},
      {SVGML_DT_ENUM, 0, "undefined", 22, {}, nullptr},
      {SVGML_DT_ENUM, 0, "indefinite", 22, {}, nullptr},
      {SVGML_DT_ENUM, 0, "visibl", 22, {}, nullptr},
      {SVGML_DT_ENUM, 0, "none", 0, {0xE0}, "none"},
      {SVGML_DT_SHORT, 0, "32767", 0, Le16(32767), "32767"},
      {SVGML_DT_SHORT, 0, "32768", 22, {}, nullptr},
      {SVGML_DT_SHORT, 0, "10dp", 0, Le16(10), "10"},
      {SVGML_DT_SHORT, 43, "semi-light", 0, Le16(350), "semi-light"},
      {SVGML_DT_SHORT, 44, "default", 0, Le16(1023), "default"},
      {SVGML_DT_SHORT, 44, "bold", 22, {}, nullptr},
      {SVGML_DT_SHORT, 2, "bold", 22, {}, nullptr},
      {SVGML_DT_SHORT, 0, "1.5", 22, {}, nullptr},
      {SVGML_DT_BYTE, 0, "-127", 0, {0x81}, "-127"},
      {SVGML_DT_BYTE, 0, "128", 22, {}, nullptr},
  });
}

// A length reads to the same value alone as the first term of a sum, which
// takes the general reader's way: the same result, the same bytes.
void ExpectReadAloneAsInASum(const char* text) {
  // The length parser is called through its table record rather than the generic step, so nothing
  // but its own two ways of reading is compared.
  const svgml_datatype* length = get_svgml_datatype(SVGML_DT_LENGTH);
  ASSERT_NE(length, nullptr);
  // Twelve bytes are one svgml_length: two floats and the flags.
  uint8_t alone[12], summed[12];
  memset(alone, 0xAB, sizeof(alone));
  memset(summed, 0xAB, sizeof(summed));
  // Adding a zero term leaves the value alone but turns the text into a sum, which a shortcut for
  // single numbers cannot take.
  std::string sum = std::string(text) + " + 0";
  int a = length->parse(nullptr, 0, 0, text, static_cast<int>(strlen(text)), alone, sizeof(alone), nullptr);
  int b = length->parse(nullptr, 0, 0, sum.data(), static_cast<int>(sum.size()), summed, sizeof(summed), nullptr);
  EXPECT_EQ(a, b) << text;
  if (a == 0) {
    // A byte comparison is stricter than comparing floats: it tells -0.0 from 0.0, so both ways
    // have to agree on the sign of a zero and on the last bit of the rounding.
    EXPECT_EQ(memcmp(alone, summed, sizeof(alone)), 0) << text;
  }
}

// The long fractions have more digits than a float can hold, so a different order of rounding and
// narrowing would show in the bytes. Values such as "32767.5" and "2047.5%" lie between the
// largest accepted whole number and the first refused one; the two ways have to treat them alike,
// whichever result that is.
TEST(DatatypeTest, FractionalLengthsReadAloneAsInASum) {
  for (const char* text : {"0.1", "49.5", "49.5%", "1.25", "0.3%", "12.345678901234", "32766.99999", "2046.9999%",
                           "0.000001", "7.0000000000000001", "32767.5", "2047.5%", "32767.0", "2047.0%"}) {
    ExpectReadAloneAsInASum(text);
  }
}

// One leading minus: a zero stays a zero, the range is the positive one
// mirrored, and anything more than one signed number is the sum's.
TEST(DatatypeTest, NegativeLengthsReadAloneAsInASum) {
  // The list mixes plain negative numbers, values at the negative limits, and texts with doubled
  // signs, inner spaces, suffixes or missing digits. A shortcut has to hand over what it cannot
  // read instead of refusing it, since "-5 - 3" may still be a valid sum.
  for (const char* text :
       {"-2",     "-190",   "-0",     "-0%",    "-00",          "-49.5",    "-49.5%",   "-0.0",       "-0.000001",
        "-32767", "-32768", "-2047%", "-2048%", "-32766.99999", "-32767.5", "-2047.5%", "-123456789", "--5",
        "-+5",    "- 5",    "-%",     "-5x",    "-.5",          "-5.",      "-5dp",     "-5 - 3"}) {
    ExpectReadAloneAsInASum(text);
  }
}

// A length keeps its absolute and percent parts apart, so "50% + 10" is stored as 10, 50 and flags
// 0, with the percent part printed first. Rows that list just two floats leave the flags
// unchecked.
TEST(DatatypeTest, LengthDurationFloatKeycodeFormat) {
  // Durations are stored in milliseconds and printed in seconds: "1500ms" becomes 1500 and prints
  // as "1.5". "1e12" is held at the upper limit rather than refused. The text "nan" is refused
  // because a NaN pattern stands for an undefined duration. Leading zeros do not mean octal, so
  // "018" is 18. In key codes ctrl adds 8192 and alt 16384: "ctrl+h" is 8192 + 8 = 8200.
  RunTextCases({
      {SVGML_DT_LENGTH, 0, "50% + 10", 0, Cat(Cat(F32(10), F32(50)), Le32(0)), "50.00% + 10.00"},
      {SVGML_DT_LENGTH, 0, "10 20", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "$ + 5", 0, Cat(Cat(F32(5), F32(0)), Le32(2)), "$ + 5.00"},
      {SVGML_DT_LENGTH, 0, "-5", 0, Cat(F32(-5), F32(0)), "-5.00"},
      {SVGML_DT_LENGTH, 0, "- -5", 0, F32(5), "5.00"},
      {SVGML_DT_LENGTH, 0, "10 -", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, ".5", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "5px", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "40000", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "2048%", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "2047%", 0, Cat(Cat(F32(0), F32(2047)), Le32(0)), nullptr},
      {SVGML_DT_LENGTH, 0, "32767", 0, Cat(Cat(F32(32767), F32(0)), Le32(0)), "32767.00"},
      {SVGML_DT_LENGTH, 0, "32768", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, " 007 ", 0, Cat(Cat(F32(7), F32(0)), Le32(0)), "7.00"},
      {SVGML_DT_LENGTH, 0, "0x10", 0, Cat(Cat(F32(16), F32(0)), Le32(0)), "16.00"},
      {SVGML_DT_LENGTH, 0, "000000001", 0, Cat(Cat(F32(1), F32(0)), Le32(0)), "1.00"},
      {SVGML_DT_LENGTH, 0, "0000000001%", 0, Cat(Cat(F32(0), F32(1)), Le32(0)), nullptr},
      {SVGML_DT_LENGTH, 0, "1234567890", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "12%%", 22, {}, nullptr},
      {SVGML_DT_LENGTH, 0, "", 22, {}, nullptr},
      {SVGML_DT_DURATION, 0, "1.5", 0, F32(1500), "1.5"},
      {SVGML_DT_DURATION, 0, "1500ms", 0, F32(1500), "1.5"},
      {SVGML_DT_DURATION, 0, "2s", 0, F32(2000), "2"},
      {SVGML_DT_DURATION, 0, "-1", 22, {}, nullptr},
      {SVGML_DT_DURATION, 0, "1h", 22, {}, nullptr},
      {SVGML_DT_DURATION, 0, "nan", 22, {}, nullptr},
      {SVGML_DT_DURATION, 0, "1e12", 0, F32(4294967295.0f), nullptr},
      {SVGML_DT_FLOAT, 0, "1.25", 0, F32(1.25f), "1.25"},
      {SVGML_DT_FLOAT, 0, "018", 0, F32(18.0f), "18"},
      {SVGML_DT_FLOAT, 0, "999999999", 0, F32(999999999.0f), nullptr},
      {SVGML_DT_FLOAT, 0, "1x", 22, {}, nullptr},
      {SVGML_DT_FLOAT, 0, "1.25x", 22, {}, nullptr},
      {SVGML_DT_FLOAT, 0, "nan", 22, {}, nullptr},
      {SVGML_DT_FLOAT, 0, "inherit", 0, Le32(0x7F800000), "inherit"},
      {SVGML_DT_KEYCODE, 0, "a", 0, Le16(97), "a"},
      {SVGML_DT_KEYCODE, 0, "A", 0, Le16(65), "A"},
      {SVGML_DT_KEYCODE, 0, "#41", 0, Le16(65), "A"},
      {SVGML_DT_KEYCODE, 0, "#", 0, Le16(0), "none"},
      {SVGML_DT_KEYCODE, 0, "ctrl+h", 0, Le16(8200), "back"},
      {SVGML_DT_KEYCODE, 0, "ctrl+m", 0, Le16(8205), "continue"},
      {SVGML_DT_KEYCODE, 0, "alt+cancel", 0, Le16(16411), "alt+cancel"},
      {SVGML_DT_KEYCODE, 0, "f8", 0, Le16(4037), "f8"},
      {SVGML_DT_KEYCODE, 0, "#12345", 22, {}, nullptr},
      {SVGML_DT_KEYCODE, 0, "#1f", 0, Le16(31), "#1f"},
      {SVGML_DT_KEYCODE, 0, "!", 22, {}, nullptr},
      {SVGML_DT_FORMAT, 0, "RGBA8888RLE", 0, Le32(0x10208888), "RGBA8888RLE"},
      {SVGML_DT_FORMAT, 0, "0x1234", 0, Le32(0x1234), "0x1234"},
      {SVGML_DT_FORMAT, 0, "0x", 22, {}, nullptr},
      {SVGML_DT_FORMAT, 0, "gif", 22, {}, nullptr},
  });
}

// Flag words combine into bits and print in a fixed order, so "size; position" is 2 + 1 = 3 and
// comes back as "position;size". Empty words between separators are skipped, but at least one real
// word is required: " ;size" passes and ";;" does not. "all" and "none" cannot be combined with
// other words.
TEST(DatatypeTest, FlagsEventsTriggers) {
  // A trigger is the events, four more bytes and a delay in milliseconds. A bare delay counts from
  // load, event 35, and prints without the event name. Two events share one number, a byte each:
  // 0x0A03 holds 3 for keyup and 10 for click, and prints from the low byte up. Bitmask words
  // belong to an attribute, so "texture" is accepted for 83 and refused for 77, while an attribute
  // without a word list gives 95.
  RunTextCases({
      {SVGML_DT_CHANGE, 0, "size; position", 0, {3}, "position;size"},
      {SVGML_DT_CHANGE, 0, "all, size", 22, {}, nullptr},
      {SVGML_DT_CHANGE, 0, "size position", 22, {}, nullptr},
      {SVGML_DT_CHANGE, 0, " ;size", 0, {1}, "size"},
      {SVGML_DT_CHANGE, 0, ";;", 22, {}, nullptr},
      {SVGML_DT_CHANGE, 0, "size;4", 22, {}, nullptr},
      {SVGML_DT_CHANGE, 0, "all", 0, {31}, "all"},
      {SVGML_DT_CHANGE, 0, "none", 0, {0}, "none"},
      {SVGML_DT_ANIMATION, 0, "start,end", 0, {5}, "end;start"},
      {SVGML_DT_ANIMATION, 0, "all", 0, {63}, "all"},
      {SVGML_DT_ANIMATION, 0, "none;start", 22, {}, nullptr},
      {SVGML_DT_EVENT, 0, "click", 0, Le32(10), "click"},
      {SVGML_DT_EVENT, 0, "clicks", 22, {}, nullptr},
      {SVGML_DT_TRIGGER, 0, "2s", 0, Cat(Le32(35), Cat(Le32(0), F32(2000))), "2"},
      {SVGML_DT_TRIGGER, 0, "click+2s", 0, Cat(Le32(10), Cat(Le32(0), F32(2000))), "click+2"},
      {SVGML_DT_TRIGGER, 0, "click 2s", 22, {}, nullptr},
      {SVGML_DT_TRIGGER, 0, "load", 0, Cat(Le32(35), Cat(Le32(0), F32(0))), "load"},
      {SVGML_DT_TRIGGER, 0, "click;keyup+500ms", 0, Cat(Le32(0x0A03), Cat(Le32(0), F32(500))), "keyup;click+0.5"},
      {SVGML_DT_TRIGGER, 0, "click-2s", 22, {}, nullptr},
      {SVGML_DT_TRIGGER, 0, "", 22, {}, nullptr},
      {SVGML_DT_BITMASK, 77, "background, overlay", 0, Le16(4097), "background, overlay"},
      {SVGML_DT_BITMASK, 83, "texture", 0, Le16(256), "texture"},
      {SVGML_DT_BITMASK, 77, "", 0, Le16(0), ""},
      {SVGML_DT_BITMASK, 77, "texture", 22, Le16(0x8000), nullptr},
      {SVGML_DT_BITMASK, 5, "texture", 95, {}, nullptr},
      {SVGML_DT_SHORT, 84, "indefinite", 0, Le16(0x7FFF), "indefinite"},
      {SVGML_DT_SHORT, 84, "40000", 22, Le16(0x8000), nullptr},
  });
}

// Components that are left out get defaults by type: a translate fills in zero lengths, one scale
// factor applies to all three axes, and a scale of two factors gets 1 for the third. The parts of
// a transform print in the order translate, rotate, scale, whatever order they were written in.
TEST(DatatypeTest, TransformsAndEasings) {
  // Flags 0 make this a defined zero, not an undefined length, and that is what a missing second
  // component has to become.
  const std::vector<uint8_t> zero_length = Cat(F32(0), Cat(F32(0), Le32(0)));
  // Easing points are shortfixed: 0.1 x 256 = 25.6 is stored as 25 and still prints as "0.1". The
  // float easing keeps 0.125 exactly. Rows with an empty byte list are checked through their print
  // form alone.
  RunTextCases({
      {SVGML_DT_TRANSLATE, 0, "10, 20", 0, Cat(Cat(F32(10), Cat(F32(0), Le32(0))), Cat(F32(20), F32(0))),
       "10.00,20.00"},
      {SVGML_DT_TRANSLATE, 0, "10", 0, Cat(Cat(F32(10), Cat(F32(0), Le32(0))), zero_length), "10.00"},
      {SVGML_DT_TRANSLATE, 0, "1,2,3,4", 22, {}, nullptr},
      {SVGML_DT_TRANSLATE, 0, "1,,3", 22, {}, nullptr},
      {SVGML_DT_ROTATE, 0, "45", 0, Cat(Le32(45 << 16), Cat(Le32(0), Cat(Le32(0), Le32(65536)))), "45"},
      {SVGML_DT_ROTATE, 0, "45,1,0,0", 0, {}, "45,1,0,0"},
      {SVGML_DT_ROTATE, 0, "45,1", 22, {}, nullptr},
      {SVGML_DT_SCALE, 0, "2", 0, Cat(Le32(2 << 16), Cat(Le32(2 << 16), Le32(2 << 16))), "2"},
      {SVGML_DT_SCALE, 0, "2,3", 0, Cat(Le32(2 << 16), Cat(Le32(3 << 16), Le32(1 << 16))), "2,3,1"},
      {SVGML_DT_TRANSFORM, 0, "rotate(45)", 0, {}, "rotate(45)"},
      {SVGML_DT_TRANSFORM, 0, " rotate(45) scale(2)", 0, {}, "rotate(45)scale(2)"},
      {SVGML_DT_TRANSFORM, 0, "translate(5),scale(2)", 0, {}, "translate(5.00) scale(2)"},
      {SVGML_DT_TRANSFORM, 0, "scale(2) rotate(3)", 0, {}, "rotate(3)scale(2)"},
      {SVGML_DT_TRANSFORM, 0, "skew(2)", 22, {}, nullptr},
      {SVGML_DT_TRANSFORM, 0, "rotate(45", 22, {}, nullptr},
      {SVGML_DT_TRANSFORM, 0, "rotate 45", 22, {}, nullptr},
      {SVGML_DT_TRANSFORM, 0, "", 22, {}, nullptr},
      {SVGML_DT_EASING, 0, "ease", 0, Cat(Le16(64), Cat(Le16(25), Cat(Le16(64), Le16(256)))),
       "cubic-bezier(0.25,0.1,0.25,1)"},
      {SVGML_DT_EASING, 0, "tivro-ease-in", 0, Cat(Le16(107), Le16(0)), nullptr},
      {SVGML_DT_EASING, 0, "cubic-bezier(0.5,0,1,1)", 0, Cat(Le16(128), Le16(0)), "cubic-bezier(0.5,0,1,1)"},
      {SVGML_DT_EASING, 0, "cubic-bezier(0.5,0,1)", 22, {}, nullptr},
      {SVGML_DT_EASING, 0, "cubic-bezier()", 22, {}, nullptr},
      {SVGML_DT_FLOATEASING, 0, "linear", 0, Cat(F32(0), Cat(F32(0), Cat(F32(1), F32(1)))), "cubic-bezier(0,0,1,1)"},
      {SVGML_DT_FLOATEASING, 0, "cubic-bezier(0.125,0,1,2)", 0, F32(0.125f), "cubic-bezier(0.125,0,1,2)"},
  });
}

// A translate reads as one to three lengths read by the generic array step;
// transform part names match whole and in their own case only.
TEST(DatatypeTest, TranslatesReadAsArraysOfLengths) {
  const svgml_datatype* translate = get_svgml_datatype(SVGML_DT_TRANSLATE);
  const svgml_datatype* length = get_svgml_datatype(SVGML_DT_LENGTH);
  ASSERT_NE(translate, nullptr);
  for (const char* text : {"10, 8", " 1 ", "1,2,3", "1,2,3,4", "", " ", "1,", ",1", "5%, 2dp", "1 2", "-3.5,4%",
                           "50% + 10, 0", "1,,3", "x"}) {
    // The expected side starts as zeros because the array step may find fewer than three lengths,
    // and the missing ones have to compare as zero lengths. The 36 bytes are three lengths of 12.
    uint8_t read[36], expected[36] = {0};
    memset(read, 0xAB, sizeof(read));
    int count = 0;
    int a = translate->parse(nullptr, 0, 0, text, static_cast<int>(strlen(text)), read, sizeof(read), nullptr);
    // The limits 1 and 3 are the whole rule for a translate, so the result needs no correction
    // before the comparison, unlike the rotation test below.
    int b = parse_array_of_values(nullptr, 0, 0, length, 1, 3, text, static_cast<int>(strlen(text)), expected,
                                  sizeof(expected), &count, nullptr);
    EXPECT_EQ(a, b) << text;
    if (a == 0) {
      EXPECT_EQ(memcmp(read, expected, sizeof(read)), 0) << text;
    } else {
      for (uint8_t byte : read) EXPECT_EQ(byte, 0xAB) << text;  // nothing written
    }
  }
  const svgml_datatype* transform = get_svgml_datatype(SVGML_DT_TRANSFORM);
  ASSERT_NE(transform, nullptr);
  // Names one letter short or long catch a comparison that stops at the shorter length. A space
  // before the bracket is refused as well.
  for (const char* text : {"rotat(1)", "rotatee(1)", "Rotate(1)", "translat(1)", "translatex(1)", "scal(2)",
                           "scales(2)", "SCALE(2)", "rotate (1)", "(1)"}) {
    uint8_t out[64];
    EXPECT_EQ(transform->parse(nullptr, 0, 0, text, static_cast<int>(strlen(text)), out, sizeof(out), nullptr), 22)
        << text;
  }
}

// A rotation reads as one to four angles by the generic array step, one
// angle with the default axis.
TEST(DatatypeTest, RotationsReadAsArraysOfAngles) {
  const svgml_datatype* rotate = get_svgml_datatype(SVGML_DT_ROTATE);
  const svgml_datatype* fixed = get_svgml_datatype(SVGML_DT_FIXED);
  ASSERT_NE(rotate, nullptr);
  for (const char* text : {"45", " 45 ", "-30.5", "0", "+7", "32767", "32768", "inherit", " inherit ", "", " ", "4x5",
                           "4 5", "1e3", "45,1,0,0", "45,1", "45,", ",45", "inherit,1"}) {
    // Sixteen bytes are four fixed values: the angle, then the x, y and z of the axis.
    uint8_t read[16], expected[16];
    memset(read, 0xAB, sizeof(read));
    memset(expected, 0, sizeof(expected));
    int count = 0;
    int a = rotate->parse(nullptr, 0, 0, text, static_cast<int>(strlen(text)), read, sizeof(read), nullptr);
    int b = parse_array_of_values(nullptr, 0, 0, fixed, 1, 4, text, static_cast<int>(strlen(text)), expected,
                                  sizeof(expected), &count, nullptr);
    // The array step accepts any count from 1 to 4, but a rotation is an angle alone or an angle
    // with a full axis. "45,1" gives a count of 2 and is turned into the refusal expected from the
    // rotate parser.
    if (b == 0 && count != 1 && count != 4) b = 22;
    if (b == 0 && count == 1) {
      // The default axis is 0, 0, 1. It is written outright, so the expected bytes do not depend
      // on what the array step leaves in the components it did not read.
      for (uint32_t at : {4u, 8u}) memset(expected + at, 0, 4);
      const uint32_t one = 65536;
      memcpy(expected + 12, &one, 4);
    }
    EXPECT_EQ(a, b) << text;
    if (a == 0) {
      EXPECT_EQ(memcmp(read, expected, sizeof(read)), 0) << text;
    } else {
      for (uint8_t byte : read) EXPECT_EQ(byte, 0xAB) << text;  // nothing written
    }
  }
}

// Transforms of whole numbers are read at once; a space inside each
// bracket keeps the same text on the general steps, which must agree.
TEST(DatatypeTest, PlainTransformsReadAsTheGeneralSteps) {
  const svgml_datatype* transform = get_svgml_datatype(SVGML_DT_TRANSFORM);
  ASSERT_NE(transform, nullptr);
  // The list surrounds what a quick reader may assume: number lengths, signs, separators, missing
  // brackets and part counts. "4294967297" is 2 to the 32nd plus 1 and would pass for 1 if it
  // wrapped in 32 bits.
  for (const char* text : {"translate(200, 200) rotate(36)",
                           "translate(-2,-190)",
                           "translate(0, -0) rotate(-0)",
                           "translate(32767, -32767) rotate(9999)",
                           "translate(32768, 1)",
                           "translate(1, 2)   rotate(-359)",
                           "translate(12345, 1) rotate(1234)",
                           "translate(123456, 1)",
                           "translate(1, 2) rotate(12345)",
                           "translate(4294967297, 2)",
                           "translate(1, 2) rotate(4294967301)",
                           "translate(1, 2)rotate(5)",
                           "translate(1, 2) rotate(5",
                           "translate(1, 23",
                           "translate(1, 2) rotate(34",
                           "translate(1,2) scale(2)",
                           "translate(1, 2), rotate(3)",
                           "translate(01, 002) rotate(007)",
                           "translate(1) rotate(2)",
                           "translate(1, 2, 3)",
                           "translate(-, 2)",
                           "translate(1, 2) rotate(3) ",
                           "translate(1, 2) rotate(3) rotate(4)",
                           "translate(1.5, 2) rotate(3)",
                           "translate(1, 2%) rotate(3)",
                           "translate(1, 2) rotate(+3)",
                           "translate(1, 2) rotate(3, 1, 0, 0)",
                           "translate(1,\t2)"}) {
    std::string spaced;
    // Builds the slow form of the text: "translate(1,2)" becomes "translate( 1,2 )", which means
    // the same.
    for (const char* c = text; *c != 0; c++) {
      if (*c == ')') spaced += ' ';
      spaced += *c;
      if (*c == '(') spaced += ' ';
    }
    uint8_t read[64], expected[64];
    memset(read, 0xAB, sizeof(read));
    memset(expected, 0xAB, sizeof(expected));
    // Read from a copy without a terminator, so that a read past the text
    // shows under the sanitizers.
    std::vector<char> exact(text, text + strlen(text));
    int a = transform->parse(nullptr, 0, 0, exact.data(), static_cast<int>(exact.size()), read, sizeof(read), nullptr);
    int b = transform->parse(nullptr, 0, 0, spaced.data(), static_cast<int>(spaced.size()), expected, sizeof(expected),
                             nullptr);
    EXPECT_EQ(a, b) << text;
    // Compared on refusal too: both buffers began with the same fill, so they differ if one way
    // wrote something before giving up and the other did not. On success it also covers the bytes
    // of parts the text does not mention.
    EXPECT_EQ(memcmp(read, expected, sizeof(read)), 0) << text;
  }
}

// Pins the table that the generic steps index by datatype number. Callers size their buffers from
// these values, so a changed size has to be a deliberate change to a stored structure.
TEST(DatatypeTest, TableAndGenericSteps) {
  // Composite sizes follow from their parts: a translate is three lengths of 12 bytes, an easing
  // four shortfixed values of 2, and 64 for a transform equals translate, rotate and scale
  // together, 36 + 16 + 12.
  const uint32_t sizes[SVGML_DT_COUNT] = {0,  1,  2, 4, 4,  4, 4, 12, 2, 2, 4,  8, 2, 36, 16,
                                          12, 64, 8, 2, 12, 2, 2, 1,  1, 4, 10, 1, 4, 16, 8};
  for (uint32_t i = 0; i < SVGML_DT_COUNT; i++) {
    const svgml_datatype* type = get_svgml_datatype(i);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->bits, i << 8);
    EXPECT_EQ(type->size, sizes[i]) << i;
    EXPECT_STREQ(type->error_message, "Invalid value");
    // Number 0 is the one datatype without a parser, and the check runs both ways. This is why a
    // handle with no datatype bits is answered with 2 further down.
    EXPECT_EQ(type->parse == nullptr, i == 0) << i;
  }
  // The five datatype bits of a handle can hold 30 and 31, past the end of the table, so the
  // lookup has to refuse them itself.
  EXPECT_EQ(get_svgml_datatype(30), nullptr);
  // A buffer smaller than the datatype, and a template without datatype.
  uint8_t out[4];
  EXPECT_EQ(parse_attribute_value(nullptr, 0, SVGML_DT_INT << 8, out, 2, "1", 1), 75);
  EXPECT_EQ(parse_attribute_value(nullptr, 0, 3, out, 4, "1", 1), 2);
  // Undefined values print as such; a cut print reports 75 and keeps a cut text.
  char buffer[16];
  // Held as an integer, so exactly this bit pattern reaches the printer. A NaN is not equal to
  // itself as a float, so undefined has to be recognized by its bits.
  uint32_t nan = 0x7FC00000;
  EXPECT_EQ(print_attribute_value(nullptr, get_svgml_datatype(SVGML_DT_DURATION), 0, &nan, 4, buffer, 16), 0);
  EXPECT_STREQ(buffer, "undefined");
  uint8_t red[4] = {0xFF, 0, 0, 0};
  EXPECT_EQ(print_attribute_value(nullptr, get_svgml_datatype(SVGML_DT_COLOR), 0, red, 4, buffer, 3), 75);
  EXPECT_STREQ(buffer, "re");
  // Strings: 0x00 0x01 is undefined, an empty text is not.
  uint8_t text[4] = {0, 0, 0, 0};
  EXPECT_EQ(print_attribute_value(nullptr, get_svgml_datatype(SVGML_DT_STRING), 0, text, 4, buffer, 16), 0);
  EXPECT_STREQ(buffer, "");
  // Four characters do not fit in four bytes, so a buffer for a string needs more room than its
  // visible text.
  EXPECT_EQ(parse_attribute_value(nullptr, 0, SVGML_DT_STRING << 8, text, 4, "abcd", 4), 75);
}

// Each lookup has its own answer for an unknown name: INT32_MIN for events and 0x8000 for key
// codes. Callers have to test for the one that belongs to the table they asked.
TEST(DatatypeTest, Lookups) {
  EXPECT_EQ(get_enum_value("linear"), 66);
  EXPECT_EQ(get_event_value(nullptr, "timer"), 52);
  EXPECT_EQ(get_event_value(nullptr, "nothing"), INT32_MIN);
  EXPECT_STREQ(get_event_name(nullptr, 47), "animationend");
  EXPECT_EQ(get_state_value("unselected"), 21);
  EXPECT_EQ(get_keycode_value("ctrl+z"), 8218u);
  EXPECT_EQ(get_keycode_value("hyper"), 0x8000u);
  EXPECT_EQ(get_format_value("txi"), 6);
  EXPECT_STREQ(get_format_name(0x20002), "A2");
  // Every table is searched by halving: the first and last names of each are found.
  for (const char* name : {"aliceblue", "yellowgreen", "futile", "transparent", "ui-widget-foreground"}) {
    // Left unset because just the result code matters here; the loop asks whether the name is
    // found, not which color it gives.
    uint32_t color;
    EXPECT_EQ(get_color_value(nullptr, name, static_cast<int>(strlen(name)), &color), 0) << name;
  }
  // A name out of sorted order can be missed by a halving search although it is in the table, so
  // entries from different places are tried, with and without a modifier.
  for (const char* name : {"alt+a", "alt+z", "up", "tab", "ctrl+cancel", "backtab"}) {
    EXPECT_NE(get_keycode_value(name), 0x8000u) << name;
  }
}
