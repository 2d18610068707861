// Numeric attribute datatypes: parse and print.
#include "svgml/svgml_datatypes.h"

#include <stdarg.h>
#include "prulilib/prulilib.h"

#include "compiler/tvx_compiler.h"
#include "gl/gfx_path.h"
#include "glue/glue.h"
#include "libc/pruli_string.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"

using namespace svgml_detail;

namespace {

// One code for both kinds of shortage: an output area smaller than the value, where nothing is
// written, and a text buffer too small for the printed form, where the cut text stays in the
// buffer.
constexpr int kCut = kPruliTooLarge;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Copies a formatted text; kCut when it did not fit (the buffer keeps the cut text).
int Finish(int written, int size) { return written < 0 || written >= size ? kCut : 0; }

}  // namespace

extern "C" {

// Reads a whole text as a decimal number times `scale`, without floating point. Digits before and
// after the point go into one mantissa, and the divisor remembers how many of them were a
// fraction: "1.5" with scale 65536 gives 15 * 65536 / 10 = 98304. The sign is applied last, so the
// division cuts toward zero on both sides.
int32_t strtoint(const char* text, int length, int32_t scale) {
  if (text == nullptr || length <= 0 || scale <= 0) return SVGML_STRTOINT_FAILED;
  int at = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    at = 1;
    if (length == 1) return SVGML_STRTOINT_FAILED;
  }
  uint64_t mantissa = 0;
  int64_t divisor = 1;
  int digits = 0;
  for (; at < length && IsDigit(text[at]); at++, digits++) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(text[at] - '0');
    // Keeping the mantissa below 2^32 is what lets the later product with a 31-bit scale fit into
    // 63 bits; it also stops long digit runs before they could wrap.
    if (mantissa > 0xFFFFFFFFull) return SVGML_STRTOINT_FAILED;
  }
  // With scale 1 the point is not taken, so "1.5" is refused as an integer by the length check
  // below.
  if (at < length && text[at] == '.' && scale >= 2) {
    for (at++; at < length && IsDigit(text[at]); at++, digits++) {
      // Further digits could not change the result by a whole step, so they are checked and
      // counted but not used. With scale 256 three digits count: "0.12345" gives 123 * 256 / 1000
      // = 31.
      if (divisor >= scale) continue;
      mantissa = mantissa * 10 + static_cast<uint64_t>(text[at] - '0');
      if (mantissa > 0xFFFFFFFFull) return SVGML_STRTOINT_FAILED;
      divisor *= 10;
    }
  }
  // The whole text has to be used up and hold a digit somewhere: "5." and ".5" pass with a scale
  // of 2 or more, while ".", "5x" and "5 " fail.
  if (at != length || digits == 0) return SVGML_STRTOINT_FAILED;
  int64_t result = static_cast<int64_t>(mantissa) * scale / divisor;
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return SVGML_STRTOINT_FAILED;
  return static_cast<int32_t>(result);
}

// Prints with two decimals when asked for 2 and with three for any other count, then drops zeros
// at the end: 12.5 becomes "12.500" and then "12.5", and 3 becomes "3". The number is formed in a
// local text first, so that a small buffer still gets the leading part, terminated, together with
// kCut.
int print_double_value(double value, int decimals, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  char text[48];
  int written = pruli_snprintf_without_locale(text, sizeof(text), decimals == 2 ? "%.2f" : "%.3f", value);
  if (written < 0 || written >= static_cast<int>(sizeof(text))) return SVGML_FAIL(kPruliInvalid);
  const char* point = nullptr;
  for (int i = 0; i < written; i++) {
    if (text[i] == '.') point = text + i;
  }
  // Only a text with a point may lose zeros; infinity and NaN print without one and stay as they
  // are.
  if (point != nullptr) {
    while (written > 0 && text[written - 1] == '0') written--;
    // Once all decimals are gone, the point itself goes too, turning "3." into "3".
    if (written > 0 && text[written - 1] == '.') written--;
    text[written] = 0;
  }
  int copy = written < size ? written : size - 1;
  CopyBytes(buffer, text, copy);
  buffer[copy] = 0;
  return copy < written ? kCut : 0;
}

// Shares its signature with the other parsers so that it can stand in the datatype table; view,
// element, attribute and id text are not needed for a plain number. Null pointers go through
// SVGML_FAIL, whereas bad text just returns its code.
int parse_int_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                    const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  int32_t value = strtoint(text, length, 1);
  if (value == SVGML_STRTOINT_FAILED) return kPruliInvalid;
  Write32(output, 0, static_cast<uint32_t>(value));
  return 0;
}

// Stores a 16.16 fixed point number, where 65536 is 1.0: "2.25" becomes 147456. What does not fit
// into 32 bits after scaling is refused by strtoint.
int parse_fixed_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                      const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  int32_t value = strtoint(text, length, 65536);
  if (value == SVGML_STRTOINT_FAILED) return kPruliInvalid;
  Write32(output, 0, static_cast<uint32_t>(value));
  return 0;
}

// Stores an 8.8 fixed point number, where 256 is 1.0: "1.5" becomes 384.
int parse_shortfixed_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                           const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  int32_t value = strtoint(text, length, 256);
  // -32768 is left out of the range because its 16 bits, 0x8000, mean "undefined" for this
  // datatype.
  if (value == SVGML_STRTOINT_FAILED || value < -32767 || value > 32767) return kPruliInvalid;
  Write16(output, 0, static_cast<uint16_t>(value));
  return 0;
}

int print_int_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  return Finish(pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%d",
                                              static_cast<int>(static_cast<int32_t>(Read32(value, 0)))),
                size);
}

// The printed forms round to 3 (fixed) or 2 (short fixed) decimals; values
// within half a step of the range's end print as the last text inside it,
// so that every printed value reads back.
int print_fixed_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  // The largest stored value is just below 32768 and would round up to "32768", which the parser
  // cannot store. The limit keeps the text at "32767.999".
  constexpr double kLargestText = 32767.999;
  double number = static_cast<int32_t>(Read32(value, 0)) / 65536.0;
  return print_double_value(number > kLargestText ? kLargestText : number, 3, buffer, size);
}

int print_shortfixed_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  // 32767 / 256 is 127.996 and would print as "128", one step past what parse_shortfixed_value
  // takes. The same holds on the negative side, hence both limits.
  constexpr double kLargestText = 127.99;
  double number = static_cast<int16_t>(Read16(value, 0)) / 256.0;
  if (number > kLargestText) number = kLargestText;
  if (number < -kLargestText) number = -kLargestText;
  return print_double_value(number, 2, buffer, size);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Keyword tables, the remaining datatypes and the datatype table.

namespace {

// One entry of a keyword table. Find searches such tables by halves and needs them sorted by the
// unsigned bytes of the name; NameOf goes the other way and needs no order.
struct Keyword {
  const char* name;
  int32_t value;
};

#include "svgml/svgml_datatype_names.inc"
#include "svgml/svgml_keywords.inc"

// Attribute ids whose values the datatypes treat apart.
constexpr uint32_t kAttrFontRoundness = 40;
constexpr uint32_t kAttrFontSize = 41;
constexpr uint32_t kAttrFontWeight = 43;
constexpr uint32_t kAttrFontWidth = 44;
// This id and the next one choose the keyword table of a bitmask value; a bitmask under another id
// cannot be parsed.
constexpr uint32_t kAttrPlane = 77;
constexpr uint32_t kAttrRenderingHint = 83;
// This id and kAttrAttributeType are handled in ParseNamedValue before the datatype's own parser
// is asked, since they take other words or fewer values than their datatype does.
constexpr uint32_t kAttrRepeatCount = 84;
constexpr uint32_t kAttrAttributeType = 10;

constexpr int kBadValue = kPruliInvalid;  // 22
constexpr int kNotSupported = kPruliNotSupported;
// Paths print with two decimals, and with none when that does not fit.
constexpr int kPathPrintDecimals = 2;
constexpr int kNoSuchName = kPruliNotFound;
// Number of the engine's float value that "dp" amounts are multiplied by.
constexpr int kDensityValue = 15;
// The event a trigger gets when its text names none, as in a trigger that is just a delay.
constexpr uint32_t kEventLoad = 35;

// Takes the array by reference, so the count comes from its type; a plain pointer does not compile
// here.
template <size_t N>
int Count(const Keyword (&)[N]) {
  return static_cast<int>(N);
}

// Orders a terminated name against a text that is given by its length: negative when the name
// sorts first. A name that ends early sorts first, one that goes on sorts last: "red" against the
// four bytes "redo" gives -1, "red" against "re" gives 1. Bytes are compared unsigned, the order
// the tables have to follow.
int CompareText(const char* name, const char* text, int length) {
  for (int i = 0; i < length; i++) {
    unsigned char a = static_cast<unsigned char>(name[i]);
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (a == 0) return -1;
    if (a != b) return a < b ? -1 : 1;
  }
  return name[length] == 0 ? 0 : 1;
}

// Binary search in a table sorted as CompareText orders. `out` is written only on a hit, so
// callers must not read it after false. An empty text could match only an empty name.
bool Find(const Keyword* table, int count, const char* text, int length, int32_t* out) {
  if (text == nullptr || length < 0) return false;
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    // Most steps are decided by the first byte, compared as CompareText
    // compares it.
    const char* name = table[mid].name;
    unsigned char a = static_cast<unsigned char>(name[0]);
    unsigned char b = length > 0 ? static_cast<unsigned char>(text[0]) : 0;
    // An empty text or name has no first byte to compare, so CompareText decides; with equal first
    // bytes the comparison goes on from the second.
    int order = length == 0 || a == 0 ? CompareText(name, text, length)
                : a != b              ? (a < b ? -1 : 1)
                                      : CompareText(name + 1, text + 1, length - 1);
    if (order == 0) {
      *out = table[mid].value;
      return true;
    }
    // A negative order means that the entry sorts before the text, so the search continues in the
    // upper half.
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return false;
}

// A keyword table's entries by their first byte: those that start with
// byte c are [start[c], start[c + 1]). Only for a table whose names are
// non-empty and in strictly rising byte order, as Find takes them.
struct FirstByteIndex {
  // One more slot than there are byte values, so that the range of byte 255 also has an end.
  uint16_t start[257];
};

// Builds the index in one pass at compile time. `at` only moves forward, which is why the table
// has to be sorted; a byte that starts no name gets two equal bounds and so an empty range.
template <size_t N>
constexpr FirstByteIndex IndexByFirstByte(const Keyword (&table)[N]) {
  FirstByteIndex index{};
  size_t at = 0;
  for (int c = 0; c < 256; c++) {
    index.start[c] = static_cast<uint16_t>(at);
    while (at < N && static_cast<unsigned char>(table[at].name[0]) == c) at++;
  }
  index.start[256] = static_cast<uint16_t>(at);
  return index;
}

// Checks what the index relies on: no empty name, and each name strictly above the one before.
// Equal names meet at their end bytes, 0 against 0, and are refused too, so a lookup has one
// possible answer. A name that begins another has to come first.
template <size_t N>
constexpr bool RisesInByteOrder(const Keyword (&table)[N]) {
  for (size_t i = 0; i < N; i++) {
    if (table[i].name[0] == 0) return false;
    if (i > 0) {
      const char* a = table[i - 1].name;
      const char* b = table[i].name;
      size_t k = 0;
      while (a[k] != 0 && a[k] == b[k]) k++;
      if (static_cast<unsigned char>(a[k]) >= static_cast<unsigned char>(b[k])) return false;
    }
  }
  return true;
}

// A keyword added in the wrong place stops the build here; otherwise the binary search would
// silently miss some names.
static_assert(RisesInByteOrder(kEnumNames), "the enumeration names are searched in byte order");
constexpr FirstByteIndex kEnumNameIndex = IndexByFirstByte(kEnumNames);

// Find over the entries of the text's first byte alone: the same entry
// for a table that RisesInByteOrder.
bool FindIndexed(const Keyword* table, int count, const FirstByteIndex& index, const char* text, int length,
                 int32_t* out) {
  // A null or empty text has no first byte to index with and takes the ordinary search, which
  // deals with both.
  if (text == nullptr || length < 1) return Find(table, count, text, length, out);
  unsigned char first = static_cast<unsigned char>(text[0]);
  // `high` is inclusive. For a byte that starts no name it lies one below `low`, and the loop does
  // not run.
  int low = index.start[first], high = index.start[first + 1] - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    // The first byte is known to be equal in this range. Skipping it is allowed because no indexed
    // name is empty.
    int order = CompareText(table[mid].name + 1, text + 1, length - 1);
    if (order == 0) {
      *out = table[mid].value;
      return true;
    }
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return false;
}

// Goes through the whole table, as it is sorted by name and not by value. When several names share
// a value, the first in table order is the one that gets printed.
const char* NameOf(const Keyword* table, int count, int32_t value) {
  for (int i = 0; i < count; i++) {
    if (table[i].value == value) return table[i].name;
  }
  return nullptr;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Takes both cases; -1 for any other character, so callers have to test the sign before they shift
// the digit in.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works on the given length and not on a terminator; a text shorter than the suffix does not
// match.
bool EndsWith(const char* text, int length, const char* suffix) {
  int n = static_cast<int>(pruli_strlen(suffix));
  return length >= n && pruli_memcmp(text + length - n, suffix, n) == 0;
}

// Moves the caller's pointer and length and copies nothing. The front is cut first; a text of
// spaces alone ends with length 0, which callers test for.
inline __attribute__((always_inline)) void Trim(const char** text, int* length) {
  while (*length > 0 && IsSpace((*text)[0])) {
    (*text)++;
    (*length)--;
  }
  while (*length > 0 && IsSpace((*text)[*length - 1])) (*length)--;
}

// A NUL-terminated copy of at most capacity - 1 bytes; false when longer.
bool Terminated(const char* text, int length, char* copy, int capacity) {
  // The room for the end byte is part of the capacity: a capacity of 130 takes up to 129
  // characters. A text that is too long is refused, not cut.
  if (text == nullptr || length < 0 || length >= capacity) return false;
  CopyBytes(copy, text, length);
  copy[length] = 0;
  return true;
}

// The factor for "dp" amounts: 1 without a view or engine, the parser's held copy during a parse,
// and the engine's present value otherwise. The held copy also keeps all values of one parse on
// the same factor.
inline __attribute__((always_inline)) float Density(svgml* view) {
  if (view == nullptr || view->ctx == nullptr) return 1.0f;
  // A parse call reads it once for all its values.
  const auto* parser = view->record != nullptr ? static_cast<const svgml_parser*>(view->record->parser) : nullptr;
  if (parser != nullptr && parser->density_held != 0) return parser->density;
  return glueGetFloatValue(view->ctx, kDensityValue);
}

// The low byte of an attribute word is its id; the five bits above it are the datatype number. For
// 0x022B the id is 43, the font weight, and the datatype is 2, the short.
uint32_t AttrId(uint32_t attribute) { return attribute & 0xFF; }

// Declared apart from its definition because GCC does not take the attribute behind the parameter
// list of a definition. It makes the compiler check each call's arguments against the format.
int Print(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int Print(char* buffer, int size, const char* format, ...) {
  if (buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  va_list args;
  va_start(args, format);
  int written = pruli_vsnprintf_without_locale(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return Finish(written, size);
}

// Puts one text at the start of the buffer. The buffer is made empty first, and a text that is too
// long stays there cut, with kCut as the result.
int PrintText(char* buffer, int size, const char* text) {
  if (buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  char* at = buffer;
  int left = size;
  at[0] = 0;
  return copy_to_buffer(&at, &left, text);
}

int Fail(svgml*, const char* message, int code) {
  (void)message;
  return code;
}

}  // namespace

extern "C" {

// Appends a text and moves the cursor, so that calls in a row build one string. The cursor stops
// on the end byte, which the next call overwrites: with 10 bytes left, "abc" leaves 7. When the
// text does not fit, as much as possible is copied, one byte stays for the end, and kCut tells the
// caller to stop.
int copy_to_buffer(char** buffer, int* size, const char* text) {
  if (buffer == nullptr || *buffer == nullptr || size == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  int n = static_cast<int>(pruli_strlen(text));
  if (*size <= 0) return kCut;
  int copy = n < *size ? n : *size - 1;
  CopyBytes(*buffer, text, copy);
  (*buffer)[copy] = 0;
  *buffer += copy;
  *size -= copy;
  return copy < n ? kCut : 0;
}

// ----- lookups

int32_t get_enum_value(const char* name) {
  int32_t value;
  if (name != nullptr && Find(kEnumNames, Count(kEnumNames), name, static_cast<int>(pruli_strlen(name)), &value)) {
    return value;
  }
  // Called for its effect only, as the result of this function is a value and not a code. The -128
  // returned next has the bits 0x80, the undefined enumeration byte, and parse_enum_value never
  // stores it.
  SVGML_FAIL(kPruliInvalid);
  return -128;
}

const char* get_value_name(int32_t value, const char* default_name) {
  const char* name = NameOf(kEnumNames, Count(kEnumNames), value);
  return name != nullptr ? name : default_name;
}

// Looks in the standard names, then the internal ones, then the host's list, so a host event
// cannot take over a built-in name. INT32_MIN stands for an unknown name.
int32_t get_event_value(svgml* view, const char* name) {
  if (name == nullptr) return INT32_MIN;
  int length = static_cast<int>(pruli_strlen(name));
  int32_t value;
  if (Find(kEventNames, Count(kEventNames), name, length, &value)) return value;
  if (Find(kInternalEventNames, Count(kInternalEventNames), name, length, &value)) return value;
  if (view != nullptr && view->ctx != nullptr) {
    const glue_custom_event* events = nullptr;
    int count = 0;
    if (glueGetEventList(view->ctx, &events, &count) == 0 && events != nullptr) {
      for (int i = 0; i < count; i++) {
        if (events[i].name != nullptr && pruli_strcmp(events[i].name, name) == 0) return events[i].id;
      }
    }
  }
  return INT32_MIN;
}

// The value alone decides where to look: below FIRST_CUSTOM_EVENT the built-in tables, from there
// on the host's list. The name returned for a host event points into that list and is not a copy.
const char* get_event_name(svgml* view, int32_t value) {
  if (value < FIRST_CUSTOM_EVENT) {
    const char* name = NameOf(kEventNames, Count(kEventNames), value);
    if (name == nullptr) name = NameOf(kInternalEventNames, Count(kInternalEventNames), value);
    return name;
  }
  if (view == nullptr || view->ctx == nullptr) return nullptr;
  const glue_custom_event* events = nullptr;
  int count = 0;
  if (glueGetEventList(view->ctx, &events, &count) != 0 || events == nullptr) return nullptr;
  for (int i = 0; i < count; i++) {
    if (events[i].id == value) return events[i].name;
  }
  return nullptr;
}

int32_t get_state_value(const char* name) {
  int32_t value;
  if (name != nullptr && Find(kStateNames, Count(kStateNames), name, static_cast<int>(pruli_strlen(name)), &value)) {
    return value;
  }
  return INT32_MIN;
}

uint32_t get_keycode_value(const char* name) {
  int32_t value;
  if (name != nullptr && Find(kKeyNames, Count(kKeyNames), name, static_cast<int>(pruli_strlen(name)), &value)) {
    return static_cast<uint32_t>(value);
  }
  // The same word as the undefined keycode, so an unknown name reads as "no key set".
  return 0x8000;
}

const char* get_keycode_name(uint32_t value) {
  return NameOf(kKeyNames, Count(kKeyNames), static_cast<int32_t>(value));
}

int32_t get_format_value(const char* name) {
  int32_t value;
  if (name != nullptr && Find(kFormatNames, Count(kFormatNames), name, static_cast<int>(pruli_strlen(name)), &value)) {
    return value;
  }
  return INT32_MIN;
}

const char* get_format_name(int32_t value) { return NameOf(kFormatNames, Count(kFormatNames), value); }

// Three sources in a fixed order: the standard names, the host's own colours, the interface
// colours. A host colour with a standard name is therefore not reached, while one with an
// interface name hides that colour.
int get_color_value(svgml* view, const char* text, int length, uint32_t* out_color) {
  if (text == nullptr || length <= 0 || out_color == nullptr) return kBadValue;
  int32_t value;
  if (Find(kColorNames, Count(kColorNames), text, length, &value)) {
    *out_color = static_cast<uint32_t>(value);
    return 0;
  }
  if (view != nullptr && view->ctx != nullptr) {
    const glue_custom_color* colors = nullptr;
    int count = 0;
    if (glueGetCustomColors(view->ctx, &colors, &count) == 0 && colors != nullptr) {
      // The position is stored in one byte of the colour word, so at most 256 entries can be
      // named. The third host colour becomes 0xF0000002: the word refers to the list and does not
      // hold the colour itself.
      for (int i = 0; i < count && i < 256; i++) {
        if (colors[i].name != nullptr && CompareText(colors[i].name, text, length) == 0) {
          *out_color = 0xF0000000u + static_cast<uint32_t>(i);
          return 0;
        }
      }
    }
  }
  if (Find(kInterfaceColors, Count(kInterfaceColors), text, length, &value)) {
    *out_color = static_cast<uint32_t>(value);
    return 0;
  }
  return kBadValue;
}

const char* get_color_name(svgml* view, uint32_t color, const char* default_name) {
  // Words with 0xF0 on top are positions in the host's colour list, as get_color_value makes them.
  // Everything else is looked up by its full value in the two tables.
  if ((color & 0xFF000000u) == 0xF0000000u) {
    const glue_custom_color* colors = nullptr;
    int count = 0;
    uint32_t index = color & 0xFF;
    // The list may be shorter now than when the word was stored, so the position is checked
    // against the present count.
    if (view != nullptr && view->ctx != nullptr && glueGetCustomColors(view->ctx, &colors, &count) == 0 &&
        colors != nullptr && index < static_cast<uint32_t>(count)) {
      return colors[index].name;
    }
    SVGML_FAIL(kPruliInvalid);
    return default_name;
  }
  const char* name = NameOf(kColorNames, Count(kColorNames), static_cast<int32_t>(color));
  if (name == nullptr) name = NameOf(kInterfaceColors, Count(kInterfaceColors), static_cast<int32_t>(color));
  return name != nullptr ? name : default_name;
}

// ----- word splitting and comma lists

int svgml_sswp_it_next_word(const char* text, int length, int* at, int* word_start, int* word_length) {
  if (text == nullptr || at == nullptr || word_start == nullptr || word_length == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // `at` is all the state between calls: it starts at 0 and is handed back unchanged by the
  // caller. The result is 1 with a word, 0 at the end, or an error code. In "a; b" the first call
  // finds "a" and the second passes the separator and the space and finds "b".
  int i = *at;
  bool first = i == 0;
  // The first word needs no separator before it. Later ones need a comma or semicolon; a space
  // alone does not part words, so "a b" fails on the second call.
  bool separated = first;
  while (i < length && !IsLetter(text[i])) {
    char c = text[i];
    if (c == ',' || c == ';') {
      separated = true;
    } else if (!IsSpace(c)) {
      *at = i;
      return kBadValue;
    }
    i++;
  }
  // Separators after the last word are fine: "a;" ends normally. An empty text or ";" has no word
  // at all and is an error on the first call.
  if (i >= length) {
    *at = i;
    // A text made only of separators is no word list.
    return first ? kBadValue : 0;
  }
  if (!separated) {
    *at = i;
    return kBadValue;
  }
  // A word is letters only. In "ab1" the word is "ab", and the digit makes the next call fail.
  int start = i;
  while (i < length && IsLetter(text[i])) i++;
  *word_start = start;
  *word_length = i - start;
  *at = i;
  return 1;
}

// Splits at commas, trims each piece and lets the component's parser store it in a local array.
// The output and the count are written only when all pieces are good and their number lies between
// minimum and maximum, so a failure leaves the caller's value as it was.
int parse_array_of_values(svgml* view, uint32_t element, uint32_t attribute, const svgml_datatype* component,
                          int minimum, int maximum, const char* text, int length, void* output, int output_size,
                          int* out_count, const char* id_name) {
  if (component == nullptr || component->parse == nullptr || text == nullptr || output == nullptr || length < 0 ||
      maximum <= 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  int width = static_cast<int>(component->size);
  // Room is asked for the maximum and not for the number found, so the result does not depend on
  // the text.
  if (output_size < width * maximum) return kCut;
  // Holds 64 bytes; the next line refuses a component and maximum that would need more.
  uint8_t slots[16 * 4];
  if (width * maximum > static_cast<int>(sizeof(slots))) return SVGML_FAIL(kPruliInvalid);
  const char* whole = text;
  int whole_length = length;
  Trim(&whole, &whole_length);
  // "inherit" is taken for the list as a whole, and then all parts get the component's inherit
  // value. The count is reported as the maximum, so that callers see a complete list and do not
  // fill in default parts.
  if (component->inherit_value != nullptr && whole_length == 7 && pruli_memcmp(whole, "inherit", 7) == 0) {
    int fill = maximum == 3 ? 3 : 4;
    if (fill > maximum) fill = maximum;
    for (int i = 0; i < fill; i++) CopyBytes(slots + i * width, component->inherit_value, width);
    CopyBytes(output, slots, width * fill);
    if (out_count != nullptr) *out_count = maximum;
    return 0;
  }
  int count = 0;
  int start = 0;
  for (;;) {
    int end = start;
    while (end < length && text[end] != ',') end++;
    const char* piece = text + start;
    int piece_length = end - start;
    Trim(&piece, &piece_length);
    // An empty piece is an error, which covers "1,,2", a comma at the end and an empty text. The
    // count is tested before the parse, so no piece is written behind the last slot.
    if (piece_length == 0 || count >= maximum) return kBadValue;
    int result = component->parse(view, element, attribute, piece, piece_length, slots + count * width, width, id_name);
    if (result != 0) return result;
    count++;
    if (end >= length) break;
    start = end + 1;
  }
  if (count < minimum) return kBadValue;
  CopyBytes(output, slots, width * count);
  if (out_count != nullptr) *out_count = count;
  return 0;
}

// Joins the printed components with bare commas. Each component is printed into a small local text
// first, and the first failure ends the list, with what was printed so far left in the buffer.
int print_array_of_values(svgml* view, uint32_t attribute, const svgml_datatype* component, const void* values,
                          int count, char* buffer, int size) {
  if (component == nullptr || component->print == nullptr || values == nullptr || buffer == nullptr || size <= 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  char* at = buffer;
  int left = size;
  at[0] = 0;
  int width = static_cast<int>(component->size);
  for (int i = 0; i < count; i++) {
    if (i > 0) {
      int result = copy_to_buffer(&at, &left, ",");
      if (result != 0) return result;
    }
    char piece[64];
    int result =
        component->print(view, attribute, static_cast<const uint8_t*>(values) + i * width, width, piece, sizeof(piece));
    if (result != 0) return result;
    result = copy_to_buffer(&at, &left, piece);
    if (result != 0) return result;
  }
  return 0;
}

// ----- enum, short, byte

int parse_enum_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                     const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 1) return kCut;
  int32_t value;
  // The index by first byte gives the same answer as Find with fewer comparisons.
  if (!FindIndexed(kEnumNames, Count(kEnumNames), kEnumNameIndex, text, length, &value)) return kBadValue;
  // "undefined" is a reserved value, and a value beyond a byte is none of this datatype.
  if (value == -128 || value < -128 || value > 127) return kBadValue;
  Write8(output, 0, static_cast<uint8_t>(value));
  return 0;
}

// The byte is read as signed, as the table's values are. A value without a name prints as its
// number, which the parser for this datatype does not read back.
int print_enum_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 1) return SVGML_FAIL(kPruliInvalid);
  int32_t v = static_cast<int8_t>(Read8(value, 0));
  const char* name = NameOf(kEnumNames, Count(kEnumNames), v);
  return name != nullptr ? PrintText(buffer, size, name) : Print(buffer, size, "%d", static_cast<int>(v));
}

// Takes three forms: a word, for the font attributes that have some; a number with "dp", scaled by
// the density; and a plain whole number. `value` is set on every path that reaches the range check
// at the end.
int parse_short_value(svgml* view, uint32_t, uint32_t attribute, const char* text, int length, void* output,
                      int output_size, const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  if (length < 1) return kBadValue;
  int32_t value;
  uint32_t id = AttrId(attribute);
  if (IsLetter(text[0])) {
    bool found = false;
    if (id == kAttrFontWeight) {
      found = Find(kFontWeights, Count(kFontWeights), text, length, &value);
    } else if (id == kAttrFontRoundness || id == kAttrFontWidth) {
      // For these two attributes "default" is the one word allowed.
      found = Find(kDefaultOnly, 1, text, length, &value);
    }
    if (!found) return kBadValue;
  } else if (length >= 3 && EndsWith(text, length, "dp")) {
    int32_t raw = strtoint(text, length - 2, 1);
    if (raw == SVGML_STRTOINT_FAILED) return kBadValue;
    float scaled = static_cast<float>(raw) * Density(view);
    // Tested before the conversion, since turning a float outside the integer range into an int is
    // undefined in C++. Written as a negated test so that NaN is refused too.
    if (!(scaled >= -32767.0f && scaled <= 32767.0f)) return kBadValue;
    // The fraction is cut: "3dp" at density 1.5 is 4.5 and becomes 4.
    value = static_cast<int32_t>(scaled);
  } else {
    value = strtoint(text, length, 1);
    if (value == SVGML_STRTOINT_FAILED) return kBadValue;
  }
  // -32768 is refused because its bits 0x8000 mean "undefined".
  if (value < -32767 || value > 32767) return kBadValue;
  Write16(output, 0, static_cast<uint16_t>(value));
  return 0;
}

int print_short_value(svgml*, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2) return SVGML_FAIL(kPruliInvalid);
  int32_t v = static_cast<int16_t>(Read16(value, 0));
  uint32_t id = AttrId(attribute);
  if (id == kAttrFontWeight) {
    const char* name = NameOf(kFontWeights, Count(kFontWeights), v);
    if (name != nullptr) return PrintText(buffer, size, name);
  } else if ((id == kAttrFontRoundness || id == kAttrFontWidth) && v == 1023 && size >= 8) {
    // "default" and its end byte need 8 bytes; a smaller buffer gets the number 1023 instead of a
    // cut word.
    return PrintText(buffer, size, "default");
  }
  return Print(buffer, size, "%d", static_cast<int>(v));
}

int parse_byte_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                     const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 1) return kCut;
  int32_t value = strtoint(text, length, 1);
  // -128 is refused because the byte 0x80 means "undefined".
  if (value == SVGML_STRTOINT_FAILED || value < -127 || value > 127) return kBadValue;
  Write8(output, 0, static_cast<uint8_t>(value));
  return 0;
}

int print_byte_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 1) return SVGML_FAIL(kPruliInvalid);
  return Print(buffer, size, "%d", static_cast<int>(static_cast<int8_t>(Read8(value, 0))));
}

// ----- event, eventset, trigger

int parse_event_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                      const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  int32_t value;
  // Only the standard events can be written here. Internal and host events are refused, although
  // print_event_value can name them.
  if (!Find(kEventNames, Count(kEventNames), text, length, &value)) return kBadValue;
  Write32(output, 0, static_cast<uint32_t>(value));
  return 0;
}

// An event without a name prints as hex with at least two digits, so printing does not fail for a
// host event that is no longer listed.
int print_event_value(svgml* view, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4) return SVGML_FAIL(kPruliInvalid);
  int32_t v = static_cast<int32_t>(Read32(value, 0));
  const char* name = get_event_name(view, v);
  return name != nullptr ? PrintText(buffer, size, name) : Print(buffer, size, "0x%02X", static_cast<unsigned>(v));
}

}  // extern "C"

namespace {

// Words of an event list into a set; the host's events need a gluecontext.
int ParseEventWords(svgml* view, const char* text, int length, eventset* out) {
  eventset set = 0;
  int at = 0, start = 0, word = 0;
  for (;;) {
    int step = svgml_sswp_it_next_word(text, length, &at, &start, &word);
    if (step == 0) break;
    if (step != 1) return kBadValue;
    int32_t value;
    bool found = Find(kEventNames, Count(kEventNames), text + start, word, &value);
    // The host's list is asked for only when the standard names do not have the word.
    if (!found && view != nullptr && view->ctx != nullptr) {
      const glue_custom_event* events = nullptr;
      int count = 0;
      if (glueGetEventList(view->ctx, &events, &count) == 0 && events != nullptr) {
        for (int i = 0; i < count && !found; i++) {
          if (events[i].name != nullptr && CompareText(events[i].name, text + start, word) == 0) {
            value = events[i].id;
            found = true;
          }
        }
      }
    }
    // 0 cannot be a member because the iterator uses it as its end mark, and ids above 255 are not
    // taken. EVENTSET_SET may refuse an id as well, and that counts as a bad word.
    if (!found || value <= 0 || value > 255) return kBadValue;
    if (EVENTSET_SET(&set, static_cast<uint32_t>(value)) != 0) return kBadValue;
  }
  *out = set;
  return 0;
}

// Appends the members in the order the iterator gives them, which need not be the order in the
// markup. They are joined with semicolons, as ParseEventWords accepts them. An empty set adds
// nothing.
int PrintEventSet(svgml* view, eventset set, char** at, int* left) {
  eventset_iterator it;
  eventset_iterator_init(&it, &set);
  bool first = true;
  for (uint32_t code = eventset_iterator_get_next(&it); code != 0; code = eventset_iterator_get_next(&it)) {
    if (!first) {
      int result = copy_to_buffer(at, left, ";");
      if (result != 0) return result;
    }
    first = false;
    const char* name = get_event_name(view, static_cast<int32_t>(code));
    char hex[8];
    if (name == nullptr) {
      pruli_snprintf_without_locale(hex, sizeof(hex), "0x%02X", static_cast<unsigned>(code));
      name = hex;
    }
    int result = copy_to_buffer(at, left, name);
    if (result != 0) return result;
  }
  return 0;
}

// The 64-bit set is kept as two 32-bit words, the low one first; WriteSet has to use the same
// order.
uint64_t ReadSet(const void* value) {
  return static_cast<uint64_t>(Read32(value, 0)) | static_cast<uint64_t>(Read32(value, 4)) << 32;
}
void WriteSet(void* output, uint64_t set) {
  Write32(output, 0, static_cast<uint32_t>(set));
  Write32(output, 4, static_cast<uint32_t>(set >> 32));
}
// The bits are copied and not converted, so that NaN and infinity, which mark special values, pass
// through unchanged.
float ReadFloat(const void* value, uint32_t offset) {
  uint32_t bits = Read32(value, offset);
  float f;
  __builtin_memcpy(&f, &bits, 4);
  return f;
}
void WriteFloat(void* output, uint32_t offset, float f) {
  uint32_t bits;
  __builtin_memcpy(&bits, &f, 4);
  Write32(output, offset, bits);
}

// A non-negative decimal number and an optional "s" or "ms" unit, in milliseconds.
int ParseDelay(const char* text, int length, float* out) {
  // The number reader needs a terminated text, and this copy limits it to 129 characters.
  char copy[130];
  if (!Terminated(text, length, copy, sizeof(copy)) || length == 0) return kBadValue;
  char* end = nullptr;
  double number = pruli_atof(copy, &end);
  if (end == nullptr || end == copy) return kBadValue;
  const char* unit = end;
  bool millis = false;
  // Without a unit the number means seconds: "1.5" and "1.5s" both give 1500, "250ms" gives 250.
  // Any other character behind the number makes the text invalid, a space included.
  if (unit[0] == 0 || (unit[0] == 's' && unit[1] == 0)) {
    millis = false;
  } else if (unit[0] == 'm' && unit[1] == 's' && unit[2] == 0) {
    millis = true;
  } else {
    return kBadValue;
  }
  if (!(number >= 0.0)) return kBadValue;  // negative or NaN
  double ms = millis ? number : number * 1000.0;
  // Very long delays, infinity among them, are limited to the largest unsigned 32-bit count of
  // milliseconds instead of being refused.
  if (ms > 4294967295.0) ms = 4294967295.0;
  *out = static_cast<float>(ms);
  return 0;
}

}  // namespace

extern "C" {

int parse_eventset_value(svgml* view, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                         const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 8) return kCut;
  // The engine is needed even when all words are standard events, unlike in parse_trigger_value.
  if (view == nullptr || view->ctx == nullptr) return kBadValue;
  eventset set;
  // Parsed into a local set, so that a bad word in the list leaves the output untouched.
  int result = ParseEventWords(view, text, length, &set);
  if (result != 0) return result;
  WriteSet(output, set);
  return 0;
}

int print_eventset_value(svgml* view, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 8 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  char* at = buffer;
  int left = size;
  at[0] = 0;
  return PrintEventSet(view, ReadSet(value), &at, &left);
}

// Reads an event list and a delay, either of which may be missing. The longest run of letters,
// spaces and semicolons is the list and the rest is the delay: for two events a and b, "a;b+1.5s"
// gives both and 1500 ms, while "2s" gives the load event and 2000 ms. The set takes the first 8
// bytes of the output, the delay a float behind it.
int parse_trigger_value(svgml* view, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                        const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 12) return kCut;
  if (length <= 0) return kBadValue;
  int list = 0;
  while (list < length && (IsLetter(text[list]) || IsSpace(text[list]) || text[list] == ';')) list++;
  bool has_words = false;
  for (int i = 0; i < list; i++) has_words = has_words || IsLetter(text[i]);
  eventset set = 0;
  if (has_words) {
    int result = ParseEventWords(view, text, list, &set);
    if (result != 0) return result;
  } else {
    // No word before the delay means the load event, also when the text starts with spaces or
    // semicolons.
    EVENTSET_SET(&set, kEventLoad);
  }
  float delay = 0.0f;
  if (list < length) {
    const char* rest = text + list;
    int rest_length = length - list;
    bool signed_delay = rest[0] == '+' || rest[0] == '-';
    // After a list the delay needs its sign, which is what parts the two.
    if (has_words && !signed_delay) return kBadValue;
    if (signed_delay && rest[0] == '-') {
      // Only a zero delay may carry a minus sign.
      float magnitude;
      int result = ParseDelay(rest + 1, rest_length - 1, &magnitude);
      if (result != 0 || magnitude != 0.0f) return kBadValue;
      delay = 0.0f;
    } else {
      int skip = signed_delay ? 1 : 0;
      int result = ParseDelay(rest + skip, rest_length - skip, &delay);
      if (result != 0) return result;
    }
  }
  WriteSet(output, set);
  WriteFloat(output, 8, delay);
  return 0;
}

// The counterpart of parse_trigger_value: the list, a plus sign and the delay in seconds. For an
// event a and 1500 ms it prints "a+1.5", which reads back as the same value because a number
// without unit means seconds.
int print_trigger_value(svgml* view, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 12 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  char* at = buffer;
  int left = size;
  at[0] = 0;
  eventset set = ReadSet(value);
  float delay = ReadFloat(value, 8);
  // The undefined trigger has NaN as its delay; NaN and anything below one millisecond count as no
  // delay.
  bool has_delay = !(delay != delay) && delay >= 1.0f;
  if (delay < 0.0f) return SVGML_FAIL(kCut);
  bool printed_list = false;
  // The load event is left out when a delay follows, since a delay alone is read as "after load".
  // Without a delay it is printed, as the text would otherwise be empty.
  if (!(has_delay && set == kEventLoad)) {
    int result = PrintEventSet(view, set, &at, &left);
    if (result != 0) return result;
    printed_list = set != 0;
  }
  if (has_delay) {
    if (printed_list) {
      int result = copy_to_buffer(&at, &left, "+");
      if (result != 0) return result;
    }
    char number[48];
    int result = print_double_value(delay / 1000.0, 3, number, sizeof(number));
    if (result != 0) return result;
    return copy_to_buffer(&at, &left, number);
  }
  return 0;
}

// ----- color

namespace {

// A colour keyword of the standard names, through the memo of the parse
// under way (filled here): false when the text is not one (or is longer
// than the memo keeps, or no parse is under way).
bool RememberedColor(svgml* view, const char* text, int length, uint32_t* out_color) {
  auto* parser = view != nullptr && view->ctx != nullptr && view->record != nullptr
                     ? static_cast<svgml_parser*>(view->record->parser)
                     : nullptr;
  // Colours are remembered only while a parse holds its values. Eight characters is the limit
  // because the text is packed into one 64-bit word.
  if (parser == nullptr || parser->density_held == 0 || length <= 0 || length > 8) return false;
  uint64_t word = 0;
  // The first character goes to the lowest byte: "red" packs to 0x646572. One integer comparison
  // then replaces the comparison of texts.
  for (int i = 0; i < length; i++) word |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  for (const auto& slot : parser->colors) {
    // The length is compared as well, so that a text with zero bytes at its end does not pass for
    // a shorter one.
    if (slot.length == static_cast<uint32_t>(length) && slot.word == word) {
      *out_color = slot.color;
      return true;
    }
  }
  int32_t value;
  if (!Find(kColorNames, Count(kColorNames), text, length, &value)) return false;
  // Slots are filled in turn, so that the oldest entry is replaced once the memo is full.
  auto& slot = parser->colors[parser->colors_next];
  parser->colors_next = (parser->colors_next + 1) % kSvgmlParserColorMemo;
  slot.word = word;
  slot.length = static_cast<uint32_t>(length);
  slot.color = static_cast<uint32_t>(value);
  *out_color = slot.color;
  return true;
}

}  // namespace

// The first characters choose the form: '#' with hex digits, '+' with a 16-bit colour, "rgb(...)",
// or a name. Colour words keep red in the lowest byte, then green, then blue; special words and
// references to the host's list use the top byte.
int parse_color_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                      int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  if (length <= 0) return kBadValue;
  uint32_t color = 0;
  if (text[0] == '#') {
    // ReadHexColor writes the output itself, so this form returns without the shared store at the
    // end.
    return ReadHexColor(text, length, output) ? 0 : kBadValue;
  } else if (text[0] == '+') {
    // The sign and exactly four hex digits, which hold 5 bits of red, 6 of green and 5 of blue.
    if (length != 5) return kBadValue;
    uint32_t v = 0;
    for (int i = 1; i < 5; i++) {
      int d = HexDigit(text[i]);
      if (d < 0) return kBadValue;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    uint32_t r5 = v >> 11 & 0x1F, g6 = v >> 5 & 0x3F, b5 = v & 0x1F;
    // The high bits are repeated in the free low bits, so that the full range is reached: red 31
    // becomes 248 + 7 = 255, and 0 stays 0. "+F800" is thus pure red, 0x000000FF.
    uint32_t r = r5 << 3 | r5 >> 2, g = g6 << 2 | g6 >> 4, b = b5 << 3 | b5 >> 2;
    color = r | g << 8 | b << 16;
  } else if (length >= 5 && pruli_memcmp(text, "rgb(", 4) == 0 && text[length - 1] == ')') {
    uint8_t parts[12];
    int count = 0;
    // The 5 taken off the length are "rgb(" and the closing bracket. Minimum and maximum are both
    // 3, so fewer or more parts fail.
    int result = parse_array_of_values(view, element, attribute, get_svgml_datatype(SVGML_DT_INT), 3, 3, text + 4,
                                       length - 5, parts, sizeof(parts), &count, id_name);
    if (result != 0) return kBadValue;
    for (int i = 0; i < 3; i++) {
      int32_t c = static_cast<int32_t>(Read32(parts, 4 * i));
      // This also catches "inherit" inside the brackets: the integer type's inherit word
      // 0xC0000000 is negative when read as signed.
      if (c < 0 || c > 255) return kBadValue;
      color |= static_cast<uint32_t>(c) << (8 * i);
    }
  } else if (!RememberedColor(view, text, length, &color) && get_color_value(view, text, length, &color) != 0) {
    return kBadValue;
  }
  Write32(output, 0, color);
  return 0;
}

int print_color_value(svgml* view, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4) return SVGML_FAIL(kPruliInvalid);
  uint32_t color = Read32(value, 0);
  // The three special words are tested before the name search; the hex form below would drop their
  // top byte and print them as black.
  if (color == 0x80000000u) return PrintText(buffer, size, "undefined");
  if (color == 0xC0000000u) return PrintText(buffer, size, "inherit");
  if (color == 0xE0000000u) return PrintText(buffer, size, "none");
  const char* name = get_color_name(view, color, nullptr);
  if (name != nullptr) return PrintText(buffer, size, name);
  // Red is the lowest byte, so the bytes are printed from the bottom up: 0x000000FF gives
  // "#FF0000".
  return Print(buffer, size, "#%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
               static_cast<unsigned>(color >> 8 & 0xFF), static_cast<unsigned>(color >> 16 & 0xFF));
}

// ----- length

namespace {

// parse_length_value's reading of any other length: a sum of numbers of
// units, percent and dp, and a "$" mark. Kept out of line, with its copy
// of the text, so that the common forms above take no large frame.
__attribute__((noinline)) int ParseLengthSum(const char* text, int length, void* output, float density) {
  char copy[514];
  if (length <= 0 || !Terminated(text, length, copy, 513)) return kBadValue;
  // Units and percent are added up apart. With a density of 1.5, "50% - 10 + 2dp" gives 50 percent
  // and -10 + 3 = -7 units. They are stored as two floats, followed by the flag word.
  double absolute = 0.0, percent = 0.0;
  uint32_t flags = 0;
  int at = 0;
  bool first = true;
  while (at < length) {
    int sign = 1;
    bool any_sign = false;
    // Takes any run of signs and spaces; each minus turns the sign around, so "- -5" is 5.
    while (at < length && (copy[at] == '+' || copy[at] == '-' || copy[at] == ' ')) {
      if (copy[at] == '-') sign = -sign;
      if (copy[at] != ' ') any_sign = true;
      at++;
    }
    if (at >= length) return kBadValue;  // ends in signs
    // From the second term on a sign is required: "10 20" is an error and not a sum.
    if (!first && !any_sign) return kBadValue;
    first = false;
    // The mark sets flag bit 2 and adds no amount; with a minus it clears the bit again. The last
    // one in the text decides.
    if (copy[at] == '$') {
      if (sign > 0) {
        flags |= 2;
      } else {
        flags &= ~2u;
      }
      at++;
    } else {
      // The number reader would accept more than is wanted here, such as a sign of its own, so a
      // term has to begin with a digit. ".5" is therefore not a term.
      if (!IsDigit(copy[at])) return kBadValue;
      char* end = nullptr;
      double number = pruli_atof(copy + at, &end);
      if (end == nullptr || end <= copy + at) return kBadValue;
      at = static_cast<int>(end - copy);
      number *= sign;
      if (at < length && copy[at] == '%') {
        percent += number;
        at++;
      } else if (at + 1 < length && copy[at] == 'd' && copy[at + 1] == 'p') {
        absolute += number * density;
        at += 2;
      } else {
        absolute += number;
      }
      // Checked after each term and not just at the end, so "40000 - 39999" is refused although
      // its sum is small. The negated form refuses NaN as well.
      if (!(absolute >= -32767.0 && absolute <= 32767.0) || !(percent >= -2047.0 && percent <= 2047.0)) {
        return kBadValue;
      }
    }
    while (at < length && copy[at] == ' ') at++;
  }
  WriteFloat(output, 0, static_cast<float>(absolute));
  WriteFloat(output, 4, static_cast<float>(percent));
  Write32(output, 8, flags);
  return 0;
}

}  // namespace

// Tries the quick readers for the common forms first and leaves the rest to ParseLengthSum. Each
// quick reader has to give the same 12 bytes that the sum would, so a change to the accepted range
// or to the layout has to be made in all of them.
int parse_length_value(svgml* view, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                       const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 12) return kCut;
  float density = Density(view);
  // Tested before any form is read, so that an unusable density, NaN included, refuses plain
  // numbers just as it does "dp" amounts.
  if (!(density <= 128.0f)) return kBadValue;
  Trim(&text, &length);
  // A whole number of units or of percent, as the reading below takes it.
  if (ReadWholeLength(text, length, output)) return 0;
  // A number with a fraction, of units or of percent.
  int decimal = ReadDecimalLength(text, length, output);
  // A negative answer means that the text is not of this form and the next reader is asked; 0 or
  // an error code is final.
  if (decimal >= 0) return decimal;
  int negative = ReadNegativeLength(text, length, output);
  if (negative >= 0) return negative;
  return ParseLengthSum(text, length, output, density);
}

// Prints what ParseLengthSum reads back: percent first, then units, with a sign between them, as
// in "50.00% + 10.00". With flag bit 2 a "$" leads and each amount carries its sign, as in "$ +
// 50.00%".
int print_length_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 12) return SVGML_FAIL(kPruliInvalid);
  double absolute = ReadFloat(value, 0), percent = ReadFloat(value, 4);
  uint32_t flags = Read32(value, 8);
  double abs_magnitude = absolute < 0 ? -absolute : absolute;
  double pct_magnitude = percent < 0 ? -percent : percent;
  // Smaller amounts count as zero and are left out, unless both are zero: then "0.00" is printed,
  // or "$" alone with the flag.
  bool has_abs = abs_magnitude >= 0.00001, has_pct = pct_magnitude >= 0.00001;
  const char* abs_sign = absolute < 0 ? "-" : "+";
  const char* pct_sign = percent < 0 ? "-" : "+";
  if ((flags & 2) != 0) {
    if (has_pct && has_abs) {
      return Print(buffer, size, "$ %s %.2f%% %s %.2f", pct_sign, pct_magnitude, abs_sign, abs_magnitude);
    }
    if (has_pct) return Print(buffer, size, "$ %s %.2f%%", pct_sign, pct_magnitude);
    if (has_abs) return Print(buffer, size, "$ %s %.2f", abs_sign, abs_magnitude);
    return PrintText(buffer, size, "$");
  }
  if (has_pct && has_abs) {
    return Print(buffer, size, "%s%.2f%% %s %.2f", percent < 0 ? "-" : "", pct_magnitude, abs_sign, abs_magnitude);
  }
  if (has_pct) return Print(buffer, size, "%s%.2f%%", percent < 0 ? "-" : "", pct_magnitude);
  return Print(buffer, size, "%s%.2f", has_abs && absolute < 0 ? "-" : "", abs_magnitude);
}

// ----- name, string, blob, typehandle, expression

int parse_name_value(svgml* view, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                     const char*) {
  if (output == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  uint16_t id = 0;
  // An empty text means no name and is stored as id 0, for which no view is needed. Any other text
  // needs a view to hold the name.
  if (length > 0) {
    if (!IsView(view)) return kBadValue;
    id = create_held_svgml_name_n(view, text, length);
    if (id == 0) return kBadValue;
  }
  Write16(output, 0, id);
  return 0;
}

int print_name_value(svgml* view, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2) return SVGML_FAIL(kPruliInvalid);
  uint16_t id = Read16(value, 0);
  if (id == 0) return PrintText(buffer, size, "");
  const char* name = IsView(view) ? get_svgml_name(view, id) : nullptr;
  // An id the view cannot resolve is an error, unlike in print_typehandle_value, which prints an
  // empty text for it.
  if (name == nullptr) return kBadValue;
  return PrintText(buffer, size, name);
}

int parse_string_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                       const char*) {
  if (output == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  // The end byte counts too, so a text as long as the output does not fit. Nothing is written in
  // that case.
  if (length + 1 > output_size) return kCut;
  CopyBytes(output, text, length);
  Write8(output, static_cast<uint32_t>(length), 0);
  return 0;
}

int print_string_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 1 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  const char* text = static_cast<const char*>(value);
  int n = 0;
  while (n < value_size && text[n] != 0) n++;  // never past the value
  // One byte is kept for the end; a longer text is cut and reported with kCut.
  int copy = n < size ? n : size - 1;
  CopyBytes(buffer, text, copy);
  buffer[copy] = 0;
  return copy < n ? kCut : 0;
}

int parse_blob_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                     int output_size, const char* id_name) {
  return parse_string_value(view, element, attribute, text, length, output, output_size, id_name);
}

// The first byte tells the kind of the data. Kind 1 is a stored path, with its length at 6 and its
// data from 8 on; any other kind prints as an empty text.
int print_blob_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 8) return SVGML_FAIL(kPruliInvalid);
  if (buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  if (Read8(value, 0) != 1) return PrintText(buffer, size, "");
  // The data area holds a stored path; its length never reaches past the value.
  uint32_t length = Read16(value, 6);
  // The size was checked to be at least 8, so the subtraction cannot wrap.
  if (length > static_cast<uint32_t>(value_size) - 8) return SVGML_FAIL(kPruliInvalid);
  GLPathData path;
  int result = gfxPathFromData(static_cast<const uint8_t*>(value) + 8, length, &path);
  if (result != 0) return result;  // reported by the path code
  result = gfxDeserializePath(&path, buffer, size, kPathPrintDecimals);
  // Only a lack of room is worth the second try; it starts the buffer over, so the longer text is
  // replaced.
  if (result == kCut) result = gfxDeserializePath(&path, buffer, size, 0);
  return result;  // other failures are reported by the path code
}

int parse_typehandle_value(svgml* view, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                           const char*) {
  if (output == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  // The name lookup needs a terminated text: a bounded copy, never a read past the text.
  char copy[256];
  if (!Terminated(text, length, copy, sizeof(copy))) return kNotSupported;
  if (!IsView(view)) return kBadValue;
  uint16_t id;
  // While markup is read, an unknown name is added to the view. Later it is only looked up, and a
  // name the view does not know becomes 0xFFFF, so that setting values at run time does not make
  // the name buffer grow.
  if ((view->state_flags & SVGML_STATE_READING) != 0) {
    id = create_svgml_name_n(view, text, length);
    if (id == 0) return kBadValue;
  } else {
    id = find_svgml_name(view, copy);
    if (id == 0) id = 0xFFFF;
  }
  Write16(output, 0, id);
  return 0;
}

int print_typehandle_value(svgml* view, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2) return SVGML_FAIL(kPruliInvalid);
  uint16_t handle = Read16(value, 0);
  const char* name = nullptr;
  // 0 and the ids from 0xFF00 up are no stored names, among them the 0xFFFF for an unknown one;
  // they print as an empty text.
  if (handle != 0 && handle < 0xFF00 && IsView(view)) name = get_svgml_name(view, handle);
  return PrintText(buffer, size, name != nullptr ? name : "");
}

int parse_expression_value(svgml* view, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                           const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 10) return kCut;
  // Formulas are compiled here only while a view is read; at run time the
  // setter compiles them into their own block.
  if (!IsView(view) || (view->state_flags & SVGML_STATE_READING) == 0) return SVGML_FAIL(kBadValue);
  // The start values are those of the undefined expression, so a part the compiler does not set
  // stays marked as absent.
  uint16_t main = 0x8000, activation = 0x8000, mode = 0;
  uint32_t interval = 0;
  int result = tvs_parse_compile_tvx(view, text, length, &main, &activation, &mode, &interval, nullptr);
  if (result != 0) {
    // A formula that fails still leaves a defined value in the output: the first 10 bytes of the
    // undefined expression.
    CopyBytes(output, get_svgml_datatype(SVGML_DT_EXPRESSION)->undefined_value, 10);
    return result;
  }
  // Layout of the value: the interval in 4 bytes, then two bytes each for the main part, the
  // activation part and the mode.
  Write32(output, 0, interval);
  Write16(output, 4, main);
  Write16(output, 6, activation);
  Write16(output, 8, mode);
  return 0;
}

int print_expression_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 10) return SVGML_FAIL(kPruliInvalid);
  // The value holds no formula text to print, so the answer is the same for each of them and
  // cannot be parsed again.
  return PrintText(buffer, size, "...");
}

// ----- duration, float

int parse_duration_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                         const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  float ms;
  // Same number and units as a trigger's delay; stored in milliseconds as a float.
  int result = ParseDelay(text, length, &ms);
  if (result != 0) return result;
  WriteFloat(output, 0, ms);
  return 0;
}

int print_duration_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4) return SVGML_FAIL(kPruliInvalid);
  // Printed in seconds, the unit that is read back when none is written: 250 ms gives "0.25". The
  // three decimals go down to one millisecond.
  return print_double_value(ReadFloat(value, 0) / 1000.0, 3, buffer, size);
}

int parse_float_value(svgml* view, uint32_t, uint32_t attribute, const char* text, int length, void* output,
                      int output_size, const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  float factor = 1.0f;
  if (length >= 3 && EndsWith(text, length, "dp")) {
    // The unit is cut off here, so that everything below sees just the number.
    length -= 2;
    factor = Density(view);
    if (AttrId(attribute) == kAttrFontSize && view != nullptr && view->ctx != nullptr) {
      // Font sizes in "dp" also follow the font scale setting; other attributes follow the density
      // alone.
      factor *= glueGetFloatValue(view->ctx, GLUE_SETTINGS_FONT_SCALE);
    }
  }
  // Nine digits cannot exceed 999999999, so the 32-bit sum below does not wrap. A text with
  // anything but digits falls through to the full reader.
  if (factor == 1.0f && length >= 1 && length <= 9) {
    // Whole numbers, as the number reader reads them.
    int digits = 0;
    uint32_t whole = 0;
    while (digits < length && IsDigit(text[digits])) whole = whole * 10 + static_cast<uint32_t>(text[digits++] - '0');
    if (digits == length) {
      WriteFloat(output, 0, static_cast<float>(static_cast<double>(whole)) * factor);
      return 0;
    }
  }
  char copy[130];
  if (length <= 0 || length > 128 || !Terminated(text, length, copy, sizeof(copy))) return kBadValue;
  char* end = nullptr;
  double number = pruli_atof(copy, &end);
  // The number has to reach the end of the text, so a unit other than "dp" or a space at the end
  // is refused. The second test catches NaN.
  if (end != copy + length || number != number) return kBadValue;
  float value = static_cast<float>(number) * factor;
  // An infinite number times a factor of 0 gives NaN, which would read as "undefined" later.
  if (value != value) return kBadValue;
  WriteFloat(output, 0, value);
  return 0;
}

int print_float_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4) return SVGML_FAIL(kPruliInvalid);
  return print_double_value(ReadFloat(value, 0), 3, buffer, size);
}

// ----- keycode, format, bitmask, change, animation

int parse_keycode_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                        const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  if (length <= 0) return kBadValue;
  uint32_t code = 0;
  if (text[0] == '#') {
    // The '#' and at most four hex digits, as many as 16 bits hold.
    if (length > 5) return kBadValue;
    for (int i = 1; i < length; i++) {
      int d = HexDigit(text[i]);
      if (d < 0) return kBadValue;
      code = code << 4 | static_cast<uint32_t>(d);
    }
  } else if (length == 1 && (IsLetter(text[0]) || IsDigit(text[0]))) {
    // A single letter or digit stands for its own character code, 65 for 'A', and is not looked up
    // in the table.
    code = static_cast<uint8_t>(text[0]);
  } else {
    int32_t value;
    if (!Find(kKeyNames, Count(kKeyNames), text, length, &value)) return kBadValue;
    code = static_cast<uint32_t>(value);
  }
  Write16(output, 0, static_cast<uint16_t>(code));
  return 0;
}

// Tries the key's name, then the plain character, then hex with '#'. The parser takes all three
// forms.
int print_keycode_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2) return SVGML_FAIL(kPruliInvalid);
  uint32_t code = Read16(value, 0);
  const char* name = get_keycode_name(code);
  if (name != nullptr) return PrintText(buffer, size, name);
  if (code < 128 && (IsLetter(static_cast<char>(code)) || IsDigit(static_cast<char>(code)))) {
    return Print(buffer, size, "%c", static_cast<int>(code));
  }
  return Print(buffer, size, "#%x", static_cast<unsigned>(code));
}

int parse_format_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                       const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  uint32_t value = 0;
  // The test asks for more than two characters, so a bare "0x" is treated as a name.
  if (length > 2 && text[0] == '0' && text[1] == 'x') {
    // "0x" and at most eight digits, which fill the 32 bits.
    if (length > 10) return kBadValue;
    for (int i = 2; i < length; i++) {
      int d = HexDigit(text[i]);
      if (d < 0) return kBadValue;
      value = value << 4 | static_cast<uint32_t>(d);
    }
  } else {
    int32_t named;
    if (!Find(kFormatNames, Count(kFormatNames), text, length, &named)) return kBadValue;
    value = static_cast<uint32_t>(named);
  }
  Write32(output, 0, value);
  return 0;
}

int print_format_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4) return SVGML_FAIL(kPruliInvalid);
  uint32_t v = Read32(value, 0);
  const char* name = get_format_name(static_cast<int32_t>(v));
  // Formats without a name print as hex, which parse_format_value reads back.
  return name != nullptr ? PrintText(buffer, size, name) : Print(buffer, size, "0x%X", static_cast<unsigned>(v));
}

int parse_bitmask_value(svgml*, uint32_t, uint32_t attribute, const char* text, int length, void* output,
                        int output_size, const char*) {
  if (output == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  const Keyword* table;
  int count;
  // The datatype alone does not tell what the bits mean, so the attribute id chooses the names.
  // Another id is refused before the output is touched.
  if (AttrId(attribute) == kAttrRenderingHint) {
    table = kRenderingHintNames;
    count = Count(kRenderingHintNames);
  } else if (AttrId(attribute) == kAttrPlane) {
    table = kPlaneNames;
    count = Count(kPlaneNames);
  } else {
    return kNotSupported;
  }
  uint32_t bits = 0;
  const char* rest = text;
  int rest_length = length;
  Trim(&rest, &rest_length);
  int start = 0;
  // An empty text is valid and gives no bits. The "<=" allows one more round after a comma at the
  // end, whose empty piece is then refused as an unknown name.
  while (rest_length > 0 && start <= rest_length) {
    int end = start;
    while (end < rest_length && rest[end] != ',') end++;
    const char* piece = rest + start;
    int piece_length = end - start;
    Trim(&piece, &piece_length);
    int32_t value;
    if (!Find(table, count, piece, piece_length, &value)) {
      // A bad name makes the stored value undefined, so bits from the names before it are not
      // kept.
      Write16(output, 0, 0x8000);
      return kBadValue;
    }
    bits |= static_cast<uint32_t>(value);
    start = end + 1;
  }
  Write16(output, 0, static_cast<uint16_t>(bits));
  return 0;
}

int print_bitmask_value(svgml*, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  const Keyword* table = AttrId(attribute) == kAttrRenderingHint ? kRenderingHintNames : kPlaneNames;
  int count = AttrId(attribute) == kAttrRenderingHint ? Count(kRenderingHintNames) : Count(kPlaneNames);
  uint32_t bits = Read16(value, 0);
  char* at = buffer;
  int left = size;
  at[0] = 0;
  bool first = true;
  // Bits 13 to 15 belong to the special words 0x8000, 0xC000 and 0xE000 and are no flags.
  for (int bit = 0; bit <= 12; bit++) {
    if ((bits & (1u << bit)) == 0) continue;
    const char* name = NameOf(table, count, static_cast<int32_t>(1u << bit));
    // A set bit that the table cannot name fails the print, so that it is not dropped unseen.
    if (name == nullptr) return kBadValue;
    if (!first) {
      int result = copy_to_buffer(&at, &left, ", ");
      if (result != 0) return result;
    }
    first = false;
    int result = copy_to_buffer(&at, &left, name);
    if (result != 0) return result;
  }
  return 0;
}

}  // extern "C"

namespace {

// Reads words into one byte of flags. `all` is the value of the word that sets each flag of the
// table; it and the zero word have to stand alone.
int ParseFlagWords(const Keyword* table, int count, int32_t all, const char* text, int length, void* output,
                   int output_size) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 1) return kCut;
  int at = 0, start = 0, word = 0;
  uint32_t bits = 0;
  int kinds = 0;  // 1 all, 2 none, 4 others
  for (;;) {
    int step = svgml_sswp_it_next_word(text, length, &at, &start, &word);
    if (step == 0) break;
    if (step != 1) return kBadValue;
    int32_t value;
    if (!Find(table, count, text + start, word, &value)) return kBadValue;
    // Notes which kinds of words came up, so that a mixture such as "all" with a single flag, or
    // "none" with anything else, can be refused at the end. Repeating the same kind is fine.
    kinds |= value == all ? 1 : value == 0 ? 2 : 4;
    bits |= static_cast<uint32_t>(value);
  }
  if (kinds != 1 && kinds != 2 && kinds != 4) return kBadValue;
  Write8(output, 0, static_cast<uint8_t>(bits));
  return 0;
}

// Prints from the highest flag down, so the order follows the bits and not the markup. `top` has
// to be the highest flag of the table.
int PrintFlagWords(const Keyword* table, int count, uint32_t bits, uint32_t top, char* buffer, int size) {
  char* at = buffer;
  int left = size;
  at[0] = 0;
  bool first = true;
  for (uint32_t bit = top; bit != 0; bit >>= 1) {
    if ((bits & bit) == 0) continue;
    const char* name = NameOf(table, count, static_cast<int32_t>(bit));
    if (name == nullptr) return SVGML_FAIL(kBadValue);
    if (!first) {
      int result = copy_to_buffer(&at, &left, ";");
      if (result != 0) return result;
    }
    first = false;
    int result = copy_to_buffer(&at, &left, name);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

extern "C" {

int parse_change_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                       const char*) {
  return ParseFlagWords(kChangeNames, Count(kChangeNames), 31, text, length, output, output_size);
}

int print_change_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 1 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  uint32_t v = Read8(value, 0);
  // Has to come before the test for "none": 0x80 has none of the five flag bits set and would be
  // taken for it.
  if (v == 0x80) return PrintText(buffer, size, "undefined");
  if (v == 31) return PrintText(buffer, size, "all");
  if ((v & 31) == 0) return PrintText(buffer, size, "none");
  if (v >= 32) return SVGML_FAIL(kBadValue);
  return PrintFlagWords(kChangeNames, Count(kChangeNames), v, 16, buffer, size);
}

int parse_animation_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                          const char*) {
  return ParseFlagWords(kAnimationNames, Count(kAnimationNames), 63, text, length, output, output_size);
}

int print_animation_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 1 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  uint32_t v = Read8(value, 0);
  if (v == 0x80) return PrintText(buffer, size, "undefined");
  // 0xC0 is this datatype's "none"; a byte without any flag bit prints the same.
  if (v == 0xC0 || (v & 63) == 0) return PrintText(buffer, size, "none");
  if (v == 63) return PrintText(buffer, size, "all");
  if (v >= 64) return SVGML_FAIL(kBadValue);
  return PrintFlagWords(kAnimationNames, Count(kAnimationNames), v, 32, buffer, size);
}

}  // extern "C"

// ----- translate, rotate, scale, transform

namespace {

// Undefined lengths differ from a zero length by bit 1 in the flag word alone. Translate repeats
// this three times.
const uint32_t kUndefinedLength[3] = {0, 0, 1};
const uint32_t kUndefinedTranslate[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
const uint32_t kUndefinedWord4[4] = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
// Sixteen words: nine for the three undefined lengths of the translation, four for the rotation,
// three for the scale. The byte offsets 0, 36 and 52 used by the transform code follow from this.
const uint32_t kUndefinedTransform[16] = {0,           0,           1,           0,           0,           1,
                                          0,           0,           1,           0x80000000u, 0x80000000u, 0x80000000u,
                                          0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
const uint16_t kUndefinedEasing[4] = {0x8000, 0x8000, 0x8000, 0x8000};
// 0x7FC00000 is a quiet NaN; it marks the undefined state of float values, where no ordinary
// number can be spared.
const uint32_t kUndefinedFloatEasing[4] = {0x7FC00000u, 0x7FC00000u, 0x7FC00000u, 0x7FC00000u};
const uint32_t kUndefinedTrigger[3] = {0, 0, 0x7FC00000u};
// An interval of 0x80000000, then two 16-bit parts of 0x8000 each, then a mode of 0. Only 10 of
// these 12 bytes belong to the value.
const uint32_t kUndefinedExpression[3] = {0x80000000u, 0x80008000u, 0};
const uint8_t kZero8[8] = {0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kStringUndefined[2] = {0, 1};
// The special bytes share their top bits with the wider forms below: 0x80 is undefined, 0xC0
// inherit, 0xE0 none. The range checks of the parsers keep out the undefined one.
const uint8_t kByte80 = 0x80, kByteC0 = 0xC0, kByteE0 = 0xE0, kByte00 = 0x00;
const uint16_t kShort8000 = 0x8000, kShortC000 = 0xC000, kShortE000 = 0xE000;
const uint32_t kWord80 = 0x80000000u, kWordC0 = 0xC0000000u, kWordE0 = 0xE0000000u;
const uint32_t kNaN = 0x7FC00000u, kInfinity = 0x7F800000u;
const uint16_t kNameNone = 0;

// Compares the flag word too, so an undefined length, whose flag word is 1, does not count as
// zero.
bool IsZeroLength(const void* value) { return Read32(value, 0) == 0 && Read32(value, 4) == 0 && Read32(value, 8) == 0; }

// Writes "name(values)" after an optional separator.
int print_keyworded_value(char** at, int* left, const char* separator, const char* name, const char* values) {
  // Each step runs only if the one before it worked, so the first failure is what the caller gets.
  int result = 0;
  if (separator != nullptr) result = copy_to_buffer(at, left, separator);
  if (result == 0) result = copy_to_buffer(at, left, name);
  if (result == 0) result = copy_to_buffer(at, left, "(");
  if (result == 0) result = copy_to_buffer(at, left, values);
  if (result == 0) result = copy_to_buffer(at, left, ")");
  return result;
}

}  // namespace

extern "C" {

int parse_translate_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                          int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 36) return kCut;
  if (length < 0) return SVGML_FAIL(kPruliInvalid);
  // parse_array_of_values of one to three lengths, read here straight into
  // their places (lengths have no "inherit").
  uint8_t parts[36] = {0};
  int count = 0;
  for (int start = 0;;) {
    int end = start;
    while (end < length && text[end] != ',') end++;
    const char* piece = text + start;
    int piece_length = end - start;
    Trim(&piece, &piece_length);
    // Refuses an empty piece and a fourth length before anything is written behind the 36 bytes.
    if (piece_length == 0 || count >= 3) return kBadValue;
    int result = parse_length_value(view, element, attribute, piece, piece_length, parts + count * 12, 12, id_name);
    if (result != 0) return result;
    count++;
    if (end >= length) break;
    start = end + 1;
  }
  // The output is written once all pieces are good. Lengths that were not given stay zero: "10,20"
  // gives 10, 20 and 0.
  CopyBytes(output, parts, sizeof(parts));
  return 0;
}

int print_translate_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 36) return SVGML_FAIL(kPruliInvalid);
  const uint8_t* v = static_cast<const uint8_t*>(value);
  // Zero lengths at the end are left out, as the parser fills them in again. A zero in the middle
  // is printed, since the third length needs its place.
  int count = IsZeroLength(v + 12) && IsZeroLength(v + 24) ? 1 : IsZeroLength(v + 24) ? 2 : 3;
  return print_array_of_values(view, attribute, get_svgml_datatype(SVGML_DT_LENGTH), value, count, buffer, size);
}

// Stores an angle and an axis as four 16.16 numbers. An angle alone turns around the third axis:
// "90" gives 5898240, 0, 0, 65536.
int parse_rotate_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                       int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 16) return kCut;
  uint8_t parts[16];
  // One angle: the array reader's steps for a single piece that is not
  // "inherit", taken at once.
  if (length >= 0 && __builtin_memchr(text, ',', static_cast<size_t>(length)) == nullptr) {
    const char* piece = text;
    int piece_length = length;
    Trim(&piece, &piece_length);
    if (piece_length == 0) return kBadValue;
    // "inherit" is left to the array reader, which puts the inherit word into all four parts.
    if (!(piece_length == 7 && pruli_memcmp(piece, "inherit", 7) == 0)) {
      int32_t angle = strtoint(piece, piece_length, 65536);
      if (angle == SVGML_STRTOINT_FAILED) return kPruliInvalid;
      Write32(parts, 0, static_cast<uint32_t>(angle));
      Write32(parts, 4, 0);
      Write32(parts, 8, 0);
      Write32(parts, 12, 65536);
      CopyBytes(output, parts, sizeof(parts));
      return 0;
    }
  }
  int count = 0;
  int result = parse_array_of_values(view, element, attribute, get_svgml_datatype(SVGML_DT_FIXED), 1, 4, text, length,
                                     parts, sizeof(parts), &count, id_name);
  if (result != 0) return result;
  // Either the angle alone or the angle with a whole axis; two or three numbers are refused.
  if (count != 1 && count != 4) return kBadValue;
  if (count == 1) {
    Write32(parts, 4, 0);
    Write32(parts, 8, 0);
    Write32(parts, 12, 65536);
  }
  CopyBytes(output, parts, sizeof(parts));
  return 0;
}

int print_rotate_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 16) return SVGML_FAIL(kPruliInvalid);
  // The axis is left out when it is the one that the parser adds by itself.
  bool default_axis = Read32(value, 4) == 0 && Read32(value, 8) == 0 && Read32(value, 12) == 65536;
  return print_array_of_values(view, attribute, get_svgml_datatype(SVGML_DT_FIXED), value, default_axis ? 1 : 4, buffer,
                               size);
}

int parse_scale_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                      int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 12) return kCut;
  uint8_t parts[12];
  int count = 0;
  int result = parse_array_of_values(view, element, attribute, get_svgml_datatype(SVGML_DT_FIXED), 1, 3, text, length,
                                     parts, sizeof(parts), &count, id_name);
  if (result != 0) return result;
  // One number scales all three axes alike; with two, the third axis keeps 1.0, which is 65536. So
  // "2" gives 2,2,2 and "2,3" gives 2,3,1.
  if (count == 1) {
    Write32(parts, 4, Read32(parts, 0));
    Write32(parts, 8, Read32(parts, 0));
  } else if (count == 2) {
    Write32(parts, 8, 65536);
  }
  CopyBytes(output, parts, sizeof(parts));
  return 0;
}

int print_scale_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 12) return SVGML_FAIL(kPruliInvalid);
  // A single number is printed only when all three agree; "2,3" therefore comes back as "2,3,1",
  // which means the same.
  bool same = Read32(value, 0) == Read32(value, 4) && Read32(value, 0) == Read32(value, 8);
  return print_array_of_values(view, attribute, get_svgml_datatype(SVGML_DT_FIXED), value, same ? 1 : 3, buffer, size);
}

}  // extern "C"

namespace {

// An optionally negative whole number of at most `most` digits at `at`,
// in a text whose last byte (a closing bracket) lies after `at`: its
// digits' value, with `at` moved past it and `negative` set; -1, with `at`
// left, for any other text.
inline __attribute__((always_inline)) int32_t ReadSmallWhole(const char* text, int* at, int most, bool* negative) {
  // Works on a local position, so `at` and `negative` stay as they were when the text does not
  // fit.
  int i = *at;
  bool minus = text[i] == '-';
  if (minus) i++;
  int first = i;
  uint32_t whole = 0;
  // The bracket ends every run of digits.
  for (;; i++) {
    uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) - '0';
    if (digit > 9) break;
    whole = whole * 10 + digit;
  }
  // Refuses a lone minus and runs that are too long. `whole` may have wrapped in a long run, but
  // its value is not used then.
  if (i == first || i - first > most) return -1;
  *negative = minus;
  *at = i;
  return static_cast<int32_t>(whole);
}

}  // namespace

// A transform written "translate(X, Y)", optionally followed by spaces and
// "rotate(A)", where X and Y are whole numbers of units and A a whole angle,
// each of a few digits with an optional minus: its 64 bytes written as the
// general steps below write them, and true. False, with nothing written, for
// any other text, which those steps then read.
bool svgml_detail::ReadPlainTransform(svgml* view, const char* text, int length, uint8_t* output) {
  // The closing bracket at the end, which each of them needs, ends every
  // run of digits or spaces read below.
  if (length < 14 || text[length - 1] != ')' || __builtin_memcmp(text, "translate(", 10) != 0) return false;
  // Behind the ten characters of "translate(". The shortest text that fits, with one digit for
  // each number, has 14.
  int at = 10;
  uint32_t place[2];
  for (int piece = 0; piece < 2; piece++) {
    if (piece == 1) {
      if (text[at] != ',') return false;
      at++;
      while (text[at] == ' ') at++;
    }
    bool negative = false;
    int32_t whole = ReadSmallWhole(text, &at, 5, &negative);
    // The limit is that of parse_length_value; a larger number goes to the general steps, which
    // refuse it.
    if (whole < 0 || whole > 32767) return false;
    // As the length reader: a zero is +0 with or without its minus.
    float number = negative && whole != 0 ? -static_cast<float>(whole) : static_cast<float>(whole);
    __builtin_memcpy(&place[piece], &number, 4);
  }
  if (text[at++] != ')') return false;
  // The rotation's four words, undefined unless one follows.
  uint32_t rotation[4] = {kUndefinedTransform[9], kUndefinedTransform[10], kUndefinedTransform[11],
                          kUndefinedTransform[12]};
  if (at < length) {
    int spaces = at;
    while (text[at] == ' ') at++;
    // At least one space has to part the two, and "rotate(0)" needs 9 characters. Without the
    // space the general steps still accept the text.
    if (at == spaces || length - at < 9 || __builtin_memcmp(text + at, "rotate(", 7) != 0) return false;
    at += 7;
    bool negative = false;
    int32_t whole = ReadSmallWhole(text, &at, 4, &negative);
    // The bracket has to be the last character, so a scale or anything else behind the rotation
    // sends the text to the general steps.
    if (whole < 0 || at + 1 != length || text[at] != ')') return false;
    // Four digits at most keep the product in range: 9999 * 65536 is below 2^31.
    rotation[0] = static_cast<uint32_t>((negative ? -whole : whole) * 65536);
    rotation[1] = 0;
    rotation[2] = 0;
    rotation[3] = 65536;
  }
  // The same condition that parse_length_value puts before its forms. It comes before the first
  // write, so that false leaves the output untouched.
  if (!(Density(view) <= 128.0f)) return false;
  // The translation's three lengths, then the rotation, then the rest of
  // an unset transform.
  Write32(output, 0, place[0]);
  // Only words 0 and 3 of the translation carry numbers. Percent, flags and the whole third length
  // are zero, as parse_translate_value leaves them.
  Write32(output, 4, 0);
  Write32(output, 8, 0);
  Write32(output, 12, place[1]);
  for (uint32_t word = 4; word < 9; word++) Write32(output, word * 4, 0);
  for (uint32_t word = 0; word < 4; word++) Write32(output, 36 + word * 4, rotation[word]);
  for (uint32_t word = 13; word < 16; word++) Write32(output, word * 4, kUndefinedTransform[word]);
  return true;
}

extern "C" {

// Reads blocks of the form "name(values)" and hands the values to the datatype of that name, which
// stores them at its offset. Blocks that are not given stay undefined. The 64 bytes are built
// locally and copied at the end, so an error in a later block does not leave half a transform.
int parse_transform_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                          int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 64) return kCut;
  Trim(&text, &length);
  if (length <= 0) return kBadValue;
  // The quick reader covers the common plain form and writes the output itself; false means that
  // nothing was written and the steps below take over.
  if (ReadPlainTransform(view, text, length, static_cast<uint8_t*>(output))) return 0;
  uint8_t value[64];
  CopyBytes(value, kUndefinedTransform, sizeof(value));
  static const struct {
    const char* name;
    uint32_t datatype;
    uint32_t offset;
  } kinds[3] = {{"translate", SVGML_DT_TRANSLATE, 0}, {"rotate", SVGML_DT_ROTATE, 36}, {"scale", SVGML_DT_SCALE, 52}};
  int at = 0;
  int last = -1;
  bool seen[3] = {false, false, false};
  while (at < length) {
    int name_start = at;
    while (at < length && IsLetter(text[at])) at++;
    // The kind whose name the letters are (each has a length of its own).
    const char* name = text + name_start;
    int name_length = at - name_start;
    int kind = -1;
    if (name_length == 9 && __builtin_memcmp(name, "translate", 9) == 0) kind = 0;
    if (name_length == 6 && __builtin_memcmp(name, "rotate", 6) == 0) kind = 1;
    if (name_length == 5 && __builtin_memcmp(name, "scale", 5) == 0) kind = 2;
    // The bracket has to follow the name directly, without a space.
    if (kind < 0 || at >= length || text[at] != '(') return kBadValue;
    int open = ++at;
    while (at < length && text[at] != ')') at++;
    // The first closing bracket ends the block; a text that runs out before it is refused.
    if (at >= length) return kBadValue;
    const svgml_datatype* part = get_svgml_datatype(kinds[kind].datatype);
    int result = part->parse(view, element, attribute, text + open, at - open, value + kinds[kind].offset,
                             static_cast<int>(part->size), id_name);
    if (result != 0) return result;
    // Duplicate and out-of-order blocks are tolerated; the later one wins.
    if (seen[kind] || kind < last) (void)Fail(view, seen[kind] ? "Duplicate transform" : "Invalid transform order", 0);
    seen[kind] = true;
    if (kind > last) last = kind;
    // Steps over the bracket. Spaces and at most one comma may follow; blocks may also stand side
    // by side without either.
    at++;
    while (at < length && IsSpace(text[at])) at++;
    if (at < length && text[at] == ',') at++;
    while (at < length && IsSpace(text[at])) at++;
  }
  CopyBytes(output, value, sizeof(value));
  return 0;
}

// Prints the parts that are not undefined, in the order translate, rotate, scale. Each part is
// printed into a local text and then wrapped in its name, so a part that fails is not left half
// written.
int print_transform_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 64 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  const uint8_t* v = static_cast<const uint8_t*>(value);
  char* at = buffer;
  int left = size;
  at[0] = 0;
  bool translated = false;
  char part[200];
  // Compared as a whole: a translation of zeros is defined and is printed, while the undefined
  // pattern is left out.
  if (pruli_memcmp(v, kUndefinedTranslate, 36) != 0) {
    int result = print_translate_value(view, attribute, v, 36, part, sizeof(part));
    if (result == 0) result = print_keyworded_value(&at, &left, nullptr, "translate", part);
    if (result != 0) return result;
    translated = true;
  }
  if (pruli_memcmp(v + 36, kUndefinedWord4, 16) != 0) {
    int result = print_rotate_value(view, attribute, v + 36, 16, part, sizeof(part));
    if (result == 0) result = print_keyworded_value(&at, &left, translated ? " " : nullptr, "rotate", part);
    if (result != 0) return result;
  }
  if (pruli_memcmp(v + 52, kUndefinedWord4, 12) != 0) {
    int result = print_scale_value(view, attribute, v + 52, 12, part, sizeof(part));
    if (result == 0) result = print_keyworded_value(&at, &left, translated ? " " : nullptr, "scale", part);
    if (result != 0) return result;
  }
  return 0;
}

// ----- easing, floateasing

}  // extern "C"

namespace {

// Tries the entries one after another, so the table needs no order.
const EasingName* FindEasing(const char* text, int length) {
  for (const EasingName& easing : kEasingNames) {
    if (CompareText(easing.name, text, length) == 0) return &easing;
  }
  return nullptr;
}

bool CubicBezierArgs(const char* text, int length, const char** args, int* args_length) {
  // 13 is the length of "cubic-bezier(". With the closing bracket 14 characters come off, so
  // "cubic-bezier()" gives an empty list, which the array reader refuses.
  if (length <= 13 || pruli_memcmp(text, "cubic-bezier(", 13) != 0 || text[length - 1] != ')') return false;
  *args = text + 13;
  *args_length = length - 14;
  return true;
}

}  // namespace

extern "C" {

// A named curve and its written form end up as the same kind of value: four 8.8 numbers. The name
// is not kept, so printing gives the "cubic-bezier" form.
int parse_easing_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                       int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 8) return kCut;
  uint8_t value[8];
  const EasingName* named = FindEasing(text, length);
  const char* args;
  int args_length;
  if (named != nullptr) {
    // Scaling by 256 cuts the fraction: 0.42 gives 107.52 and is stored as 107, just as the text
    // "0.42" would be.
    for (int i = 0; i < 4; i++)
      Write16(value, 2 * i, static_cast<uint16_t>(static_cast<int32_t>(named->coefs[i] * 256)));
  } else if (CubicBezierArgs(text, length, &args, &args_length)) {
    int count = 0;
    int result = parse_array_of_values(view, element, attribute, get_svgml_datatype(SVGML_DT_SHORTFIXED), 4, 4, args,
                                       args_length, value, sizeof(value), &count, id_name);
    if (result != 0) return result;
  } else {
    return kBadValue;
  }
  CopyBytes(output, value, sizeof(value));
  return 0;
}

// Shared by both easing datatypes; `component` tells how the four numbers are stored. They are
// formed in a local text first, and the buffer is touched only when that worked.
int print_easing_coefs(svgml* view, uint32_t attribute, const svgml_datatype* component, const void* value,
                       char* buffer, int size) {
  char values[120];
  int result = print_array_of_values(view, attribute, component, value, 4, values, sizeof(values));
  if (result != 0) return result;
  char* at = buffer;
  int left = size;
  at[0] = 0;
  return print_keyworded_value(&at, &left, nullptr, "cubic-bezier", values);
}

int print_easing_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 8 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  return print_easing_coefs(view, attribute, get_svgml_datatype(SVGML_DT_SHORTFIXED), value, buffer, size);
}

int parse_floateasing_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length,
                            void* output, int output_size, const char* id_name) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 16) return kCut;
  uint8_t value[16];
  const EasingName* named = FindEasing(text, length);
  const char* args;
  int args_length;
  if (named != nullptr) {
    // Float curves keep the table's numbers as they are, without the rounding of the 8.8 form.
    for (int i = 0; i < 4; i++) WriteFloat(value, 4 * i, named->coefs[i]);
  } else if (CubicBezierArgs(text, length, &args, &args_length)) {
    int count = 0;
    int result = parse_array_of_values(view, element, attribute, get_svgml_datatype(SVGML_DT_FLOAT), 4, 4, args,
                                       args_length, value, sizeof(value), &count, id_name);
    if (result != 0) return result;
  } else {
    return kBadValue;
  }
  CopyBytes(output, value, sizeof(value));
  return 0;
}

int print_floateasing_coefs(svgml* view, uint32_t attribute, const void* value, char* buffer, int size) {
  return print_easing_coefs(view, attribute, get_svgml_datatype(SVGML_DT_FLOAT), value, buffer, size);
}

int print_floateasing_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer,
                            int size) {
  if (value == nullptr || value_size < 16 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  return print_floateasing_coefs(view, attribute, value, buffer, size);
}

// ----- the datatype table and the generic steps

}  // extern "C"

namespace {

constexpr const char* kInvalid = "Invalid value";
// One row of the table. The number is shifted to where an attribute word has its datatype, and the
// stem names the parse and print functions of the row, so a new datatype needs both under that
// pattern.
#define DT(number, flags, size, undefined, inherit, none, stem)                                     \
  {                                                                                                 \
    (number) << 8, (flags), (size), (undefined), (inherit), (none), kInvalid, parse_##stem##_value, \
        print_##stem##_value                                                                        \
  }

// The table is indexed directly by datatype number, so a row's position and its number have to
// agree. Row 0 has no functions, and callers test for that. A null special value means that the
// datatype does not know that word.
const svgml_datatype kDatatypes[SVGML_DT_COUNT] = {
    {0, 3, 0, nullptr, nullptr, nullptr, kInvalid, nullptr, nullptr},
    DT(1, 0, 1, &kByte80, &kByteC0, &kByteE0, enum),
    DT(2, 0, 2, &kShort8000, &kShortC000, &kShortE000, short),
    DT(3, 0, 4, &kWord80, &kWordC0, &kWordE0, int),
    DT(4, 0, 4, &kWord80, &kWordC0, &kWordE0, event),
    DT(5, 2, 4, &kWord80, &kWordC0, &kWordE0, color),
    DT(6, 0, 4, &kWord80, &kWordC0, nullptr, fixed),
    DT(7, 2, 12, kUndefinedLength, nullptr, nullptr, length),
    DT(8, 0, 2, &kNameNone, nullptr, nullptr, name),
    DT(9, 3, 2, kStringUndefined, nullptr, nullptr, string),
    DT(10, 0, 4, &kNaN, nullptr, nullptr, duration),
    DT(11, 2, 8, nullptr, nullptr, nullptr, eventset),
    DT(12, 0, 2, &kShort8000, &kShortC000, nullptr, keycode),
    DT(13, 2, 36, kUndefinedTranslate, nullptr, nullptr, translate),
    DT(14, 2, 16, kUndefinedWord4, nullptr, nullptr, rotate),
    DT(15, 2, 12, kUndefinedWord4, nullptr, nullptr, scale),
    DT(16, 2, 64, kUndefinedTransform, nullptr, nullptr, transform),
    DT(17, 2, 8, kUndefinedEasing, nullptr, nullptr, easing),
    DT(18, 0, 2, &kShort8000, &kShortC000, nullptr, shortfixed),
    DT(19, 2, 12, kUndefinedTrigger, nullptr, nullptr, trigger),
    DT(20, 0, 2, &kNameNone, nullptr, nullptr, typehandle),
    DT(21, 0, 2, &kShort8000, &kShortC000, &kShortE000, bitmask),
    DT(22, 2, 1, &kByte80, nullptr, &kByte00, change),
    DT(23, 2, 1, &kByte80, nullptr, &kByteC0, animation),
    DT(24, 0, 4, &kWord80, nullptr, nullptr, format),
    DT(25, 0, 10, kUndefinedExpression, nullptr, nullptr, expression),
    DT(26, 0, 1, &kByte80, &kByteC0, &kByteE0, byte),
    DT(27, 0, 4, &kNaN, &kInfinity, nullptr, float),
    DT(28, 2, 16, kUndefinedFloatEasing, nullptr, nullptr, floateasing),
    DT(29, 3, 8, kZero8, nullptr, nullptr, blob),
};
#undef DT

}  // namespace

namespace {
// Declared ahead because both entry points below use it before its definition.
int ParseNamedValue(svgml* view, uint32_t element, uint32_t attribute, void* output, int output_size, const char* text,
                    int length, const char* id_name);
}  // namespace

extern "C" {

// Answers null for a number outside the table. Number 0 gives a row without parse and print
// functions.
const svgml_datatype* get_svgml_datatype(uint32_t number) {
  return number < SVGML_DT_COUNT ? &kDatatypes[number] : nullptr;
}

int is_special_value(const void* value, const void* reference, const svgml_datatype* datatype) {
  if (value == nullptr || reference == nullptr || datatype == nullptr) return 0;
  uint32_t number = datatype->bits >> 8;
  // For a blob the kind byte alone decides; the data behind it is not compared.
  if (number == SVGML_DT_BLOB) return Read8(value, 0) == Read8(reference, 0);
  if (number == SVGML_DT_FLOAT || number == SVGML_DT_DURATION) {
    float v = ReadFloat(value, 0), r = ReadFloat(reference, 0);
    // NaN is unequal to itself, so a plain comparison would never find the undefined value. Any
    // NaN matches a NaN reference, whatever its bits.
    if (r != r) return v != v;
    // r - r is 0 for finite numbers and NaN for infinity. An infinite reference, the float type's
    // "inherit", matches an infinity of the same sign.
    if (r - r != 0.0f) return v - v != 0.0f && v == v && (v > 0) == (r > 0);
    return v == r;
  }
  uint32_t size = datatype->size;
  if ((datatype->flags & SVGML_DT_VARIABLE_SIZE) == 0) {
    if (size == 1) return Read8(value, 0) == Read8(reference, 0);
    if (size == 2) return Read16(value, 0) == Read16(reference, 0);
    if (size == 4) return Read32(value, 0) == Read32(reference, 0);
  }
  // A string's special value is told by its first two bytes; the rest of the text plays no part.
  if (number == SVGML_DT_STRING) return pruli_memcmp(value, reference, 2) == 0;
  return pruli_memcmp(value, reference, static_cast<int>(size)) == 0;
}

int parse_attribute_value(svgml* view, uint32_t element, uint32_t attribute, void* output, int output_size,
                          const char* text, int length) {
  if (output == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  const char* id_name = nullptr;
  if (element != 0 && IsView(view)) {
    // The element is checked before the value is parsed, so an offset that leads to no record ends
    // here. Element 0 means a value without an element.
    svgelement* record = get_svgelem(view, element, nullptr);
    if (record == nullptr) return kNoSuchName;
    if ((TagType(record) & SVGML_CLASS_IDENTITY) != 0 && record->id != 0) id_name = get_svgml_name(view, record->id);
  }
  return ParseNamedValue(view, element, attribute, output, output_size, text, length, id_name);
}

}  // extern "C"

namespace svgml_detail {

int ParseAttributeValueOnRecord(svgml* view, uint32_t element, const svgelement* record, uint32_t attribute,
                                void* output, int output_size, const char* text, int length) {
  if (output == nullptr || text == nullptr || length < 0 || record == nullptr) return SVGML_FAIL(kPruliInvalid);
  // No value parser reads the element's id text: it is not looked up here.
  return ParseNamedValue(view, element, attribute, output, output_size, text, length, nullptr);
}

}  // namespace svgml_detail

namespace {

// The value's parse once the element's id text is known.
int ParseNamedValue(svgml* view, uint32_t element, uint32_t attribute, void* output, int output_size, const char* text,
                    int length, const char* id_name) {
  // Without a datatype in bits 8 to 12 and without the top bit, the word names no known attribute.
  if ((attribute & 0x1F00) == 0 && (attribute & 0x80000000u) == 0) return kNoSuchName;
  // Five bits can hold numbers up to 31, more than the table has rows, hence the check below.
  uint32_t number = attribute >> 8 & 0x1F;
  if (number >= SVGML_DT_COUNT) return SVGML_FAIL(kPruliInvalid);
  const svgml_datatype* datatype = &kDatatypes[number];
  // Tested for all datatypes before any special word is copied, as those copies use the datatype's
  // full size.
  if (output_size < static_cast<int>(datatype->size)) return kCut;
  uint32_t id = AttrId(attribute);
  // Repeat counts are shorts with a word of their own: "indefinite" is stored as 0x7FFF. Negative
  // counts are refused, though the short datatype allows them.
  if (id == kAttrRepeatCount && number == SVGML_DT_SHORT) {
    uint16_t count;
    int result = 0;
    if (length == 7 && pruli_memcmp(text, "inherit", 7) == 0) {
      count = 0xC000;
    } else if (length == 10 && pruli_memcmp(text, "indefinite", 10) == 0) {
      count = 0x7FFF;
    } else {
      int32_t value = strtoint(text, length, 1);
      if (value == SVGML_STRTOINT_FAILED || value < 0 || value > 32767) {
        // A bad count is stored as undefined and also reported, so the output holds a defined
        // value either way.
        count = 0x8000;
        result = kBadValue;
      } else {
        count = static_cast<uint16_t>(value);
      }
    }
    Write16(output, 0, count);
    return result;
  }
  if (id == kAttrAttributeType && number == SVGML_DT_ENUM) {
    int32_t value;
    // This attribute takes three of the enumeration's values; any other name is refused even
    // though the enumeration knows it.
    if (!Find(kEnumNames, Count(kEnumNames), text, length, &value) || (value != 96 && value != 97 && value != 98)) {
      return Fail(view, "Invalid transform type", kBadValue);
    }
    Write8(output, 0, static_cast<uint8_t>(value));
    return 0;
  }
  if (datatype->parse == nullptr) return kBadValue;
  // "inherit" and "none" are handled here for all datatypes that have such a value, so most
  // parsers need not know the words. For the others the word goes to the parser like any text.
  if (datatype->inherit_value != nullptr && length == 7 && pruli_memcmp(text, "inherit", 7) == 0) {
    CopyBytes(output, datatype->inherit_value, static_cast<int>(datatype->size));
    return 0;
  }
  if (datatype->none_value != nullptr && length == 4 && pruli_memcmp(text, "none", 4) == 0) {
    CopyBytes(output, datatype->none_value, static_cast<int>(datatype->size));
    return 0;
  }
  return datatype->parse(view, element, attribute, text, length, output, output_size, id_name);
}

}  // namespace

extern "C" {

int print_attribute_value(svgml* view, const svgml_datatype* datatype, uint32_t attribute, const void* value,
                          int value_size, char* buffer, int size) {
  if (datatype == nullptr || value == nullptr || buffer == nullptr) return SVGML_FAIL(kPruliInvalid);
  if ((datatype->bits >> 8) >= SVGML_DT_COUNT || datatype->print == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (size <= 0) return kCut;
  if (value_size < static_cast<int>(datatype->size)) return SVGML_FAIL(kPruliInvalid);
  // Tested before the special values and limited to the short datatype, as 0x7FFF is an ordinary
  // number for other attributes.
  if (AttrId(attribute) == kAttrRepeatCount && datatype->bits == SVGML_DT_SHORT << 8 && Read16(value, 0) == 0x7FFF) {
    return PrintText(buffer, size, "indefinite");
  }
  // The special values are tested before the datatype's own print, which would show many of them
  // as plain numbers.
  if (datatype->undefined_value != nullptr && is_special_value(value, datatype->undefined_value, datatype)) {
    return PrintText(buffer, size, "undefined");
  }
  if (datatype->inherit_value != nullptr && is_special_value(value, datatype->inherit_value, datatype)) {
    return PrintText(buffer, size, "inherit");
  }
  if (datatype->none_value != nullptr && is_special_value(value, datatype->none_value, datatype)) {
    return PrintText(buffer, size, "none");
  }
  // Reached for ordinary values and for datatypes without special ones, such as the event set.
  return datatype->print(view, attribute, value, value_size, buffer, size);
}

}  // extern "C"
