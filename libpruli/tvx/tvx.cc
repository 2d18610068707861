/*
 * Runs the compiled expressions of a view: a stack interpreter over a bytecode block, with the
 * conversions, string pool and host services it needs. Evaluate finds and checks the block, points
 * a context at the expression's main function, runs it and returns the result as text; Activate
 * runs the activation function, which can register trove names and note their ids in the view and
 * the expression. An instruction handler takes operands from the context's stack and pushes its
 * result, and returns false to end the run as failed. Strings made during a run live in a pool
 * over memory the entry point supplies, so results are valid only as long as that memory.
 * Measuring, formatting and widget values go through one replaceable table of services.
 */
#include "tvx/tvx.h"

#include <math.h>
#include <stdlib.h>
#include <time.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/view_data.h"
#include "trove/trove.h"

namespace tvx {
namespace {

// The distance from 1.0 to the next float. Divisors, truth values and exponents closer than this
// to their limit are treated as being on it.
constexpr float kEpsilon = 1.1920929e-7f;
// Must stand at byte 32 of a block's header; both IsValidBlock and TvxContext::Init refuse a block
// without it.
constexpr uint32_t kTag = 0x10000028;
constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kFunctionRecordSize = 28;
// With its length byte and terminator, a string of this size takes 256 bytes of the pool. Local
// buffers add one for the terminator.
constexpr size_t kMaxPoolString = 254;
constexpr int kLogError = 3;
constexpr int kLogWarning = 1;
constexpr int kTroveMissing = 34;

// Assembled byte by byte, so the offset needs no alignment and the result is little-endian on any
// processor.
uint32_t Read32(const void* base, uint32_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(base) + offset;
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint16_t Read16(const void* base, uint32_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(base) + offset;
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void LogPruli(int code, const char* message, const char* item = nullptr) {
  glueWriteLogEntry(__FILE__, __LINE__, code, message, item, nullptr);
}

// ----- services

int NotSupportedMetrics(svgml*, const char*, int, const char*, float, float*) { return kPruliNotSupported; }
// The defaults answer with an error code rather than a made-up size. The text width and height
// operations then fail the run, while TextCenter reports the error and goes on.
int NotSupportedBoxed(svgml*, const char*, int, const char*, float, float, float, int32_t, float, float, int, float,
                      float*) {
  return kPruliNotSupported;
}
int NotSupportedElement(svgml*, uint32_t, float*) { return kPruliNotSupported; }
int NoWidgetValue(svgml*, uint32_t, int32_t*) { return kPruliNotSupported; }
int NoSetWidgetValue(svgml*, uint32_t, int32_t, int) { return kPruliNotSupported; }
// Plain forms until the host's formatters are wired: the length of the
// text (more than the size when it did not fit).
int PlainInt(svgml*, int32_t value, uint32_t, char* buffer, int size) {
  return pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%ld", static_cast<long>(value));
}
int PlainFloat(svgml*, float value, uint32_t options, char* buffer, int size) {
  // The low option byte is the number of decimals, at most 9: options 2 turns 3.14159 into 3.14.
  // The other option bits are not used here.
  int decimals = static_cast<int>(options & 0xFF);
  if (decimals > 9) decimals = 9;
  return pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%.*f", decimals, static_cast<double>(value));
}
int PlainTime(svgml*, float value, uint32_t, char* buffer, int size) {
  // The variant conversion makes NaN 0 and limits huge values before the cast to 32 bits, which is
  // then clamped again. 125.9 becomes 125 seconds and prints as 2:05.
  int64_t whole = TvxVariant::Float(value).AsSignedInt();
  int32_t seconds = whole > INT32_MAX ? INT32_MAX : whole < INT32_MIN ? INT32_MIN : static_cast<int32_t>(whole);
  return pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%ld:%02ld", static_cast<long>(seconds / 60),
                                       static_cast<long>(seconds % 60));
}

const tvx_services kDefaultServices = {NotSupportedMetrics, NotSupportedBoxed, NotSupportedElement, NoWidgetValue,
                                       NoSetWidgetValue,    PlainInt,          PlainFloat,          PlainTime};
// One table for the whole process. It is held by pointer, not copied, so an installed table must
// stay alive until another replaces it.
const tvx_services* g_services = &kDefaultServices;

// The installed entry, or the default where the table leaves it null.
template <typename Entry>
Entry Service(Entry tvx_services::*entry) {
  // The fallback is chosen entry by entry, so a host may fill in only the services it has.
  Entry installed = g_services->*entry;
  return installed != nullptr ? installed : kDefaultServices.*entry;
}

// ----- tables

constexpr BuiltinFunction kBuiltins[] = {
    {"max", 68, 2},
    {"min", 69, 2},
    {"fmt", 70, 2},
    {"getDataBinding", 71, 2},
    {"getTextWidth", 72, 3},
    {"getTextHeight", 73, 3},
    {"getTextWidth", 74, 10},
    {"toColorValue", 75, 1},
    {"toOpacityValue", 76, 1},
    {"toInt", 85, 1},
    {"toFloat", 86, 1},
    {"floor", 83, 1},
    {"round", 84, 1},
    {"getTextCenter", 77, 0},
    {"setValue", 78, 1},
    {"getValue", 79, 0},
    {"intFormat", 80, 3},
    {"floatFormat", 81, 5},
    {"abs", 82, 1},
    {"timeFormat", 88, 2},
    {"pow", 89, 2},
};

// The order must match TimeIndex below: FindTimeProperty returns a position in this table, and
// TimePropertyValue switches on it by those names.
constexpr TimeProperty kTimeProperties[] = {
    {"time.hour12.deg", 3600000}, {"time.hour24.deg", 3600000}, {"time.min.deg", 60000},  {"time.sec.deg", 1000},
    {"time.hour24", 3600000},     {"time.hour12", 3600000},     {"time.min", 60000},      {"time.sec", 1000},
    {"time.sec.tenths", 100},     {"time.sec.hundredths", 10},  {"time.epoch.sec", 1000},
};
enum TimeIndex {
  kHour12Deg,
  kHour24Deg,
  kMinDeg,
  kSecDeg,
  kHour24,
  kHour12,
  kMin,
  kSec,
  kTenths,
  kHundredths,
  kEpochSec,
};

// Serves assert_is_tvx_instruction only. The interpreter does not ask it; an opcode that Run has
// no case for does nothing.
bool IsOpcodeOfSet(uint32_t opcode) {
  switch (opcode) {
    case TVX_OP_NOP:
    case TVX_OP_PUSH_TRUE:
    case TVX_OP_PUSH_FALSE:
    case TVX_OP_RETURN:
    case TVX_OP_JUMP:
    case TVX_OP_JUMP_IF_FALSE:
    case TVX_OP_LOAD_CONSTANT:
    case TVX_OP_AND:
    case TVX_OP_OR:
    case TVX_OP_NOT:
      return true;
    default:
      break;
  }
  return (opcode >= TVX_OP_ADD && opcode <= TVX_OP_REMAINDER) || (opcode >= TVX_OP_GREATER && opcode <= TVX_OP_EQUAL) ||
         (opcode >= TVX_OP_NEGATE && opcode <= TVX_OP_POW);
}

// ----- the interpreter's operations

struct Machine {
  TvxContext* context;

  // A full stack gives false, which handlers pass on as the failure of the run.
  bool Push(TvxVariant value) {
    if (context->count >= kTvxStackSize) return false;
    context->stack[context->count++] = value;
    return true;
  }
  // An empty stack yields a default variant instead of an error, so a missing operand does not by
  // itself end the run.
  TvxVariant Pop() {
    if (context->count == 0) return TvxVariant{};
    return context->stack[--context->count];
  }
  // For a number this rewrites the variant into a pool string, which takes pool space; handlers
  // therefore pass their own copy.
  StringView Text(TvxVariant* value) { return AsString(value, &context->pool); }
};

bool IsFloat(const TvxVariant& v) { return v.type() == kFloat; }
bool IsInteger(const TvxVariant& v) { return v.type() == kInteger; }

// Returns false so that a handler can log and fail in one statement.
bool Overflow() {
  LogPruli(kPruliTooLarge, "Result would overflow");
  return false;
}

bool Unsupported(const char* detail) {
  LogPruli(kPruliInvalid, "Unsupported unary operation", detail);
  return false;
}

bool Add(Machine& m, TvxVariant left, TvxVariant right) {
  // One string operand makes this a concatenation, with the other turned into text: "a" + 1.5
  // gives "a1.5". Converting the right side cannot disturb the left view, because the pool only
  // appends to fixed memory.
  if (left.IsString() || right.IsString()) {
    StringView l = m.Text(&left);
    StringView r = m.Text(&right);
    size_t length = l.size + r.size;
    // Joining two empty texts is reported but does not end the run; name 0 is the result.
    if (length == 0) {
      PRULI_REPORT(kPruliInvalid);
      return m.Push(TvxVariant::Name(0));
    }
    if (length > kMaxPoolString) return Overflow();
    char joined[kMaxPoolString + 1];
    pruli_memcpy(joined, l.data, static_cast<int>(l.size));
    pruli_memcpy(joined + l.size, r.data, static_cast<int>(r.size));
    return m.Push(m.context->Intern(joined, length));
  }
  // A float on either side makes the sum a float. Otherwise one integer is enough and a bool
  // counts as 0 or 1, so 5 + true is 6; two bools have no sum and fail.
  if (IsFloat(left) || IsFloat(right)) return m.Push(TvxVariant::Float(left.AsFloat() + right.AsFloat()));
  if (IsInteger(left) || IsInteger(right)) {
    int64_t sum;
    if (__builtin_add_overflow(left.AsSignedInt(), right.AsSignedInt(), &sum)) return Overflow();
    return m.Push(TvxVariant::Integer(sum));
  }
  return false;
}

bool Arithmetic(Machine& m, uint32_t opcode, TvxVariant left, TvxVariant right) {
  if (opcode == TVX_OP_ADD) return Add(m, left, right);
  if (left.IsString() || right.IsString()) return false;
  if (IsFloat(left) || IsFloat(right)) {
    float l = left.AsFloat(), r = right.AsFloat(), result;
    switch (opcode) {
      case TVX_OP_SUBTRACT:
        result = l - r;
        break;
      case TVX_OP_MULTIPLY:
        result = l * r;
        break;
      case TVX_OP_DIVIDE:
        // Dividing by zero, or by less than kEpsilon, gives 0 instead of infinity or NaN, so
        // layout expressions keep a finite value. The remainder below follows the same rule.
        result = fabsf(r) < kEpsilon ? 0.0f : l / r;
        break;
      default:
        result = fabsf(r) < kEpsilon ? 0.0f : fmodf(l, r);
        break;
    }
    return m.Push(TvxVariant::Float(result));
  }
  if (!IsInteger(left) && !IsInteger(right)) return false;
  int64_t l = left.AsSignedInt(), r = right.AsSignedInt(), result = 0;
  switch (opcode) {
    case TVX_OP_SUBTRACT:
      if (__builtin_sub_overflow(l, r, &result)) return Overflow();
      break;
    case TVX_OP_MULTIPLY:
      if (l == 0 || r == 0) {
        result = 0;
      } else if (__builtin_mul_overflow(l, r, &result)) {
        return Overflow();
      }
      break;
    case TVX_OP_DIVIDE:
    case TVX_OP_REMAINDER:
      // As with floats, a zero divisor gives 0. INT64_MIN by -1 is refused because its quotient
      // does not fit and the division would be undefined. Otherwise C++ rounding applies: -7 / 2
      // is -3 and -7 % 2 is -1.
      if (r == 0) {
        result = 0;
      } else if (l == INT64_MIN && r == -1) {
        return Overflow();
      } else {
        result = opcode == TVX_OP_DIVIDE ? l / r : l % r;
      }
      break;
    default:
      return false;
  }
  return m.Push(TvxVariant::Integer(result));
}

// -1, 0 or 1 for left against right.
int Compare(Machine& m, TvxVariant left, TvxVariant right) {
  if (left.IsString() || right.IsString()) {
    StringView l = m.Text(&left);
    StringView r = m.Text(&right);
    // The common part decides first, then the length: "ab" comes before "abc". A number facing a
    // string is compared as text, so 10 against "9" is less, since the character 1 sorts before 9.
    size_t shorter = l.size < r.size ? l.size : r.size;
    int order = pruli_memcmp(l.data, r.data, static_cast<int>(shorter));
    if (order != 0) return order < 0 ? -1 : 1;
    return l.size == r.size ? 0 : l.size < r.size ? -1 : 1;
  }
  if (IsFloat(left) || IsFloat(right)) {
    float l = left.AsFloat(), r = right.AsFloat();
    // As a result, a comparison with NaN is true for equal and greater-or-equal and false for
    // greater.
    if (l != l || r != r) return 0;  // unordered counts as equal
    return l < r ? -1 : l > r ? 1 : 0;
  }
  if (IsInteger(left) && IsInteger(right)) {
    int64_t l = left.i, r = right.i;
    return l < r ? -1 : l > r ? 1 : 0;
  }
  // Reached when neither side is a string or float and at most one is an integer. Both are reduced
  // to truth values, so 5 equals true.
  bool l = left.AsBool(), r = right.AsBool();
  return l == r ? 0 : l ? 1 : -1;
}

bool Unary(Machine& m, uint32_t opcode, TvxVariant value) {
  switch (value.type()) {
    case kFloat:
      if (opcode == TVX_OP_NOT) return m.Push(TvxVariant::Bool(value.f == 0.0f));
      return m.Push(TvxVariant::Float(opcode == TVX_OP_NEGATE ? -value.f : value.f));
    case kInteger:
      if (opcode == TVX_OP_NOT) return m.Push(TvxVariant::Bool(value.i == 0));
      // INT64_MIN has no positive counterpart, so it falls through and is pushed unchanged.
      if (opcode == TVX_OP_NEGATE && value.i != INT64_MIN) return m.Push(TvxVariant::Integer(-value.i));
      return m.Push(value);
    case kBool:
      if (opcode == TVX_OP_NOT) return m.Push(TvxVariant::Bool(!value.b));
      return m.Push(value);
    case kName:
    case kPool: {
      StringView text = m.Text(&value);
      if (opcode == TVX_OP_NOT) return m.Push(TvxVariant::Bool(text.size == 0));
      // The false from Unsupported is dropped on purpose of the flow here: the message is logged,
      // the text goes back on the stack and the run continues.
      Unsupported(opcode == TVX_OP_NEGATE ? "unary minus" : "unary plus");
      return m.Push(m.context->Intern(text.data, text.size));
    }
    default:
      return Unsupported(nullptr);
  }
}

// One float makes the result a float: max(2, 2.5) is 2.5 and max(3, 2.5) is 3.0. The second value
// is taken only when strictly better, so with NaN on either side the first is kept.
bool MinMax(Machine& m, bool max, TvxVariant first, TvxVariant second) {
  if (IsFloat(first) || IsFloat(second)) {
    float a = first.AsFloat(), b = second.AsFloat();
    bool take_second = max ? b > a : b < a;
    return m.Push(TvxVariant::Float(take_second ? b : a));
  }
  if (IsInteger(first) || IsInteger(second)) {
    int64_t a = first.AsSignedInt(), b = second.AsSignedInt();
    return m.Push(TvxVariant::Integer(max ? (b > a ? b : a) : (b < a ? b : a)));
  }
  return false;
}

// Takes the length as snprintf reports it: a value of kTvxFormatSize or more means the text was
// cut, and fails instead of pushing a partial text. Length 0 pushes a default variant, because the
// pool takes no empty strings.
bool PushText(Machine& m, const char* text, int length, const char* failure) {
  if (length < 0 || length >= kTvxFormatSize) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "%s", failure);
    return false;
  }
  if (length == 0) return m.Push(TvxVariant{});
  return m.Push(m.context->Intern(text, static_cast<size_t>(length)));
}

// The format with its one conversion made to fit the argument (a double, or
// a 64-bit integer); false when it has no conversion, more than one, or one
// that would read anything but that argument.
bool SafeFormat(const char* pattern, bool as_float, char* out, size_t size) {
  size_t used = 0;
  int conversions = 0;
  auto put = [&](char c) {
    // Keeps one byte free for the terminator written at the end.
    if (used + 1 >= size) return false;
    out[used++] = c;
    return true;
  };
  for (size_t i = 0; pattern[i] != '\0'; ++i) {
    if (pattern[i] != '%') {
      if (!put(pattern[i])) return false;
      continue;
    }
    if (pattern[i + 1] == '%') {
      // A literal percent sign is copied as two characters and not counted as a conversion, so
      // "%d%%" passes with one.
      if (!put('%') || !put('%')) return false;
      ++i;
      continue;
    }
    if (!put('%')) return false;
    ++i;
    while (pattern[i] != '\0' && pruli_strchr("-+ #0", pattern[i]) != nullptr) {
      if (!put(pattern[i++])) return false;
    }
    // Width, like the precision below, is limited to two digits: "%12d" passes and "%123d" is
    // refused. This bounds how much padding a pattern can ask for.
    for (int digits = 0; pattern[i] >= '0' && pattern[i] <= '9'; ++digits) {
      if (digits >= 2 || !put(pattern[i++])) return false;
    }
    if (pattern[i] == '.') {
      if (!put(pattern[i++])) return false;
      for (int digits = 0; pattern[i] >= '0' && pattern[i] <= '9'; ++digits) {
        if (digits >= 2 || !put(pattern[i++])) return false;
      }
    }
    while (pattern[i] != '\0' && pruli_strchr("hlLqjzt", pattern[i]) != nullptr) ++i;
    char conversion = pattern[i];
    // A star, %s and %n all end up here and are refused, since neither list contains them; each
    // would make the formatter use an argument other than the number passed.
    if (conversion == '\0' || pruli_strchr(as_float ? "fFeEgG" : "diouxX", conversion) == nullptr) return false;
    // The pattern's own length letters were skipped above, and ll is written instead to match the
    // long long argument: "%hd" becomes "%lld". Floats need none, so "%.1lf" becomes "%.1f".
    if (!as_float && (!put('l') || !put('l'))) return false;
    if (!put(conversion)) return false;
    conversions++;
  }
  out[used] = '\0';
  return conversions == 1;
}

bool Fmt(Machine& m, TvxVariant format, TvxVariant value) {
  StringView text = m.Text(&format);
  if (text.size == 0) return m.Push(TvxVariant{});
  char pattern[kMaxPoolString + 1];
  pruli_memcpy(pattern, text.data, static_cast<int>(text.size));
  pattern[text.size] = '\0';
  char buffer[kTvxFormatSize];
  char safe[kMaxPoolString + 8];
  // The letter f selects the float argument, otherwise an integer is passed. SafeFormat gets the
  // same choice and refuses a conversion of the other kind, so the argument and the final pattern
  // agree.
  bool as_float = pruli_strchr(pattern, 'f') != nullptr;
  // Stays -1 when the pattern is refused, which leads to the same error as a failed format.
  int length = -1;
  if (SafeFormat(pattern, as_float, safe, sizeof(safe))) {
    length =
        as_float
            ? pruli_snprintf_without_locale(buffer, sizeof(buffer), safe, static_cast<double>(value.AsFloat()))
            : pruli_snprintf_without_locale(buffer, sizeof(buffer), safe, static_cast<long long>(value.AsSignedInt()));
  }
  if (length < 0 || length >= kTvxFormatSize) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "Failed to format string");
    return false;
  }
  return m.Push(m.context->Intern(buffer, static_cast<size_t>(length)));
}

bool IsTimeProperty(const char* name, size_t length, int* index) {
  *index = FindTimeProperty(name, length);
  return *index >= 0;
}

// Looks the name up in the trove, then among the time properties, and at last pushes the fallback.
// A trove entry without a usable value counts as absent, so the search goes on instead of failing
// the run.
bool DataBinding(Machine& m, TvxVariant name_value, TvxVariant fallback) {
  StringView name = m.Text(&name_value);
  if (name.size == 0) {
    PRULI_REPORT(kPruliInvalid);
    return m.Push(fallback);
  }
  char text[kTroveNameSize + 1];
  // A name too long for the buffer skips the trove and goes straight to the later steps.
  bool fits = name.size < sizeof(text);
  if (fits) {
    pruli_memcpy(text, name.data, static_cast<int>(name.size));
    text[name.size] = '\0';
  }
  svgml* view = m.context->view;
  trove* store = view != nullptr && view->ctx != nullptr ? static_cast<trove*>(glueGetTrove(view->ctx)) : nullptr;
  if (store == nullptr) {
    // A missing trove is reported, but time properties still work without one.
    PRULI_REPORT(kTroveMissing);
  } else if (fits) {
    trove_value_block block;
    if (get_trove_value(store, text, &block) == 0) {
      uint32_t low = Read32(block.value, 0);
      uint64_t wide = static_cast<uint64_t>(low) | static_cast<uint64_t>(Read32(block.value, 4)) << 32;
      switch (block.type) {
        case kTroveU8:
          return m.Push(TvxVariant::Integer(block.value[0]));
        case kTroveU16:
          return m.Push(TvxVariant::Integer(Read16(block.value, 0)));
        case kTroveU32:
          return m.Push(TvxVariant::Integer(low));
        case kTroveS32:
          // The smallest 32-bit value marks an undefined S32 and leads on to the fallback. Others
          // are sign-extended: 0xFFFFFFFF becomes -1.
          if (low != 0x80000000u) return m.Push(TvxVariant::Integer(static_cast<int32_t>(low)));
          glueLogPrint(__FILE__, __LINE__, kLogWarning, "TVX", "Undefined data binding value for '%s'", text);
          break;
        case kTroveU64:
          // Integers on the stack are signed 64-bit, so an unsigned value of 2^63 or more cannot
          // be represented and is treated as missing.
          if (wide < (1ull << 63)) return m.Push(TvxVariant::Integer(static_cast<int64_t>(wide)));
          glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "Signed integer conversion would overflow");
          PRULI_REPORT(84);
          break;
        case kTroveFloat: {
          float value;
          pruli_memcpy(&value, block.value, 4);
          // Only NaN differs from itself; it stands for an undefined float.
          if (value == value) return m.Push(TvxVariant::Float(value));
          glueLogPrint(__FILE__, __LINE__, kLogWarning, "TVX", "Undefined f32 value for '%s'", text);
          break;
        }
        default:
          break;
      }
    }
  }
  int index;
  if (IsTimeProperty(name.data, name.size, &index)) {
    if (view == nullptr || view->ctx == nullptr) {
      PRULI_REPORT(kPruliInvalid);
      return m.Push(fallback);
    }
    return m.Push(TimePropertyValue(index, glueGetTime(view->ctx)));
  }
  return m.Push(fallback);
}

// Makes a terminated copy for services that take C strings. Fails when text and terminator do not
// fit, without cutting the text.
bool CopyText(Machine& m, TvxVariant* value, char* out, size_t size) {
  StringView text = m.Text(value);
  if (text.size >= size) return false;
  pruli_memcpy(out, text.data, static_cast<int>(text.size));
  out[text.size] = '\0';
  return true;
}

bool TextMetric(Machine& m, uint32_t opcode, TvxVariant text_value, TvxVariant size, TvxVariant family_value) {
  char text[kMaxPoolString + 1], family[kMaxPoolString + 1];
  if (!CopyText(m, &text_value, text, sizeof(text)) || !CopyText(m, &family_value, family, sizeof(family))) {
    return false;
  }
  // Empty text measures 0 without asking the service, even when the family is empty too. Text
  // without a family is an error that ends the run.
  if (text[0] == '\0') return m.Push(TvxVariant::Float(0.0f));
  if (family[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  float metrics[4] = {0, 0, 0, 0};
  // The size is cut to whole units before it is passed on: 12.7 is measured as 12.
  float points = static_cast<float>(static_cast<int32_t>(size.AsSignedInt()));
  if (Service(&tvx_services::text_metrics_with_font)(m.context->view, text, pruli_strlen(text), family, points,
                                                     metrics) != 0) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "Text metrics error for text", text, family);
    return false;
  }
  // Of the four metrics, the third serves as the width and the first as the height.
  return m.Push(TvxVariant::Float(opcode == TVX_OP_TEXT_WIDTH ? metrics[2] : metrics[0]));
}

bool BoxedTextWidth(Machine& m, TvxVariant* arguments) {
  // text, family, f1, f2, f3, i4, f5, f6, overflow, f7
  char text[kMaxPoolString + 1], family[kMaxPoolString + 1], overflow[16];
  if (!CopyText(m, &arguments[0], text, sizeof(text)) || !CopyText(m, &arguments[1], family, sizeof(family))) {
    return false;
  }
  if (text[0] == '\0' || family[0] == '\0') return m.Push(TvxVariant::Float(0.0f));
  // A value of more than 15 characters does not fit. The placeholder keeps it from looking
  // undefined in the next test, and it is then simply not "ellipsis".
  if (!CopyText(m, &arguments[8], overflow, sizeof(overflow))) overflow[0] = '?';
  if (overflow[0] == '\0') {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "Text metrics error for text", text,
                      "undefined text-overflow");
    return m.Push(TvxVariant::Float(0.0f));
  }
  float metrics[4] = {0, 0, 0, 0};
  int result = Service(&tvx_services::text_metrics)(
      m.context->view, text, pruli_strlen(text), family, arguments[2].AsFloat(), arguments[3].AsFloat(),
      arguments[4].AsFloat(), static_cast<int32_t>(arguments[5].AsSignedInt()), arguments[6].AsFloat(),
      arguments[7].AsFloat(), pruli_strcmp(overflow, "ellipsis") == 0, arguments[9].AsFloat(), metrics);
  if (result != 0) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "Text metrics error for text", text, family);
    m.Push(TvxVariant::Float(0.0f));
    return false;
  }
  return m.Push(TvxVariant::Float(metrics[2]));
}

// Shared by the float and time formatters, whose service entries have the same signature.
bool Format(Machine& m, int (*format)(svgml*, float, uint32_t, char*, int), float value, uint32_t options,
            const char* failure) {
  char buffer[kTvxFormatSize];
  int length = format(m.context->view, value, options, buffer, sizeof(buffer));
  return PushText(m, buffer, length, failure);
}

bool ToInt(Machine& m, TvxVariant value) {
  switch (value.type()) {
    case kFloat:
      // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. NaN gives 0.
      return m.Push(TvxVariant::Integer(value.AsSignedInt()));
    case kInteger:
      return m.Push(value);
    case kBool:
      return m.Push(TvxVariant::Integer(value.b ? 1 : 0));
    case kName:
    case kPool: {
      StringView text = m.Text(&value);
      if (text.size == 0) return m.Push(TvxVariant::Integer(0));
      size_t at = 0;
      bool negative = text.data[0] == '-';
      if (negative) at++;
      int64_t number = 0;
      size_t digits = 0;
      // Reads the leading digits and stops at the first other character: "12px" gives 12. A text
      // without a leading digit, such as "px" or "-", fails, while an empty text gave 0 above.
      for (; at < text.size && text.data[at] >= '0' && text.data[at] <= '9'; ++at, ++digits) {
        number = number * 10 + (text.data[at] - '0');
        // Stops long before 64 bits could overflow, yet lets 2147483648 through, because with a
        // minus sign it is the smallest 32-bit value. Without the sign, the range test below
        // refuses it.
        if (number > 0x80000000ll) return false;
      }
      if (digits == 0) return false;
      if (negative) number = -number;
      if (number > INT32_MAX || number < INT32_MIN) return false;
      return m.Push(TvxVariant::Integer(number));
    }
    default:
      return Unsupported(nullptr);
  }
}

// A double as the nearest float, infinite beyond the float range.
float NarrowToFloat(double value) {
  if (value != value) return static_cast<float>(value);
  // The bound is the largest finite float. Beyond it a plain cast would be undefined, so infinity
  // is returned explicitly.
  if (value > 3.4028234663852886e38) return __builtin_inff();
  if (value < -3.4028234663852886e38) return -__builtin_inff();
  return static_cast<float>(value);
}

bool ToFloat(Machine& m, TvxVariant value) {
  switch (value.type()) {
    case kFloat:
      return m.Push(value);
    case kInteger:
    case kBool:
      return m.Push(TvxVariant::Float(value.AsFloat()));
    case kName:
    case kPool: {
      char text[kMaxPoolString + 1];
      if (!CopyText(m, &value, text, sizeof(text))) return false;
      // strtod reads the longest numeric start: "1.5em" gives 1.5, and text with no number gives
      // 0. Unlike in ToInt, such text is not a failure.
      return m.Push(TvxVariant::Float(text[0] == '\0' ? 0.0f : NarrowToFloat(strtod(text, nullptr))));
    }
    default:
      return Unsupported(nullptr);
  }
}

bool Pow(Machine& m, TvxVariant base_value, TvxVariant exponent_value) {
  float base = base_value.AsFloat(), exponent = exponent_value.AsFloat();
  float result;
  // Squares are multiplied out instead of going through powf. The next two cases replace results
  // that would not be finite: a negative base with a fractional exponent, as in -8 to the 0.5,
  // gives 0 instead of NaN, and a zero base with a negative exponent gives 0 instead of infinity.
  if (fabsf(exponent - 2.0f) <= kEpsilon) {
    result = base * base;
  } else if (base < 0 && fabsf(exponent - roundf(exponent)) > kEpsilon) {
    result = 0.0f;
  } else if (exponent < 0 && fabsf(base) < kEpsilon) {
    result = 0.0f;
  } else {
    result = powf(base, exponent);
  }
  return m.Push(TvxVariant::Float(result));
}

// Registers a name from the view's name buffer in the trove and sets its id in two sets: the
// view's bindings and the expression's own ids. Nothing is pushed. Registration passes no initial
// value, so the name may stay undefined until someone writes it.
bool RegisterTroveName(Machine& m, uint32_t name) {
  TvxContext* c = m.context;
  StringView text = c->pool.GetName(static_cast<uint16_t>(name));
  if (text.size == 0 || c->view == nullptr || c->view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid), false;
  auto* store = static_cast<trove*>(glueGetTrove(c->view->ctx));
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid), false;
  int id = -1;
  int result = register_trove_value(store, text.data, nullptr, &id);
  // A refused name fails the run without a report, unlike the other errors.
  if (result == kPruliNotPermitted) return false;
  if (result != 0) return PRULI_REPORT(result), false;
  if (trove_enable_id(&c->view->record->bindings, id, 1) != 0) return PRULI_REPORT(kPruliInvalid), false;
  if (c->expression != nullptr) {
    trove_id_set ids;
    uint8_t* place = reinterpret_cast<uint8_t*>(c->expression) + kTvxExpressionTroveIds;
    // The id set lies at a byte offset inside the element, so it is copied out, changed and copied
    // back instead of being used in place.
    pruli_memcpy(&ids, place, sizeof(ids));
    if (trove_enable_id(&ids, id, 1) != 0) {
      PRULI_REPORT(kPruliInvalid);
    } else {
      pruli_memcpy(place, &ids, sizeof(ids));
    }
  }
  return true;
}

// A jump to instruction `target`, which must lie ahead within the program.
bool Jump(Machine& m, uint32_t target) {
  TvxContext* c = m.context;
  // pc already points past the jump. A jump at index 3 sees pc 4 and may go to 5 or later;
  // backward jumps and jumps to the next instruction are refused. Since pc can only rise, every
  // run comes to an end.
  if (target <= c->pc || target >= c->instruction_count) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  c->pc = target;
  return true;
}

// Pushes constant `index` of the program: its type byte, then its 32 bits.
bool LoadConstant(Machine& m, uint32_t index) {
  TvxContext* c = m.context;
  if (c->constants == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  if (index >= c->constant_count) return false;
  // Constants are 8 bytes apart: the type in byte 0 and the value in bytes 4 to 7.
  const uint8_t* constant = c->constants + static_cast<size_t>(index) * 8;
  uint32_t value = Read32(constant, 4);
  switch (constant[0]) {
    case 2:
      return m.Push(TvxVariant::Name(static_cast<uint16_t>(value)));
    case 9: {
      float f;
      pruli_memcpy(&f, &value, 4);
      return m.Push(TvxVariant::Float(f));
    }
    case 10:
      // Types 10 and 11 differ only in sign: 0xFFFFFFFF loads as -1 here and as 4294967295 below.
      return m.Push(TvxVariant::Integer(static_cast<int32_t>(value)));
    case 11:
      return m.Push(TvxVariant::Integer(value));
    case 12:
      return m.Push(TvxVariant::Bool(value == 1));
    default:
      return m.Push(TvxVariant{});
  }
}

// A colour's "#rrggbb" text from its integer.
bool ToColor(Machine& m) {
  char text[8];
  // Keeps the low 24 bits, dropping the top byte that the opacity operation reads: 0xFF3366CC
  // gives #3366cc.
  uint32_t rgb = static_cast<uint32_t>(m.Pop().AsSignedInt()) & 0xFFFFFFu;
  static const char kDigits[] = "0123456789abcdef";
  text[0] = '#';
  // Takes four bits at a time from the top: the shift runs 20, 16, down to 0.
  for (int i = 0; i < 6; ++i) text[1 + i] = kDigits[(rgb >> (20 - 4 * i)) & 0xF];
  text[7] = '\0';
  return m.Push(m.context->Intern(text, 7));
}

// The target's text centre (half its metrics' second value); on a failed
// measure nothing is pushed and the run goes on.
bool TextCenter(Machine& m) {
  TvxContext* c = m.context;
  float metrics[4] = {0, 0, 0, 0};
  if (Service(&tvx_services::calculate_text_metrics)(c->view, c->target, metrics) != 0) {
    PRULI_REPORT(kPruliInvalid);
    return true;  // pushes nothing; the run goes on
  }
  // Half the value is cut toward zero: 25 gives 12.
  return m.Push(TvxVariant::Integer(TvxVariant::Float(metrics[1] / 2).AsSignedInt()));
}

// Sets the target widget's value (32 bits), animated or not.
bool SetValue(Machine& m) {
  TvxContext* c = m.context;
  // Arguments come off in reverse, so the animation flag was pushed after the value. Nothing is
  // pushed in return.
  bool animate = m.Pop().AsBool();
  int64_t value = m.Pop().AsSignedInt();
  // Widget values are 32 bits wide; a larger one fails the run instead of being cut.
  if (value > INT32_MAX || value < INT32_MIN) {
    LogPruli(kPruliTooLarge, "Too large or small value for widget");
    return false;
  }
  return Service(&tvx_services::set_widget_value)(c->view, c->target, static_cast<int32_t>(value), animate) == 0;
}

// Pushes the target widget's value.
bool GetValue(Machine& m) {
  TvxContext* c = m.context;
  int32_t value = 0;
  if (Service(&tvx_services::get_widget_value)(c->view, c->target, &value) != 0) return false;
  return m.Push(TvxVariant::Integer(value));
}

// An integer formatted by the host: the value, its option byte, its flag.
bool IntFormat(Machine& m) {
  TvxContext* c = m.context;
  bool flag = m.Pop().AsBool();
  uint32_t option = static_cast<uint32_t>(m.Pop().AsSignedInt()) & 0xFFu;
  int32_t value = static_cast<int32_t>(m.Pop().AsSignedInt());
  char buffer[kTvxFormatSize];
  // The option byte fills bits 0 to 7 and the flag is bit 24: option 3 with the flag set is passed
  // as 0x01000003.
  int length =
      Service(&tvx_services::format_int)(c->view, value, option | (flag ? 1u << 24 : 0u), buffer, sizeof(buffer));
  return PushText(m, buffer, length, "Failed to format integer");
}

// A number formatted by the host: the value, three option bytes, a flag.
bool FloatFormat(Machine& m) {
  bool flag = m.Pop().AsBool();
  uint32_t third = static_cast<uint32_t>(m.Pop().AsSignedInt()) & 0xFFu;
  uint32_t second = static_cast<uint32_t>(m.Pop().AsSignedInt()) & 0xFFu;
  uint32_t first = static_cast<uint32_t>(m.Pop().AsSignedInt()) & 0xFFu;
  float value = m.Pop().AsFloat();
  // Packs the bytes lowest first: 2, 3, 0 and a set flag make 0x01000302. The default formatter
  // reads the first as the number of decimals.
  uint32_t options = first | second << 8 | third << 16 | (flag ? 1u << 24 : 0u);
  return Format(m, Service(&tvx_services::format_float), value, options, "Failed to format float");
}

// A time formatted by the host: the value and its option byte.
bool TimeFormat(Machine& m) {
  uint32_t option = static_cast<uint32_t>(m.Pop().AsSignedInt()) & 0xFFu;
  float value = m.Pop().AsFloat();
  return Format(m, Service(&tvx_services::format_time), value, option, "Failed to format time");
}

// abs() of a number; a text or a bool is pushed back as it is (reported).
bool Abs(Machine& m, TvxVariant value) {
  switch (value.type()) {
    case kFloat:
      return m.Push(TvxVariant::Float(fabsf(value.f)));
    case kInteger:
      // The absolute value of INT64_MIN does not fit in 64 bits, so that one value stays negative.
      return m.Push(TvxVariant::Integer(value.i < 0 && value.i != INT64_MIN ? -value.i : value.i));
    case kName:
    case kPool: {
      Unsupported("abs()");
      StringView text = m.Text(&value);
      return m.Push(m.context->Intern(text.data, text.size));
    }
    case kBool:
      Unsupported("abs()");
      return m.Push(value);
    default:
      return Unsupported("abs()");
  }
}

// floor() or round() of a number (an integer stays as it is).
bool FloorOrRound(Machine& m, bool floor, TvxVariant value) {
  // roundf takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. Bools and texts fail below.
  if (value.type() == kFloat) return m.Push(TvxVariant::Float(floor ? floorf(value.f) : roundf(value.f)));
  if (value.type() == kInteger) return m.Push(value);
  return false;
}

// Runs one instruction; false when it failed.
bool Run(Machine& m, uint32_t opcode, uint32_t immediate) {
  switch (opcode) {
    case TVX_OP_PUSH_TRUE:
      return m.Push(TvxVariant::Bool(true));
    case TVX_OP_PUSH_FALSE:
      return m.Push(TvxVariant::Bool(false));
    case TVX_OP_JUMP_IF_FALSE:
      // A true condition simply goes on to the next instruction; the condition is consumed either
      // way.
      if (m.Pop().AsBool()) return true;
      return Jump(m, immediate);
    case TVX_OP_JUMP:
      return Jump(m, immediate);
    case TVX_OP_LOAD_CONSTANT:
      return LoadConstant(m, immediate);
    case TVX_OP_ADD:
    case TVX_OP_SUBTRACT:
    case TVX_OP_MULTIPLY:
    case TVX_OP_DIVIDE:
    case TVX_OP_REMAINDER: {
      // Operators find their left operand on top, so it was pushed last: with 3 pushed before 10,
      // subtract gives 7. Swapping these two pops would reverse every subtraction, division and
      // concatenation.
      TvxVariant left = m.Pop();
      TvxVariant right = m.Pop();
      return Arithmetic(m, opcode, left, right);
    }
    case TVX_OP_AND:
    case TVX_OP_OR: {
      // Both operands are taken off before they are combined; testing the second pop inside the &&
      // or || could leave it on the stack.
      bool left = m.Pop().AsBool();
      bool right = m.Pop().AsBool();
      return m.Push(TvxVariant::Bool(opcode == TVX_OP_AND ? left && right : left || right));
    }
    case TVX_OP_GREATER:
    case TVX_OP_GREATER_EQUAL:
    case TVX_OP_EQUAL: {
      TvxVariant left = m.Pop();
      TvxVariant right = m.Pop();
      int order = Compare(m, left, right);
      bool result = opcode == TVX_OP_GREATER ? order > 0 : opcode == TVX_OP_GREATER_EQUAL ? order >= 0 : order == 0;
      return m.Push(TvxVariant::Bool(result));
    }
    case TVX_OP_NOT:
    case TVX_OP_NEGATE:
    case TVX_OP_PLUS:
      return Unary(m, opcode, m.Pop());
    case TVX_OP_MAX:
    case TVX_OP_MIN: {
      // Functions push their arguments in order, so the last one comes off first, the opposite of
      // the operators above.
      TvxVariant second = m.Pop();
      TvxVariant first = m.Pop();
      return MinMax(m, opcode == TVX_OP_MAX, first, second);
    }
    case TVX_OP_FMT: {
      TvxVariant value = m.Pop();
      TvxVariant format = m.Pop();
      return Fmt(m, format, value);
    }
    case TVX_OP_GET_DATA_BINDING: {
      TvxVariant fallback = m.Pop();
      TvxVariant name = m.Pop();
      return DataBinding(m, name, fallback);
    }
    case TVX_OP_TEXT_WIDTH:
    case TVX_OP_TEXT_HEIGHT: {
      TvxVariant family = m.Pop();
      TvxVariant size = m.Pop();
      TvxVariant text = m.Pop();
      return TextMetric(m, opcode, text, size, family);
    }
    case TVX_OP_TEXT_WIDTH_BOXED: {
      TvxVariant arguments[10];
      for (int i = 9; i >= 0; --i) arguments[i] = m.Pop();
      return BoxedTextWidth(m, arguments);
    }
    case TVX_OP_TO_COLOR:
      return ToColor(m);
    case TVX_OP_TO_OPACITY: {
      // The top byte as a fraction: 0x80000000 gives 128 / 255, about 0.5.
      uint32_t alpha = (static_cast<uint32_t>(m.Pop().AsSignedInt()) >> 24) & 0xFFu;
      return m.Push(TvxVariant::Float(static_cast<float>(alpha) / 255.0f));
    }
    case TVX_OP_TEXT_CENTER:
      return TextCenter(m);
    case TVX_OP_SET_VALUE:
      return SetValue(m);
    case TVX_OP_GET_VALUE:
      return GetValue(m);
    case TVX_OP_INT_FORMAT:
      return IntFormat(m);
    case TVX_OP_FLOAT_FORMAT:
      return FloatFormat(m);
    case TVX_OP_TIME_FORMAT:
      return TimeFormat(m);
    case TVX_OP_ABS:
      return Abs(m, m.Pop());
    case TVX_OP_FLOOR:
    case TVX_OP_ROUND:
      return FloorOrRound(m, opcode == TVX_OP_FLOOR, m.Pop());
    case TVX_OP_TO_INT:
      return ToInt(m, m.Pop());
    case TVX_OP_TO_FLOAT:
      return ToFloat(m, m.Pop());
    case TVX_OP_REGISTER_TROVE_NAME:
      return RegisterTroveName(m, immediate);
    case TVX_OP_POW: {
      TvxVariant exponent = m.Pop();
      TvxVariant base = m.Pop();
      return Pow(m, base, exponent);
    }
    default:
      return true;  // outside the set: does nothing
  }
}

// Finds the block an expression runs from: its private block when it has a handle, otherwise the
// one shared through the view's record. Null means there is nothing to run; on success out_size
// holds the block's size.
const void* FindBlock(svgml* view, svgelement* expression, uint32_t* out_size) {
  uint32_t handle = Read32(expression, kTvxExpressionPrivateBlock);
  const void* block = nullptr;
  uint32_t size = 0;
  if (handle != 0) {
    // A private block is used only by an expression whose main function is number 1.
    if (Read16(expression, kTvxExpressionMain) != 1) return nullptr;
    if (view->record->data_heap == nullptr) {
      LogPruli(kPruliInvalid, "Attempt to read bytecode on unreceived view data buffer");
      return nullptr;
    }
    block = get_view_data_pointer(view, handle, &size);
  } else {
    block = view->record->bytecode;
    size = view->record->bytecode_size;
  }
  if (block == nullptr) return nullptr;
  // Checked on each lookup, because Init and the interpreter then follow the block's offsets
  // without testing them against its size.
  if (!IsValidBlock(block, size)) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  *out_size = size;
  return block;
}

}  // namespace

// ----- values

int64_t TvxVariant::AsSignedInt() const {
  switch (type()) {
    case kFloat: {
      if (f != f) return 0;
      // Both bounds are 2^63 as floats. Values at or past them are limited first, because casting
      // a float outside the range of int64_t is undefined.
      if (f >= 9.2233720e18f) return INT64_MAX;
      if (f <= -9.2233720e18f) return INT64_MIN;
      return static_cast<int64_t>(f);
    }
    case kInteger:
      return i;
    case kBool:
      return b ? 1 : 0;
    default:
      return 0;
  }
}

float TvxVariant::AsFloat() const {
  switch (type()) {
    case kFloat:
      return f;
    case kInteger:
      return static_cast<float>(i);
    case kBool:
      return b ? 1.0f : 0.0f;
    default:
      return 0.0f;
  }
}

bool TvxVariant::AsBool() const {
  switch (type()) {
    case kFloat:
      // Tiny values count as false, and so does NaN, for which the comparison fails.
      return fabsf(f) > kEpsilon;
    case kInteger:
      return i != 0;
    case kBool:
      return b;
    case kName:
      return s != 0;
    case kPool:
      return s != kTvxNoPoolString;
    default:
      return false;
  }
}

// Gives the text of a value. Numbers are written into the pool and the variant becomes that pool
// string, so the view stays valid after this call; bools use constant text and names the view's
// buffer. Without a pool, or when it is full, the text of a number is empty.
StringView AsString(TvxVariant* value, TvxStringPool* pool) {
  StringView empty;
  if (value == nullptr) return empty;
  switch (value->type()) {
    case kFloat:
    case kInteger: {
      char text[kMaxPoolString + 1];
      int length;
      if (value->type() == kFloat) {
        float f = value->f;
        // Very small values of either sign become a plain 0.
        if (f == f && fabsf(f) < 1e-5f) {
          text[0] = '0';
          length = 1;
        } else {
          length = pruli_snprintf_without_locale(text, 129, "%.2f", static_cast<double>(f));
          if (length < 0 || length > 128) return empty;
          // Removes the trailing zeros and then a bare point: 2.50 becomes 2.5 and 3.00 becomes 3.
          // The test for a point protects whole numbers such as 100.
          if (pruli_strchr(text, '.') != nullptr) {
            while (length > 0 && text[length - 1] == '0') length--;
            if (length > 0 && text[length - 1] == '.') length--;
          }
        }
      } else if (value->i == 0) {
        text[0] = '0';
        length = 1;
      } else {
        length = pruli_snprintf_without_locale(text, sizeof(text), "%lld", static_cast<long long>(value->i));
      }
      if (pool == nullptr || length <= 0) return empty;
      uint16_t offset = pool->Intern(text, static_cast<size_t>(length));
      if (offset == kTvxNoPoolString) return empty;
      *value = TvxVariant::Pool(offset);
      return pool->Get(offset);
    }
    case kBool: {
      StringView text;
      text.data = value->b ? "true" : "false";
      text.size = value->b ? 4 : 5;
      return text;
    }
    case kName:
      return pool != nullptr ? pool->GetName(value->s) : empty;
    case kPool:
      return pool != nullptr ? pool->Get(value->s) : empty;
    default:
      return empty;
  }
}

// ----- the string pool

uint16_t TvxStringPool::Find(const char* text, size_t length) const {
  // Entries lie end to end as length byte, text and terminator, so the next one starts at the
  // entry's length plus 2.
  for (uint32_t at = 0; memory != nullptr && at < used;) {
    size_t entry = DecodeLength(memory + at);
    if (entry == 0) break;
    if (entry == length && pruli_memcmp(memory + at + 1, text, static_cast<int>(length)) == 0) {
      return static_cast<uint16_t>(at);
    }
    at += static_cast<uint32_t>(entry) + 2;
  }
  return kTvxNoPoolString;
}

uint16_t TvxStringPool::Intern(const char* text, size_t length) {
  if (text == nullptr || length == 0) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "Cannot intern an empty string into Tvx string pool");
    return kTvxNoPoolString;
  }
  // Looking first means a repeated text takes no more room and still succeeds when the pool is
  // full.
  uint16_t found = Find(text, length);
  if (found != kTvxNoPoolString) return found;
  if (length > kMaxPoolString) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "Too long string to intern into Tvx string pool");
    return kTvxNoPoolString;
  }
  // The length byte and terminator need two bytes more than the text. The last test keeps an
  // offset from reaching the value that means no string.
  if (memory == nullptr || length + 2 > static_cast<size_t>(capacity - used) || used >= kTvxNoPoolString) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX",
                 "Tvx string pool is full. Failed to intern a string of length %zu", length);
    return kTvxNoPoolString;
  }
  uint16_t offset = used;
  EncodeLength(memory + offset, length);
  pruli_memcpy(memory + offset + 1, text, static_cast<int>(length));
  memory[offset + 1 + length] = '\0';
  // With 10 bytes used, "abc" goes to offset 10, takes 5 bytes and leaves 15 used.
  used = static_cast<uint16_t>(used + length + 2);
  return offset;
}

StringView TvxStringPool::Get(uint16_t offset) const {
  StringView view;
  if (offset == kTvxNoPoolString || memory == nullptr || offset >= used) return view;
  size_t length = DecodeLength(memory + offset);
  const char* text = reinterpret_cast<const char*>(memory + offset + 1);
  // The text is measured up to its terminator, within the used part, and compared with the stored
  // length; on a mismatch the shorter one counts.
  size_t actual = static_cast<size_t>(pruli_strnlen(text, static_cast<int>(used - offset - 1)));
  if (actual != length) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX",
                 "The stored string length %zu does not match the actual length %zu", length, actual);
    if (actual < length) length = actual;
  }
  view.data = text;
  view.size = length;
  return view;
}

StringView TvxStringPool::GetName(uint16_t name) const {
  StringView view;
  if (names == nullptr) return view;
  // The view points into the name buffer, so names take no pool space.
  const char* text = get_name_buffer_string(names, name);
  if (text == nullptr) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "Invalid SVGML name buffer index %u",
                 static_cast<unsigned>(name));
    return view;
  }
  view.data = text;
  view.size = static_cast<size_t>(pruli_strlen(text));
  return view;
}

// ----- the context

bool IsValidBlock(const void* block, uint32_t size) {
  if (block == nullptr || size < kHeaderSize || (reinterpret_cast<uintptr_t>(block) & 3u) != 0) return false;
  if (Read32(block, 32) != kTag) return false;
  // Held in 64 bits so that large counts cannot wrap around in the products and sums below.
  uint64_t instructions = Read32(block, 0), constants = Read32(block, 4), functions = Read32(block, 8);
  if (instructions * 4 + constants * 8 + functions * kFunctionRecordSize > size) return false;
  uint64_t instruction_at = Read32(block, 16), constant_at = Read32(block, 20), function_at = Read32(block, 24);
  if ((instruction_at | constant_at | function_at) & 3u) return false;
  return instruction_at + instructions * 4 <= size && constant_at + constants * 8 <= size &&
         function_at + functions * kFunctionRecordSize <= size && function_at >= kHeaderSize &&
         instruction_at >= kHeaderSize && constant_at >= kHeaderSize;
}

// Points the context at one function of the block and resets pc. The section offsets are taken as
// they are, so the block must have passed IsValidBlock first, as FindBlock ensures.
bool TvxContext::Init(const void* header, uint32_t function) {
  if (header == nullptr || (reinterpret_cast<uintptr_t>(header) & 3u) != 0 || Read32(header, 32) != kTag) {
    LogPruli(kPruliInvalid, "Invalid Bytecode version");
    return false;
  }
  uint32_t functions = Read32(header, 8);
  if (function >= functions) {
    PRULI_REPORT(kPruliTooLarge);
    return false;
  }
  const auto* base = static_cast<const uint8_t*>(header);
  // The first four words of a record are instruction count, first instruction, constant count and
  // first constant.
  const uint8_t* record = base + Read32(header, 24) + function * kFunctionRecordSize;
  uint32_t own_instructions = Read32(record, 0), first = Read32(record, 4);
  uint32_t own_constants = Read32(record, 8), first_constant = Read32(record, 12);
  // A function's sections must lie inside the block's.
  uint64_t total_instructions = Read32(header, 0), total_constants = Read32(header, 4);
  if (static_cast<uint64_t>(first) + own_instructions > total_instructions ||
      static_cast<uint64_t>(first_constant) + own_constants > total_constants) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  // first counts instructions, which the pointer type scales by 4; constants are addressed in
  // bytes and scaled by 8.
  instructions = reinterpret_cast<const uint32_t*>(base + Read32(header, 16)) + first;
  instruction_count = own_instructions;
  constants = base + Read32(header, 20) + static_cast<size_t>(first_constant) * 8;
  constant_count = own_constants;
  pc = 0;
  return true;
}

// Empty text or a full pool yields a default variant, so running out of room shows up as an empty
// value and not as a failed run.
TvxVariant TvxContext::Intern(const char* text, size_t length) {
  if (text == nullptr || length == 0) return TvxVariant{};
  uint16_t offset = pool.Intern(text, length);
  if (offset == kTvxNoPoolString) {
    glueLogPrint(__FILE__, __LINE__, kLogError, "TVX", "Failed to intern a string of length %zu", length);
    return TvxVariant{};
  }
  return TvxVariant::Pool(offset);
}

// Runs from pc until a return, a failure or the end of the program. The result refers to this
// context's pool, so it must be used while the context exists. Init must have succeeded before.
TvxValue TvxContext::Evaluate() {
  Machine m{this};
  TvxValue result;
  result.pool = &pool;
  count = 0;
  failed = false;
  for (;;) {
    // Running past the last instruction is reported and gives a default value, but failed stays
    // false.
    if (pc >= instruction_count) {
      PRULI_REPORT(kPruliInvalid);
      return result;
    }
    uint32_t index = pc++;
    uint32_t instruction = instructions != nullptr ? Read32(instructions + index, 0) : 0;
    // A zero word ends the run like a return with the top of the stack as its value, but is
    // reported.
    if (instruction == 0) {
      PRULI_REPORT(kPruliInvalid);
      result.value = m.Pop();
      return result;
    }
    // The top byte is the opcode and the rest the operand: 0x0A000102 is opcode 10 with operand
    // 258.
    uint32_t opcode = instruction >> 24;
    uint32_t immediate = instruction & 0xFFFFFFu;
    if (opcode == TVX_OP_RETURN) {
      result.value = m.Pop();
      return result;
    }
    // Opcodes outside the range are skipped, not treated as errors.
    if (opcode < TVX_OP_PUSH_TRUE || opcode > TVX_OP_POW) continue;
    if (!Run(m, opcode, immediate)) {
      failed = true;
      return result;
    }
  }
}

// ----- entry points

EvaluateResult Evaluate(svgml* view, uint32_t target, svgelement* expression, char* buffer, size_t size) {
  // The caller's buffer serves as the string pool, so the returned text may point into it, and
  // need not start at its beginning. Keep the buffer and the view unchanged while the text is in
  // use.
  EvaluateResult result;
  if (view == nullptr || view->record == nullptr || expression == nullptr || buffer == nullptr || size == 0) {
    PRULI_REPORT(kPruliInvalid);
    return result;
  }
  uint32_t block_size = 0;
  const void* block = FindBlock(view, expression, &block_size);
  if (block == nullptr) {
    result.status = kTvxStatusNoBytecode;
    return result;
  }
  uint16_t main = Read16(expression, kTvxExpressionMain);
  if (main == kTvxNoFunction) {
    result.status = kTvxStatusNoMainFunction;
    return result;
  }
  TvxContext context;
  context.pool.names = &view->record->names;
  context.pool.memory = reinterpret_cast<uint8_t*>(buffer);
  // Offsets are 16 bits wide, so only the first 0x7FFE bytes of a larger buffer are used.
  context.pool.capacity = static_cast<uint16_t>(size > 0x7FFE ? 0x7FFE : size);
  context.view = view;
  context.expression = expression;
  context.target = target;
  if (!context.Init(block, main)) {
    result.status = kTvxStatusInstructionError;
    return result;
  }
  TvxValue value = context.Evaluate();
  if (context.failed) {
    result.status = kTvxStatusInstructionError;
    return result;
  }
  // Converting a number takes pool space as well; if none is left, the text is empty although the
  // run succeeded.
  result.text = AsString(&value.value, &context.pool);
  return result;
}

// Runs the activation function of an expression, which is how its trove names get registered.
// Having no block or no such function is normal and returns 0.
int Activate(svgml* view, svgelement* expression) {
  if (view == nullptr || view->record == nullptr || expression == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Cleared before anything can return, so an expression activated again does not keep ids from
  // the last time.
  pruli_memset(reinterpret_cast<uint8_t*>(expression) + kTvxExpressionTroveIds, 0, sizeof(trove_id_set));
  uint32_t block_size = 0;
  const void* block = FindBlock(view, expression, &block_size);
  if (block == nullptr) return 0;
  uint16_t activation = Read16(expression, kTvxExpressionActivation);
  if (activation == kTvxNoFunction) return 0;
  uint8_t pool[kTvxPoolSize];
  TvxContext context;
  context.pool.names = &view->record->names;
  context.pool.memory = pool;
  context.pool.capacity = kTvxPoolSize;
  context.view = view;
  context.expression = expression;
  if (!context.Init(block, activation)) return PRULI_REPORT(kPruliInvalid);
  TvxValue value = context.Evaluate();
  // The function has to return a non-empty text; a run that ends without one counts as failed,
  // even if no instruction did.
  if (context.failed || AsString(&value.value, &context.pool).size == 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

void GetBuiltinFunctions(const BuiltinFunction** first, size_t* count) {
  *first = kBuiltins;
  *count = sizeof(kBuiltins) / sizeof(kBuiltins[0]);
}

void GetBuiltinTimeProperties(const TimeProperty** first, size_t* count) {
  *first = kTimeProperties;
  *count = sizeof(kTimeProperties) / sizeof(kTimeProperties[0]);
}

// Returns the position in the table or -1. The lengths must match, so "time.sec" does not match
// "time.sec.deg", and the name needs no terminator.
int FindTimeProperty(const char* name, size_t length) {
  for (size_t i = 0; name != nullptr && i < sizeof(kTimeProperties) / sizeof(kTimeProperties[0]); ++i) {
    if (static_cast<size_t>(pruli_strlen(kTimeProperties[i].name)) == length &&
        pruli_memcmp(kTimeProperties[i].name, name, static_cast<int>(length)) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TvxVariant TimePropertyValue(int index, int64_t milliseconds) {
  time_t seconds = static_cast<time_t>(static_cast<int32_t>(milliseconds / 1000));
  struct tm local {};
  localtime_r(&seconds, &local);
  int hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
  int64_t within = milliseconds % 1000;
  // The remainder of a negative time is negative; adding 1000 turns -1 into 999, so the fractions
  // below stay within range.
  if (within < 0) within += 1000;
  switch (index) {
    case kHour12Deg: {
      // Thirty degrees an hour and half a degree a minute: 15:20 gives 90 + 10 = 100.
      float degrees = static_cast<float>(hour % 12) * 30.0f + static_cast<float>(minute) * 0.5f;
      return TvxVariant::Float(degrees < 0 ? degrees + 360.0f : degrees);
    }
    case kHour24Deg:
      // Fifteen degrees an hour, with the minutes as a fraction: 18:30 gives 277.5.
      return TvxVariant::Float((static_cast<float>(minute) / 60.0f + static_cast<float>(hour)) * 15.0f);
    case kMinDeg:
      return TvxVariant::Float((static_cast<float>(second) / 60.0f + static_cast<float>(minute)) * 6.0f);
    case kSecDeg:
      return TvxVariant::Float(static_cast<float>(second) * 6.0f);
    case kHour24:
      return TvxVariant::Integer(hour);
    case kHour12:
      // Midnight and noon read as 12, not 0.
      return TvxVariant::Integer(hour % 12 == 0 ? 12 : hour % 12);
    case kMin:
      return TvxVariant::Integer(minute);
    case kSec:
      return TvxVariant::Integer(second);
    case kTenths:
      // At 987 ms this gives 9, and the hundredths below give 98.
      return TvxVariant::Integer(within / 100);
    case kHundredths:
      return TvxVariant::Integer(within / 10);
    case kEpochSec:
      return TvxVariant::Integer(static_cast<int32_t>(milliseconds / 1000));
    default:
      return TvxVariant{};
  }
}

}  // namespace tvx

extern "C" {

// Returns 0 for a known opcode; otherwise it prints the opcode and returns the reported error.
// Only the top byte is examined, not the operand.
int assert_is_tvx_instruction(uint32_t instruction) {
  uint32_t opcode = instruction >> 24;
  if (tvx::IsOpcodeOfSet(opcode)) return 0;
  console_printf("Unexpected op code %u\n", static_cast<unsigned>(opcode));
  return PRULI_REPORT(kPruliInvalid);
}

// Returns the table in use before, so a caller can put it back later. Null restores the defaults.
const tvx_services* tvx_set_services(const tvx_services* services) {
  const tvx_services* previous = tvx::g_services;
  tvx::g_services = services != nullptr ? services : &tvx::kDefaultServices;
  return previous;
}

}  // extern "C"
