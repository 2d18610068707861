// The older arc form of the live space: an icon section, then a text arc
// whose sweep follows its text up to 120 degrees, over a background arc and
// a blurred arc of the same sweep. Three render states (none, icons only,
// expanded) follow the entry, the user's collapse, the display type and the
// power mode.
#include <math.h>
#include <string.h>
#include <initializer_list>

#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "tivro/widgets/sysui/live_space.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "widget/widget_protocol.h"
#include "widget/widget_record.h"

namespace {

using namespace sysui;

constexpr float kPi = 3.141593f;
// Turns an arc length divided by its radius into degrees: 20 px at a radius of 170 px is about
// 6.74 degrees.
constexpr float kDegrees = 180.0f / 3.141593f;

// Byte offsets into the widget's context block. The first four fields are four bytes wide and go
// through Get and Put; those from kInitialised to kDisplayType are single bytes, indexed directly.
// kAttributes binds attributes to the same offsets, so moving a field here also moves the
// attribute stored in it.
enum : int {
  kEntryHash = 0,
  kPreviousHash = 4,
  kTextRadius = 8,
  kIconAngle = 12,
  kInitialised = 16,
  kPreviousCollapsed = 17,
  kCollapsed = 18,
  kRenderState = 19,
  kPreviousInteractive = 20,
  kInteractive = 21,
  kPreviousDisplayType = 22,
  kDisplayType = 23,
  kDataSize = 28,
};
enum : uint8_t { kStateNone = 0, kStateIconsOnly = 1, kStateExpanded = 2 };
// Marks a byte field that has no value yet; SetContext replaces it with a default.
constexpr uint8_t kUndefinedByte = 0x80;

using widget_record::Get;
using widget_record::Put;

// Callers fetch this pointer again after calls that can run handlers or animations, instead of
// holding on to the old one. Keep that pattern when adding such calls.
uint8_t* Data(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &gSysUiLiveSpace_deprecated));
}

bool Undefined(uint8_t value) { return value == kUndefinedByte; }

// px + percent x reference / 100; the "$" form has no pixel value here and
// counts as its absolute part.
float Pixels(svgml* view, uint32_t element, const char* name, float reference, bool* ok) {
  *ok = false;
  if (element == 0) return 0;
  const uint32_t handle = pruliGetAttribute(view, element, name);
  pruli_length length{1, 0, 0};
  // A missing or undefined length leaves ok false and returns 0, so a caller that ignores ok works
  // on with 0. With absolute -10, percent 50 and reference 400 the result is 190.
  if (handle == 0 || pruliGetLengthAttributeValue(view, element, handle, &length) != 0 ||
      (length.flags & 1u) != 0)
    return 0;
  if ((length.flags & 2u) != 0) {
    Fault("get_pixel_value_from_absolute_dimensions");
    *ok = true;
    return length.absolute;
  }
  *ok = true;
  return length.absolute + length.percent * reference / 100.0f;
}

// The geometry assumes a square viewport. If width and height differ, the fault is logged and 0 is
// returned, which then flows into the sizes computed from it.
float ViewportSide(svgml* view) {
  int32_t width = 0, height = 0;
  pruliGetViewportSize(view, &width, &height);
  if (width != height) {
    Fault("get_square_viewport_size");
    return 0;
  }
  return static_cast<float>(width);
}

// Writes a plain pixel length, with no flags and no percentage. A missing element or attribute is
// skipped without a report.
void SetPixels(svgml* view, uint32_t element, const char* name, float px) {
  const pruli_length length{0, 0, px};
  const uint32_t handle = element != 0 ? pruliGetAttribute(view, element, name) : 0;
  if (handle != 0) pruliSetLengthAttributeValue(view, element, handle, &length);
}

// True means that the value was really written. SetArcDimensions and OnUpdate rely on this to
// decide what to do next.
bool SetFloatIfPresent(svgml* view, uint32_t element, const char* name, float value) {
  if (element == 0 || pruliGetAttribute(view, element, name) == 0) return false;
  return pruli_widgets::SetFloat(view, element, name, value) == 0;
}

// The returned handle belongs to the caller, who has to Drop it.
uint32_t Up(svgml* view, uint32_t element) {
  return element != 0 ? pruliGetParentElement(view, element, "*") : 0;
}

// Sizes the box two levels above arc-container so that it just encloses what the render state
// shows. It reads kRenderState and the half sweep kept in sweep-angle-placeholder, so both have to
// be up to date before the call. In kStateNone the box becomes 0 by 0.
void UpdateSize(svgml* view, uint32_t widget, uint8_t* d) {
  const uint32_t arc = Child(view, widget, "background-arc");
  const uint32_t container = Child(view, widget, "arc-container");
  const uint32_t parent = Up(view, container);
  const uint32_t box = Up(view, parent);
  const uint32_t placeholder = Child(view, widget, "sweep-angle-placeholder");
  if (arc == 0 || container == 0 || parent == 0 || box == 0 || placeholder == 0) {
    Fault("update_livespace_size");
  } else {
    const float side = ViewportSide(view);
    bool ok = false;
    const float hc = fabsf(Pixels(view, container, "height", side, &ok));
    const float hi = static_cast<float>(static_cast<int32_t>(hc));
    const float g = fabsf(Pixels(view, arc, "arc-width", hi, &ok)) * 0.5f;
    // The gap between the viewport edge and the container on one side: side 400 and container
    // height 380 give 10.
    const float base = (side - hc) * 0.5f;
    float height = 0, width = 0;
    // Icons only needs a single round spot as wide as the arc. With an arc width of 40, g is 20,
    // and with base 10 the box is 50 high and 40 wide.
    if (d[kRenderState] == kStateIconsOnly) {
      height = base + 2 * g;
      width = 2 * g;
    } else if (d[kRenderState] == kStateExpanded) {
      // m is the arc's outer radius and m - g the radius of its centre line. The end of that line
      // lies at phi from the middle, and g is added for half the stroke. With base 10, m 190, g 20
      // and phi 60 the height is 10 + 190 - 85 + 20 = 135 and the width about 334. At phi 0 both
      // formulas agree with the icons-only size.
      const float m = fabsf(Pixels(view, arc, "height", hi, &ok)) * 0.5f;
      float phi = 0;
      if (!pruli_widgets::GetFloat(view, placeholder, "sweep-angle", &phi)) {
        Fault("get_sweep_angle_placeholder_value");
        phi = 0;
      }
      const float radians = phi / kDegrees;
      height = base + m - (m - g) * cosf(radians) + g;
      width = 2 * (g + (m - g) * sinf(radians));
    }
    SetPixels(view, box, "height", height);
    SetPixels(view, box, "width", width);
    pruliSetElementAttributeValue(view, box, "anchor", "bottom-middle");
  }
  // Drop ignores 0, so one loop releases whatever was found, on the failure path too.
  for (uint32_t handle : {arc, container, parent, box, placeholder}) Drop(view, handle);
}

// Runs in the first load pass. It fills in defaults and caches kTextRadius and kIconAngle, by
// which OnUpdate later divides or lays out the arc, so it has to run before the second pass.
void SetContext(svgml* view, uint32_t widget, uint8_t* d) {
  // The value 1 stands for "false" in kCollapsedValues, so the default is not collapsed. For the
  // display type, 1 is icons_and_text.
  if (Undefined(d[kCollapsed])) d[kCollapsed] = d[kPreviousCollapsed] = 1;
  if (Undefined(d[kDisplayType])) d[kDisplayType] = d[kPreviousDisplayType] = 1;
  if (Undefined(d[kRenderState])) d[kRenderState] = kStateNone;
  if (Get<int32_t>(d, kEntryHash) == PRULI_UNDEFINED) Put<int32_t>(d, kEntryHash, 0);
  // Done once per context, so a repeated load keeps the interactive flag and the previous hash. A
  // previous hash of 0 makes the first real entry count as a change.
  if (Undefined(d[kInitialised]) || d[kInitialised] == 0) {
    d[kInitialised] = 1;
    d[kInteractive] = d[kPreviousInteractive] = 1;
    Put<int32_t>(d, kPreviousHash, 0);
  }
  const uint32_t text = Child(view, widget, "textarc");
  const uint32_t circle = Child(view, widget, "icon-background-circle");
  const uint32_t section = Child(view, widget, "icon-section");
  const uint32_t container = Child(view, widget, "ls-container");
  const uint32_t arcs = Child(view, widget, "arc-container");
  if (text == 0 || circle == 0 || section == 0 || container == 0 || arcs == 0) {
    Fault("set_context");
  } else {
    const float side = ViewportSide(view);
    bool ok_a = false, ok_r = false;
    // The container width is cut to whole pixels before it serves as the reference for a
    // percentage radius.
    const float a =
        static_cast<float>(static_cast<int32_t>(Pixels(view, arcs, "width", side, &ok_a)));
    const float radius = fabsf(Pixels(view, text, "r", a, &ok_r));
    // If either length can't be read, the radius cached earlier stays in place.
    if (ok_a && ok_r) Put<float>(d, kTextRadius, radius);
    bool ok = false;
    const float r = Pixels(view, circle, "r", ViewportSide(view), &ok);
    const float text_radius = Get<float>(d, kTextRadius);
    // The angle that the icon circle's radius covers on the text arc. The zero check keeps the
    // division valid while no radius is known.
    if (ok && text_radius != 0) Put<float>(d, kIconAngle, r / text_radius * kDegrees);
    const float s = ViewportSide(view);
    SetPixels(view, container, "width", s);
    SetPixels(view, container, "height", s);
    UpdateSize(view, widget, d);
  }
  for (uint32_t handle : {text, circle, section, container, arcs}) Drop(view, handle);
}

// Sets the animation targets that centre an arc on 180 degrees. The sweep is cut to whole degrees
// but the start uses the full value: a sweep of 91.5 gives a target of 91 and a start of 134.25.
// The start is written only if the sweep was, so the two don't drift apart.
void SetArcDimensions(svgml* view, uint32_t arc, float sweep) {
  const uint32_t sweep_anim = Child(view, arc, "sweep-angle-anim");
  if (SetFloatIfPresent(view, sweep_anim, "to", truncf(sweep))) {
    const uint32_t start_anim = Child(view, arc, "start-angle-anim");
    SetPixels(view, start_anim, "to", 180 - sweep / 2);
    Drop(view, start_anim);
  }
  Drop(view, sweep_anim);
}

// Measures the text, derives the sweep from it and writes the targets of the arc, icon and text
// animations. It starts no animation itself; MaybeStartAnimation does that afterwards. If one of
// the elements is missing, nothing is written.
void OnUpdate(svgml* view, uint32_t widget, uint8_t* d) {
  const char* const ids[] = {"textarc",
                             "background-arc",
                             "blur-arc",
                             "icon-section",
                             "textarc-section",
                             "icon-container-angle-anim",
                             "text-start-angle-anim",
                             "arc-container",
                             "sweep-angle-placeholder"};
  uint32_t h[9] = {};
  bool all = true;
  for (int i = 0; i < 9; i++) {
    h[i] = Child(view, widget, ids[i]);
    all = all && h[i] != 0;
  }
  const uint32_t parent = Up(view, h[7]);
  const uint32_t grand = Up(view, parent);
  if (!all || parent == 0 || grand == 0) {
    Fault("on_update");
  } else {
    int32_t container_width = 0, container_height = 0;
    pruliGetElementSize(view, h[7], &container_width, &container_height);
    bool ok = false;
    const float half =
        Pixels(view, h[1], "arc-width", static_cast<float>(container_width), &ok) / 2;
    const float r = Get<float>(d, kTextRadius);
    // Pixel distances of 8, 16 and half the arc width as angles on the text radius. At radius 170
    // and half width 20 they are about 2.70, 5.39 and 6.74 degrees.
    const float t8 = 8 / r * kDegrees, t16 = 16 / r * kDegrees, th = half / r * kDegrees;
    const float icon = Get<float>(d, kIconAngle);
    // The part of the sweep that doesn't depend on the text. With the numbers above and an icon
    // angle of 6.74 it is about 8.09 degrees.
    const float a = icon + t8 + t16 - th;
    char text[129] = "";
    int32_t width = 0, advance = 0;
    // Without a readable text the advance stays 0, and the sweep shrinks to the fixed part a.
    if (ReadText(view, h[0], "text-buffer", text, sizeof(text)))
      pruliGetTextWidth(view, h[0], text, static_cast<int32_t>(strlen(text)), &width, &advance);
    float w = static_cast<float>(advance);
    float theta = w / r * kDegrees;
    // The total is capped at 120 degrees. With a at 8.09 the text may take 111.91 degrees, which
    // at radius 170 is 332 px after truncation; longer text gets an ellipsis. A 200 px text takes
    // 67.41 degrees, so the sweep is 75.50 and nothing is cut.
    if (a + theta >= 120) {
      theta = 120 - a;
      w = static_cast<float>(static_cast<int32_t>((120 - a) * kPi / 180 * r));
      pruliSetElementAttributeValue(view, h[0], "text-overflow", "ellipsis");
    } else {
      // Clears an ellipsis left by an earlier, longer text.
      const uint32_t overflow = pruliGetAttribute(view, h[0], "text-overflow");
      if (overflow != 0) pruliSetAttributeUndefined(view, h[0], overflow);
    }
    const uint32_t max_width = Child(view, h[0], "max-width-anim");
    if (max_width != 0 && pruliGetAttribute(view, max_width, "to") != 0)
      SetPixels(view, max_width, "to", w);
    Drop(view, max_width);
    const float sweep = a + theta;
    char mode[129] = "";
    bool rtl = false;
    const uint32_t writing = pruliGetAttribute(view, h[0], "writing-mode");
    const int rc = writing != 0 ? pruliGetAttributeValue(view, h[0], writing, mode, sizeof(mode))
                                : kPruliInvalid;
    if (rc != 0) {
      PRULI_LOG_ERROR(rc,
                      "pruliGetElementAttributeValue() failed. Unable to retrieve writing-mode. "
                      "Defaulting to Left to Right",
                      nullptr);
    } else {
      rtl = strcmp(mode, "rl") == 0;
    }
    SetArcDimensions(view, h[1], sweep);
    SetArcDimensions(view, h[2], sweep);
    const float hs = sweep / 2;
    // Right-to-left text mirrors the layout by negating both angles. For a sweep of 75.50 the
    // icons go to 37.75 and the text starts at 28.31; in "rl" mode these become -37.75 and -28.31.
    const float sign = rtl ? -1.f : 1.f;
    SetFloatIfPresent(view, h[5], "to", sign * hs);
    SetFloatIfPresent(view, h[6], "to", sign * (hs - t8 - icon));
    // UpdateSize reads this half sweep back as phi, so it has to be written before the call below.
    if (!SetFloatIfPresent(view, h[8], "sweep-angle", hs))
      Fault("set_sweep_angle_placeholder_value");
    UpdateSize(view, widget, d);
  }
  for (uint32_t handle : h) Drop(view, handle);
  Drop(view, parent);
  Drop(view, grand);
}

void SendByName(svgml* view, const char* name, int animate) {
  pruliSendCustomEvent(view, pruliGetEventValue(view, name), animate);
}

// Works out the next render state from the entry, the three flags and the current state, then runs
// the matching transition and records the new state. The flags are compared with the values seen
// last time, so a repeated notification starts nothing. With forced set, the comparison is
// overridden.
void MaybeStartAnimation(svgml* view, uint32_t widget, uint8_t* d, bool on_change, bool forced,
                         int animate) {
  const int32_t entry = Get<int32_t>(d, kEntryHash);
  const int32_t previous = Get<int32_t>(d, kPreviousHash);
  const uint8_t interactive = d[kInteractive], collapsed = d[kCollapsed], display = d[kDisplayType];
  // Here collapsed != 0 means that the user has not collapsed the live space, because 1 is "false"
  // in kCollapsedValues.
  const bool showing = interactive != 0 && collapsed != 0 && display != 0;
  uint8_t next;
  int32_t transition = 0;  // an event number, or -1 for "showIconOnly"
  if (entry == PRULI_UNDEFINED || entry == 0) {
    next = kStateNone;
    transition = 37;
  } else if (previous != PRULI_UNDEFINED && previous == entry &&
             d[kPreviousInteractive] == interactive && d[kPreviousDisplayType] == display &&
             d[kPreviousCollapsed] == collapsed && !forced) {
    // Nothing has changed but perhaps the text, so the arc is resized without a state transition.
    // While the grow animation runs, no resize event is sent on top of it.
    if (display != 0 && on_change && interactive != 0 && collapsed != 0) {
      const uint32_t grow = Child(view, widget, "fake_grow_animation_set_anim");
      const bool growing = grow != 0 && pruliIsElementAnimating(view, grow) == 1;
      Drop(view, grow);
      if (!growing) SendByName(view, "resize", 0);
      UpdateSize(view, widget, Data(view, widget));
    }
    return;
  } else if (showing) {
    next = kStateExpanded;
    // 36 expands from nothing; 38 is used when icons or an expanded arc are already on show.
    transition = d[kRenderState] == kStateIconsOnly || d[kRenderState] == kStateExpanded ? 38 : 36;
  } else {
    next = kStateIconsOnly;
    // Leaving the expanded state uses 39. Otherwise the icons appear through the named event: a
    // new entry on a non-interactive display goes from none to icons only this way.
    transition = d[kRenderState] == kStateExpanded ? 39 : -1;
  }
  bool skip_expression = false;
  if (transition == -1) {
    const int32_t event = pruliGetEventValue(view, "showIconOnly");
    // Low 16 bits of zero are taken as no usable event, and forceOffload is tested the same way.
    // The expression events are then skipped as well, but the state is still recorded below.
    if ((event & 0xFFFF) == 0) {
      skip_expression = true;
    } else {
      pruliSendCustomEvent(view, event, animate);
    }
  } else {
    pruliAnimateWidget(view, widget, transition, animate);
  }
  d = Data(view, widget);
  if (d == nullptr) return;
  const uint32_t expression = skip_expression ? 0 : Child(view, widget, "textarc-expression");
  if (expression != 0) {
    char buffer[8];
    // What counts is whether an expression is set; the text read into the small buffer isn't used.
    const bool defined = ReadText(view, expression, "expression", buffer, sizeof(buffer));
    if ((transition == 36 || transition == 38) && defined) {
      SendByName(view, "expressionBegin", 1);
    } else if (!(defined && showing)) {
      SendByName(view, "expressionEnd", 0);
    }
    Drop(view, expression);
    d = Data(view, widget);
  }
  // These are the values read on entry, not fresh ones, so a flag changed by a handler during the
  // transition still counts as a change next time. The previous hash is left to the change event
  // in LiveSpace.
  d[kPreviousCollapsed] = collapsed;
  d[kPreviousInteractive] = interactive;
  d[kPreviousDisplayType] = display;
  const bool changed = d[kRenderState] != next;
  // Stored before UpdateSize, which picks its formula by this byte. The application hears only of
  // real state changes.
  d[kRenderState] = next;
  if (changed) {
    UpdateSize(view, widget, d);
    pruliCallApplicationEventHandler(view, widget, pruliGetEpochTime(view), 4, 103, PRULI_UNDEFINED,
                                     PRULI_UNDEFINED);
  }
}

int LiveSpace(svgml* view, uint32_t source, uint32_t widget, int64_t time, int32_t event, int32_t x,
              intptr_t y, intptr_t z) {
  // Consumed before the default handler can see them.
  if (event >= 29 && event <= 31) return 0;
  uint8_t* d = Data(view, widget);
  if (d == nullptr) return Fault("live_space");
  const int32_t force = pruliGetEventValue(view, "forceOffload");
  if (event == PRULI_EVENT_LOAD && z == 1) {
    SetContext(view, widget, d);
  } else if (event == PRULI_EVENT_LOAD && z == 2) {
    OnUpdate(view, widget, d);
  } else if (event == PRULI_EVENT_CHANGE) {
    // The targets have to be in place before an animation starts. The entry hash is copied to the
    // previous one last, since MaybeStartAnimation needs the difference to notice a new entry.
    OnUpdate(view, widget, d);
    d = Data(view, widget);
    MaybeStartAnimation(view, widget, d, true, false, 1);
    d = Data(view, widget);
    Put<int32_t>(d, kPreviousHash, Get<int32_t>(d, kEntryHash));
  } else if (event == 68 || event == 69) {
    // 68 switches the interactive state on and 69 switches it off; an expanded live space then
    // shrinks to icons only.
    d[kInteractive] = event == 68 ? 1 : 0;
    MaybeStartAnimation(view, widget, d, false, false, 1);
  } else if ((force & 0xFFFF) != 0 && event == force) {
    // Acts like a switch to non-interactive, but without animation and even if no flag has
    // changed.
    d[kInteractive] = 0;
    MaybeStartAnimation(view, widget, d, false, true, 0);
    pruliAnimateWidget(view, widget, 69, 0);
  }
  const int result = pruliDefaultWidgetEventHandler(view, source, widget, time, event, x, y, z);
  if (result != 0) return result;
  // An activating event, such as a key, is reset and sent once more as a plain activate event.
  if (pruliIsActivateEvent(view, event, x) == 1) {
    pruliResetKeyEvent(view, event);
    return pruliDefaultWidgetEventHandler(view, source, widget, time, PRULI_EVENT_ACTIVATE,
                                          PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
  }
  return 0;
}

void AttributeChanged(svgml* view, uint32_t widget, uint32_t handle) {
  const char* name = pruliGetAttributeName(view, widget, handle);
  uint8_t* d = Data(view, widget);
  if (name == nullptr || d == nullptr) return;
  if (strcmp(name, "SysUI_LiveSpace.live_space_collapsed_by_user") == 0 ||
      strcmp(name, "SysUI_LiveSpace.live_space_display_type") == 0) {
    MaybeStartAnimation(view, widget, d, false, false, 1);
  } else if (strcmp(name, "SysUI_LiveSpace.live_space_entry_hash") == 0) {
    // A new entry undoes the user's collapse, so that choice holds for one entry. No animation
    // starts here; that waits for the change event.
    d[kCollapsed] = 1;
  } else if (strcmp(name, "SysUI_LiveSpace.live_space_render_state") == 0) {
    Fault("_live_space_render_state is read-only");
  }
}

// The numbers run against the name: 0 is "true" and 1 is "false". Code testing kCollapsed for
// non-zero therefore asks for not collapsed.
const pruliwidgetenum kCollapsedValues[] = {{0, "true"}, {1, "false"}};
// The values have to match kStateNone, kStateIconsOnly and kStateExpanded, which are stored in the
// same byte.
const pruliwidgetenum kRenderStates[] = {{0, "none"}, {1, "icons_only"}, {2, "expanded"}};
const pruliwidgetenum kDisplayTypes[] = {{0, "icons_only"}, {1, "icons_and_text"}};
const pruliwidgetattribute kAttributes[] = {
    {"SysUI_LiveSpace.live_space_entry_hash", pruli_widgets::kTypeInt, AttributeChanged, nullptr, 0,
     kEntryHash, 4, 0, 1},
    {"SysUI_LiveSpace.live_space_collapsed_by_user", pruli_widgets::kTypeEnum, AttributeChanged,
     kCollapsedValues, 0, kCollapsed, 1, sizeof(kCollapsedValues), 1},
    {"SysUI_LiveSpace.live_space_render_state", pruli_widgets::kTypeEnum, AttributeChanged,
     kRenderStates, 0, kRenderState, 1, sizeof(kRenderStates), 1},
    {"SysUI_LiveSpace.live_space_display_type", pruli_widgets::kTypeEnum, AttributeChanged,
     kDisplayTypes, 0, kDisplayType, 1, sizeof(kDisplayTypes), 1},
};

}  // namespace

// The 4 after kDataSize matches the number of rows in kAttributes, so adding an attribute means
// changing both.
extern "C" const pruliwidgetdefinition gSysUiLiveSpace_deprecated = {"SysUI_LiveSpace",
                                                                     kAttributes,
                                                                     nullptr,
                                                                     nullptr,
                                                                     LiveSpace,
                                                                     PRULI_WIDGET_CALLBACK,
                                                                     kDataSize,
                                                                     4,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     nullptr,
                                                                     0};
