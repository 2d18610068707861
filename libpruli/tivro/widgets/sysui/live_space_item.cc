// "SysUI_LiveSpaceItem": one slot of the live space. It keeps the item's
// bound text and accessibility text as attributes, so markup expressions can
// feed a running item, and turns a change of the shown item's text into a
// live-space command. Beside it, the item operations and attribute
// accessors the live space shares.
#include "tivro/widgets/sysui/live_space_item.h"

#include <math.h>
#include <string.h>
#include <initializer_list>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "widget/widget_protocol.h"

extern "C" void live_space_item_function(void) {}

namespace sysui {

// Returns a handle that the caller has to Drop. A root of 0 gives 0, so lookups can be chained and
// checked once at the end.
uint32_t Child(svgml* view, uint32_t root, const char* id) {
  if (root == 0) return 0;
  return pruliGetElementById(view, root, id, "*");
}

// Ignores 0 and reserved handles, so the result of a failed lookup can be passed in without a
// check.
void Drop(svgml* view, uint32_t handle) {
  if (handle > PRULI_RESERVED_ELEMENT) pruliDeleteElementHandle(view, handle);
}

// Returns kPruliInvalid so that a caller can report and leave in one statement. It also calls
// debugbreak, so it is meant for broken preconditions and not for ordinary absence.
int Fault(const char* operation) {
  PRULI_LOG_ERROR(kPruliInvalid, operation, nullptr);
  debugbreak(__FILE__, __LINE__);
  return kPruliInvalid;
}

// True only if the attribute exists, is defined and could be read. For element 0 it returns before
// the buffer is touched, so a caller that uses the text regardless has to initialise the buffer,
// as TextChanged does with state.
bool ReadText(svgml* view, uint32_t element, const char* name, char* buffer, int size) {
  if (element == 0) return false;
  buffer[0] = '\0';
  const uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0 || pruliIsAttributeUndefined(view, element, handle) == 1) return false;
  return pruliGetAttributeValue(view, element, handle, buffer, size) == 0;
}

bool HasTextExpression(svgml* view, uint32_t item) {
  const uint32_t expression = Child(view, item, "text-expression");
  char buffer[8];
  const bool defined = ReadText(view, expression, "expression", buffer, sizeof(buffer));
  Drop(view, expression);
  return defined;
}

}  // namespace sysui

namespace {

using namespace sysui;

// Layout of the slot's context: one byte for the active flag, then 128 bytes of text from 1 and
// 128 bytes of accessibility text from 129. They end at 257, within the 260 bytes of kDataSize.
// kAttributes uses the same offsets.
constexpr int kActive = 0;
constexpr int kText = 1;
constexpr int kAriaText = 129;
constexpr int kDataSize = 260;
constexpr int kTextBuffer = 130;
// Results of the public API's lookups, kept apart from NaN floats.
constexpr uint32_t kLengthUndefined = 1;

// NaN means absent: no element, no attribute, an undefined one or a failed read. MaybeFloat skips
// NaN, so an absent value travels through a state copy without being written.
float ReadFloat(svgml* view, uint32_t element, const char* name) {
  if (element == 0) return NAN;
  const uint32_t handle = pruliGetAttribute(view, element, name);
  float value = NAN;
  if (handle == 0 || pruliIsAttributeUndefined(view, element, handle) == 1 ||
      pruliGetFloatAttributeValue(view, element, handle, &value) != 0) {
    return NAN;
  }
  return value;
}

// In contrast to the Maybe helpers, a missing element or attribute is an error code here, which
// the caller may pass on or ignore.
int WriteFloat(svgml* view, uint32_t element, const char* name, float value) {
  if (element == 0) return kPruliInvalid;
  const uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return kPruliInvalid;
  return pruliSetFloatAttributeValue(view, element, handle, value);
}

pruli_length ReadLength(svgml* view, uint32_t element, const char* name) {
  pruli_length length{kLengthUndefined, 0, 0};
  if (element == 0) return length;
  const uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0 || pruliGetLengthAttributeValue(view, element, handle, &length) != 0) {
    // A fresh undefined length is returned, so nothing a failed call may have put into the local
    // one gets out.
    return pruli_length{kLengthUndefined, 0, 0};
  }
  return length;
}

int WriteLength(svgml* view, uint32_t element, const char* name, const pruli_length* length) {
  if (element == 0) return kPruliInvalid;
  const uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return kPruliInvalid;
  return pruliSetLengthAttributeValue(view, element, handle, length);
}

int WriteText(svgml* view, uint32_t element, const char* name, const char* text) {
  if (element == 0) return kPruliInvalid;
  const uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return kPruliInvalid;
  // Null removes the value, whereas an empty string is stored as a defined, empty one. ReadText
  // tells these two apart.
  if (text == nullptr) return pruliSetAttributeUndefined(view, element, handle);
  return pruliSetAttributeValue(view, element, handle, text);
}

void MaybeFloat(svgml* view, uint32_t element, const char* name, float value) {
  if (!isnan(value)) WriteFloat(view, element, name, value);
}

// Bit 0 of the flags marks an undefined length; such a field leaves the target attribute as it is.
void MaybeLength(svgml* view, uint32_t element, const char* name, const pruli_length& length) {
  if ((length.flags & 1u) == 0) WriteLength(view, element, name, &length);
}

bool TextDefined(svgml* view, uint32_t text) {
  char buffer[kTextBuffer];
  return ReadText(view, text, "text-buffer", buffer, sizeof(buffer));
}

uint8_t* Data(svgml* view, uint32_t item) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, item, &gSysUiLiveSpaceItem));
}

// The stored field can be full, with no terminator within its 128 bytes, so the length is bounded
// and the terminator added here. The out buffer has to hold 129 bytes.
void StoredText(const uint8_t* data, int offset, char* out) {
  const size_t length =
      static_cast<size_t>(pruli_strnlen(reinterpret_cast<const char*>(data + offset), 128));
  memcpy(out, data + offset, length);
  out[length] = '\0';
}

// The live space an item belongs to: three parents up.
uint32_t LiveSpaceOf(svgml* view, uint32_t item) {
  uint32_t current = item;
  for (int level = 0; level < 3 && current != 0; level++) {
    const uint32_t parent = pruliGetParentElement(view, current, "*");
    // Handles taken on the way up are released, but the item's own handle stays with the caller.
    // The handle returned is the caller's to Drop, and 0 comes back if the tree ends too early.
    if (current != item) Drop(view, current);
    current = parent;
  }
  return current;
}

// Compares with exactly 1, so a byte holding some other value counts as inactive.
bool IsActive(const uint8_t* data) { return data[kActive] == 1; }

// Decides whether a text is a running time or number that can be swapped in place. "12:05" passes,
// "5 min" does not, and an empty text passes because no character fails the test.
bool OnlyClockCharacters(const char* text) {
  for (const char* c = text; *c != '\0'; c++) {
    if (!((*c >= '0' && *c <= '9') || *c == ':' || *c == ';' || *c == ' ' || *c == ',' ||
          *c == '.'))
      return false;
  }
  return true;
}

// Brings a new bound text to the screen. An inactive slot, a text of unchanged width or a live
// space that isn't expanded gets the text directly. Otherwise the live space has to re-lay its
// arc, so the text is placed first and a command is then written to start the change.
void TextChanged(svgml* view, uint32_t item, uint8_t* data) {
  char value[129];
  StoredText(data, kText, value);
  const uint32_t text = Child(view, item, "text");
  if (!IsActive(data)) {
    set_text_buffer(view, text, value);
    Drop(view, text);
    return;
  }
  // The width attribute holds the current layout width and the advance is what the new text needs.
  // If they agree after rounding, such as 84.4 against 84, no layout work is needed.
  const pruli_length current = get_text_width(view, text);
  int32_t width = 0, advance = 0;
  pruliGetTextWidth(view, text, value, static_cast<int32_t>(strlen(value)), &width, &advance);
  if ((current.flags & 1u) == 0 && static_cast<int32_t>(lroundf(current.absolute)) == advance) {
    set_text_buffer(view, text, value);
    Drop(view, text);
    return;
  }
  const uint32_t live_space = LiveSpaceOf(view, item);
  // Starts empty so that a missing live space or state compares as not expanded.
  char state[32] = "";
  ReadText(view, live_space, "SysUI_LiveSpace.state", state, sizeof(state));
  if (strcmp(state, "expanded") != 0) {
    set_text_buffer(view, text, value);
  } else {
    const bool resize = OnlyClockCharacters(value);
    // Clock-like text replaces the shown text at once and needs just a resize. Other text goes
    // into a second element, so the old one stays on show until the internal update takes over.
    const uint32_t target = resize ? text : Child(view, item, "internal-update-text");
    set_text_buffer(view, target, value);
    set_text_tnum(view, item, target, 1);
    // For a resize, target is the same handle as text, which is released below; dropping it here
    // too would release it twice.
    if (target != text) Drop(view, target);
    // Written last, because the command acts on the text placed above.
    WriteText(view, live_space, "SysUI_LiveSpace.command", resize ? "resize" : "internal-update");
  }
  Drop(view, live_space);
  Drop(view, text);
}

void AriaTextChanged(svgml* view, uint32_t item, uint8_t* data) {
  // With no aria expression, or in a slot that isn't shown, the live space's own accessibility
  // text is left alone.
  if (!IsActive(data) || is_aria_expression_defined(view, item) != 1) return;
  const uint32_t live_space = LiveSpaceOf(view, item);
  if (live_space == 0) {
    Fault("update_aria_text");
    return;
  }
  char value[129];
  StoredText(data, kAriaText, value);
  const uint32_t aria = Child(view, live_space, "aria-text");
  set_text_buffer(view, aria, value);
  Drop(view, aria);
  Drop(view, live_space);
}

// Reacts to the two texts; a change of the active flag needs no work here, as it is read from the
// context when wanted.
void AttributeChanged(svgml* view, uint32_t item, uint32_t handle) {
  const char* name = pruliGetAttributeName(view, item, handle);
  uint8_t* data = Data(view, item);
  if (name == nullptr || data == nullptr) return;
  if (strcmp(name, "SysUI_LiveSpaceItem.text") == 0) {
    TextChanged(view, item, data);
  } else if (strcmp(name, "SysUI_LiveSpaceItem.aria-text") == 0) {
    AriaTextChanged(view, item, data);
  }
}

int LiveSpaceItem(svgml* view, uint32_t source, uint32_t item, int64_t time, int32_t event,
                  int32_t x, intptr_t y, intptr_t z) {
  uint8_t* data = Data(view, item);
  if (data == nullptr) return Fault("live_space_item");
  // The first load pass makes the slot inactive and its stored text empty by clearing the flag and
  // the first text byte.
  if (event == PRULI_EVENT_LOAD && z == 1) {
    data[0] = 0;
    data[1] = 0;
  }
  return pruliDefaultWidgetEventHandler(view, source, item, time, event, x, y, z);
}

const pruliwidgetenum kBoolean[] = {{0, "false"}, {1, "true"}};
// The size of 128 in both string rows is the full room between the offsets, so a longer text needs
// a new layout as well as a new size.
const pruliwidgetattribute kAttributes[] = {
    {"SysUI_LiveSpaceItem.active", pruli_widgets::kTypeEnum, AttributeChanged, kBoolean, 0, kActive,
     1, sizeof(kBoolean), 1},
    {"SysUI_LiveSpaceItem.text", pruli_widgets::kTypeString, AttributeChanged, nullptr, 0, kText,
     128, 0, 1},
    {"SysUI_LiveSpaceItem.aria-text", pruli_widgets::kTypeString, AttributeChanged, nullptr, 0,
     kAriaText, 128, 0, 1},
};

// Gives the three arcs the same geometry, so the touch area and the blur follow the visible arc.
// Items lacking one of them are accepted.
void ApplyToArcs(svgml* view, uint32_t item, const live_space_item_state* state) {
  static const char* const kArcs[] = {"background-arc", "touch-arc", "blur-arc"};
  for (const char* id : kArcs) {
    const uint32_t arc = Child(view, item, id);
    if (arc == 0) continue;
    MaybeLength(view, arc, "start-angle", state->arc_start_angle);
    MaybeFloat(view, arc, "sweep-angle", state->arc_sweep);
    MaybeFloat(view, arc, "opacity", state->arc_opacity);
    Drop(view, arc);
  }
}

}  // namespace

extern "C" {

// The 3 after kDataSize matches the number of rows in kAttributes and has to change with it.
const pruliwidgetdefinition gSysUiLiveSpaceItem = {"SysUI_LiveSpaceItem",
                                                   kAttributes,
                                                   nullptr,
                                                   nullptr,
                                                   LiveSpaceItem,
                                                   PRULI_WIDGET_CALLBACK,
                                                   kDataSize,
                                                   3,
                                                   0,
                                                   1,
                                                   1,
                                                   nullptr,
                                                   0};

float get_arc_sweep_angle(svgml* view, uint32_t arc) { return ReadFloat(view, arc, "sweep-angle"); }
int set_arc_sweep_angle(svgml* view, uint32_t arc, float degrees) {
  return WriteFloat(view, arc, "sweep-angle", degrees);
}
pruli_length get_arc_start_angle(svgml* view, uint32_t arc) {
  return ReadLength(view, arc, "start-angle");
}
int set_arc_start_angle(svgml* view, uint32_t arc, const pruli_length* angle) {
  return WriteLength(view, arc, "start-angle", angle);
}

// The percentage is taken of reference and the sum is cut to whole pixels: 10 percent of 405 gives
// 40. An undefined width comes back as PRULI_UNDEFINED, which callers have to test before doing
// arithmetic.
int32_t get_arc_width(svgml* view, uint32_t arc, int32_t reference) {
  const pruli_length width = ReadLength(view, arc, "arc-width");
  if ((width.flags & 1u) != 0) return PRULI_UNDEFINED;
  return static_cast<int32_t>(width.absolute +
                              width.percent * static_cast<float>(reference) / 100.0f);
}

// There is no reference for a percentage here, so an undefined or percentage radius is logged and
// the absolute part is returned all the same.
int32_t get_circle_radius(svgml* view, uint32_t circle) {
  const pruli_length radius = ReadLength(view, circle, "r");
  if ((radius.flags & 1u) != 0 || radius.percent != 0.0f) {
    PRULI_LOG_ERROR(kPruliInvalid,
                    "pruliAssert failed: !(length.undefined || length.percent != 0.0f)", nullptr);
  }
  return static_cast<int32_t>(radius.absolute);
}

// The sign is dropped, so a radius written as a negative length or an inset gives a positive
// result: -10 px plus 50 percent of 400 is 190, and -170 px is 170. An undefined radius gives NaN.
float get_textarc_radius(svgml* view, uint32_t text, int32_t reference) {
  const pruli_length radius = ReadLength(view, text, "r");
  if ((radius.flags & 1u) != 0) return NAN;
  return fabsf(radius.absolute + radius.percent * static_cast<float>(reference) / 100.0f);
}

float get_element_opacity(svgml* view, uint32_t element) {
  return ReadFloat(view, element, "opacity");
}
int set_element_opacity(svgml* view, uint32_t element, float opacity) {
  return WriteFloat(view, element, "opacity", opacity);
}
float get_section_angle(svgml* view, uint32_t section) { return ReadFloat(view, section, "angle"); }
int set_section_angle(svgml* view, uint32_t section, float degrees) {
  return WriteFloat(view, section, "angle", degrees);
}
// Reads the x scale as the scale of both axes, which holds as long as they are set to the same
// value, as set_item_state does.
float get_section_scale(svgml* view, uint32_t section) {
  return ReadFloat(view, section, "scale-x");
}
int set_section_scale(svgml* view, uint32_t section, float x, float y) {
  const int result = WriteFloat(view, section, "scale-x", x);
  // The y scale is left untouched if x could not be written, and the first error is returned.
  return result != 0 ? result : WriteFloat(view, section, "scale-y", y);
}

int get_text_overflow_ellipsis(svgml* view, uint32_t text) {
  char buffer[16];
  return ReadText(view, text, "text-overflow", buffer, sizeof(buffer)) &&
                 strcmp(buffer, "ellipsis") == 0
             ? 1
             : 0;
}

// Switching on keeps an overflow mode that is already defined, whatever it is, and counts as
// success. Switching off removes the attribute, so another mode set by markup goes too.
int set_text_overflow_ellipsis(svgml* view, uint32_t text, int on) {
  if (!on) return WriteText(view, text, "text-overflow", nullptr);
  char buffer[16];
  if (ReadText(view, text, "text-overflow", buffer, sizeof(buffer))) return 0;
  return WriteText(view, text, "text-overflow", "ellipsis");
}

pruli_length get_text_width(svgml* view, uint32_t text) { return ReadLength(view, text, "width"); }
int set_text_width(svgml* view, uint32_t text, const pruli_length* width) {
  return WriteLength(view, text, "width", width);
}
int set_element_height(svgml* view, uint32_t element, float px) {
  const pruli_length length{0, 0, px};
  return WriteLength(view, element, "height", &length);
}
int set_element_y(svgml* view, uint32_t element, float percent, float px) {
  // The fields are flags, percent and absolute, so a position can mix a share of the parent with a
  // pixel offset.
  const pruli_length length{0, percent, px};
  return WriteLength(view, element, "y", &length);
}
int set_image_href(svgml* view, uint32_t image, const char* href) {
  return WriteText(view, image, "href", href);
}
int set_text_buffer(svgml* view, uint32_t text, const char* value) {
  return WriteText(view, text, "text-buffer", value);
}

// Without a text handle the item's own "text" element is used, so one of the two has to be given.
// Only a handle looked up here is released; the caller keeps its own.
int set_text_tnum(svgml* view, uint32_t item, uint32_t text, int on) {
  if (text == 0 && item == 0) return Fault("set_text_tnum");
  const uint32_t target = text != 0 ? text : Child(view, item, "text");
  const int result = WriteText(view, target, "tnum", on ? "true" : nullptr);
  if (target != text) Drop(view, target);
  return result;
}

int is_aria_expression_defined(svgml* view, uint32_t item) {
  const uint32_t expression = Child(view, item, "aria-expression");
  char buffer[8];
  const bool defined = ReadText(view, expression, "expression", buffer, sizeof(buffer));
  Drop(view, expression);
  return defined ? 1 : 0;
}

// Null and an empty string both clear the expression. The attribute has to exist on the element,
// otherwise this is reported as a fault.
int set_expression(svgml* view, uint32_t element, const char* text) {
  if (element == 0 || pruliGetAttribute(view, element, "expression") == 0)
    return Fault("set_expression");
  return WriteText(view, element, "expression",
                   text != nullptr && text[0] != '\0' ? text : nullptr);
}

// Takes a snapshot that set_item_state can apply to another slot. Parts the item lacks become NaN
// or undefined lengths, which are skipped on writing. The background arc speaks for all three
// arcs.
int get_item_state(svgml* view, uint32_t item, live_space_item_state* out) {
  const uint32_t arc = Child(view, item, "background-arc");
  out->arc_start_angle = get_arc_start_angle(view, arc);
  out->arc_sweep = get_arc_sweep_angle(view, arc);
  out->arc_opacity = get_element_opacity(view, arc);
  Drop(view, arc);
  const uint32_t section = Child(view, item, "icon-section");
  out->icon_angle = get_section_angle(view, section);
  Drop(view, section);
  const uint32_t inner = Child(view, item, "inner-icon-section");
  out->icon_scale = get_section_scale(view, inner);
  out->icon_opacity = get_element_opacity(view, inner);
  Drop(view, inner);
  const uint32_t protection = Child(view, item, "icon-protection");
  out->icon_protection_opacity = get_element_opacity(view, protection);
  Drop(view, protection);
  const uint32_t text = Child(view, item, "text");
  out->text_start_angle = get_arc_start_angle(view, text);
  out->text_width = get_text_width(view, text);
  out->text_opacity = get_element_opacity(view, text);
  out->text_ellipsis = static_cast<uint8_t>(get_text_overflow_ellipsis(view, text));
  Drop(view, text);
  const uint32_t update = Child(view, item, "update-text");
  out->update_text_opacity = get_element_opacity(view, update);
  Drop(view, update);
  return 0;
}

// Applies a snapshot field by field and ignores errors of single writes, so an item with fewer
// elements takes what it can.
int set_item_state(svgml* view, uint32_t item, const live_space_item_state* state) {
  ApplyToArcs(view, item, state);
  const uint32_t section = Child(view, item, "icon-section");
  MaybeFloat(view, section, "angle", state->icon_angle);
  Drop(view, section);
  const uint32_t inner = Child(view, item, "inner-icon-section");
  // Both axes get the one stored scale.
  if (!isnan(state->icon_scale))
    set_section_scale(view, inner, state->icon_scale, state->icon_scale);
  MaybeFloat(view, inner, "opacity", state->icon_opacity);
  Drop(view, inner);
  const uint32_t protection = Child(view, item, "icon-protection");
  MaybeFloat(view, protection, "opacity", state->icon_protection_opacity);
  Drop(view, protection);
  const uint32_t text = Child(view, item, "text");
  MaybeLength(view, text, "start-angle", state->text_start_angle);
  MaybeLength(view, text, "width", state->text_width);
  MaybeFloat(view, text, "opacity", state->text_opacity);
  // This field is a plain 0 or 1 with no form for absent, so it is applied in every case: a 0
  // removes the ellipsis from the target.
  set_text_overflow_ellipsis(view, text, state->text_ellipsis);
  Drop(view, text);
  static const char* const kUpdates[] = {"update-text", "internal-update-text"};
  for (const char* id : kUpdates) {
    const uint32_t update = Child(view, item, id);
    // An update text without a buffer isn't in use, so it is left alone. One that is in use takes
    // the start angle and width of the main text, but its own opacity.
    if (update != 0 && TextDefined(view, update)) {
      MaybeLength(view, update, "start-angle", state->text_start_angle);
      MaybeLength(view, update, "width", state->text_width);
      MaybeFloat(view, update, "opacity", state->update_text_opacity);
    }
    Drop(view, update);
  }
  return 0;
}

// Makes one slot look like another. Geometry and opacity are copied in every case, icon and text
// on request. Everything is read from the source before the target is written. The active flag and
// the stored attribute texts in the context are not part of the copy.
int copy_item(svgml* view, uint32_t from, uint32_t to, int copy_icon, int copy_text) {
  live_space_item_state state;
  memset(&state, 0, sizeof(state));
  get_item_state(view, from, &state);
  // Start empty, so a source without icon or text clears the target with an empty string instead
  // of leaving the old content.
  char href[kTextBuffer] = "";
  char text[kTextBuffer] = "";
  if (copy_icon) {
    const uint32_t icon = Child(view, from, "icon");
    ReadText(view, icon, "href", href, sizeof(href));
    Drop(view, icon);
  }
  if (copy_text) {
    const uint32_t element = Child(view, from, "text");
    ReadText(view, element, "text-buffer", text, sizeof(text));
    Drop(view, element);
  }
  set_item_state(view, to, &state);
  if (copy_icon) {
    const uint32_t icon = Child(view, to, "icon");
    set_image_href(view, icon, href);
    Drop(view, icon);
  }
  if (copy_text) {
    const uint32_t element = Child(view, to, "text");
    set_text_buffer(view, element, text);
    Drop(view, element);
  }
  return 0;
}

// Fills a slot in one walk over its elements, matching them by id. A null argument leaves its part
// unchanged. The widths are reported only for an active slot that gets a new text, so callers have
// to preset both outputs.
int set_item_data(svgml* view, uint32_t item, const char* text, const char* update_text,
                  const char* icon_href, const char* text_expression, const char* aria_text,
                  const char* aria_expression, int32_t* out_old_width, int32_t* out_new_width) {
  const uint8_t* data = Data(view, item);
  if (data == nullptr) return Fault("set_item_data");
  const bool active = IsActive(data);
  const char* klass = pruliGetElementClass(view, item);
  // Slots whose class contains "aod" don't take an accessibility expression, but a given aria_text
  // still clears theirs.
  const bool aod = klass != nullptr && strstr(klass, "aod") != nullptr;
  uint32_t element = 0;
  int result = 0;
  // The id is read for the log before the handle is dropped, so the order matters.
  auto fail = [&](int code) {
    PRULI_LOG_ERROR(code, "Error setting item data: ", pruliGetElementId(view, element));
    Drop(view, element);
    return code;
  };
  for (element = pruliGetFirstElement(view, item, "*"); element != 0;) {
    const char* id = pruliGetElementId(view, element);
    if (id != nullptr) {
      if (strcmp(id, "text") == 0 && text != nullptr) {
        if (active) {
          int32_t width = 0, advance = 0;
          int8_t rtl = 0;
          // Passing no text measures what the element holds now, so this has to happen before the
          // new text is set below.
          pruliGetTextWidth(view, element, nullptr, 0, &width, &advance);
          if (out_old_width != nullptr) *out_old_width = advance;
          pruliGetTextWidthAndDirection(view, element, text, static_cast<int32_t>(strlen(text)),
                                        &width, &advance, &rtl);
          if (out_new_width != nullptr) *out_new_width = advance;
        }
        result = set_text_buffer(view, element, text);
      } else if (strcmp(id, "text-expression") == 0) {
        // A literal text wins over an expression. The old expression is cleared, as it could
        // otherwise feed its own value into the slot again.
        if (text != nullptr) {
          result = WriteText(view, element, "expression", nullptr);
        } else if (text_expression != nullptr) {
          result = set_expression(view, element, text_expression);
        }
      } else if (strcmp(id, "aria-expression") == 0) {
        if (aria_text != nullptr) {
          result = WriteText(view, element, "expression", nullptr);
        } else if (aria_expression != nullptr && !aod) {
          result = set_expression(view, element, aria_expression);
        }
      } else if (strcmp(id, "update-text") == 0 && update_text != nullptr) {
        result = set_text_buffer(view, element, update_text);
      } else if (strcmp(id, "aria-text") == 0 && aria_text != nullptr) {
        result = set_text_buffer(view, element, aria_text);
      } else if (strcmp(id, "icon") == 0 && icon_href != nullptr) {
        result = set_image_href(view, element, icon_href);
      }
    }
    // The first failure ends the walk. Elements handled before it keep their new values, so a
    // failed call can leave the slot partly updated.
    if (result != 0) return fail(result);
    element = pruliIterateNextElement(view, item, element, "*");
  }
  return 0;
}

// Puts the stored text attribute straight into the text element, without the width comparison and
// the live space command that TextChanged uses.
int force_copy_item_text(svgml* view, uint32_t item) {
  const uint8_t* data = Data(view, item);
  if (data == nullptr) return Fault("force_copy_item_text");
  char value[129];
  StoredText(data, kText, value);
  const uint32_t text = Child(view, item, "text");
  const int result = set_text_buffer(view, text, value);
  Drop(view, text);
  return result;
}

}  // extern "C"
