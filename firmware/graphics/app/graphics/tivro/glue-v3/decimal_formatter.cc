// Turns integers and doubles into decimal digits and writes them as UTF-8 with a locale's digits,
// signs and separators. A Decimal holds the sign and the digit values, independent of locale;
// DecimalFormatter adds the locale's characters and grouping. DecimalFormatter::Make rejects an
// incomplete locale, so Format can use the digits and separators without testing them.
// DecimalToUtf8 joins the two and reports text that does not fit as a failure.
#define PW_LOG_MODULE_NAME "glue-v3"

#include "vek/graphics/tivro/glue-v3/decimal_formatter.h"

#include <cmath>
#include <cstring>

#include "pw_log/log.h"

namespace vek::graphics {
namespace {

// UTF-8 of one code point into out (room for 4); its length.
size_t Utf8(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  // For example, U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | ((code_point >> 18) & 0x07));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// Appends within size - 1 bytes; counts every byte, written or not.
struct Writer {
  char* out;
  size_t size;
  size_t length = 0;
  void Put(uint32_t code_point) {
    // Code point 0 stands for an absent character, such as a locale without a plus sign, and adds
    // nothing.
    if (code_point == 0) return;
    char bytes[4];
    const size_t n = Utf8(code_point, bytes);
    for (size_t i = 0; i < n; ++i) {
      // One byte is kept back for the terminator. length goes on counting past the end, which is
      // how truncation is noticed later.
      if (size > 0 && length + 1 < size) out[length] = bytes[i];
      ++length;
    }
  }
  void Finish() {
    if (size == 0) return;
    out[length < size ? length : size - 1] = '\0';
  }
};

LocaleConfig MakeEnUs() {
  LocaleConfig locale;
  locale.minus_sign_prefix = '-';
  locale.decimal_separator = '.';
  locale.grouping_separator = ',';
  locale.group_size_primary = 3;
  locale.group_size_secondary = 3;
  locale.group_size_min = 1;
  for (uint32_t i = 0; i < LocaleConfig::kDigits; ++i) locale.digits[i] = '0' + i;
  return locale;
}

}  // namespace

Decimal Decimal::FromInt(int64_t value) {
  Decimal decimal;
  decimal.negative = value < 0;
  // The magnitude as unsigned, so that INT64_MIN has one.
  uint64_t magnitude =
      decimal.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint8_t reversed[kMaxDigits];
  size_t n = 0;
  // Runs at least once, so 0 yields the single digit 0. The digits come out lowest first and are
  // turned round below.
  do {
    reversed[n++] = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && n < kMaxDigits);
  for (size_t i = 0; i < n; ++i) decimal.integer[i] = reversed[n - 1 - i];
  decimal.integer_count = n;
  return decimal;
}

// Scales, rounds once, then splits. With at most 2 places, 2.5 becomes 250 units, so integer 2 and
// fraction 50; the trailing zero goes unless min_fraction is 2. Rounding before the split lets a
// carry reach the integer: 0.999 becomes 100 units and so 1.
std::optional<Decimal> Decimal::FromDouble(double value, int min_fraction, int max_fraction) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e18) return std::nullopt;
  if (max_fraction < 0) max_fraction = 0;
  if (max_fraction > 9) max_fraction = 9;
  if (min_fraction < 0) min_fraction = 0;
  // When the limits contradict each other, the maximum wins.
  if (min_fraction > max_fraction) min_fraction = max_fraction;
  double scale = 1;
  for (int i = 0; i < max_fraction; ++i) scale *= 10;
  const bool negative = std::signbit(value);
  const double scaled = std::round(std::fabs(value) * scale);
  const auto units = static_cast<uint64_t>(scaled);
  const auto divisor = static_cast<uint64_t>(scale);
  Decimal decimal = FromInt(static_cast<int64_t>(units / divisor));
  uint64_t fraction = units % divisor;
  // Filled from the last place backward, so leading zeros of the fraction are kept: 5 units of 100
  // give the digits 0 and 5.
  for (int i = max_fraction - 1; i >= 0; --i) {
    decimal.fraction[i] = static_cast<uint8_t>(fraction % 10);
    fraction /= 10;
  }
  decimal.fraction_count = static_cast<size_t>(max_fraction);
  while (decimal.fraction_count > static_cast<size_t>(min_fraction) &&
         decimal.fraction[decimal.fraction_count - 1] == 0) {
    --decimal.fraction_count;
  }
  // -0.0 and values that round to zero print without a sign.
  bool zero = true;
  // Judged on the rounded digits and not on the input: -0.004 with two places is zero and loses
  // its sign.
  for (size_t i = 0; i < decimal.integer_count; ++i) zero = zero && decimal.integer[i] == 0;
  for (size_t i = 0; i < decimal.fraction_count; ++i) zero = zero && decimal.fraction[i] == 0;
  decimal.negative = negative && !zero;
  return decimal;
}

// Only ever lengthens the number, to kMaxDigits at most; a zero or negative width changes nothing.
void Decimal::PadIntegerTo(int digits) {
  if (digits <= 0) return;
  const size_t wanted =
      static_cast<size_t>(digits) < kMaxDigits ? static_cast<size_t>(digits) : kMaxDigits;
  if (integer_count >= wanted) return;
  const size_t pad = wanted - integer_count;
  // The old and new places can overlap, hence memmove and not memcpy.
  std::memmove(integer + pad, integer, integer_count);
  std::memset(integer, 0, pad);
  integer_count = wanted;
}

const LocaleConfig& DecimalFormatter::EnUs() {
  static const LocaleConfig kEnUs = MakeEnUs();
  return kEnUs;
}

// A zero code point means that the character is not set. The grouping fields are required only
// when grouping is asked for.
std::optional<DecimalFormatter> DecimalFormatter::Make(const LocaleConfig& locale, bool grouping) {
  if (locale.digits[0] == 0 || locale.decimal_separator == 0) return std::nullopt;
  for (uint32_t digit : locale.digits) {
    if (digit == 0) return std::nullopt;
  }
  if (grouping && (locale.group_size_primary == 0 || locale.grouping_separator == 0))
    return std::nullopt;
  return DecimalFormatter(locale, grouping);
}

// Whether a grouping separator follows integer digit `index` of `count`.
bool DecimalFormatter::SeparatorAfter(size_t index, size_t count) const {
  if (!grouping_) return false;
  const size_t primary = locale_.group_size_primary;
  const size_t secondary =
      locale_.group_size_secondary != 0 ? locale_.group_size_secondary : primary;
  const size_t minimum = locale_.group_size_min != 0 ? locale_.group_size_min : 1;
  // Short numbers stay whole: with a primary size of 3 and a minimum of 2, 1234 is not grouped but
  // 12345 is.
  if (count < primary + minimum) return false;
  const size_t remaining = count - 1 - index;  // digits to the right of this one
  if (remaining == 0 || remaining < primary) return false;
  if (remaining == primary) return true;
  // The primary size applies to the rightmost group and the secondary size to those on its left.
  // 1234567 gives 1,234,567 with sizes 3 and 3, and 12,34,567 with 3 and 2.
  return (remaining - primary) % secondary == 0;
}

// Returns the full length in bytes without the terminator, even when out was too small. Digit
// values index the locale's table, so they must stay within 0 to 9.
size_t DecimalFormatter::Format(const Decimal& decimal, char* out, size_t size) const {
  Writer writer{out, size};
  writer.Put(decimal.negative ? locale_.minus_sign_prefix : locale_.plus_sign_prefix);
  for (size_t i = 0; i < decimal.integer_count; ++i) {
    writer.Put(locale_.digits[decimal.integer[i]]);
    if (SeparatorAfter(i, decimal.integer_count)) writer.Put(locale_.grouping_separator);
  }
  if (decimal.fraction_count > 0) {
    writer.Put(locale_.decimal_separator);
    for (size_t i = 0; i < decimal.fraction_count; ++i)
      writer.Put(locale_.digits[decimal.fraction[i]]);
  }
  writer.Put(decimal.negative ? locale_.minus_sign_suffix : locale_.plus_sign_suffix);
  writer.Finish();
  return writer.length;
}

bool DecimalToUtf8(const Decimal& decimal, const DecimalFormatter& formatter, char* buf,
                   size_t size) {
  if (buf == nullptr || size == 0) return false;
  std::memset(buf, 0, size);
  // Equality is already too long, since the terminator needs a byte: 5 bytes of text need a size
  // of 6. On failure the shortened text is left in buf.
  if (formatter.Format(decimal, buf, size) >= size) {
    PW_LOG_WARN("Formatting truncated");
    return false;
  }
  return true;
}

}  // namespace vek::graphics
