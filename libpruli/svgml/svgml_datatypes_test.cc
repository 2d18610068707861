// Numeric attribute datatypes: (text, parse, print) tables.
#include "svgml/svgml_datatypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using ParseFn = int (*)(svgml*, uint32_t, uint32_t, const char*, int, void*, int, const char*);
using PrintFn = int (*)(svgml*, uint32_t, const void*, int, char*, int);

struct Case {
  const char* text;
  int result;
  int32_t value;        // stored value when parsed
  const char* printed;  // print form of the stored value
};

void RunTable(ParseFn parse, PrintFn print, int width, const Case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Case& c = cases[i];
    uint8_t out[4];
    memset(out, 0xAB, sizeof(out));
    // A copy without a terminator: nothing is read past the length.
    std::string text(c.text);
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

TEST(StrToIntTest, GrammarAndScale) {
  struct {
    const char* text;
    int32_t scale;
    int32_t value;
  } cases[] = {
      {"12", 1, 12},          {"+7", 1, 7},           {"-7", 1, -7},          {"-", 1, INT32_MIN},
      {"+", 1, INT32_MIN},    {"", 1, INT32_MIN},     {"1.5", 1, INT32_MIN},  {"1.5", 256, 384},
      {"-1.5", 65536, -98304}, {".5", 256, 128},      {"1.", 256, 256},       {"0.0039", 256, 0},
      {"1.999999", 10, 19},   {"1.9x", 10, INT32_MIN}, {"4294967296", 1, INT32_MIN},
      {"2147483647", 1, INT32_MAX}, {"2147483648", 1, INT32_MIN}, {"32768", 65536, INT32_MIN},
      {" 1", 1, INT32_MIN},   {"1 ", 1, INT32_MIN},   {"0x10", 1, INT32_MIN}, {".", 256, INT32_MIN},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    EXPECT_EQ(strtoint(text.data(), static_cast<int>(text.size()), c.scale), c.value) << c.text << " " << c.scale;
  }
}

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

TEST(NumericDatatypeTest, Fixed) {
  const Case cases[] = {
      {"1.5", 0, 98304, "1.5"},       {"-2", 0, -131072, "-2"},    {"0.001", 0, 65, "0.001"},
      {"90", 0, 5898240, "90"},       {"32767.99", 0, 2147482992, "32767.99"},
      {"32768", 22, 0, nullptr},      {"1e3", 22, 0, nullptr},     {"--1", 22, 0, nullptr},
      {"1.2.3", 22, 0, nullptr},
  };
  RunTable(parse_fixed_value, print_fixed_value, 4, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(NumericDatatypeTest, ShortFixed) {
  const Case cases[] = {
      {"0.5", 0, 128, "0.5"},        {"-1.25", 0, -320, "-1.25"},  {"127.99", 0, 32765, "127.99"},
      {"0.42", 0, 107, "0.42"},      {"128", 22, 0, nullptr},      {"-128", 22, 0, nullptr},
      {"x", 22, 0, nullptr},
  };
  RunTable(parse_shortfixed_value, print_shortfixed_value, 2, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(NumericDatatypeTest, SmallBuffers) {
  uint8_t out[4] = {};
  EXPECT_EQ(parse_int_value(nullptr, 0, 0, "1", 1, out, 2, nullptr), 75);
  EXPECT_EQ(parse_shortfixed_value(nullptr, 0, 0, "1", 1, out, 1, nullptr), 75);
  int32_t value = -123456;
  char buffer[4];
  EXPECT_EQ(print_int_value(nullptr, 0, &value, 4, buffer, sizeof(buffer)), 75);
  EXPECT_EQ(std::string(buffer), "-12");
  value = 98304 + 65536 * 1000;
  EXPECT_EQ(print_fixed_value(nullptr, 0, &value, 4, buffer, sizeof(buffer)), 75);
  EXPECT_EQ(std::string(buffer), "100");
}

}  // namespace
