// The public calls beside the built-in widgets: default handling, calls into
// other handlers, value and mode attributes, digit and time texts, focus,
// parent and sibling walks and widget timers.
#include "widget/widget_protocol.h"

#include "event/event_context.h"
#include "event/event_timers.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/frame.h"
#include "pruliapi/pruliapi.h"
#include "pruliapi/request.h"
#include "pruliapi/timer_api.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Gives widgets the calls they use to talk to the engine and to each other. The event calls follow
// one path: check the view, resolve the element handles to offsets, translate the public event
// number with ToMarkup and hand the result to the engine's dispatcher. Text setters build on that
// path by sending a set-text event, either to the default handling or to the destination's own
// handler. The helpers in pruli_widgets wrap attribute access by name, so that a missing attribute
// becomes a plain failure result.
extern "C" void widget_protocol_function(void) {}

namespace pruli_widgets {

// A handle of 0 means the element has no such attribute. The read is then skipped and the output
// keeps the caller's value, so a default can be set beforehand.
bool GetInt(svgml* view, uint32_t element, const char* name, int32_t* out) {
  uint32_t handle = pruliGetAttribute(view, element, name);
  return handle != 0 && pruliGetIntAttributeValue(view, element, handle, out) == 0;
}

// Returns kPruliInvalid when the attribute is missing, otherwise the result of the store.
int SetInt(svgml* view, uint32_t element, const char* name, int32_t value) {
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return kPruliInvalid;
  return pruliSetIntAttributeValue(view, element, handle, value);
}

bool GetFloat(svgml* view, uint32_t element, const char* name, float* out) {
  uint32_t handle = pruliGetAttribute(view, element, name);
  return handle != 0 && pruliGetFloatAttributeValue(view, element, handle, out) == 0;
}

int SetFloat(svgml* view, uint32_t element, const char* name, float value) {
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return kPruliInvalid;
  return pruliSetFloatAttributeValue(view, element, handle, value);
}

int SetText(svgml* view, uint32_t element, const char* name, const char* text) {
  return pruliSetElementAttributeValue(view, element, name, text);
}

// Marks the attribute as undefined, which is different from storing 0 or an empty text.
int SetUndefined(svgml* view, uint32_t element, const char* name) {
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return kPruliInvalid;
  return pruliSetAttributeUndefined(view, element, handle);
}

// Never returns null: name 0 and a name without a string both give an empty text. The 16-bit name
// is copied out bytewise, so the slot needs no alignment.
const char* NameText(svgml* view, const void* slot) {
  uint16_t name;
  pruli_memcpy(&name, slot, sizeof(name));
  if (name == 0) return "";
  const char* text = pruliGetNameString(view, name);
  return text != nullptr ? text : "";
}

// Splits seconds since 1970 into UTC fields, also for times before it. Division truncates toward
// zero, so a negative remainder borrows a day: -1 becomes day -1 with 86399 seconds left, which is
// 23:59:59 on 31 December 1969.
void BreakDown(int64_t seconds, print_time_fields* out) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  out->hours = static_cast<int>(rest / 3600);
  out->minutes = static_cast<int>(rest / 60 % 60);
  out->seconds = static_cast<int>(rest % 60);
  // Sunday is 0. Day 0 gives 11 % 7 = 4, Thursday. The 11 is 4 plus a full week, which keeps the
  // sum positive for negative days, whose remainder can be as low as -6.
  out->weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Civil date from days since 1970-01-01.
  int64_t z = days + 719468;
  // An era is 400 years or 146097 days, counted from 1 March of year 0. Subtracting 146096 from a
  // negative count makes the division round down, so doe below stays between 0 and 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365, giving a year of 0 to 399
  // within the era. For 1970-01-01, doe is 135080 and the result 369, hence the March-based year
  // 1969.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the very end of the year. Day 306 of
  // such a year gives month 10 and, below, day 1: the first of January.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so the calendar year is one higher.
  if (m <= 2) y += 1;
  out->day = static_cast<int>(d);
  // The fields follow struct tm: months from 0 and years since 1900, so January 1970 is stored as
  // 0 and 70.
  out->month = static_cast<int>(m - 1);
  out->years = static_cast<int>(y - 1900);
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Counts from 0. The leap day matters only after February: 1 March 2024 is 59 + 1 - 1 + 1 = 60.
  out->yearday = kBefore[m - 1] + static_cast<int>(d) - 1 + (leap && m > 2 ? 1 : 0);
}

uint32_t FirstBelow(svgml* view, uint32_t root) {
  uint32_t element = pruliGetFirstElement(view, root, "*");
  // The search can return the root itself, which isn't below itself, so the walk then moves one
  // element on. The result is 0 when nothing follows.
  if (element != 0 && pruliIsSameElement(view, element, root) == 1)
    element = pruliGetNextElement(view, root, element, "*");
  return element;
}

// Prefers the name stored in a widget's own record, and falls back to the public tag name for
// other elements or when the stored name is 0 or empty. The own_size test ensures that the record
// really holds the two name bytes before they are read.
const char* TagOf(svgml* view, uint32_t element) {
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  if (record != nullptr && (record->type & 0x3F) == (SVGML_TYPE_WIDGET & 0x3F) &&
      record->own_size >= kSvgmlWidgetNameOffset + 2) {
    uint16_t name;
    pruli_memcpy(&name, reinterpret_cast<const uint8_t*>(record) + kSvgmlWidgetNameOffset, sizeof(name));
    const char* text = name != 0 ? get_svgml_name(view, name) : nullptr;
    if (text != nullptr && text[0] != '\0') return text;
  }
  return pruliGetElementTagName(view, element);
}

int Fault(const char* subject) { return PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", subject); }

}  // namespace pruli_widgets

namespace {

using pruliapi::Enter;
using pruliapi::IsValidView;

constexpr uint32_t kChildTextTag = 0x10000014u;
// The value of argument x that leads to the child-text records. The kind field inside a record is
// a separate number, which must be 1.
constexpr int32_t kChildTextKind = 105;

// The markup event of a public one; the animation flag of state, value and
// text requests travels in argument 2.
uint32_t ToMarkup(int32_t event, intptr_t* y) {
  // The mapping may rewrite the flag in place. The argument is replaced only if that happened,
  // because for other events it may carry a full-width value that the 32-bit copy would cut off.
  uint32_t flag = static_cast<uint32_t>(*y);
  uint32_t original = flag;
  uint32_t markup = map_pruli_event_and_arguments_to_xml(event, nullptr, &flag, nullptr);
  if (flag != original) *y = static_cast<intptr_t>(flag);
  return markup;
}

// The child-text records of setdata/getdata kind 105.
struct ChildTextSet {
  // The size must be 20: three 4-byte words and two 4-byte pointers. Changing the fields breaks
  // the check in ChildText.
  uint32_t tag, kind, size;
  const char* id;
  const char* text;
};
struct ChildTextGet {
  // Like the set record with a capacity added, so the size must be 24. The buffer belongs to the
  // caller.
  uint32_t tag, kind, size;
  const char* id;
  char* buffer;
  uint32_t capacity;
};

// Sets or reads the text of a child found by its id below the widget. The handled flag tells the
// caller whether the record was of this form; if it stays false with a non-null record, the event
// still has to go to the default handling.
int ChildText(svgml* view, uint32_t widget, int32_t event, intptr_t z, bool* handled) {
  static constexpr char kFunction[] = "pruliDefaultWidgetEventHandler";
  *handled = false;
  if (z == 0) return PRULI_API_FAIL(kPruliInvalid, "Null child text record", nullptr);
  // Only the tag and the kind are read at first, since the length of the record isn't known until
  // its kind is.
  uint32_t head[2];
  pruli_memcpy(head, reinterpret_cast<const void*>(z), sizeof(head));
  if (head[1] != 1) return 0;  // another kind: the engine's default handling
  *handled = true;
  if (event == PRULI_EVENT_SETDATA) {
    ChildTextSet record;
    pruli_memcpy(&record, reinterpret_cast<const void*>(z), sizeof(record));
    // Tag, size and pointers are all checked before the id or the text is used.
    if (record.tag != kChildTextTag || record.size != 20 || record.id == nullptr || record.text == nullptr)
      return PRULI_API_FAIL(kPruliInvalid, "Invalid child text record", nullptr);
    uint32_t child = pruliGetElementById(view, widget, record.id, "*");
    if (child == 0) return PRULI_API_FAIL(kPruliInvalid, "Child not found", record.id);
    return pruliSetElementAttributeValue(view, child, "text-buffer", record.text) == 0 ? 0 : kPruliInvalid;
  }
  // The caller lets through just set and get requests, so what remains here is a get. It uses the
  // longer record, which is why the copy is made separately for each branch.
  ChildTextGet record;
  pruli_memcpy(&record, reinterpret_cast<const void*>(z), sizeof(record));
  if (record.tag != kChildTextTag || record.size != 24 || record.id == nullptr || record.buffer == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Invalid child text record", nullptr);
  uint32_t child = pruliGetElementById(view, widget, record.id, "*");
  if (child == 0) return PRULI_API_FAIL(kPruliInvalid, "Child not found", record.id);
  return pruliGetElementAttributeValue(view, child, "text-buffer", record.buffer, static_cast<int>(record.capacity));
}

// Reads the integer attribute, logging the two asserts of the value and
// mode calls.
bool ReadAssertedInt(svgml* view, uint32_t element, const char* name, const char* missing, int32_t* out) {
  // A missing attribute and a failed read are logged with different messages, but both return
  // false.
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) {
    PRULI_LOG_ERROR(kPruliInvalid, missing, nullptr);
    return false;
  }
  if (pruliGetIntAttributeValue(view, element, handle, out) != 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "pruliAssert failed: !rc", nullptr);
    return false;
  }
  return true;
}

// Digit 1 is the lowest. For 4305 and n = 3, two divisions leave 43 and the result is 3. Positions
// beyond the number's length give 0.
int32_t DecimalDigit(int32_t value, int32_t n) {
  for (int32_t i = 1; i < n; i++) value /= 10;
  return value % 10;
}

}  // namespace

extern "C" {

int pruliDefaultWidgetEventHandler(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event,
                                   int32_t x, intptr_t y, intptr_t z) {
  static constexpr char kFunction[] = "pruliDefaultWidgetEventHandler";
  Enter(view, kFunction);
  if (!IsValidView(view)) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t from = 0, to = 0;
  if (!pruliapi::Endpoint(view, target, false, &from) || pruliapi::Resolve(view, widget, &to) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  if ((event == PRULI_EVENT_SETDATA || event == PRULI_EVENT_GETDATA) && x == kChildTextKind) {
    bool handled = false;
    int result = ChildText(view, widget, event, z, &handled);
    // A null record returns its error even though it wasn't marked as handled. A record of another
    // kind falls through to the engine.
    if (handled || z == 0) return result;
  }
  uint32_t markup = ToMarkup(event, &y);
  return default_widget_event(view, from, to, time, markup, x, y, z);
}

int pruliCallWidgetEventHandler(svgml* view, uint32_t source, uint32_t destination, int64_t time, int32_t event,
                                int32_t x, intptr_t y, intptr_t z) {
  static constexpr char kFunction[] = "pruliCallWidgetEventHandler";
  Enter(view, kFunction);
  if (!IsValidView(view)) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t from = 0, to = 0;
  if (!pruliapi::Endpoint(view, source, false, &from) || !pruliapi::Endpoint(view, destination, true, &to))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  // Must run before the dispatch below, since it may also change y.
  uint32_t markup = ToMarkup(event, &y);
  return call_event_handler(view, from, to, time, markup, x, y, z);
}

int pruliCallBaseWidgetEventHandler(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event,
                                    int32_t x, intptr_t y, intptr_t z, const pruliwidgetdefinition* calling) {
  static constexpr char kFunction[] = "pruliCallBaseWidgetEventHandler";
  Enter(view, kFunction);
  if (!IsValidView(view) || calling == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Calling definition must not be null", nullptr);
  uint32_t from = 0, to = 0;
  // The base callback needs a real element as its widget, so 0 and the special handles are
  // refused, while the target goes through the Endpoint check.
  if (!pruliapi::Endpoint(view, target, false, &from) || widget == 0 || pruliapi::IsSpecial(widget) ||
      pruliapi::Resolve(view, widget, &to) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  const pruliwidgetdefinition* base = calling->base;
  // The base comes from the calling definition, not from the element's type. In a chain of
  // definitions each level thus reaches the one directly beneath it instead of calling itself
  // again.
  if (base == nullptr || base->callback == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "No base widget callback", calling->name);
  if (base->callback_kind == PRULI_WIDGET_CALLBACK) {
    // Already in the callback's form: public numbering, element handles.
    base->callback(view, target, widget, time, event, x, y, z);
  } else if (base->callback_kind == PRULI_WIDGET_EVENT_HANDLER) {
    // This kind expects the engine's form: offsets instead of handles and the markup event number.
    // Translating only in this branch leaves event and y untouched for the other kind. What the
    // callback returns isn't passed on in either case.
    uint32_t markup = ToMarkup(event, &y);
    base->callback(view, from, to, time, static_cast<int32_t>(markup), x, y, z);
  } else {
    return PRULI_API_FAIL(kPruliInvalid, "Unknown callback kind", calling->name);
  }
  return 0;
}

int pruliCallApplicationEventHandler(svgml* view, uint32_t element, int64_t time, int32_t event, int32_t x, intptr_t y,
                                     intptr_t z) {
  static constexpr char kFunction[] = "pruliCallApplicationEventHandler";
  Enter(view, kFunction);
  if (!IsValidView(view)) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t from = 0;
  if (pruliapi::IsSpecial(element) || pruliapi::Resolve(view, element, &from) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecialOrNull, nullptr);
  uint32_t markup = ToMarkup(event, &y);
  // The destination is the view itself rather than an element, which is how the event gets to the
  // application's handler.
  return call_event_handler(view, from, kEventView, time, markup, x, y, z);
}

int pruliIsWidgetElement(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliIsWidgetElement";
  Enter(view, kFunction);
  if (!IsValidView(view) || element == 0) {
    PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
    return 0;
  }
  // A handle that doesn't resolve simply counts as no widget, whereas a null element is logged as
  // an error.
  if (pruliapi::Resolve(view, element, nullptr) == nullptr) return 0;
  const char* type = pruliGetWidgetType(view, element);
  return type != nullptr && type[0] != '\0' ? 1 : 0;
}

// Returns 0 on failure, which looks the same as a stored 0. Unlike the mode, an undefined value is
// returned as it is.
int32_t pruliGetWidgetValueAttribute(svgml* view, uint32_t element) {
  int32_t value = 0;
  if (!ReadAssertedInt(view, element, "value", "pruliAssert failed: value_attribute", &value)) return 0;
  return value;
}

int pruliSetWidgetValueAttribute(svgml* view, uint32_t element, int32_t value) {
  uint32_t handle = pruliGetAttribute(view, element, "value");
  if (handle == 0) return PRULI_LOG_ERROR(kPruliInvalid, "pruliAssert failed: value_attribute", nullptr);
  return pruliSetIntAttributeValue(view, element, handle, value);
}

int32_t pruliGetWidgetModeAttribute(svgml* view, uint32_t element) {
  int32_t mode = 0;
  if (!ReadAssertedInt(view, element, "mode", "pruliAssert failed: mode_attribute", &mode)) return 0;
  // Undefined becomes 0, so callers can take the result apart digit by digit.
  return mode == PRULI_UNDEFINED ? 0 : mode;
}

// Merges the new mode into the current one by decimal digit, where a 0 digit means "leave as is".
// With 1234 stored, a mode of 50 gives 1254. It follows that this call can't turn a digit back to
// 0.
int32_t pruliSetWidgetModeAttribute(svgml* view, uint32_t element, int32_t mode) {
  int32_t current = pruliGetWidgetModeAttribute(view, element);
  if (mode == PRULI_UNDEFINED) mode = 0;
  int32_t result = 0;
  int32_t scale = 1;
  // Nine rounds are the limit: scale ends at 1000000000, and one more multiplication by ten would
  // overflow 32 bits.
  for (int i = 0; i < 9; i++, scale *= 10) {
    int32_t digit = mode / scale % 10;
    result += (digit != 0 ? digit : current / scale % 10) * scale;
  }
  result += current / 1000000000 * 1000000000;  // the tenth digit is kept
  uint32_t handle = pruliGetAttribute(view, element, "mode");
  // A failed store is only logged; the merged mode is returned either way.
  if (handle == 0 || pruliSetIntAttributeValue(view, element, handle, result) != 0)
    PRULI_LOG_ERROR(kPruliInvalid, "pruliAssert failed: !rc", nullptr);
  return result;
}

// Applies the same rule to a single digit: a wins unless its digit is 0. For 20 and 31, digit 1
// comes from b and is 1, digit 2 comes from a and is 2.
int32_t pruliGetWidgetModeDigit(int32_t a, int32_t b, int32_t n) {
  int32_t digit = DecimalDigit(a, n);
  return digit != 0 ? digit : DecimalDigit(b, n);
}

// Sends the text as an event, with the length in x, the animation in y and the pointer itself in
// z. A dispatch of 0 goes straight to the default handling; other values let the destination's
// handler see it first. The result is 0 whatever the event call returned.
int pruliSetDigitText(svgml* view, uint32_t source, uint32_t destination, int64_t time, int32_t length,
                      int32_t animation, const char* text, int32_t dispatch) {
  intptr_t z = reinterpret_cast<intptr_t>(text);
  if (dispatch == 0) {
    pruliDefaultWidgetEventHandler(view, source, destination, time, PRULI_EVENT_SETTEXT, length, animation, z);
  } else {
    pruliCallWidgetEventHandler(view, source, destination, time, PRULI_EVENT_SETTEXT, length, animation, z);
  }
  return 0;
}

int pruliHasTimeFormatSeconds(const char* format) {
  if (format == nullptr) return PRULI_LOG_ERROR(kPruliInvalid, "Format must not be null", "pruliHasTimeFormatSeconds");
  static const char* const kConversions[] = {"%T", "%r", "%Ec", "%OS", "%c", "%S", "%X", "%EX"};
  for (const char* p = format; *p != '\0'; p++) {
    if (*p != '%') continue;
    // Both characters are consumed, so in "%%S" the second percent sign can't start a conversion
    // and the S is plain text.
    if (p[1] == '%') {
      p++;  // a doubled percent sign is one character
      continue;
    }
    for (const char* conversion : kConversions) {
      // Compares just the conversion's own length, so text after it doesn't matter. The two-letter
      // forms need their own entries because their second character is E or O.
      size_t length = pruli_strlen(conversion);
      if (pruli_strncmp(p, conversion, length) == 0) return 1;
    }
  }
  return 0;
}

int pruliFormatAndSetTimeText(svgml* view, uint32_t source, uint32_t widget, int64_t time, int32_t animation,
                              int32_t dispatch, const print_time_fields* broken_down, int* out_has_seconds) {
  static constexpr char kFunction[] = "pruliFormatAndSetTimeText";
  Enter(view, kFunction);
  // The early failures leave the caller's flag unwritten.
  if (out_has_seconds == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  uint32_t format_element = pruliGetElementById(view, widget, "format", "*");
  if (format_element == 0) return PRULI_API_FAIL(kPruliInvalid, "No format child", nullptr);
  // Starts out empty, so that a format child without text leads to the placeholder below.
  char format[255] = "";
  pruliGetElementAttributeValue(view, format_element, "text-buffer", format, sizeof(format));
  char text[255];
  int written = format[0] != '\0' ? pruliFormatTime(view, text, sizeof(text), format, broken_down) : 0;
  // An empty format and a failed or empty result both show "--". The flag is then 0, as the
  // placeholder has no seconds to keep up to date.
  if (written <= 0) {
    pruli_strlcpy(text, "--", sizeof(text));
    *out_has_seconds = 0;
  } else {
    *out_has_seconds = pruliHasTimeFormatSeconds(format);
  }
  // The length is measured from the final text, since written doesn't describe the placeholder.
  pruliSetDigitText(view, source, widget, time, static_cast<int32_t>(pruli_strlen(text)), animation, text, dispatch);
  return 0;
}

// The sign of count gives the direction. A positive count measures the character starting at text,
// with that many bytes available; a negative one measures the character ending just before text,
// looking back at most -count bytes. Errors are logged and return 0, which is never a valid
// length.
int32_t pruliUtf8CharLength(const char* text, int32_t count) {
  static constexpr char kFunction[] = "pruliUtf8CharLength";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  if (p == nullptr || count == 0) return PRULI_API_FAIL(kPruliInvalid, "Invalid text or count", nullptr), 0;
  if (count > 0) {
    uint8_t lead = p[0];
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return PRULI_API_FAIL(kPruliInvalid, "Continuation byte", nullptr), 0;
    // The length comes from the lead byte alone. 0xE2 needs three bytes, so a count of 2 is
    // refused as cut short.
    int32_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (count < need) return PRULI_API_FAIL(kPruliInvalid, "Character cut short", nullptr), 0;
    return need;
  }
  // Steps back over continuation bytes, 0x80 to 0xBF, until a start byte turns up. Behind E2 82 AC
  // it passes AC and 82 and returns 3 at E2.
  for (int32_t step = 1; step <= -count; step++) {
    uint8_t byte = p[-step];
    if (byte < 0x80 || byte >= 0xC0) return step;
  }
  return PRULI_API_FAIL(kPruliInvalid, "No character start", nullptr), 0;
}

uint32_t pruliGetFocusElement(svgml* view) {
  static constexpr char kFunction[] = "pruliGetFocusElement";
  Enter(view, kFunction);
  if (!IsValidView(view)) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  uint32_t offset = get_focus_elem(view);
  // No focus is a normal state and returns 0 without an error.
  if (offset == SVGML_NO_OFFSET) return 0;
  return pruliapi::TemporaryHandle(view, offset);
}

int pruliSetFocusElement(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliSetFocusElement";
  Enter(view, kFunction);
  if (!IsValidView(view)) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (pruliapi::IsSpecial(element)) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  // Element 0 clears the focus, so it has to be handled before Resolve, which would be asked for
  // an element that doesn't exist.
  if (element == 0) return set_focus_elem(view, SVGML_NO_OFFSET, 0, 0, 0, 0, 0) == 0 ? 0 : kPruliInvalid;
  uint32_t offset = 0;
  if (pruliapi::Resolve(view, element, &offset) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  return set_focus_elem(view, offset, 1, 0, 0, 0, 0) == 0 ? 0 : kPruliInvalid;
}

// Made for loops that climb towards the root: it uses up the handle passed in, so the caller must
// go on with the returned one. Special handles end the walk with 0 and aren't dropped.
uint32_t pruliIterateNextParentElement(svgml* view, uint32_t element, const char* scope) {
  static constexpr char kFunction[] = "pruliIterateNextParentElement";
  if (element == 0) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0;
  if (pruliapi::IsSpecial(element)) return 0;
  uint32_t parent = pruliGetParentElement(view, element, scope);
  // Comes after the lookup, which still needs the handle.
  pruliapi::Drop(view, element);
  return parent;
}

uint32_t pruliIterateNextSiblingElement(svgml* view, uint32_t element, const char* scope) {
  static constexpr char kFunction[] = "pruliIterateNextSiblingElement";
  if (element == 0) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0;
  uint32_t sibling = pruliGetNextSiblingElement(view, element, scope);
  // The handle is given up even if there is no further sibling, so a loop that runs until 0 leaves
  // none behind.
  pruliapi::Drop(view, element);
  return sibling;
}

int pruliSetWidgetTimer(svgml* view, uint32_t element, int32_t delay, int32_t timer_data) {
  static constexpr char kFunction[] = "pruliSetWidgetTimer";
  // A timer needs a real element to belong to. This path enters the call itself because it returns
  // before SetElementTimer, which is given the function name for the normal path.
  if (element == 0 || pruliapi::IsSpecial(element)) {
    pruliapi::EnterStrict(view, kFunction);
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecialOrNull, nullptr);
  }
  return pruliapi::SetElementTimer(view, element, delay, timer_data, kTimerSourceWidget, kFunction);
}

}  // extern "C"
