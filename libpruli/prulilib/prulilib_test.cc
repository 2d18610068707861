/*
 * Checks the engine's runtime routines against exact expected results, and the approximate math
 * against the C library within tolerances. Formatter cases pass through one helper that ignores
 * the locale separators, while the locale test changes those shared separators and puts them back
 * at its end. Number and calendar cases sit in tables, and the number tables also pin where
 * parsing stops. Tests that make a routine report an error mostly create a FakeHost first, so that
 * its log and recorded exceptions can be examined afterwards.
 */
#include "prulilib/prulilib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "libc/pruli_string.h"
#include "testing/fake_host.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[256];
  va_list arguments;
  va_start(arguments, format);
  // The form without locale keeps these results independent of whatever separators are currently
  // set. Output beyond 255 characters would be cut here.
  pruli_vsnprintf_without_locale(buf, sizeof(buf), format, arguments);
  va_end(arguments);
  return buf;
}

// Restores the formatter's separators after a test changes them.
struct Separators {
  // The separators outlive a single test, so a destructor resets them even when the test body
  // returns early.
  ~Separators() {
    set_decimal_separator(".");
    set_grouping_separator(",");
  }
};

TEST(Formatter, Conversions) {
  // The sign counts in the width and precedes the zero padding: %05d of -42 gives -0042, five
  // characters.
  EXPECT_EQ(Format("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, -42, 42, 42), "42|   42|42   |-0042|+42| 42");
  EXPECT_EQ(Format("%u %x %X %#x %o %#o", 7u, 255u, 255u, 255u, 8u, 8u), "7 ff FF 0xff 10 010");
  // Precision zero prints nothing for the value 0. With %8.3d, precision first makes 007, then the
  // sign is added and spaces fill up to eight.
  EXPECT_EQ(Format("%.0d|%.3d|%8.3d", 0, 7, -7), "0|007|    -007");
  // Short lengths cut the promoted argument.
  const char* volatile lengths = "%hhd %hd %ld %lld %zu";
  // 300 - 256 = 44 for hh, and 70000 - 65536 = 4464 for h.
  EXPECT_EQ(Format(lengths, 300, 70000, -5L, -1234567890123LL, size_t{9}), "44 4464 -5 -1234567890123 9");
  EXPECT_EQ(Format("%c|%3c|%-3c|", 'a', 'b', 'c'), "a|  b|c  |");
  EXPECT_EQ(Format("%s|%.2s|%5s|%-5s|", "abc", "abc", "ab", "ab"), "abc|ab|   ab|ab   |");
  EXPECT_EQ(Format("%*d|%-*d|%.*s", 4, 1, 4, 2, 1, "xyz"), "   1|2   |x");
  // A negative width taken from the arguments means left alignment in its absolute value.
  EXPECT_EQ(Format("%*d|", -4, 1), "1   |");
  // Unknown conversions stand for themselves.
  const char* volatile unknown = "100%% %q %5%";
  EXPECT_EQ(Format(unknown, 0), "100% q     %");
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0x1f)), "0x1f");
  EXPECT_EQ(Format("%'d %'d %'u", 1234567, -1000, 999u), "1,234,567 -1,000 999");
}

TEST(Formatter, Floats) {
  EXPECT_EQ(Format("%f", 1.5), "1.500000");
  // Exact halves round away from zero: 2.5 becomes 3 and 1.25 becomes 1.3, where common C
  // libraries round to even and print 2 and 1.2.
  EXPECT_EQ(Format("%.2f|%.0f|%#.0f|%8.3f|%-8.1f|%+.1f", 2.345, 2.5, 3.0, -1.5, 1.25, 1.0),
            "2.35|3|3.|  -1.500|1.3     |+1.0");
  EXPECT_EQ(Format("%010.2f", -3.14159), "-000003.14");
  EXPECT_EQ(Format("%'.1f", 1234567.25), "1,234,567.3");
  EXPECT_EQ(Format("%e|%.2E|%e", 12345.678, 0.000123, 1e-300), "1.234568e+04|1.23E-04|1.000000e-300");
  // 9.96 rounds up to 10.0, so the mantissa must be renormalised to 1.0 and the exponent raised by
  // one.
  EXPECT_EQ(Format("%.1e", 9.96), "1.0e+01");
  // With the default precision of 6, exponent 5 (123456) stays in plain form and exponent 6
  // (1234567) switches. The # flag keeps the trailing zeros.
  EXPECT_EQ(Format("%g|%g|%g|%G|%#g", 0.0001, 123456.0, 1234567.0, 1e-10, 1.5),
            "0.0001|123456|1.23457e+06|1E-10|1.50000");
  EXPECT_EQ(Format("%g|%e|%5g|%f", 0.0, 0.0, 0.0, 0.0), "0|0|    0|0.000000");
  EXPECT_EQ(Format("%f|%F|%f|%E|%5f", HUGE_VAL, HUGE_VAL, -HUGE_VAL, std::nan(""), HUGE_VAL), "inf|INF|-inf|NAN|  inf");
  // Even %f changes to exponent form at this magnitude, which no 64-bit integer can hold.
  EXPECT_EQ(Format("%f", 1e20), "1.000000e+20");
  // %g keeps the exponent form for magnitudes past the 64-bit integer part,
  // whatever the precision asks.
  EXPECT_EQ(Format("%.24g|%.20g|%.20g", 2.5e20, 1e19, 1e18), "2.5e+20|1e+19|1000000000000000000");
}

TEST(Formatter, LocaleSeparators) {
  Separators restore;
  char buf[16];
  set_grouping_separator(".");
  set_decimal_separator(",");
  pruli_snprintf(buf, sizeof(buf), "%'d", 1234567);
  EXPECT_STREQ(buf, "1.234.567");
  pruli_snprintf_without_locale(buf, sizeof(buf), "%'d", 1234567);
  EXPECT_STREQ(buf, "1,234,567");
  pruli_snprintf(buf, sizeof(buf), "%.1f", 2.5);
  EXPECT_STREQ(buf, "2,5");
  // A separator of several bytes counts in the width.
  set_decimal_separator("\xD9\xAB");
  // The separator takes two bytes, so 2, separator and 5 make four bytes and only two spaces are
  // needed to reach six.
  pruli_snprintf(buf, sizeof(buf), "%6.1f", 2.5);
  // The literal is split because a hex escape takes every hex digit that follows it, and the 5
  // would join \xAB.
  EXPECT_STREQ(buf,
               "  2\xD9\xAB"
               "5");
  // Eight bytes are given and seven are kept, still with result 0.
  EXPECT_EQ(set_decimal_separator("12345678"), 0);
  EXPECT_STREQ(get_decimal_separator(), "1234567");
}

TEST(Formatter, TruncatesAndCounts) {
  char buf[8];
  // The result is the full length of 6, although only three characters and the terminator fit in
  // the four bytes allowed.
  EXPECT_EQ(pruli_snprintf(buf, 4, "%s", "abcdef"), 6);
  EXPECT_STREQ(buf, "abc");
  const char* volatile no_text = nullptr;
  EXPECT_EQ(pruli_snprintf(buf, 8, "%s", no_text), 6);
  EXPECT_STREQ(buf, "(null)");
  // A null buffer with size 0 is the way to measure output without writing it.
  EXPECT_EQ(pruli_snprintf(nullptr, 0, "%d", 12345), 5);
  pruli::testing::FakeHost host;
  // The claimed size of 8 exceeds the object size of 4, so the call gives 0. Equal sizes, as in
  // the next call, format normally.
  EXPECT_EQ(pruli::fortify::__snprintf_chk(buf, 8, 1, 4, "%d", 1), 0);
  EXPECT_EQ(pruli::fortify::__snprintf_chk(buf, 8, 1, 8, "%d", 12), 2);
  EXPECT_STREQ(buf, "12");
}

TEST(Numbers, Strtol) {
  // Base 0 recognises the 0x and 0 prefixes, but an explicit base 16 does not skip 0x: parsing
  // stops at the x with value 0 and one character consumed. Overflow clamps the value yet still
  // consumes all the digits, and a lone minus consumes nothing.
  struct Case {
    const char* text;
    int base;
    int32_t value;
    // Counted from the start of the text, leading spaces included: two spaces and -42 make 5.
    int consumed;
  } cases[] = {
      {"0x1A", 0, 26, 4},
      {"0x1A", 16, 0, 1},
      {"  -42z", 10, -42, 5},
      {"017", 0, 15, 3},
      {"99999999999", 10, 0x7FFFFFFF, 11},
      {"-99999999999", 10, INT32_MIN, 12},
      {"-2147483648", 10, INT32_MIN, 11},
      {"zz", 36, 36 * 35 + 35, 2},
      {"", 10, 0, 0},
      {"-", 10, 0, 0},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(pruli_strtol(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  char* end;
  // Unlike the signed parser, this one accepts 0x with an explicit base 16.
  EXPECT_EQ(pruli_strtoul("0x1A", &end, 16), 26u);
  EXPECT_EQ(pruli_strtoul("99999999999", &end, 10), 0xFFFFFFFFu);
  // A minus sign wraps modulo 2^32 instead of being rejected.
  EXPECT_EQ(pruli_strtoul("-1", &end, 10), 0xFFFFFFFFu);
  pruli::testing::FakeHost host;
  EXPECT_EQ(pruli_strtol(nullptr, &end, 10), 0);
  EXPECT_TRUE(host.Logged("Invalid string pointer"));
  EXPECT_EQ(pruli_strtol("12", &end, 37), 0);
  EXPECT_EQ(pruli_strtol("12", &end, 1), 0);
  EXPECT_TRUE(host.Logged("Invalid base value"));
}

TEST(Numbers, Atof) {
  // A comma works as the decimal point. An exponent letter without digits is left unread, so 5e
  // consumes one character. The hex fraction in 0x1.8 is 8/16, and 1e-309 becomes zero rather than
  // a subnormal while its six characters are still consumed.
  struct Case {
    const char* text;
    double value;
    int consumed;
  } cases[] = {
      {"1,5", 1.5, 3}, {" -2.25e1x", -22.5, 8}, {"0x1.8", 1.5, 5}, {"1e3", 1000.0, 3}, {"1e-2", 0.01, 4},
      {"5e", 5.0, 1},  {"abc", 0.0, 0},         {".5", 0.5, 2},    {"1e-309", 0.0, 6},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    EXPECT_DOUBLE_EQ(pruli_atof(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  EXPECT_EQ(pruli_atof("1e309", nullptr), HUGE_VAL);
  EXPECT_EQ(pruli_atof("-1e400", nullptr), -HUGE_VAL);
}

TEST(Numbers, RoundedDivision) {
  // Halves round away from zero, so 3.5 gives 4 and -3.5 gives -4. A zero or negative divisor
  // returns the dividend unchanged.
  EXPECT_EQ(pruli_divi(7, 2), 4);
  EXPECT_EQ(pruli_divi(-7, 2), -4);
  EXPECT_EQ(pruli_divi(7, 0), 7);
  EXPECT_EQ(pruli_divi(7, -3), 7);
  EXPECT_EQ(pruli_divi(10, 4), 3);
  EXPECT_EQ(pruli_divi(INT32_MIN, 2), INT32_MIN / 2);
  pruli::testing::FakeHost host;
  EXPECT_EQ(pruli_sscanf("1", "%d"), 95);
}

TEST(Numbers, HashAndRandom) {
  // The hash is 'a' * 131 + 'b' = 97 * 131 + 98 = 12805.
  EXPECT_EQ(pruli_hash("ab", 2), 12805u);
  EXPECT_EQ(pruli_hash(nullptr, 4), 0u);
  uint32_t h;
  pruli_hash_init(&h, 5);
  pruli_hash_add(&h, 1);
  pruli_hash_add(&h, 2);
  EXPECT_EQ(pruli_hash_finalize(&h), (5u * 131u + 1u) * 131u + 2u);
  pruli_srand(1);
  // The generator's next state is the shifted result itself, which is why the second expected
  // value is built from first and not from the value before the shift.
  uint32_t first = (1103515245u + 12345u) >> 1;
  EXPECT_EQ(pruli_rand(), first);
  EXPECT_EQ(pruli_rand(), (first * 1103515245u + 12345u) >> 1);
}

TEST(Calendar, Gmtime) {
  // Months and days of the year count from 0 and weekdays from Sunday = 0. The rows cover both
  // ends of the 32-bit range, a time just before 1970, and leap days: 29 February 2000 is day 31 +
  // 28 = 59.
  struct Case {
    int32_t time;
    int year, month, day, hour, minute, second, weekday, yday;
  } cases[] = {
      {0, 1970, 0, 1, 0, 0, 0, 4, 0},
      {951782400, 2000, 1, 29, 0, 0, 0, 2, 59},
      {-1, 1969, 11, 31, 23, 59, 59, 3, 364},
      {INT32_MAX, 2038, 0, 19, 3, 14, 7, 2, 18},
      {INT32_MIN, 1901, 11, 13, 20, 45, 52, 5, 346},
      {1735689599, 2024, 11, 31, 23, 59, 59, 2, 365},
  };
  for (const Case& c : cases) {
    struct tm t;
    ASSERT_EQ(pruli_gmtime_r(c.time, &t), &t);
    EXPECT_EQ(t.tm_year + 1900, c.year) << c.time;
    EXPECT_EQ(t.tm_mon, c.month) << c.time;
    EXPECT_EQ(t.tm_mday, c.day) << c.time;
    EXPECT_EQ(t.tm_hour, c.hour) << c.time;
    EXPECT_EQ(t.tm_min, c.minute) << c.time;
    EXPECT_EQ(t.tm_sec, c.second) << c.time;
    EXPECT_EQ(t.tm_wday, c.weekday) << c.time;
    EXPECT_EQ(t.tm_yday, c.yday) << c.time;
  }
  EXPECT_EQ(pruli_gmtime(86400)->tm_mday, 2);
  EXPECT_EQ(pruli_difftime(10, 3), 7.0);
}

TEST(Math, SpecialCases) {
  // Inputs very near 1 give exactly 1, and small ones give 0: the true root of 4e-6 would be
  // 0.002.
  EXPECT_EQ(pruli_sqrtf(1.000001f), 1.0f);
  EXPECT_EQ(pruli_sqrtf(4e-6f), 0.0f);
  EXPECT_TRUE(std::isnan(pruli_sqrtf(-4.0f)));
  EXPECT_EQ(pruli_expf(89.0f), HUGE_VALF);
  EXPECT_EQ(pruli_expf(-89.0f), 0.0f);
  EXPECT_EQ(pruli_logf(0.0f), -HUGE_VALF);
  EXPECT_TRUE(std::isnan(pruli_logf(-1.0f)));
  // A negative base with a fractional exponent has no real result here, whereas an integral
  // exponent keeps the sign rule, as with -infinity cubed below.
  EXPECT_TRUE(std::isnan(pruli_powf(-8.0f, 1.0f / 3.0f)));
  EXPECT_EQ(pruli_powf(5.0f, 0.0f), 1.0f);
  EXPECT_EQ(pruli_powf(0.0f, -1.0f), HUGE_VALF);
  EXPECT_EQ(pruli_powf(2.0f, HUGE_VALF), HUGE_VALF);
  EXPECT_EQ(pruli_powf(0.5f, HUGE_VALF), 0.0f);
  EXPECT_EQ(pruli_powf(-HUGE_VALF, 3.0f), -HUGE_VALF);
  EXPECT_EQ(pruli_pow(-1.0, HUGE_VAL), 1.0);
  EXPECT_TRUE(std::isnan(pruli_fmodf(HUGE_VALF, 2.0f)));
  EXPECT_TRUE(std::isnan(pruli_fmod(1.0, 0.0)));
  EXPECT_EQ(pruli_fmod(3.0, HUGE_VAL), 3.0);
  EXPECT_FLOAT_EQ(pruli_fmodf(-7.5f, 2.0f), -1.5f);
  EXPECT_EQ(pruli_floorf(-0.5f), -1.0f);
  EXPECT_EQ(pruli_ceilf(-1.5f), -1.0f);
  EXPECT_EQ(pruli_roundf(-2.5f), -3.0f);
  EXPECT_EQ(pruli_roundf(2.4999f), 2.0f);
  EXPECT_EQ(pruli_round(0.5), 1.0);
  // Floats from 2^23 upwards have no fraction, so 3e7 must come back unchanged. The -1e300 case
  // likewise lies beyond any 64-bit integer.
  EXPECT_EQ(pruli_truncf(3e7f), 3e7f);
  EXPECT_EQ(pruli_floor(-1e300), -1e300);
  EXPECT_EQ(pruli_cbrtf(-1.0f), -1.0f);
  EXPECT_EQ(pruli_cbrt(1.00000001), 1.0);
  int e;
  EXPECT_EQ(pruli_frexp(8.0, &e), 0.5);
  EXPECT_EQ(e, 4);
  // Tiny magnitudes count as zero here, where the C function would return a nonzero fraction.
  EXPECT_EQ(pruli_frexp(1e-8, &e), 0.0);
  EXPECT_EQ(e, 0);
  EXPECT_FLOAT_EQ(pruli_atan2f(HUGE_VALF, -HUGE_VALF), 3.0f * static_cast<float>(M_PI) / 4.0f);
  EXPECT_EQ(pruli_atan2f(0.0f, 5.0f), 0.0f);
  EXPECT_FLOAT_EQ(pruli_atan2f(1.0f, 0.0f), static_cast<float>(M_PI / 2));
  EXPECT_TRUE(std::isnan(pruli_asinf(1.5f)));
  EXPECT_TRUE(std::isnan(pruli_sinf(HUGE_VALF)));
  EXPECT_EQ(pruli_log2f(HUGE_VALF), HUGE_VALF);
}

TEST(Math, ApproximationsStayClose) {
  for (float x = -10.0f; x <= 10.0f; x += 0.37f) {
    EXPECT_NEAR(pruli_sinf(x), std::sin(x), 2e-4) << x;
    EXPECT_NEAR(pruli_cosf(x), std::cos(x), 2e-4) << x;
    EXPECT_NEAR(pruli_atanf(x), std::atan(x), 1e-5) << x;
    EXPECT_NEAR(pruli_atan2f(x, 1.7f), std::atan2(x, 1.7f), 1e-5) << x;
    EXPECT_NEAR(pruli_atan2f(x, -1.7f), std::atan2(x, -1.7f), 1e-5) << x;
    // The quotient tests relative error, since e^x runs from about 4.5e-5 to 22026 over this
    // range.
    EXPECT_NEAR(pruli_expf(x) / std::exp(x), 1.0, 1e-5) << x;
    EXPECT_NEAR(pruli_cbrtf(x), std::cbrt(x), 1e-4 * (1 + std::fabs(x))) << x;
  }
  for (double x = 0.01; x < 1e6; x *= 3.3) {
    EXPECT_NEAR(pruli_logf(static_cast<float>(x)), std::log(x), 1e-4) << x;
    EXPECT_NEAR(pruli_log(x), std::log(x), 1e-5) << x;
    EXPECT_NEAR(pruli_log10(x), std::log10(x), 1e-5) << x;
    EXPECT_NEAR(pruli_sqrtf(static_cast<float>(x)) / std::sqrt(x), 1.0, 1e-6) << x;
    EXPECT_NEAR(pruli_powf(static_cast<float>(x), 0.5f) / std::sqrt(x), 1.0, 1e-4) << x;
  }
  for (double x : {100.0, 300.5, -200.25, 700.0}) EXPECT_NEAR(pruli_exp(x) / std::exp(x), 1.0, 1e-9) << x;
  // 0.125 is exact in binary, so the loop reaches -1, 0 and 1 themselves without drifting outside
  // the domain.
  for (double x = -1.0; x <= 1.0; x += 0.125) {
    EXPECT_NEAR(pruli_asin(x), std::asin(x), 1e-6) << x;
    EXPECT_NEAR(pruli_acosf(static_cast<float>(x)), std::acos(x), 1e-5) << x;
  }
  EXPECT_NEAR(pruli_powf(-2.0f, 3.0f), -8.0f, 1e-4);
  EXPECT_NEAR(pruli_pow(2.0, 10.0), 1024.0, 1e-2);
  EXPECT_NEAR(pruli_tanf(0.5f), std::tan(0.5f), 1e-3);
}

TEST(Strings, CopyCompareSearch) {
  char buf[8];
  EXPECT_EQ(pruli_strlcpy(buf, "abc", sizeof(buf)), 3);
  // The result is the length the joined string needs, 3 + 5 = 8, while the buffer keeps seven
  // characters and a terminator.
  EXPECT_EQ(pruli_strlcat(buf, "defgh", sizeof(buf)), 8);
  EXPECT_STREQ(buf, "abcdefg");
  char padded[6];
  pruli_strncpy(padded, "ab", 6);
  EXPECT_EQ(std::memcmp(padded, "ab\0\0\0\0", 6), 0);
  // Bytes compare as unsigned: 0xE0 is 224, above 'a' at 97. As signed char it would be -32 and
  // the order would flip.
  EXPECT_LT(pruli_strcmp("a", "\xE0"), 0);
  EXPECT_EQ(pruli_strncmp("abc", "abd", 2), 0);
  EXPECT_EQ(pruli_memcmp("ab", "ac", 2), 'b' - 'c');
  const char* s = "a/b/c";
  EXPECT_EQ(pruli_strchr(s, '/'), s + 1);
  EXPECT_EQ(pruli_strrchr(s, '/'), s + 3);
  EXPECT_EQ(pruli_strchr(s, 0), s + 5);
  EXPECT_EQ(pruli_strstr(s, "b/"), s + 2);
  EXPECT_EQ(pruli_strstr(s, ""), s);
  EXPECT_EQ(pruli_strstr(nullptr, "x"), nullptr);
  EXPECT_EQ(pruli_strnlen(nullptr, 0), 0);
  char overlap[] = "123456";
  // The destination overlaps the source from above, so a plain front-to-back copy would smear the
  // first character. The next move overlaps the other way.
  pruli_memmove(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "112346");
  pruli_memmove(overlap, overlap + 2, 4);
  EXPECT_STREQ(overlap, "234646");
  pruli_memset(overlap + 1, '9', 3);
  EXPECT_STREQ(overlap, "299946");
  EXPECT_EQ(pruli_toupper('q'), 'Q');
  EXPECT_EQ(pruli_tolower('1'), '1');
}

TEST(Strings, BadArgumentsAreReportedNotFollowed) {
  pruli::testing::FakeHost host;
  // Deliberately without a terminator, for the strlcat check below.
  char buf[4] = {'x', 'y', 'z', 'w'};
  EXPECT_EQ(pruli_memcpy(buf, nullptr, 2), buf);
  EXPECT_EQ(pruli_memset(buf, 0, -1), buf);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(pruli_strlen(nullptr), 0);
  // 22 is the error result for a null argument, not an ordering.
  EXPECT_EQ(pruli_strcmp(nullptr, "a"), 22);
  EXPECT_EQ(pruli_strlcpy(nullptr, "a", 4), 22);
  // A destination without terminator is terminated inside its size.
  EXPECT_EQ(pruli_strlcat(buf, "a", sizeof(buf)), 5);
  EXPECT_EQ(buf[3], '\0');
  EXPECT_TRUE(host.Logged("Unterminated destination string"));
  EXPECT_FALSE(host.exceptions.empty());
}

}  // namespace
