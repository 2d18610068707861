// SVG path text reader and writer.
#include "gl/path_svg.h"

#include <math.h>
#include <stdlib.h>
#if defined(VEK_HOST)
#include <locale.h>
#endif

#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"

// Converts between SVG path text and path elements, in both directions. On the reading side, each
// call to next() takes one command letter, or infers it from the command before, and converts its
// numbers in place from a text bounded by length instead of a terminator. On the writing side, a
// sink turns each drawing call into a letter and its numbers through writeCommand(), appending to
// a caller's buffer. The writer counts the full length even when the buffer is too small or
// absent, so one pass can measure and another fill. begin() must come before the drawing calls,
// because it clears the buffer and the count, and end() adds the terminator to that count.
extern "C" void path_svg_function(void) {}

namespace {

// Longest number text the reader converts (longer ones are refused).
constexpr int kMaxNumberText = 63;
// Digits of a whole number below 2^24, which a float holds exactly.
constexpr int kMaxExactDigits = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Numbers use the POSIX locale's syntax whatever locale the process runs
// in (a host such as a JVM may have set one with a decimal comma).
float ParseFloat(const char* text, char** end) {
#if defined(VEK_HOST)
  // Created once, on first use, and kept for the life of the process. If creation fails, the plain
  // strtof below is used, which follows the process locale.
  static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (posix != static_cast<locale_t>(0)) return strtof_l(text, end, posix);
#endif
  return strtof(text, end);
}

char CommandLetter(int32_t command) {
  // The order mirrors the enum from PathCommandMoveTo up, absolute before relative: command 12
  // gives index 9, 'q'. Reordering either side breaks the mapping.
  static const char kLetters[] = "MmLlHhVvQqCcAaTtSs";
  if (command == PathCommandClose) return 'Z';
  if (command < PathCommandMoveTo || command > PathCommandSmoothCubicToRel) return 0;
  return kLetters[command - PathCommandMoveTo];
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader

PathIteratorSVG::PathIteratorSVG(const char* text, int length)
    : start_(text), pos_(text), end_(text != nullptr && length > 0 ? text + length : text) {}

void PathIteratorSVG::reset() {
  pos_ = start_;
  previous_ = PathCommandNone;
}

// Moving to the end makes an error final: later next() calls return 0 with PathCommandNone until
// reset().
int PathIteratorSVG::fail() {
  pos_ = end_;
  return kPruliInvalid;
}

int PathIteratorSVG::getParameterCount(int32_t command, int* count) {
  if (count == nullptr) return PRULI_REPORT(kPruliInvalid);
  *count = PathCommandParameterCount(command);
  return 0;
}

int PathIteratorSVG::getSvgPathCommand(char c, PathCommand* command) {
  static const char kLetters[] = "MmLlHhVvQqCcAaTtSs";
  if (c == 'Z' || c == 'z') {
    *command = PathCommandClose;
    return 0;
  }
  for (int i = 0; kLetters[i] != '\0'; ++i) {
    // The index gives the command directly: 'l' is at index 3, so 3 + 3 = 6, PathCommandLineToRel.
    if (kLetters[i] == c) {
      *command = static_cast<PathCommand>(PathCommandMoveTo + i);
      return 0;
    }
  }
  if (isValue(c) || isWhitespace(c)) {
    *command = PathCommandParameter;
    return 0;
  }
  return kPruliInvalid;
}

bool PathIteratorSVG::isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool PathIteratorSVG::isValue(char c) { return IsDigit(c) || c == '-' || c == '.' || c == ','; }

void PathIteratorSVG::skipWhitespaces(const char*& text, int& remaining) {
  while (remaining > 0 && isWhitespace(*text)) {
    ++text;
    --remaining;
  }
}

// A run of separators counts as one, so "1 , 2" and "1,,2" both give two numbers.
void PathIteratorSVG::skipWhitespacesAndComma(const char*& text, int& remaining) {
  while (remaining > 0 && (isWhitespace(*text) || *text == ',')) {
    ++text;
    --remaining;
  }
}

// Numbers need no separator when the next character cannot continue the current one: "10-5" reads
// as 10 and -5, "0.5.5" as 0.5 and .5. On failure the text position, the remaining count and the
// value stay as they were.
int PathIteratorSVG::readParameter(const char*& text, int& remaining, float* value) {
  // The extent of the number: everything is checked against `remaining`, so
  // the text need not be terminated.
  const char* s = text;
  int n = remaining;
  int i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  int digits = 0;
  uint32_t whole = 0;
  while (i < n && IsDigit(s[i])) {
    // Digits past the seventh are counted but not accumulated, so the sum cannot overflow; such
    // numbers take the strtof path below.
    if (digits < kMaxExactDigits) whole = whole * 10 + static_cast<uint32_t>(s[i] - '0');
    ++i;
    ++digits;
  }
  int whole_end = i;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return kPruliInvalid;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    int j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    // The exponent is taken only if a digit follows. Otherwise the number ends before the 'e',
    // which is left for the next read.
    if (j < n && IsDigit(s[j])) {
      while (j < n && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  // Must precede the copy below: 63 characters and the terminator exactly fill the local array.
  if (i > kMaxNumberText) return kPruliInvalid;
  if (i == whole_end && digits <= kMaxExactDigits) {
    // A whole number of a few digits is a float exactly: it is what the
    // conversion below gives, a minus zero included.
    float v = static_cast<float>(whole);
    if (s[0] == '-') v = -v;
    if (value != nullptr) *value = v;
    text += i;
    remaining -= i;
    skipWhitespacesAndComma(text, remaining);
    return 0;
  }
  char number[kMaxNumberText + 1];
  pruli_memcpy(number, s, i);
  number[i] = '\0';
  char* stop = nullptr;
  float v = ParseFloat(number, &stop);
  // The conversion has to consume the whole scanned extent; stopping early, as at a '.' under a
  // decimal-comma locale, is refused.
  if (stop != number + i) return kPruliInvalid;
  if (value != nullptr) *value = v;
  text += i;
  remaining -= i;
  skipWhitespacesAndComma(text, remaining);
  return 0;
}

int PathIteratorSVG::next(PathElement& element) {
  element.count = 0;
  element.command = PathCommandNone;
  if (pos_ >= end_) return 0;
  int remaining = static_cast<int>(end_ - pos_);
  skipWhitespaces(pos_, remaining);
  // Reached only when the whole text is whitespace, since reading an element also consumes the
  // whitespace after it.
  if (remaining == 0) return fail();

  PathCommand command;
  if (getSvgPathCommand(*pos_, &command) != 0) return fail();
  if (command == PathCommandParameter) {
    // A number where a letter was expected repeats the previous command; a
    // move repeats as a line.
    switch (previous_) {
      case PathCommandNone:
      case PathCommandClose:
        command = PathCommandMoveTo;
        break;
      case PathCommandMoveTo:
        command = PathCommandLineTo;
        break;
      case PathCommandMoveToRel:
        command = PathCommandLineToRel;
        break;
      default:
        command = previous_;
        break;
    }
  } else {
    ++pos_;
    --remaining;
  }
  // Stores the command after substitution, so "M1 2 3 4 5 6" gives a move to 1 2, then lines to 3
  // 4 and 5 6.
  previous_ = command;

  skipWhitespaces(pos_, remaining);
  int count = PathCommandParameterCount(command);
  for (int i = 0; i < count; ++i) {
    if (readParameter(pos_, remaining, &element.params[i]) != 0) return fail();
  }
  // Set last, so an element that fails partway keeps count 0 and PathCommandNone, though some
  // params may already be overwritten.
  element.command = command;
  element.count = count;
  return 0;
}

// ---------------------------------------------------------------------------
// Writer

PathWriterSVG::PathWriterSVG(char* buffer, int capacity, int precision)
    : buffer_(buffer), capacity_(buffer != nullptr && capacity > 0 ? capacity : 0) {
  format_[0] = '\0';
  if (precision > 0) {
    // A precision whose format does not fit leaves the format empty: every
    // number is then a formatting failure.
    int n = pruli_snprintf_without_locale(format_, sizeof(format_), "%%0.%df", precision);
    // The return value is the length the format needed, so a value at or above the array size
    // means it was cut short. Precision 3 yields "%0.3f".
    if (n < 0 || n >= static_cast<int>(sizeof(format_))) format_[0] = '\0';
  } else if (precision == 0) {
    integers_ = true;
    // Only marks the format as usable; putNumber() formats integers with its own literal.
    pruli_strlcpy(format_, "%d", sizeof(format_));
  } else {
    pruli_strlcpy(format_, "%f", sizeof(format_));
  }
}

void PathWriterSVG::putChar(char c) {
  // The last byte is never written here, so the zero that begin() put there ends the text. The
  // length grows regardless, to report the size needed.
  if (capacity_ > 0 && length_ < capacity_ - 1) buffer_[length_] = c;
  if (length_ < INT32_MAX) ++length_;
}

void PathWriterSVG::putNumber(float value) {
  char text[64];
  int n = -1;
  if (format_[0] != '\0') {
    if (integers_) {
      // Halves away from zero; values beyond the int range (and NaN) are
      // clamped rather than converted out of range.
      float r = roundf(value);
      // As a float, 2147483647 rounds up to 2^31, so the comparison catches the first value that
      // does not fit; the next float below, 2147483520, converts normally.
      int32_t i = isnan(r)              ? 0
                  : r >= 2147483647.0f  ? INT32_MAX
                  : r <= -2147483648.0f ? INT32_MIN
                                        : static_cast<int32_t>(r);
      n = pruli_snprintf_without_locale(text, sizeof(text), "%d", static_cast<int>(i));
    } else {
      n = pruli_snprintf_without_locale(text, sizeof(text), format_, static_cast<double>(value));
    }
  }
  if (n < 0 || n >= static_cast<int>(sizeof(text))) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  bool point = false, exponent = false;
  for (int i = 0; i < n; ++i) {
    if (text[i] == ',') text[i] = '.';
    if (text[i] == '.') point = true;
    if (text[i] == 'e' || text[i] == 'E') exponent = true;
  }
  // Trailing zeros are dropped after a decimal point only: in an exponent
  // they are digits of the exponent.
  if (point && !exponent) {
    while (n > 0 && text[n - 1] == '0') --n;
    // Removes a point left bare: "2.000" becomes "2." and then "2", while "1.500" stops at "1.5".
    if (n > 0 && text[n - 1] == '.') --n;
  }
  // A number is stored whole or not at all. With capacity 8 and three characters, the length may
  // be at most 4, leaving byte 7 for the terminator. Once one is dropped, the length is at or past
  // the capacity, so nothing later is stored and the buffer holds an unbroken prefix. Subtracting
  // from the capacity avoids overflow in the sum.
  if (capacity_ >= n && length_ < capacity_ - n) pruli_memcpy(buffer_ + length_, text, n);
  length_ = length_ > INT32_MAX - n ? INT32_MAX : length_ + n;
}

int PathWriterSVG::writeCommand(int32_t command, const float* values, int count) {
  if (command == PathCommandNone || command == PathCommandParameter) return PRULI_REPORT(kPruliInvalid);
  if (command == PathCommandEnd) return 0;
  int expected = PathCommandParameterCount(command);
  if (count != expected || (count > 0 && values == nullptr)) return PRULI_REPORT(kPruliInvalid);
  char letter = CommandLetter(command);
  // Catches values outside the enum, whose expected count of 0 lets them pass the check above.
  if (letter == 0) return PRULI_REPORT(kPruliInvalid);
  // No separator goes before the letter, as it ends the previous number itself: "M1 2L3 4".
  putChar(letter);
  for (int i = 0; i < count; ++i) {
    if (i > 0) putChar(' ');
    putNumber(values[i]);
  }
  return 0;
}

int PathWriterSVG::begin() {
  if (capacity_ > 0) pruli_memset(buffer_, 0, capacity_);
  length_ = 0;
  return 0;
}

int PathWriterSVG::end() {
  // Counts the terminator, so the final length is the buffer size the whole text needs.
  putChar('\0');
  return 0;
}

namespace {
// Relies on each relative command being its absolute one plus 1, as with 5 and 6 for lines.
int32_t Form(int32_t absolute_command, bool absolute) { return absolute ? absolute_command : absolute_command + 1; }
}  // namespace

int PathWriterSVG::moveTo(float x, float y, bool absolute) {
  const float v[] = {x, y};
  return writeCommand(Form(PathCommandMoveTo, absolute), v, 2);
}

int PathWriterSVG::lineTo(float x, float y, bool absolute) {
  const float v[] = {x, y};
  return writeCommand(Form(PathCommandLineTo, absolute), v, 2);
}

int PathWriterSVG::verticalLineTo(float y, bool absolute) {
  return writeCommand(Form(PathCommandVerticalLineTo, absolute), &y, 1);
}

int PathWriterSVG::horizontalLineTo(float x, bool absolute) {
  return writeCommand(Form(PathCommandHorizontalLineTo, absolute), &x, 1);
}

int PathWriterSVG::quadTo(float x1, float y1, float x, float y, bool absolute) {
  const float v[] = {x1, y1, x, y};
  return writeCommand(Form(PathCommandQuadTo, absolute), v, 4);
}

int PathWriterSVG::cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) {
  const float v[] = {x1, y1, x2, y2, x, y};
  return writeCommand(Form(PathCommandCubicTo, absolute), v, 6);
}

int PathWriterSVG::smoothQuadTo(float x, float y, bool absolute) {
  const float v[] = {x, y};
  return writeCommand(Form(PathCommandSmoothQuadTo, absolute), v, 2);
}

int PathWriterSVG::smoothCubicTo(float x2, float y2, float x, float y, bool absolute) {
  const float v[] = {x2, y2, x, y};
  return writeCommand(Form(PathCommandSmoothCubicTo, absolute), v, 4);
}

int PathWriterSVG::arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y,
                         bool absolute) {
  // Flags become 1 or 0 and are formatted like other numbers; at precision 2, "1.00" is trimmed
  // back to "1".
  const float v[] = {rx, ry, rotation, largeArc ? 1.0f : 0.0f, sweep ? 1.0f : 0.0f, x, y};
  return writeCommand(Form(PathCommandArcTo, absolute), v, 7);
}

int PathWriterSVG::close() { return writeCommand(PathCommandClose, nullptr, 0); }
