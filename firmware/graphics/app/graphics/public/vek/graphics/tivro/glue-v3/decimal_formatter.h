#pragma once

// The MCU's locale-aware decimal formatter: a number written with the
// separators, group sizes, digits and sign affixes of a locale record that
// the application processor sends. Fixed storage, no heap: a formatter is a
// copy of the record and a grouping flag.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "display_offload/render_session_manager/render_session.h"

namespace vek::graphics {

using display_offload::render_session_manager::LocaleConfig;

// A number split into its digits: sign, integer digits and fraction digits
// (most significant first), at most kMaxDigits of each.
struct Decimal {
  static constexpr size_t kMaxDigits = 40;
  bool negative = false;
  uint8_t integer[kMaxDigits] = {};
  size_t integer_count = 0;
  uint8_t fraction[kMaxDigits] = {};
  size_t fraction_count = 0;

  static Decimal FromInt(int64_t value);
  // `max_fraction` digits, rounded half away from zero; trailing zeros
  // beyond `min_fraction` are trimmed. Non-finite values give no decimal.
  static std::optional<Decimal> FromDouble(double value, int min_fraction, int max_fraction);
  // Leading zeros up to `digits` integer digits (capped at kMaxDigits).
  void PadIntegerTo(int digits);
};

class DecimalFormatter {
 public:
  // Empty when the record cannot format: a zero digit or decimal separator,
  // or a primary group size of 0 with grouping asked for.
  static std::optional<DecimalFormatter> Make(const LocaleConfig& locale, bool grouping);
  // The built-in en-US record.
  static const LocaleConfig& EnUs();

  // The UTF-8 text of `decimal` into out (at most size - 1 bytes, always
  // terminated when size > 0); the text's full length, which is size or more
  // when it was cut.
  size_t Format(const Decimal& decimal, char* out, size_t size) const;

 private:
  DecimalFormatter(const LocaleConfig& locale, bool grouping)
      : locale_(locale), grouping_(grouping) {}
  bool SeparatorAfter(size_t index, size_t count) const;

  LocaleConfig locale_;
  bool grouping_;
};

// Formats into buf (cleared first); false with "Formatting truncated" logged
// when the text did not fit.
bool DecimalToUtf8(const Decimal& decimal, const DecimalFormatter& formatter, char* buf,
                   size_t size);

}  // namespace vek::graphics
