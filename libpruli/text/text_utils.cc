// Character-level text routines.
#include "text/text_utils.h"

#include <string.h>
#include <wctype.h>

#include "glue/glue_types.h"
#include "log/log.h"

namespace {

// An inclusive run of lower-case codes; adding delta gives the upper-case code. With a delta of
// -32, 0x61 becomes 0x41.
struct CaseRange {
  uint16_t first, last;
  int32_t delta;
};
// A single mapping for codes outside the regular ranges. Tables searched by FindPair must be
// sorted by from.
struct CasePair {
  uint16_t from, to;
};
// Here count is the number of codes after first, so the range includes first + count: 0x30 with
// count 9 ends at 0x39. The ranges must ascend without overlap for the binary search.
struct BidiRange {
  uint32_t first;
  uint16_t count;
  uint8_t cls;
  uint8_t reserved;
};
// Sorted by code; a mirror of 0 means that the character has none.
struct BidiMirror {
  uint32_t code, mirror;
};

#include "text/unicode_tables.inc"

// Halves the range until lo is the first entry whose from is not below code. For a code above the
// last entry lo equals N, so the bound is tested before the entry is read.
template <typename T, size_t N>
const CasePair* FindPair(const T (&pairs)[N], uint32_t code) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (pairs[mid].from < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < N && pairs[lo].from == code ? &pairs[lo] : nullptr;
}

struct Range {
  uint32_t first, last;
};

// A linear scan over inclusive ranges, so the tables need no particular order.
template <size_t N>
bool InRanges(const Range (&ranges)[N], uint32_t c) {
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

}  // namespace

// Shared with the bidi module.
extern "C" int prulibidi_get_class(uint32_t code) {
  // Binary search in which each range counts as one element: a code below it goes left, one past
  // its inclusive end goes right.
  size_t lo = 0, hi = sizeof(kBidiRanges) / sizeof(kBidiRanges[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const BidiRange& r = kBidiRanges[mid];
    if (code < r.first)
      hi = mid;
    else if (code > r.first + r.count)
      lo = mid + 1;
    else
      return r.cls;
  }
  // Codes that fall in a gap between the ranges get class 1.
  return 1;
}

extern "C" uint32_t prulibidi_get_mirror(uint32_t code) {
  size_t lo = 0, hi = sizeof(kBidiMirrors) / sizeof(kBidiMirrors[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kBidiMirrors[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  // A character without a mirror comes back unchanged, so callers can pass any code without
  // testing it first.
  if (lo < sizeof(kBidiMirrors) / sizeof(kBidiMirrors[0]) && kBidiMirrors[lo].code == code &&
      kBidiMirrors[lo].mirror != 0)
    return kBidiMirrors[lo].mirror;
  return code;
}

extern "C" {

// Judges the length by the lead byte alone. Zero covers the terminator, continuation bytes (0x80
// to 0xBF) and leads from 0xF8 up, so it does not tell the end of the text from a bad byte.
int get_utf8_char_size(uint8_t lead) {
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 0;
}

// Strict decoder for terminated text. A failure returns 0 and leaves the byte count at 0, so a
// caller that advances by the count must stop there or it will loop forever.
uint32_t decode_utf8_char(const char* text, int* byte_count) {
  if (byte_count != nullptr) *byte_count = 0;
  if (text == nullptr || text[0] == 0) return 0;
  auto* s = reinterpret_cast<const uint8_t*>(text);
  int n = get_utf8_char_size(s[0]);
  if (n == 0) return 0;
  // Both tables are indexed by sequence length. The mask keeps the payload bits of the lead; the
  // minimum rejects overlong forms, such as C0 80, whose value 0 is below 0x80.
  static const uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  uint32_t value = s[0] & kLeadMask[n];
  // E2 82 AC gives 0x02, then 0x82, then 0x20AC. Each byte is checked before the next is read, so
  // text cut short by its terminator is never read past it.
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < kMinimum[n]) return 0;
  if (byte_count != nullptr) *byte_count = n;
  return value;
}

// Lenient counterpart of decode_utf8_char: it works from a length instead of a terminator and does
// not reject malformed sequences.
int convert_utf8_to_unicode(const char* text, int length, uint32_t* out, int capacity) {
  if ((text == nullptr && length > 0) || length < 0 || (out == nullptr && capacity > 0))
    return PRULI_REPORT(kPruliInvalid);
  auto* s = reinterpret_cast<const uint8_t*>(text);
  int count = 0;
  uint32_t value = 0;
  for (int i = 0; i < length; ++i) {
    uint8_t b = s[i];
    // The 0x0F mask serves three- and four-byte leads alike, since bit 3 is clear in F0 to F7. F0
    // 9F 98 80 builds up 0, 0x1F, 0x7D8 and 0x1F600.
    if (b >= 0x80 && b <= 0xBF)
      value = (value << 6) | (b & 0x3F);
    else if (b >= 0xC0 && b <= 0xDF)
      value = b & 0x1F;
    else if (b >= 0xE0)
      value = b & 0x0F;
    else
      value = b;
    // A value is complete when the next byte is no continuation byte. get_unicode_length counts
    // with the same test, so its result is the capacity needed here; change both together.
    bool last = i + 1 == length || (s[i + 1] & 0xC0) != 0x80;
    if (last) {
      // The values written so far stay in the output.
      if (count == capacity) return kPruliTooLarge;
      out[count++] = value;
    }
  }
  return 0;
}

int get_unicode_length(const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  auto* s = reinterpret_cast<const uint8_t*>(text);
  int count = 0;
  for (int i = 0; i < length; ++i)
    if (i + 1 == length || (s[i + 1] & 0xC0) != 0x80) ++count;
  return count;
}

// Writes no terminator and does not return the number of units; get_utf16_length gives that.
int convert_unicode_to_utf16(const uint32_t* text, int count, uint16_t* out, int capacity) {
  if ((text == nullptr && count > 0) || count < 0) return PRULI_REPORT(kPruliInvalid);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t c = text[i];
    if (c < 0x10000) {
      if (n + 1 > capacity) return kPruliTooLarge;
      out[n++] = static_cast<uint16_t>(c);
    } else {
      // Room for both halves is checked at once, so a pair is never cut in two.
      if (n + 2 > capacity) return kPruliTooLarge;
      // 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D. The lower ten bits need no
      // subtraction, as 0x10000 has none of them set, and give DE00.
      out[n++] = static_cast<uint16_t>(0xD800 | ((c - 0x10000) >> 10));
      out[n++] = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
    }
  }
  return 0;
}

int get_utf16_length(const uint32_t* text, int count) {
  int n = 0;
  for (int i = 0; text != nullptr && i < count; ++i) n += text[i] > 0xFFFF ? 2 : 1;
  return n;
}

// Moves the caller's pointer and count past what it reads. Zero is returned for errors, for the
// end and for a real zero unit, so the end has to be judged by the remaining count.
uint32_t convert_utf16_char_to_unicode(const uint16_t** units, int* remaining) {
  if (units == nullptr || *units == nullptr || remaining == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  if (*remaining <= 0) return 0;
  uint16_t u = *(*units)++;
  --*remaining;
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u >= 0xDC00) return 0;
  if (*remaining <= 0) return 0;
  uint16_t low = *(*units)++;
  --*remaining;
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  // Reverses the split above: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
  return 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
}

// Returns the character to show in place of code, where 0 means that nothing is shown.
uint32_t get_text_replacement_char(int ignored, uint32_t style_low, uint32_t style_high,
                                   int keep_bidi_controls, int show_hyphen, uint32_t previous,
                                   uint32_t code) {
  // Decided before the case styles, so a soft hyphen gives '-' or nothing whatever the style.
  if (code == 0xAD) return show_hyphen ? '-' : 0;
  if (!keep_bidi_controls &&
      (code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || code == 0x2066 ||
       code == 0x2067 || code == 0x2069))
    return 0;
  // Bits 4 to 6 of the style choose the case change. The wide-character functions follow the
  // process locale, unlike the nolocale pair below.
  switch ((style_low >> 4) & 7) {
    case 1:
      return static_cast<uint32_t>(towlower(static_cast<wint_t>(code)));
    case 2:
      return static_cast<uint32_t>(towupper(static_cast<wint_t>(code)));
    case 3:
      // Capitalises word starts: a character after a letter stays as it is, so "word" becomes
      // "Word". With no previous character, or after one that is not a letter, it is raised.
      if (previous != 0 && iswalpha(static_cast<wint_t>(previous))) return code;
      return static_cast<uint32_t>(towupper(static_cast<wint_t>(code)));
    default:
      return code;
  }
}

uint32_t nolocale_towupper(uint32_t code) {
  // The sum is signed because a delta may be negative.
  for (const CaseRange& r : kCaseRanges)
    if (code >= r.first && code <= r.last)
      return static_cast<uint32_t>(static_cast<int32_t>(code) + r.delta);
  if (const CasePair* p = FindPair(kUpperPairs, code)) return p->to;
  return code;
}

// The explicit lower-case pairs come first, so they take precedence over what reversing the
// upper-case tables would give.
uint32_t nolocale_towlower(uint32_t code) {
  if (const CasePair* p = FindPair(kLowerPairs, code)) return p->to;
  for (const CaseRange& r : kCaseRanges) {
    int32_t c = static_cast<int32_t>(code);
    // The range is shifted to its upper-case side and the delta undone: for 0x61 to 0x7A with -32,
    // 0x41 lies in 0x41 to 0x5A and gives 0x61.
    if (c >= r.first + r.delta && c <= r.last + r.delta) return static_cast<uint32_t>(c - r.delta);
  }
  // Scanned in full, since the pairs are sorted by from and not by to. If several share a to, the
  // first wins.
  for (const CasePair& p : kUpperPairs)
    if (p.to == code) return p.from;
  return code;
}

// Copies at most size - 1 bytes and always terminates. A cut text returns 0 as well, so the caller
// is not told about it.
int utf8_truncating_string_copy(char* destination, const char* source, size_t size) {
  if (destination == nullptr || source == nullptr || size == 0) {
    PRULI_FATAL(kPruliInvalid, "utf8_truncating_string_copy: invalid argument", nullptr, nullptr);
    return kPruliInvalid;
  }
  size_t n = 0;
  while (n + 1 < size && source[n] != 0) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
  // Either the source ended early or it fitted exactly; in both cases nothing was cut.
  if (n != size - 1 || source[n] == 0) return 0;
  // Cut: drop an incomplete trailing sequence.
  auto* d = reinterpret_cast<uint8_t*>(destination);
  size_t lead = n;
  int continuation = 0;
  // Walks back over the trailing continuation bytes to the byte before them, normally their lead.
  while (lead > 0 && (d[lead - 1] & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead == 0) return 0;
  uint8_t b = d[lead - 1];
  if (b < 0xC0) return 0;  // ASCII last: nothing to drop
  // With size 4, "ab" followed by C3 A9 is copied as a, b, C3. The lead needs one continuation
  // byte and has none, so it is overwritten and "ab" remains. An invalid lead gets -1, which never
  // matches, and is dropped too.
  int need = b <= 0xDF ? 1 : b <= 0xEF ? 2 : b <= 0xF7 ? 3 : -1;
  if (need != continuation) d[lead - 1] = 0;
  return 0;
}

int is_arabic_numerals_with_separators(const uint32_t* text, int count, int allow_separators) {
  if (text == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 1;
  }
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    uint32_t c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (!allow_separators || (c != ',' && c != '.' && c != ':')) return 0;
    // A separator counts only between two digits: "12:30" passes, "12:" and "1..2" do not.
    bool digit_before = i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
    bool digit_after = i + 1 < count && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (!digit_before || !digit_after) return 0;
  }
  return 1;
}

int is_line_separator(uint32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// U+2007 is left out of the 0x2000 block because is_no_break_char claims it.
int is_wrappable_whitespace(uint32_t c) {
  return c == 0x09 || c == 0x20 || c == 0x180E || (c >= 0x2000 && c <= 0x2006) ||
         (c >= 0x2008 && c <= 0x200D) || c == 0x205F;
}

int is_wrappable_hyphen(uint32_t c) {
  switch (c) {
    case 0x2D:
    case 0x58A:
    case 0x2E10:
    case 0x2E17:
    case 0x2E1A:
    case 0x2E40:
    case 0x30A0:
    case 0xFE63:
    case 0xFF0D:
      return 1;
    default:
      return 0;
  }
}

// The first range also holds '-' (0x2D), so can_split has to test for hyphens before it asks this.
int is_non_wrappable_non_whitespace(uint32_t c) {
  static const Range kRanges[] = {{0x21, 0x2F},     {0x3A, 0x40},     {0x5B, 0x60},    {0x7B, 0x7E},
                                  {0x2014, 0x2014}, {0x2025, 0x2026}, {0x3033, 0x3035}};
  return InRanges(kRanges, c);
}

int is_no_break_char(uint32_t c) {
  return c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0x2060 || c == 0xFEFF;
}

// Also lists the five codes of is_no_break_char. can_split checks those only on the character
// after the gap, so these entries are what forbids a break behind them.
int is_opening_char(uint32_t c) {
  static const Range kRanges[] = {
      {0x24, 0x24},     {0x28, 0x28},     {0x2A, 0x2A},     {0x2C, 0x2C},     {0x5B, 0x5B},
      {0x7B, 0x7B},     {0xA0, 0xA0},     {0xA3, 0xA3},     {0xA5, 0xA5},     {0xAB, 0xAB},
      {0xB7, 0xB7},     {0x2007, 0x2007}, {0x2018, 0x2018}, {0x201C, 0x201C}, {0x202F, 0x202F},
      {0x2035, 0x2035}, {0x2060, 0x2060}, {0x3005, 0x3005}, {0x3007, 0x300E}, {0x3010, 0x3010},
      {0x3014, 0x3014}, {0x3016, 0x3016}, {0x3018, 0x3018}, {0x301D, 0x301D}, {0xFE34, 0xFE34},
      {0xFE36, 0xFE36}, {0xFE38, 0xFE38}, {0xFE3A, 0xFE3A}, {0xFE3C, 0xFE3C}, {0xFE3E, 0xFE3E},
      {0xFE40, 0xFE40}, {0xFE42, 0xFE42}, {0xFE57, 0xFE57}, {0xFE59, 0xFE59}, {0xFE5B, 0xFE5B},
      {0xFEFF, 0xFEFF}, {0xFF04, 0xFF04}, {0xFF08, 0xFF08}, {0xFF0E, 0xFF0E}, {0xFF3B, 0xFF3B},
      {0xFF5B, 0xFF5B}, {0xFF5F, 0xFF5F}, {0xFFE1, 0xFFE1}, {0xFFE5, 0xFFE5}};
  return InRanges(kRanges, c);
}

// Characters that may not start a line, such as closing brackets and small kana; can_split asks
// this about the character after the gap.
int is_sol_restricted(uint32_t c) {
  static const Range kRanges[] = {
      {0x21, 0x21},     {0x25, 0x25},     {0x28, 0x29},     {0x2C, 0x2C},     {0x2E, 0x2E},
      {0x3A, 0x3B},     {0x3E, 0x3F},     {0x5D, 0x5D},     {0x7D, 0x7D},     {0xA2, 0xA2},
      {0xA8, 0xA8},     {0xB0, 0xB0},     {0xB7, 0xB7},     {0xBB, 0xBB},     {0x2C7, 0x2C7},
      {0x2C9, 0x2C9},   {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2019, 0x2019}, {0x201D, 0x2022},
      {0x2025, 0x2025}, {0x2027, 0x2027}, {0x203A, 0x203A}, {0x203C, 0x203C}, {0x2047, 0x2049},
      {0x2103, 0x2103}, {0x2236, 0x2236}, {0x2574, 0x2574}, {0x3001, 0x3003}, {0x3005, 0x3006},
      {0x3008, 0x300F}, {0x3011, 0x3011}, {0x3015, 0x3015}, {0x3017, 0x3017}, {0x3019, 0x3019},
      {0x301C, 0x301C}, {0x301E, 0x301F}, {0x303B, 0x303B}, {0x3041, 0x3041}, {0x3043, 0x3043},
      {0x3045, 0x3045}, {0x3047, 0x3047}, {0x3049, 0x3049}, {0x3063, 0x3063}, {0x3083, 0x3083},
      {0x3085, 0x3085}, {0x3087, 0x3087}, {0x308E, 0x308E}, {0x3095, 0x3096}, {0x30A0, 0x30A1},
      {0x30A3, 0x30A3}, {0x30A5, 0x30A5}, {0x30A7, 0x30A7}, {0x30A9, 0x30A9}, {0x30C3, 0x30C3},
      {0x30E3, 0x30E3}, {0x30E5, 0x30E5}, {0x30E7, 0x30E7}, {0x30EE, 0x30EE}, {0x30F5, 0x30F6},
      {0x30FB, 0x30FE}, {0x31F0, 0x31FF}, {0xFE30, 0xFE33}, {0xFE35, 0xFE35}, {0xFE37, 0xFE37},
      {0xFE39, 0xFE39}, {0xFE3B, 0xFE3B}, {0xFE3D, 0xFE3D}, {0xFE3F, 0xFE3F}, {0xFE41, 0xFE41},
      {0xFE43, 0xFE43}, {0xFE4F, 0xFE56}, {0xFE58, 0xFE58}, {0xFE5A, 0xFE5A}, {0xFE5C, 0xFE5C},
      {0xFF01, 0xFF02}, {0xFF05, 0xFF05}, {0xFF07, 0xFF07}, {0xFF09, 0xFF09}, {0xFF0C, 0xFF0C},
      {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF1F}, {0xFF3D, 0xFF3D}, {0xFF40, 0xFF40},
      {0xFF5C, 0xFF5E}, {0xFF60, 0xFF60}, {0xFF64, 0xFF64}};
  return InRanges(kRanges, c);
}

// Digits count as well, which keeps "a1" together. Ideographs are absent, so lines can break
// between them.
int is_alphabetic(uint32_t c) {
  static const Range kRanges[] = {
      {0x10, 0x19},     {0x30, 0x39},     {0x41, 0x5A},     {0x61, 0x7A},    {0xA1, 0xA1},
      {0xB2, 0xB3},     {0xB9, 0xB9},     {0xBF, 0xF6},     {0xF8, 0x24F},   {0x370, 0x52F},
      {0x2018, 0x2019}, {0x2070, 0x2071}, {0x2074, 0x208E}, {0x2090, 0x209C}};
  return InRanges(kRanges, c);
}

int is_katakana(uint32_t c) { return (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF); }
int is_soft_hyphen(uint32_t c) { return c == 0xAD; }
int is_printable(uint32_t c) { return c != 0x20; }

int is_hidden_unicode(uint32_t c) {
  static const Range kRanges[] = {{0xAD, 0xAD},     {0x1806, 0x1806}, {0x200B, 0x200F},
                                  {0x202A, 0x202E}, {0x2060, 0x206F}, {0xFE00, 0xFE0F},
                                  {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}};
  return InRanges(kRanges, c);
}

// The flag is written on each call, also when the result is 0, so a caller can tell a break that
// may need a visible hyphen from a plain space.
int is_breakable(uint32_t c, int* soft_hyphen) {
  if (soft_hyphen != nullptr) *soft_hyphen = c == 0xAD;
  return c == 0x20 || c == 0xAD;
}

void get_text_language_splitting_rules(const char* language, const char* country,
                                       int* hyphens_break, int* no_break_between_letters) {
  if (hyphens_break != nullptr) *hyphens_break = 1;
  if (no_break_between_letters != nullptr) *no_break_between_letters = 0;
}

// Decides whether a line may end between two neighbouring characters. The first matching test
// wins, so the order of the tests is part of the rule.
int can_split(int hyphens_break, int no_break_between_letters, uint32_t before, uint32_t after) {
  // Allows "a-b" to break after the hyphen, which the punctuation test below would otherwise
  // forbid.
  if (is_wrappable_hyphen(before)) return 1;
  if (!is_wrappable_whitespace(before)) {
    // Comes before the punctuation test so that "a, b" can break between the comma and the space.
    if (is_wrappable_whitespace(after)) return 1;
  }
  if (is_non_wrappable_non_whitespace(before) || is_non_wrappable_non_whitespace(after) ||
      is_no_break_char(after) || is_opening_char(before))
    return 0;
  // What gets this far is neither punctuation nor next to a no-break character. Two letters stay
  // together, and a hyphen is never moved to the next line away from its word.
  if (no_break_between_letters || is_sol_restricted(after) ||
      (is_alphabetic(before) && is_alphabetic(after)) || is_wrappable_hyphen(before) ||
      is_wrappable_hyphen(after))
    return 0;
  // A katakana word stays whole but may be parted from other text that follows it.
  if (is_katakana(before)) return !is_katakana(after);
  return 1;
}

}  // extern "C"
