// The engine's formatter: printf conversions with flags, width, precision
// and length, digit grouping and locale separators.
#include <float.h>
#include <stdint.h>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"

extern "C" void format_function(void) {}

namespace {

char g_decimal_separator[8] = ".";
char g_grouping_separator[8] = ",";

struct Output {
  char* buf;
  size_t size;
  size_t length = 0;

  void Put(char c) {
    if (buf != nullptr && length + 1 < size) buf[length] = c;
    ++length;
  }
  void Write(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void Pad(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
};

struct Spec {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool hash = false;
  bool zero = false;
  bool group = false;
  int width = 0;
  int precision = -1;
  char conversion = 0;
};

// A small text under construction (digits, separators, sign).
struct Text {
  char data[400];
  int length = 0;
  void Add(char c) {
    if (length < static_cast<int>(sizeof(data))) data[length++] = c;
  }
  void Add(const char* s) {
    for (; *s != '\0'; ++s) Add(*s);
  }
  void Add(const Text& t) {
    for (int i = 0; i < t.length; ++i) Add(t.data[i]);
  }
};

size_t CStrLen(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Unsigned value in a base; lower or upper case digits.
void Digits(uint64_t value, unsigned base, bool upper, Text* out) {
  char tmp[66];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    tmp[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  while (n > 0) out->Add(tmp[--n]);
}

// Inserts the grouping separator between groups of three digits.
void Group(const Text& digits, const char* separator, Text* out) {
  for (int i = 0; i < digits.length; ++i) {
    out->Add(digits.data[i]);
    int left = digits.length - 1 - i;
    if (left > 0 && left % 3 == 0) out->Add(separator);
  }
}

// Writes sign/prefix and body with the field width.
void Emit(Output* out, const Spec& spec, const char* prefix, const Text& body, bool zero_pad) {
  int prefix_len = static_cast<int>(CStrLen(prefix));
  int total = prefix_len + body.length;
  int pad = spec.width > total ? spec.width - total : 0;
  if (spec.minus) {
    out->Write(prefix, prefix_len);
    out->Write(body.data, body.length);
    out->Pad(' ', pad);
  } else if (zero_pad) {
    out->Write(prefix, prefix_len);
    out->Pad('0', pad);
    out->Write(body.data, body.length);
  } else {
    out->Pad(' ', pad);
    out->Write(prefix, prefix_len);
    out->Write(body.data, body.length);
  }
}

const char* SignOf(bool negative, const Spec& spec) {
  if (negative) return "-";
  if (spec.plus) return "+";
  if (spec.space) return " ";
  return "";
}

// The integer conversions.
void print_int(Output* out, const Spec& spec, uint64_t magnitude, bool negative, bool is_signed, const char* grouping) {
  unsigned base = 10;
  bool upper = false;
  switch (spec.conversion) {
    case 'o':
      base = 8;
      break;
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16;
      upper = true;
      break;
    default:
      break;
  }
  Text raw;
  Digits(magnitude, base, upper, &raw);
  // Precision: at least that many digits (a zero still prints "0").
  Text padded;
  for (int i = raw.length; i < spec.precision; ++i) padded.Add('0');
  padded.Add(raw);
  Text body;
  if (spec.group && base == 10) {
    Group(padded, grouping, &body);
  } else {
    body = padded;
  }
  char prefix[4] = {0, 0, 0, 0};
  int p = 0;
  if (is_signed) {
    const char* sign = SignOf(negative, spec);
    if (*sign != '\0') prefix[p++] = *sign;
  }
  if (spec.hash) {
    if (base == 16) {
      prefix[p++] = '0';
      prefix[p++] = upper ? 'X' : 'x';
    } else if (base == 8 && body.data[0] != '0') {
      prefix[p++] = '0';
    }
  }
  Emit(out, spec, prefix, body, spec.zero && !spec.minus && spec.precision < 0);
}

// Magnitudes from 2^63 up print in exponent form: the fixed-point
// conversion holds the integer part in 64 bits.
constexpr double kFixedLimit = 9223372036854775808.0;

// The fixed-point conversion: a magnitude below kFixedLimit with p fraction
// digits.
void print_float(double magnitude, int p, bool hash, bool group, const char* decimal, const char* grouping, Text* out) {
  uint64_t n = static_cast<uint64_t>(magnitude);
  double half = 0.5;
  for (int i = 0; i < p; ++i) half *= 0.1;
  double r = magnitude - static_cast<double>(n) + half;
  if (r >= 1.0) {
    ++n;
    r -= 1.0;
  }
  Text digits;
  Digits(n, 10, false, &digits);
  if (group) {
    Group(digits, grouping, out);
  } else {
    out->Add(digits);
  }
  if (p > 0 || hash) out->Add(decimal);
  for (int i = 0; i < p; ++i) {
    r *= 10.0;
    int d = static_cast<int>(r);
    if (d > 9) d = 9;
    if (d < 0) d = 0;
    out->Add(static_cast<char>('0' + d));
    r -= d;
  }
}

const double kPowers[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};

// Splits a positive finite magnitude into m * 10^x with 1 <= m < 10, rounded
// for p fraction digits.
double Normalize(double magnitude, int p, int* exponent) {
  double m = magnitude;
  int x = 0;
  if (m >= 10.0) {
    for (int k = 8; k >= 0; --k) {
      if (m >= kPowers[k]) {
        m /= kPowers[k];
        x += 1 << k;
      }
    }
  } else if (m < 1.0) {
    for (int k = 8; k >= 0; --k) {
      if (m * kPowers[k] < 10.0) {
        m *= kPowers[k];
        x -= 1 << k;
      }
    }
  }
  double half = 0.5;
  for (int i = 0; i < p; ++i) half *= 0.1;
  if (m + half >= 10.0) {
    m /= 10.0;
    ++x;
  }
  if (m < 1.0) m = 1.0;  // rounding noise of the scaling
  *exponent = x;
  return m;
}

void Exponent(int x, bool upper, Text* out) {
  out->Add(upper ? 'E' : 'e');
  out->Add(x < 0 ? '-' : '+');
  unsigned ux = static_cast<unsigned>(x < 0 ? -x : x);
  if (ux < 10) out->Add('0');
  Digits(ux, 10, false, out);
}

void StripZeros(Text* t, const char* decimal) {
  // Only when a decimal separator is present.
  int dl = static_cast<int>(CStrLen(decimal));
  int pos = -1;
  for (int i = 0; i + dl <= t->length; ++i) {
    bool match = true;
    for (int j = 0; j < dl; ++j) {
      if (t->data[i + j] != decimal[j]) {
        match = false;
        break;
      }
    }
    if (match) pos = i;
  }
  if (pos < 0) return;
  while (t->length > pos + dl && t->data[t->length - 1] == '0') --t->length;
  if (t->length == pos + dl) t->length = pos;
}

// The exponent ('e') and general ('g') conversions of a positive magnitude.
void print_eg(double magnitude, int p, bool general, bool upper, const Spec& spec, const char* decimal,
              const char* grouping, Text* body) {
  int x;
  if (!general) {
    double m = Normalize(magnitude, p, &x);
    print_float(m, p, spec.hash, false, decimal, grouping, body);
    Exponent(x, upper, body);
    return;
  }
  if (p == 0) p = 1;
  double m = Normalize(magnitude, p - 1, &x);
  if (x < -4 || x >= p || magnitude >= kFixedLimit) {
    print_float(m, p - 1, spec.hash, false, decimal, grouping, body);
    if (!spec.hash) StripZeros(body, decimal);
    Exponent(x, upper, body);
  } else {
    print_float(magnitude, p - 1 - x, spec.hash, spec.group, decimal, grouping, body);
    if (!spec.hash) StripZeros(body, decimal);
  }
}

void FormatFloat(Output* out, Spec spec, double value, bool with_locale) {
  const char* decimal = with_locale ? g_decimal_separator : ".";
  const char* grouping = with_locale ? g_grouping_separator : ",";
  char conv = spec.conversion;
  bool upper = conv == 'F' || conv == 'E' || conv == 'G';
  bool negative = __builtin_signbit(value);
  double magnitude = negative ? -value : value;
  Text body;
  if (value != value || magnitude > DBL_MAX) {
    body.Add(value != value ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"));
    Emit(out, spec, SignOf(negative, spec), body, false);
    return;
  }
  char lower = static_cast<char>(conv | 0x20);
  if (magnitude == 0.0 && lower != 'f') {
    spec.precision = -1;
    spec.hash = false;
    body.Add('0');
    Emit(out, spec, SignOf(false, spec), body, spec.zero && !spec.minus);
    return;
  }
  int p = spec.precision < 0 ? 6 : spec.precision;
  if (lower == 'f' && magnitude >= kFixedLimit) lower = 'e';
  if (lower == 'f') {
    print_float(magnitude, p, spec.hash, spec.group, decimal, grouping, &body);
  } else {
    print_eg(magnitude, p, lower == 'g', upper, spec, decimal, grouping, &body);
  }
  Emit(out, spec, SignOf(negative, spec), body, spec.zero && !spec.minus);
}

// A conversion's length modifier.
enum Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrdiff, kLongDouble };

// The flags at `f` into `spec`; the first character after them.
const char* ReadFlags(const char* f, Spec* spec) {
  for (;; ++f) {
    if (*f == '-')
      spec->minus = true;
    else if (*f == '+')
      spec->plus = true;
    else if (*f == ' ')
      spec->space = true;
    else if (*f == '#')
      spec->hash = true;
    else if (*f == '0')
      spec->zero = true;
    else if (*f == '\'')
      spec->group = true;
    else
      return f;
  }
}

// The width and precision at `f` (either may be `*`, read from `ap`), each
// held to its bound; the first character after them.
const char* ReadWidthAndPrecision(const char* f, Spec* spec, va_list* ap) {
  if (*f == '*') {
    int w = va_arg(*ap, int);
    if (w < 0) {
      spec->minus = true;
      w = w == INT32_MIN ? INT32_MAX : -w;
    }
    spec->width = w;
    ++f;
  } else {
    while (*f >= '0' && *f <= '9') {
      if (spec->width < 100000) spec->width = spec->width * 10 + (*f - '0');
      ++f;
    }
  }
  if (*f == '.') {
    ++f;
    spec->precision = 0;
    if (*f == '*') {
      int pr = va_arg(*ap, int);
      spec->precision = pr < 0 ? 0 : pr;
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') {
        if (spec->precision < 100000) spec->precision = spec->precision * 10 + (*f - '0');
        ++f;
      }
    }
  }
  if (spec->precision > 300) spec->precision = 300;
  if (spec->width > 100000) spec->width = 100000;
  return f;
}

// The length modifier at `f`; the first character after it.
const char* ReadLength(const char* f, Length* length) {
  *length = kNone;
  if (f[0] == 'h' && f[1] == 'h') {
    *length = kChar;
    return f + 2;
  }
  if (f[0] == 'l' && f[1] == 'l') {
    *length = kLongLong;
    return f + 2;
  }
  switch (f[0]) {
    case 'h':
      *length = kShort;
      break;
    case 'l':
      *length = kLong;
      break;
    case 'j':
      *length = kIntMax;
      break;
    case 'z':
      *length = kSize;
      break;
    case 't':
      *length = kPtrdiff;
      break;
    case 'L':
      *length = kLongDouble;
      break;
    default:
      return f;
  }
  return f + 1;
}

// The next argument of a signed conversion, as its length says.
int64_t SignedArgument(Length length, va_list* ap) {
  switch (length) {
    case kChar:
      return static_cast<signed char>(va_arg(*ap, int));
    case kShort:
      return static_cast<short>(va_arg(*ap, int));
    case kLong:
      return va_arg(*ap, long);
    case kLongLong:
      return va_arg(*ap, long long);
    case kIntMax:
      return va_arg(*ap, intmax_t);
    case kSize:
      return static_cast<int64_t>(va_arg(*ap, size_t));
    case kPtrdiff:
      return va_arg(*ap, ptrdiff_t);
    default:
      return va_arg(*ap, int);
  }
}

// The next argument of an unsigned conversion, as its length says.
uint64_t UnsignedArgument(Length length, va_list* ap) {
  switch (length) {
    case kChar:
      return static_cast<unsigned char>(va_arg(*ap, unsigned));
    case kShort:
      return static_cast<unsigned short>(va_arg(*ap, unsigned));
    case kLong:
      return va_arg(*ap, unsigned long);
    case kLongLong:
      return va_arg(*ap, unsigned long long);
    case kIntMax:
      return va_arg(*ap, uintmax_t);
    case kSize:
      return va_arg(*ap, size_t);
    case kPtrdiff:
      return static_cast<uint64_t>(va_arg(*ap, ptrdiff_t));
    default:
      return va_arg(*ap, unsigned);
  }
}

// A %s text, at most `precision` bytes of it, padded to the width.
void PrintText(Output* out, const Spec& spec, const char* s) {
  if (s == nullptr) s = "(null)";
  int n = 0;
  while (s[n] != '\0' && (spec.precision < 0 || n < spec.precision)) ++n;
  int pad = spec.width > n ? spec.width - n : 0;
  if (!spec.minus) out->Pad(' ', pad);
  out->Write(s, static_cast<size_t>(n));
  if (spec.minus) out->Pad(' ', pad);
}

// One conversion (`spec.conversion`) of the next argument from `ap`.
void Convert(Output* out, Spec& spec, Length length, va_list* ap, const char* grouping, bool with_locale) {
  switch (spec.conversion) {
    case 'd':
    case 'i': {
      const int64_t v = SignedArgument(length, ap);
      uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      print_int(out, spec, magnitude, v < 0, true, grouping);
      break;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      print_int(out, spec, UnsignedArgument(length, ap), false, false, grouping);
      break;
    case 'p':
    case 'P': {
      uint64_t v = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
      spec.conversion = 'x';
      spec.hash = true;
      spec.group = false;
      print_int(out, spec, v, false, false, grouping);
      break;
    }
    case 'c': {
      Text body;
      body.Add(static_cast<char>(va_arg(*ap, int)));
      Emit(out, spec, "", body, false);
      break;
    }
    case 's':
      PrintText(out, spec, va_arg(*ap, const char*));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      double v = length == kLongDouble ? static_cast<double>(va_arg(*ap, long double)) : va_arg(*ap, double);
      FormatFloat(out, spec, v, with_locale);
      break;
    }
    default: {
      // Any other character (including '%') stands for itself.
      Text body;
      body.Add(spec.conversion);
      Emit(out, spec, "", body, false);
      break;
    }
  }
}

}  // namespace

extern "C" {

int console_vsnprintf(int with_locale, char* buf, size_t size, const char* format, va_list arguments) {
  if ((buf == nullptr && size != 0) || format == nullptr) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  va_list ap;
  va_copy(ap, arguments);
  Output out{buf, size};
  const char* grouping = with_locale ? g_grouping_separator : ",";
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    Spec spec;
    f = ReadFlags(f + 1, &spec);
    f = ReadWidthAndPrecision(f, &spec, &ap);
    Length length;
    f = ReadLength(f, &length);
    if (*f == '\0') break;
    spec.conversion = *f;
    Convert(&out, spec, length, &ap, grouping, with_locale != 0);
  }
  va_end(ap);
  if (buf != nullptr && size > 0) buf[out.length < size ? out.length : size - 1] = '\0';
  return out.length > INT32_MAX ? INT32_MAX : static_cast<int>(out.length);
}

int pruli_vsnprintf(char* buf, size_t size, const char* format, va_list arguments) {
  return console_vsnprintf(1, buf, size, format, arguments);
}

int pruli_snprintf(char* buf, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = console_vsnprintf(1, buf, size, format, arguments);
  va_end(arguments);
  return n;
}

int pruli_vsnprintf_without_locale(char* buf, size_t size, const char* format, va_list arguments) {
  return console_vsnprintf(0, buf, size, format, arguments);
}

int pruli_snprintf_without_locale(char* buf, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = console_vsnprintf(0, buf, size, format, arguments);
  va_end(arguments);
  return n;
}

static int SetSeparator(char* target, const char* utf8) {
  if (utf8 == nullptr) return PRULI_REPORT(kPruliInvalid);
  int i = 0;
  for (; i < 7 && utf8[i] != '\0'; ++i) target[i] = utf8[i];
  target[i] = '\0';
  return 0;
}

int set_decimal_separator(const char* utf8) { return SetSeparator(g_decimal_separator, utf8); }

int set_grouping_separator(const char* utf8) { return SetSeparator(g_grouping_separator, utf8); }

const char* get_decimal_separator(void) { return g_decimal_separator; }

const char* get_grouping_separator(void) { return g_grouping_separator; }

}  // extern "C"

namespace {
int SnprintfChk(char* buf, size_t size, size_t object_size, const char* format, va_list arguments) {
  if (object_size < size) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  return pruli_vsnprintf(buf, size, format, arguments);
}
}  // namespace

#if defined(VEK_MCU)
extern "C" int __snprintf_chk(char* buf, size_t size, int flag, size_t object_size, const char* format, ...) {
#else
int pruli::fortify::__snprintf_chk(char* buf, size_t size, int flag, size_t object_size, const char* format, ...) {
#endif
  (void)flag;
  va_list arguments;
  va_start(arguments, format);
  int n = SnprintfChk(buf, size, object_size, format, arguments);
  va_end(arguments);
  return n;
}
