// Number parsing, rounded division, the 131-multiplier hash, the
// pseudo-random generator and calendar conversion.
#include <float.h>
#include <stdint.h>

#include "log/log.h"
#include "prulilib/prulilib.h"

// Reads integers and doubles from text, and provides rounded division, a multiplicative hash, a
// pseudo-random sequence and the split of a time in seconds into calendar fields. The two integer
// readers share one argument check and one scanner, then differ in how they apply sign and limits;
// the double reader scans by itself. The random state and the result of pruli_gmtime are
// file-level variables shared by all callers without a lock.
extern "C" void numbers_function(void) {}

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any allowed base, so digit loops stop at every other character, including the
  // terminator.
  return 99;
}

// The common part of strtol and strtoul: returns the magnitude (saturated
// above 0xFFFFFFFF), whether it was negative and whether digits were found.
uint64_t ParseUnsigned(const char* text, char** end, int base, bool skip_hex_prefix_for_16, bool* negative, bool* ok) {
  const char* p = text;
  *negative = false;
  *ok = false;
  while (IsSpace(*p)) ++p;
  if (*p == '+' || *p == '-') {
    *negative = *p == '-';
    ++p;
  }
  // The prefix counts only with a hex digit behind it: in "0xg" just the 0 is read. The tests
  // short-circuit, so nothing past the terminator is touched.
  bool hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
  if (base == 0) {
    if (hex_prefix) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      // The 0 is not skipped, so that "0" alone still counts as having a digit.
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && hex_prefix && skip_hex_prefix_for_16) {
    p += 2;
  }
  uint64_t value = 0;
  const char* digits_start = p;
  for (; DigitValue(*p) < base; ++p) {
    // Once the value exceeds 32 bits it stops growing, which keeps the 64-bit sum from
    // overflowing. The remaining digits are still consumed, so *end lands behind the whole number.
    if (value <= 0xFFFFFFFFull) value = value * static_cast<unsigned>(base) + DigitValue(*p);
  }
  if (p == digits_start) {
    // Without digits, *end goes back to the very start, before any spaces and sign.
    if (end != nullptr) *end = const_cast<char*>(text);
    return 0;
  }
  *ok = true;
  if (end != nullptr) *end = const_cast<char*>(p);
  return value;
}

// The text and base of strtol and strtoul; logs and sets *end when bad.
bool ValidArguments(const char* text, char** end, int base) {
  if (text == nullptr) {
    write_log_entry(__FILE__, __LINE__, kPruliInvalid, "Invalid string pointer", nullptr, nullptr, 0);
    if (end != nullptr) *end = nullptr;
    return false;
  }
  if (base == 1 || base > 36 || base < 0) {
    write_log_entry(__FILE__, __LINE__, kPruliInvalid, "Invalid base value", nullptr, nullptr, 0);
    if (end != nullptr) *end = const_cast<char*>(text);
    return false;
  }
  return true;
}

// Multiplies the squares selected by the bits of the exponent: 10^5 is 10^1 * 10^4. The caller
// keeps the exponent at 308 or less, so the result stays finite.
double PowerOfTen(int exponent) {
  double result = 1.0;
  double base = 10.0;
  while (exponent > 0) {
    if (exponent & 1) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

uint32_t g_seed = 0;
// Overwritten by each call of pruli_gmtime.
struct tm g_gmtime;

}  // namespace

extern "C" {

double pruli_atof(const char* text, char** end) {
  if (text == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    if (end != nullptr) *end = nullptr;
    return 0.0;
  }
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  double value = 0.0;
  bool digits = false;
  for (; DigitValue(*p) < base; ++p) {
    value = value * base + DigitValue(*p);
    digits = true;
  }
  // A comma also works as the decimal point, so "1,234.5" reads as 1.234 and stops at the second
  // mark.
  if (*p == '.' || *p == ',') {
    const char* q = p + 1;
    double scale = 1.0 / base;
    for (; DigitValue(*q) < base; ++q) {
      value += DigitValue(*q) * scale;
      scale /= base;
      digits = true;
    }
    if (digits) p = q;
  }
  if (!digits) {
    if (end != nullptr) *end = const_cast<char*>(text);
    return 0.0;
  }
  if (base == 10 && (*p == 'e' || *p == 'E')) {
    // Looks ahead without moving p: in "2em" no digit follows the e, so the value is 2 and *end
    // points at "em".
    const char* q = p + 1;
    bool exp_negative = false;
    if (*q == '+' || *q == '-') {
      exp_negative = *q == '-';
      ++q;
    }
    if (*q >= '0' && *q <= '9') {
      int exponent = 0;
      for (; *q >= '0' && *q <= '9'; ++q) {
        // The cap prevents integer overflow while the remaining exponent digits are still
        // consumed.
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      }
      p = q;
      if (exponent > 308) {
        if (exp_negative) {
          value = 0.0;
        } else {
          // Zero stays zero for "0e999", where multiplying by infinity would give NaN.
          value = value == 0.0 ? 0.0 : __builtin_inf();
        }
      } else if (exp_negative) {
        value /= PowerOfTen(exponent);
      } else {
        value *= PowerOfTen(exponent);
      }
    }
  }
  if (end != nullptr) *end = const_cast<char*>(p);
  return negative ? -value : value;
}

int32_t pruli_strtol(const char* text, char** end, int base) {
  if (!ValidArguments(text, end, base)) return 0;
  bool negative;
  bool ok;
  uint64_t magnitude = ParseUnsigned(text, end, base, false, &negative, &ok);
  if (!ok) return 0;
  if (negative) {
    // The magnitude 2^31 does not fit in int32_t before negation, so it is handled here together
    // with everything below the range.
    if (magnitude >= 0x80000000ull) return INT32_MIN;
    return -static_cast<int32_t>(magnitude);
  }
  if (magnitude > 0x7FFFFFFFull) return INT32_MAX;
  return static_cast<int32_t>(magnitude);
}

uint32_t pruli_strtoul(const char* text, char** end, int base) {
  if (!ValidArguments(text, end, base)) return 0;
  bool negative;
  bool ok;
  uint64_t magnitude = ParseUnsigned(text, end, base, true, &negative, &ok);
  if (!ok) return 0;
  if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  uint32_t value = static_cast<uint32_t>(magnitude);
  // A minus sign wraps modulo 2^32: "-1" gives 4294967295. Overflow was clamped above, whatever
  // the sign.
  return negative ? 0u - value : value;
}

int32_t pruli_divi(int32_t a, int32_t b) {
  // Divisors of 1, 0 or less return a unchanged, which also rules out a division by zero.
  if (b < 2) return a;
  int64_t magnitude = a < 0 ? -static_cast<int64_t>(a) : a;
  // Adding half the divisor to the magnitude rounds halves away from zero: 10 / 4 gives 12 / 4 =
  // 3, and -10 / 4 gives -3. The 64-bit type holds the magnitude of INT32_MIN.
  int64_t q = (magnitude + b / 2) / b;
  return static_cast<int32_t>(a < 0 ? -q : q);
}

int pruli_sscanf(const char* text, const char* format, ...) {
  (void)text;
  (void)format;
  return PRULI_REPORT(kPruliNotSupported);
}

void pruli_hash_init(uint32_t* h, uint32_t seed) {
  if (h != nullptr) *h = seed;
}

void pruli_hash_add(uint32_t* h, uint32_t value) {
  if (h != nullptr) *h = *h * 131u + value;
}

uint32_t pruli_hash_finalize(const uint32_t* h) { return h != nullptr ? *h : 0; }

uint32_t pruli_hash(const void* data, int length) {
  if (data == nullptr) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = 0;
  // Wraps modulo 2^32 and equals pruli_hash_add per byte from seed 0: "ab" gives 97 * 131 + 98 =
  // 12805. A length of 0 or less gives 0.
  for (int i = 0; i < length; ++i) h = h * 131u + p[i];
  return h;
}

void pruli_srand(uint32_t seed) { g_seed = seed; }

uint32_t pruli_rand(void) {
  // The shifted value is both result and next state, so results stay below 2^31. Seed 0 gives
  // 12345 >> 1 = 6172 first.
  g_seed = (g_seed * 1103515245u + 12345u) >> 1;
  return g_seed;
}

struct tm* pruli_gmtime_r(int32_t time, struct tm* out) {
  if (out == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  int64_t t = time;
  int64_t days = t / 86400;
  int64_t seconds = t % 86400;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 becomes day -1, second
  // 86399.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  out->tm_sec = static_cast<int>(seconds % 60);
  out->tm_min = static_cast<int>(seconds / 60 % 60);
  out->tm_hour = static_cast<int>(seconds / 3600);
  // Days since 0001-01-01 (a Monday) in the proleptic Gregorian calendar.
  int64_t d = days + 719162;
  // Day 0 is a Monday and tm_wday counts from Sunday, hence the 1: for 1970-01-01, 719163 % 7 = 4,
  // a Thursday.
  out->tm_wday = static_cast<int>((d + 1) % 7);
  int64_t n400 = d / 146097;
  d %= 146097;
  int64_t n100 = d / 36524;
  // The last day of a 400-year cycle, such as 2000-12-31, divides to 4 but belongs to the fourth
  // century. The test on n1 does the same for the last day of a leap year.
  if (n100 == 4) n100 = 3;
  d -= n100 * 36524;
  int64_t n4 = d / 1461;
  d %= 1461;
  int64_t n1 = d / 365;
  if (n1 == 4) n1 = 3;
  d -= n1 * 365;
  int64_t year = 1 + 400 * n400 + 100 * n100 + 4 * n4 + n1;
  // Taken before the month loop, which reduces d to the day of the month.
  out->tm_yday = static_cast<int>(d);
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (month < 11) {
    int length = kMonthDays[month] + (month == 1 && leap ? 1 : 0);
    if (d < length) break;
    d -= length;
    ++month;
  }
  out->tm_mon = month;
  out->tm_mday = static_cast<int>(d) + 1;
  out->tm_year = static_cast<int>(year - 1900);
  out->tm_isdst = 0;
  return out;
}

struct tm* pruli_gmtime(int32_t time) {
  return pruli_gmtime_r(time, &g_gmtime);
}

// Converting first avoids the overflow an int32_t subtraction could have.
double pruli_difftime(int32_t a, int32_t b) { return static_cast<double>(a) - static_cast<double>(b); }

}  // extern "C"
