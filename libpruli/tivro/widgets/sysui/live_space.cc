// The live space: model, events and commands, states, geometry and the
// animation frames. Every value a frame writes comes from the data block and
// the elapsed time, so a frame can be replayed at any time stamp.
#include "tivro/widgets/sysui/live_space.h"

#include <math.h>
#include <string.h>
#include <initializer_list>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "widget/widget_protocol.h"
#include "widget/widget_record.h"

extern "C" void live_space_function(void) {}

namespace sysui {

namespace {

// Indexed by the state value, so the order has to match the numbers in kStates further down;
// SetState() writes these names into the state attribute, whose enum is that table.
const char* const kStateNames[] = {"collapsed",  "expanding",     "expanded",    "resizing",
                                   "updating",   "collapsing",    "hiding",      "scaling-down",
                                   "scaling-up", "cross-scaling", "crossfading", "fading-in",
                                   "fading-out", "idle"};
// Indexed by the command value, in step with the numbers in kCommands. A new command needs an
// entry in both tables, and the range check in LiveSpaceCommandName() has to follow if it comes
// after kResize.
const char* const kCommandNames[] = {"none",
                                     "exit-collapse",
                                     "exit-fade-out",
                                     "intro-expand",
                                     "intro-fade-in",
                                     "update",
                                     "update-crossfade",
                                     "internal-update",
                                     "replace",
                                     "replace-crossfade",
                                     "replace-fade-in",
                                     "collapse",
                                     "collapse-fast",
                                     "collapse-hide",
                                     "expand",
                                     "expand-fast",
                                     "resize"};

}  // namespace

// A value outside the table gives "unknown" instead of an out-of-range read: 13 gives "idle", 14
// gives "unknown".
const char* LiveSpaceStateName(int state) {
  return state >= 0 && state <= kIdle ? kStateNames[state] : "unknown";
}
const char* LiveSpaceCommandName(int command) {
  return command >= 0 && command <= kResize ? kCommandNames[command] : "unknown";
}

}  // namespace sysui

namespace {

using namespace sysui;

constexpr float kTwoPi = 6.2831860f;
constexpr float kPi = 3.1415929f;

using widget_record::Get;
using widget_record::Put;

// The data block belongs to the widget and can be null. Code below fetches it again after calls
// that set attributes or run event handlers, so treat a pointer held across such a call as stale.
uint8_t* Data(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &gSysUiLiveSpace));
}

const char* IdOf(svgml* view, uint32_t element) {
  const char* id = pruliGetElementId(view, element);
  return id != nullptr ? id : "";
}

// Easing curves.
struct Curve {
  // The two control points handed to pruliGetEasing().
  float x1, y1, x2, y2;
};
constexpr Curve kEmphasized{0.2f, 0, 0, 1};
constexpr Curve kLinear{0, 0, 1, 1};
constexpr Curve kAccelerate{0.3f, 0, 1, 1};
constexpr Curve kDecelerate{0, 0, 0, 1};

// X over d from t0; NaN before t0.
float Ease(svgml* view, const Curve& curve, int64_t elapsed, int64_t duration, int64_t from = 0) {
  // NaN stands for not started yet, and the scrim and parent opacity setters skip it. With a delay
  // of 150 and a duration of 200, 100 ms gives NaN and 250 ms gives the curve at 100 of 200.
  if (elapsed < from) return NAN;
  return pruliGetEasing(view, elapsed - from, duration, curve.x1, curve.y1, curve.x2, curve.y2);
}

float OneMinus(float value) { return isnan(value) ? NAN : 1.0f - value; }

// The geometry fields.
struct Geometry {
  float C, e, h, p;
  int32_t W, V, K, R, M, Q;
  float rho;
};

float Density(svgml* view) {
  // A failed query, NaN, zero or a negative density falls back to 1, because the result ends up as
  // a divisor in the scrim scale.
  float rho = 1.0f;
  if (pruliGetFloatSettingValue(view, 2, &rho) != 0 || isnan(rho) || rho <= 0) rho = 1.0f;
  return rho;
}

Geometry GeometryOf(svgml* view, const uint8_t* d) {
  // Positional, so the order has to follow the members of Geometry: circumference, arc end, half
  // icon and padding angles, then the six integers, then the density, which is read anew on each
  // call and not taken from the block.
  return {Get<float>(d, kLsCircumference),
          Get<float>(d, kLsArcEndAngle),
          Get<float>(d, kLsHalfIconAngle),
          Get<float>(d, kLsPaddingAngle),
          Get<int32_t>(d, kLsMaxTextWidth),
          Get<int32_t>(d, kLsViewportWidth),
          Get<int32_t>(d, kLsContainerWidth),
          Get<int32_t>(d, kLsArcTopRadius),
          Get<int32_t>(d, kLsMinScrimHeight),
          Get<int32_t>(d, kLsConcealDistance),
          Density(view)};
}

// Layout that belongs to one sweep. The sweep itself is not stored here, so WithGeometry() takes
// it as a separate argument.
struct Dimensions {
  pruli_length arc_start;
  pruli_length text_start;
  pruli_length text_width;
  float icon_angle;
  int32_t scrim_height;
  float scrim_reference;
  float width, height;
};

// Read from the attribute's text at each call; an attribute that cannot be read counts as not
// reversed.
bool Reversed(svgml* view, uint32_t ls) {
  char buffer[8];
  return ReadText(view, ls, "SysUI_LiveSpace.reversed", buffer, sizeof(buffer)) &&
         strcmp(buffer, "true") == 0;
}

// Derives the whole layout from the sweep s, which is 0 when collapsed and negative when open. The
// target matters just for the text width while the arc is still growing; NaN means that s is
// final. Reads kLsTextRtl from the block, so callers store the direction first.
Dimensions Calculate(svgml* view, uint32_t ls, const uint8_t* d, float s, float target) {
  const Geometry g = GeometryOf(view, d);
  Dimensions out{};
  // Centres the arc on -180: a sweep of -90 starts at -135 and ends at -225.
  out.arc_start = {0, 0, -180.0f - s / 2};
  // The share of the sweep that text cannot use. TargetSweep() adds the same amount, so the two
  // undo each other: with k at 10, a text angle of 40 gives a sweep of -50, and here -50 gives 40
  // back.
  const float k = g.h + 3 * g.p - g.e;
  double f = -s - k;
  // While the arc is shorter than its target the text may run 1.5 paddings ahead, but not past its
  // final width. With k 10, padding 2 and target -50, a sweep of -30 gives 23, and -48 gives 40
  // because 41 is over the limit.
  if (!isnan(target) && fabsf(s) < fabsf(target)) {
    const double grown = f + 1.5 * g.p;
    const double limit = -target - k;
    f = limit < grown ? limit : grown;
  }
  double width = round(f / 360.0 * g.C);
  // Near a sweep of 0 the angle is negative, as the icon needs more than there is, so the width
  // stops at 0.
  out.text_width = {0, 0, static_cast<float>(width > 0 ? width : 0)};
  const bool reversed = Reversed(view, ls);
  const bool rtl = Get<uint16_t>(d, kLsTextRtl) != 0;
  float text_start;
  // Next to the icon, the text starts half an icon and one padding away: left to right with sweep
  // -90, half icon 5 and padding 1 that is 45 - 5 - 1 = 39. When the text starts at the far end
  // instead, the offset is taken from the arc end. Reversing mirrors the signs.
  if (!reversed) {
    text_start = rtl ? s / 2 - g.e + 2 * g.p : -s / 2 - g.h - g.p;
  } else {
    text_start = rtl ? s / 2 + g.h + g.p : g.e - s / 2 - 2 * g.p;
  }
  out.text_start = {0, 0, text_start};
  // For sweep -90 the icon sits at 45, or at -45 when reversed. The cosine below is the same for
  // both, so the scrim height does not depend on the direction.
  out.icon_angle = reversed ? s / 2 : -s / 2;
  const float q = (static_cast<float>(g.K) / 2 - static_cast<float>(g.R)) / 2;
  const float w =
      cosf(out.icon_angle * kPi / 180.0f) * (q + static_cast<float>(g.R)) - q - 12 * g.rho;
  // Caps v so that the scrim does not get lower than the minimum height. With viewport and
  // container 450, top radius 205 and density 1, sweep 0 gives w = 215 - 10 - 12 = 193 and a
  // height of 32, which is the minimum that Initialize() stores.
  const float limit = static_cast<float>(g.V / 2 - g.M);
  const float v = limit < w ? limit : w;
  out.scrim_height = static_cast<int32_t>(ceilf(static_cast<float>(g.V) / 2 - v));
  // Divisor that turns a scrim height into a scale: a height of 32 at density 1 becomes about
  // 0.213.
  out.scrim_reference = 150 * g.rho;
  const float e2 = static_cast<float>(g.K) / 2 - static_cast<float>(g.R);
  const float ff = 0.9f * e2;
  const float gg = static_cast<float>(g.R) + 0.5f * e2;
  const float angle = -s / 2 * kPi / 180.0f;
  // The size of the live space element, which grows with the arc. With container and viewport 450
  // and top radius 205, sweep 0 gives 36 by 28 and sweep -90 about 340 by 91.
  out.width = 2 * (ff + sinf(angle) * gg);
  out.height = static_cast<float>(g.V) / 2 - (cosf(angle) * gg - ff);
  return out;
}

// Item state with every value left unchanged.
live_space_item_state Unchanged() {
  // NaN marks a number and the flag 1 marks a length as not to be written. text_ellipsis has no
  // such mark: it starts at 0, so a caller that wants the ellipsis to stay has to set it.
  live_space_item_state state;
  state.arc_start_angle = {1, 0, 0};
  state.arc_sweep = state.arc_opacity = state.icon_angle = state.icon_scale = state.icon_opacity =
      NAN;
  state.icon_protection_opacity = NAN;
  state.text_start_angle = {1, 0, 0};
  state.text_width = {1, 0, 0};
  state.text_opacity = NAN;
  state.text_ellipsis = 0;
  state.update_text_opacity = NAN;
  return state;
}

void WithGeometry(live_space_item_state* state, const Dimensions& dims, float sweep) {
  state->arc_start_angle = dims.arc_start;
  state->arc_sweep = sweep;
  state->icon_angle = dims.icon_angle;
  state->text_start_angle = dims.text_start;
  state->text_width = dims.text_width;
}

void SetLength(svgml* view, uint32_t element, const char* name, float px) {
  const pruli_length length{0, 0, px};
  // A missing element or attribute is skipped quietly, so callers can pass the result of a failed
  // lookup.
  const uint32_t handle = element != 0 ? pruliGetAttribute(view, element, name) : 0;
  if (handle != 0) pruliSetLengthAttributeValue(view, element, handle, &length);
}

void SetSize(svgml* view, uint32_t element, float width, float height) {
  SetLength(view, element, "width", width);
  SetLength(view, element, "height", height);
}

void SetScrimScale(svgml* view, uint32_t ls, float x, float y) {
  const uint32_t scrim = Child(view, ls, "scrim-2");
  if (scrim != 0) {
    // Each axis is written on its own, so frames can drive x and y from different curves by
    // passing NaN for the other.
    if (!isnan(x)) pruli_widgets::SetFloat(view, scrim, "scale-x", x);
    if (!isnan(y)) pruli_widgets::SetFloat(view, scrim, "scale-y", y);
  }
  Drop(view, scrim);
}

void SetScrimOpacity(svgml* view, uint32_t ls, float opacity) {
  // During the delay of a curve the value is NaN and the scrim keeps its opacity.
  if (isnan(opacity)) return;
  const uint32_t scrim = Child(view, ls, "scrim-2");
  set_element_opacity(view, scrim, opacity);
  Drop(view, scrim);
}

// Applies the geometry: slot, scrim height and the live space's size.
void ApplyDimensions(svgml* view, uint32_t ls, const Dimensions& dims, bool scrim_y = true) {
  // Sets the y scale alone; the x scale follows the frame's own curve and is written by the
  // caller.
  if (scrim_y)
    SetScrimScale(view, ls, NAN, static_cast<float>(dims.scrim_height) / dims.scrim_reference);
  SetSize(view, ls, dims.width, dims.height);
}

// Slots.
uint32_t Slot(svgml* view, uint32_t ls, int number, bool aod) {
  char id[16];
  // Gives item-1 and item-2, or aod-item-1 and aod-item-2. The longest needs 11 bytes with its
  // terminator. The handle that comes back belongs to the caller, who passes it to Drop().
  pruli_snprintf(id, sizeof(id), "%sitem-%d", aod ? "aod-" : "", number);
  return Child(view, ls, id);
}
int ActiveItem(const uint8_t* d) {
  // Anything but 2 counts as 1, so a zeroed block already names a valid slot and 3 minus the
  // result is the other one.
  const int n = Get<uint16_t>(d, kLsActiveItem);
  return n == 2 ? 2 : 1;
}
bool Ambient(const uint8_t* d) { return d[kLsAmbient] != 0; }
// The four slots pair an item number with a mode. With item 2 active in interactive mode,
// Current() is item-2, Twin() aod-item-2, Other() item-1 and OtherTwin() aod-item-1. The answer
// changes as soon as kLsActiveItem or kLsAmbient is written, while handles fetched before keep
// pointing to their old elements.
uint32_t Current(svgml* view, uint32_t ls, const uint8_t* d) {
  return Slot(view, ls, ActiveItem(d), Ambient(d));
}
uint32_t Twin(svgml* view, uint32_t ls, const uint8_t* d) {
  return Slot(view, ls, ActiveItem(d), !Ambient(d));
}
uint32_t Other(svgml* view, uint32_t ls, const uint8_t* d) {
  return Slot(view, ls, 3 - ActiveItem(d), Ambient(d));
}
uint32_t OtherTwin(svgml* view, uint32_t ls, const uint8_t* d) {
  return Slot(view, ls, 3 - ActiveItem(d), !Ambient(d));
}

void SetDisplay(svgml* view, uint32_t element, bool shown) {
  if (element == 0) return;
  const uint32_t handle = pruliGetAttribute(view, element, "display");
  if (handle == 0) return;
  if (shown) {
    // Showing removes the override instead of writing a value, so the element falls back to
    // whatever display it has otherwise.
    pruliSetAttributeUndefined(view, element, handle);
  } else {
    pruliSetAttributeValue(view, element, handle, "none");
  }
}

void SetParentOpacity(svgml* view, uint32_t slot, float opacity) {
  if (slot == 0 || isnan(opacity)) return;
  // Whole-item fades go on the slot's parent and leave the opacities inside the slot, which
  // set_item_state() writes, as they are.
  const uint32_t parent = pruliGetParentElement(view, slot, "*");
  set_element_opacity(view, parent, opacity);
  Drop(view, parent);
}

void SetActive(svgml* view, uint32_t slot, bool active) {
  if (slot != 0)
    pruliSetElementAttributeValue(view, slot, "SysUI_LiveSpaceItem.active",
                                  active ? "true" : "false");
}

void Notify(svgml* view, uint32_t ls, int32_t event, const char* name) {
  // With no usable event value the event is looked up by its name. The call runs handlers, so
  // callers fetch the data block again afterwards if they still need it.
  if (event == 0 || event == PRULI_UNDEFINED) event = pruliGetEventValue(view, name);
  pruliConsolePrintf("LiveSpace \"%s\": Notify '%s'", IdOf(view, ls), name);
  pruliCallWidgetEventHandler(view, ls, PRULI_APPLICATION_ELEMENT, pruliGetMonotonicTime(view),
                              event, PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
}

void SetState(svgml* view, uint32_t ls, uint8_t* d, uint8_t state) {
  // Written before the attribute, so that code run by the attribute change sees the new state, and
  // once more below in the freshly fetched block.
  d[kLsState] = state;
  pruliSetElementAttributeValue(view, ls, "SysUI_LiveSpace.state", LiveSpaceStateName(state));
  d = Data(view, ls);
  if (d == nullptr) return;
  d[kLsState] = state;
  pruliConsolePrintf("LiveSpace \"%s\": State changed to: %s", IdOf(view, ls),
                     LiveSpaceStateName(state));
  // Reaching a resting state tells the application that the animation is over. The first move to
  // idle at load sends it too.
  if (state == kCollapsed || state == kExpanded || state == kIdle) {
    Notify(view, ls, Get<int32_t>(d, kLsAnimationEndEvent), "widgetAnimationEnd");
  }
}

// Commands and new data are taken in these three states; the others belong to a running animation
// and count as busy.
bool Stable(uint8_t state) { return state == kCollapsed || state == kExpanded || state == kIdle; }

void StopTimer(svgml* view, uint32_t ls) { pruliSetWidgetTimer(view, ls, 0, 0); }

// Stores what the frames need, then switches the state and arms the timer. The start time is taken
// here, so a chained stage counts from its own 0. Kinds of animation that do not use the sweep
// pass NaN for both ends.
void Start(svgml* view, uint32_t ls, uint8_t* d, uint8_t state, int32_t duration, float start,
           float target) {
  Put<int32_t>(d, kLsDuration, duration);
  Put<int64_t>(d, kLsStartTime, pruliGetMonotonicTime(view));
  Put<float>(d, kLsStartSweep, start);
  Put<float>(d, kLsTargetSweep, target);
  SetState(view, ls, d, state);
  pruliSetWidgetTimer(view, ls, -1, 0);
}

// For stages that run between two plain numbers, such as a scale from 1 to 0, instead of two
// sweeps.
void StartValues(svgml* view, uint32_t ls, uint8_t* d, uint8_t state, int32_t duration, float from,
                 float to) {
  Put<float>(d, kLsFrom, from);
  Put<float>(d, kLsTo, to);
  Start(view, ls, d, state, duration, NAN, NAN);
}

// Text measurement of a slot's text element: angle, direction, overflow.
struct TextArc {
  // The angle stays 0 and ok stays false when the text element is missing.
  float angle;
  int8_t rtl;
  uint8_t overflow;
  bool ok;
};

// Measures how much of the circle a text covers, with at most the stored maximum width. Text that
// is wider is measured again against that limit, so the arc fits the shortened text rather than
// the full limit.
TextArc MeasureText(svgml* view, uint32_t slot, const uint8_t* d, const char* id) {
  TextArc out{0, 0, 0, false};
  const uint32_t text = Child(view, slot, id);
  if (text == 0) {
    Fault("get_textarc_parameters");
    return out;
  }
  const Geometry g = GeometryOf(view, d);
  int32_t width = 0, advance = 0;
  pruliGetTextWidthAndDirection(view, text, nullptr, 0, &width, &advance, &out.rtl);
  float w = static_cast<float>(advance);
  // With a limit of 200, an advance of 180 is used as it is. An advance of 260 is measured again;
  // if 193.4 fits, the width is 194 and overflow is set. On a circumference of 1200 that is 58.2
  // degrees.
  if (advance > g.W) {
    char buffer[130] = "", family[64] = "", size[16] = "", weight[16] = "", stretch[16] = "",
         round[16] = "";
    ReadText(view, text, "text-buffer", buffer, sizeof(buffer));
    ReadText(view, text, "font-family", family, sizeof(family));
    ReadText(view, text, "font-size", size, sizeof(size));
    ReadText(view, text, "font-weight", weight, sizeof(weight));
    ReadText(view, text, "font-width", stretch, sizeof(stretch));
    ReadText(view, text, "font-roundness", round, sizeof(round));
    float height = 0, limited = 0, total = 0;
    const float font_size = static_cast<float>(pruli_atof(size, nullptr));
    // A font size that is missing or not a positive number becomes 16 in both size arguments.
    if (pruliGetTextMetrics(view, buffer, static_cast<int32_t>(strlen(buffer)), family,
                            font_size > 0 ? font_size : 16, font_size > 0 ? font_size : 16, 1,
                            static_cast<int32_t>(pruli_atof(weight, nullptr)),
                            static_cast<float>(pruli_atof(stretch, nullptr)),
                            static_cast<float>(pruli_atof(round, nullptr)), 1,
                            static_cast<float>(g.W), &height, &limited, &total) == 0) {
      w = ceilf(limited);
    } else {
      // Without metrics the text is given the full limit.
      w = static_cast<float>(g.W);
    }
    if (w > static_cast<float>(g.W)) w = static_cast<float>(g.W);
    out.overflow = 1;
  }
  // Guards the division for a block whose circumference was not filled in.
  out.angle = g.C > 0 ? w * 360.0f / g.C : 0;
  out.ok = true;
  Drop(view, text);
  return out;
}

float TargetSweep(const Geometry& g, float angle) {
  // Negative because the arc opens that way. With half icon 5, padding 1 and arc end 3, a text
  // angle of 40 gives -45, and 120 would give 125 but stops at -114.
  const float grow = angle + g.h + 3 * g.p - g.e;
  const float limit = 120 - 2 * g.e;
  return -(grow < limit ? grow : limit);
}

float CurrentSweep(svgml* view, uint32_t slot) {
  // Read from the arc element and not from the block, so a new animation starts at what is shown
  // now. A sweep that is not defined counts as 0.
  const uint32_t arc = Child(view, slot, "background-arc");
  float sweep = get_arc_sweep_angle(view, arc);
  Drop(view, arc);
  return isnan(sweep) ? 0 : sweep;
}

void CopyAriaText(svgml* view, uint32_t ls, uint32_t slot) {
  // A slot driven by an expression does not hand its plain aria text to the live space.
  if (HasTextExpression(view, slot)) return;
  const uint32_t from = Child(view, slot, "aria-text");
  char buffer[130] = "";
  const bool defined = ReadText(view, from, "text-buffer", buffer, sizeof(buffer));
  Drop(view, from);
  // The live space's own aria text comes after its slots' in document order
  // when the slots carry one each: the first match at the live space's level.
  uint32_t target = pruliGetFirstChildElement(view, ls, "*");
  // Every handle that does not match is dropped on the way; the match is still held after the loop
  // and released at the end.
  while (target != 0) {
    const char* id = pruliGetElementId(view, target);
    if (id != nullptr && strcmp(id, "aria-text") == 0) break;
    const uint32_t next = pruliGetNextSiblingElement(view, target, "*");
    Drop(view, target);
    target = next;
  }
  // Undefined text clears the target, so the aria text of the previous item cannot linger.
  if (target != 0) set_text_buffer(view, target, defined ? buffer : nullptr);
  Drop(view, target);
}

// Looks at direct children alone, as CopyAriaText() does, so the aria texts inside the slots stay;
// ResetItem() clears those.
void ClearAriaText(svgml* view, uint32_t ls) {
  uint32_t target = pruliGetFirstChildElement(view, ls, "*");
  while (target != 0) {
    const char* id = pruliGetElementId(view, target);
    if (id != nullptr && strcmp(id, "aria-text") == 0) break;
    const uint32_t next = pruliGetNextSiblingElement(view, target, "*");
    Drop(view, target);
    target = next;
  }
  if (target != 0) set_text_buffer(view, target, nullptr);
  Drop(view, target);
}

// Starts the expression and turns the text's tnum setting on. EraseExpression() turns it off
// again, while StopExpression() leaves it for the caller to decide.
void StartExpression(svgml* view, uint32_t slot, const uint8_t* d) {
  const uint32_t expression = Child(view, slot, "text-expression");
  pruliAnimateWidget(view, expression, Get<int32_t>(d, kLsExpressionBeginEvent), 1);
  Drop(view, expression);
  set_text_tnum(view, slot, 0, 1);
}

void StopExpression(svgml* view, uint32_t slot, const uint8_t* d) {
  const uint32_t expression = Child(view, slot, "text-expression");
  pruliAnimateWidget(view, expression, Get<int32_t>(d, kLsExpressionEndEvent), 0);
  Drop(view, expression);
}

// Stops the expression before clearing it, so that it is not left running without a definition.
// Slots without an expression are untouched.
void EraseExpression(svgml* view, uint32_t slot, const uint8_t* d) {
  if (!HasTextExpression(view, slot)) return;
  StopExpression(view, slot, d);
  const uint32_t expression = Child(view, slot, "text-expression");
  set_expression(view, expression, nullptr);
  Drop(view, expression);
  set_text_tnum(view, slot, 0, 0);
}

// Clears the content and flags of one slot but neither its display nor its geometry. A missing
// slot is ignored, which lets ResetGroup() pass a twin that was not found.
void ResetItem(svgml* view, uint32_t slot) {
  if (slot == 0) return;
  const uint32_t text = Child(view, slot, "text");
  set_text_tnum(view, slot, text, 0);
  set_text_overflow_ellipsis(view, text, 0);
  set_text_buffer(view, text, nullptr);
  Drop(view, text);
  static const char* const kUpdates[] = {"update-text", "internal-update-text"};
  for (const char* id : kUpdates) {
    const uint32_t update = Child(view, slot, id);
    set_element_opacity(view, update, 0);
    set_text_overflow_ellipsis(view, update, 0);
    // True for internal-update-text alone, the id that begins with i.
    if (id[0] == 'i') set_text_tnum(view, slot, update, 0);
    set_text_buffer(view, update, nullptr);
    Drop(view, update);
  }
  const uint32_t icon = Child(view, slot, "icon");
  set_image_href(view, icon, nullptr);
  Drop(view, icon);
  static const char* const kExpressions[] = {"text-expression", "aria-expression"};
  for (const char* id : kExpressions) {
    const uint32_t expression = Child(view, slot, id);
    if (expression != 0) set_expression(view, expression, nullptr);
    Drop(view, expression);
  }
  const uint32_t aria = Child(view, slot, "aria-text");
  set_text_buffer(view, aria, nullptr);
  Drop(view, aria);
}

// Resets a slot and its twin; the slot is hidden.
void ResetGroup(svgml* view, uint32_t slot, uint32_t twin, const uint8_t* d) {
  if (slot == 0) {
    Fault("reset_item_group");
    return;
  }
  // Expressions have to be stopped while they are still defined, thus before ResetItem() clears
  // them.
  if (HasTextExpression(view, slot)) {
    StopExpression(view, slot, d);
    StopExpression(view, twin, d);
  }
  ResetItem(view, slot);
  SetDisplay(view, slot, false);
  // The twin is cleared but its display is not changed.
  ResetItem(view, twin);
}

void IdleScrim(svgml* view, uint32_t ls) {
  // The same small width of 0.33 from which an expanding intro starts, with no opacity.
  SetScrimScale(view, ls, 0.33f, 0.3f);
  SetScrimOpacity(view, ls, 0);
}

// The stable item state of an expanded slot with sweep T.
live_space_item_state Settled(const Dimensions& dims, float sweep, uint8_t ellipsis) {
  // The main text is visible and the update text hidden; used where a layout is reached at once,
  // without frames.
  live_space_item_state state = Unchanged();
  WithGeometry(&state, dims, sweep);
  state.arc_opacity = state.icon_opacity = state.text_opacity = state.icon_scale = 1;
  state.icon_protection_opacity = 0;
  state.text_ellipsis = ellipsis;
  state.update_text_opacity = 0;
  return state;
}

// Lays out a slot for its text at once. The direction is stored before Calculate() reads it, and
// NaN as target gives the text its full width. Text that measures 0 gets sweep 0. The slot handle
// stays with the caller.
void ResizeImmediate(svgml* view, uint32_t ls, uint8_t* d, uint32_t slot) {
  const TextArc arc = MeasureText(view, slot, d, "text");
  Put<uint16_t>(d, kLsTextRtl, static_cast<uint16_t>(arc.rtl != 0));
  const float target = arc.angle > 0 ? TargetSweep(GeometryOf(view, d), arc.angle) : 0;
  const Dimensions dims = Calculate(view, ls, d, target, NAN);
  const live_space_item_state state = Settled(dims, target, arc.overflow);
  set_item_state(view, slot, &state);
  SetScrimScale(view, ls, 1, static_cast<float>(dims.scrim_height) / dims.scrim_reference);
  SetSize(view, ls, dims.width, dims.height);
}

// Opens the arc for the accepted command. The overflow flag is stored because the frames need it
// and do not measure the text again.
void StartExpanding(svgml* view, uint32_t ls, uint8_t* d) {
  const uint32_t slot = Current(view, ls, d);
  if (slot == 0) {
    Fault("live_space_expand");
    return;
  }
  const uint8_t command = d[kLsAccepted];
  // These lengths have to agree with the curves that UpdateTransition() picks for the same
  // commands, for example 250 for a replace. The default, 500, leaves room for the slower text
  // fade.
  const int32_t duration = command == kIntroExpand  ? 350
                           : command == kReplace    ? 250
                           : command == kExpandFast ? 200
                                                    : 500;
  const TextArc arc = MeasureText(view, slot, d, "text");
  Put<uint16_t>(d, kLsTextRtl, static_cast<uint16_t>(arc.rtl != 0));
  d[kLsTextOverflow] = arc.overflow;
  // From collapsed the start is 0 by definition; in a chain, as after scaling up, it is read from
  // the arc.
  const float start = d[kLsState] != kCollapsed ? CurrentSweep(view, slot) : 0;
  Drop(view, slot);
  Start(view, ls, d, kExpanding, duration, start, TargetSweep(GeometryOf(view, d), arc.angle));
}

// Runs from the sweep on show to that of the current text, in either direction; used by the resize
// command and by SetData() when the shown text changes its width.
void StartResizing(svgml* view, uint32_t ls, uint8_t* d) {
  const uint32_t slot = Current(view, ls, d);
  if (slot == 0) {
    Fault("live_space_resize");
    return;
  }
  const TextArc arc = MeasureText(view, slot, d, "text");
  Put<uint16_t>(d, kLsTextRtl, static_cast<uint16_t>(arc.rtl != 0));
  d[kLsTextOverflow] = arc.overflow;
  const float start = CurrentSweep(view, slot);
  Drop(view, slot);
  Start(view, ls, d, kResizing, 250, start, TargetSweep(GeometryOf(view, d), arc.angle));
}

void StartCollapsing(svgml* view, uint32_t ls, uint8_t* d) {
  const uint32_t slot = Current(view, ls, d);
  if (slot == 0) {
    Fault("live_space_collapse");
    return;
  }
  const uint8_t command = d[kLsAccepted];
  // The accepted command selects the length here and also what follows the collapse: see the end
  // of UpdateTransition().
  const int32_t duration = command == kExitCollapse || command == kReplaceFadeIn ? 350
                           : command == kReplace                                 ? 250
                           : command == kCollapseFast                            ? 200
                                                                                 : 500;
  const float start = CurrentSweep(view, slot);
  Drop(view, slot);
  Start(view, ls, d, kCollapsing, duration, start, 0);
}

void StartHiding(svgml* view, uint32_t ls, uint8_t* d) {
  const uint32_t slot = Current(view, ls, d);
  if (slot == 0) {
    Fault("live_space_collapse");
    return;
  }
  // RunFrame() tells the two ways of hiding apart by their length: 450 is the plain one, 550 first
  // closes the arc and starts to hide after 100. Changing either number can send the frames to the
  // wrong function.
  const bool collapsed = d[kLsState] == kCollapsed;
  const float start = collapsed ? 0 : CurrentSweep(view, slot);
  Drop(view, slot);
  Start(view, ls, d, kHiding, collapsed ? 450 : 550, start, 0);
}

// Scales up for an expanding intro and down for the other commands that come here, exit-collapse
// and replace-fade-in. The icon section is looked up just to fail before the state changes.
void StartIconScaling(svgml* view, uint32_t ls, uint8_t* d) {
  const uint32_t slot = Current(view, ls, d);
  const uint32_t inner = Child(view, slot, "inner-icon-section");
  Drop(view, slot);
  if (inner == 0) {
    Fault("scale_icon");
    return;
  }
  Drop(view, inner);
  const bool up = d[kLsAccepted] == kIntroExpand;
  StartValues(view, ls, d, up ? kScalingUp : kScalingDown, 350, up ? 0.f : 1.f, up ? 1.f : 0.f);
}

void StartFading(svgml* view, uint32_t ls, uint8_t* d, bool in) {
  // The opacity runs over 350, from 0 to 1 or back; UpdateItemFading() puts it on the slot's
  // parent.
  StartValues(view, ls, d, in ? kFadingIn : kFadingOut, 350, in ? 0.f : 1.f, in ? 1.f : 0.f);
}

// Shows the idle slot before an intro.
int PrepareIdleItem(svgml* view, uint32_t ls, uint8_t* d) {
  // Puts the active slot into the first frame of the intro. A fade-in lays the item out in its
  // final shape, while an expanding intro starts with sweep 0 and an icon of scale 0 that
  // UpdateIconScaling() brings up.
  const uint32_t slot = Current(view, ls, d);
  const uint32_t twin = Twin(view, ls, d);
  if (slot == 0) return Fault("prepare_idle_item");
  const bool fade = d[kLsAccepted] == kIntroFadeIn;
  const bool icon_only = d[kLsIconOnly] != 0;
  SetDisplay(view, slot, true);
  if (HasTextExpression(view, slot)) StartExpression(view, slot, d);
  SetParentOpacity(view, slot, fade ? 1.f : 0.f);
  if (!fade) SetParentOpacity(view, slot, 1.f);
  set_element_y(view, slot, 50, 0);
  float sweep = 0;
  // Just an item with text that fades in needs its final sweep now; StartExpanding() measures for
  // the other intro, and an icon alone keeps sweep 0.
  if (fade && !icon_only) {
    const TextArc arc = MeasureText(view, slot, d, "text");
    Put<uint16_t>(d, kLsTextRtl, static_cast<uint16_t>(arc.rtl != 0));
    d[kLsTextOverflow] = arc.overflow;
    sweep = TargetSweep(GeometryOf(view, d), arc.angle);
  }
  const float v = fade ? 1.f : 0.f;
  const Dimensions dims = Calculate(view, ls, d, sweep, NAN);
  live_space_item_state state = Unchanged();
  WithGeometry(&state, dims, sweep);
  state.arc_opacity = 1;
  state.icon_scale = state.icon_opacity = v;
  state.icon_protection_opacity = icon_only ? 1.f : 0.f;
  state.text_opacity = v;
  state.text_ellipsis = d[kLsTextOverflow];
  state.update_text_opacity = 0;
  set_item_state(view, slot, &state);
  const Geometry g = GeometryOf(view, d);
  // A fade shows the scrim in its final size. The other intro begins at the minimum height and
  // 0.33 of the width, from where UpdateTransition() widens it.
  if (fade) {
    SetScrimScale(view, ls, icon_only ? 0.33f : 1.f,
                  static_cast<float>(dims.scrim_height) / dims.scrim_reference);
    SetSize(view, ls, dims.width, dims.height);
  } else {
    SetScrimScale(view, ls, 0.33f, static_cast<float>(g.M) / dims.scrim_reference);
  }
  // Transparent until the frames raise it, with the icon scaling or the fade.
  SetScrimOpacity(view, ls, 0);
  CopyAriaText(view, ls, slot);
  set_element_y(view, twin, 50, 0);
  // The twin gets the same state, so a mode switch after the intro has begun meets a prepared
  // slot.
  set_item_state(view, twin, &state);
  Drop(view, slot);
  Drop(view, twin);
  return 0;
}

// Prepares the other slot for the incoming item and then makes it the active one. Afterwards
// Current() is the incoming item and Other() the outgoing one, which a cross-scale or crossfade
// then removes. Callers must have stored kLsIncomingIconOnly, and have to fetch the block again.
int ReplaceItems(svgml* view, uint32_t ls, uint8_t* d) {
  const uint8_t command = d[kLsAccepted];
  const uint32_t incoming = Other(view, ls, d);
  const uint32_t incoming_twin = OtherTwin(view, ls, d);
  if (command == kReplace || command == kReplaceCrossfade || command == kReplaceFadeIn) {
    if (incoming == 0) return Fault("replace_items");
    SetDisplay(view, incoming, true);
    if (HasTextExpression(view, incoming)) {
      StartExpression(view, incoming, d);
      ResizeImmediate(view, ls, d, incoming);
    }
    // A plain replace shows the slot at once but with scale and opacities of 0, for the icon to
    // grow. The other two have the content complete and hide it through the parent.
    SetParentOpacity(view, incoming, command == kReplace ? 1.f : 0.f);
    set_element_y(view, incoming, 50, 0);
    float sweep = 0;
    const bool icon_only = d[kLsIncomingIconOnly] != 0;
    // An incoming text is measured here for the fades. A plain replace keeps sweep 0, since the
    // slot expands later and StartExpanding() measures then.
    if (command != kReplace && !icon_only) {
      const TextArc arc = MeasureText(view, incoming, d, "text");
      Put<uint16_t>(d, kLsTextRtl, static_cast<uint16_t>(arc.rtl != 0));
      d[kLsIncomingOverflow] = arc.overflow;
      sweep = TargetSweep(GeometryOf(view, d), arc.angle);
    }
    const float v = command == kReplace ? 0.f : 1.f;
    const Dimensions dims = Calculate(view, ls, d, sweep, NAN);
    live_space_item_state state = Unchanged();
    WithGeometry(&state, dims, sweep);
    state.arc_opacity = state.icon_opacity = state.text_opacity = state.icon_scale = v;
    state.icon_protection_opacity = icon_only ? 1.f : NAN;
    state.text_ellipsis = d[kLsIncomingOverflow];
    state.update_text_opacity = 0;
    set_item_state(view, incoming, &state);
    SetScrimScale(view, ls, command == kReplace || icon_only ? 0.33f : 1.f,
                  static_cast<float>(dims.scrim_height) / dims.scrim_reference);
    if (command != kReplace) SetSize(view, ls, dims.width, dims.height);
    set_element_y(view, incoming_twin, 50, 0);
    set_item_state(view, incoming_twin, &state);
  } else {
    Fault("prepare_replace_item");
  }
  // Fetched before the swap, because Current() names the incoming slot once kLsActiveItem has
  // changed.
  const uint32_t old_slot = Current(view, ls, d);
  Put<uint16_t>(d, kLsActiveItem, static_cast<uint16_t>(3 - ActiveItem(d)));
  SetActive(view, old_slot, false);
  d = Data(view, ls);
  SetActive(view, incoming, true);
  d = Data(view, ls);
  // The flags gathered for the incoming item become those of the active item.
  d[kLsIconOnly] = d[kLsIncomingIconOnly];
  d[kLsTextOverflow] = d[kLsIncomingOverflow];
  CopyAriaText(view, ls, incoming);
  Drop(view, old_slot);
  Drop(view, incoming);
  Drop(view, incoming_twin);
  return 0;
}

void StartCrossScaling(svgml* view, uint32_t ls, uint8_t* d) {
  // The incoming icon starts after 100 and takes 350 when it stays alone or 250 when an expansion
  // follows, hence 450 and 350.
  Start(view, ls, d, kCrossScaling, d[kLsIconOnly] ? 450 : 350, NAN, NAN);
}

// Moves new text into the active item in one of four ways: handing over to an expression, swapping
// at once when collapsed, animating between two texts, or crossfading with a copy of the old
// content. The first two start no timer and send no state change.
void StartContentUpdate(svgml* view, uint32_t ls, uint8_t* d) {
  const uint32_t slot = Current(view, ls, d);
  const uint32_t twin = Twin(view, ls, d);
  if (slot == 0) {
    Fault("start_content_update");
    return;
  }
  uint8_t command = d[kLsAccepted];
  // Releases the two handles on each way out from here, so the early returns stay short.
  auto done = [&]() {
    Drop(view, slot);
    Drop(view, twin);
  };
  if (command == kUpdate || command == kUpdateCrossfade) {
    const uint32_t update = Child(view, slot, "update-text");
    char text[130] = "";
    const bool has_text =
        ReadText(view, update, "text-buffer", text, sizeof(text)) && text[0] != '\0';
    Drop(view, update);
    if (HasTextExpression(view, slot)) {
      // No new text while an expression is set: the expression takes over, without animation. With
      // text it is the other way round, and the expression is erased in both modes so that it
      // cannot overwrite the text.
      if (!has_text) {
        StartExpression(view, slot, d);
        d[kLsIconOnly] = 0;
        return done();
      }
      EraseExpression(view, slot, d);
      EraseExpression(view, twin, d);
    }
    // Nothing of the text is visible when collapsed, so both modes get it straight away. An empty
    // text makes the item icon-only, and later expand commands then do nothing.
    if (d[kLsState] == kCollapsed) {
      for (uint32_t target : {slot, twin}) {
        const uint32_t element = Child(view, target, "text");
        set_text_buffer(view, element, text);
        Drop(view, element);
      }
      d[kLsIconOnly] = text[0] == '\0';
      CopyAriaText(view, ls, slot);
      return done();
    }
  } else if (HasTextExpression(view, slot)) {
    set_text_tnum(view, slot, 0, 1);
  }
  // Measured on the update element, since the main text still holds the old content.
  const TextArc arc = MeasureText(
      view, slot, d, command == kInternalUpdate ? "internal-update-text" : "update-text");
  Put<uint16_t>(d, kLsTextRtl, static_cast<uint16_t>(arc.rtl != 0));
  const Geometry g = GeometryOf(view, d);
  const float target = TargetSweep(g, arc.angle);
  const float current = CurrentSweep(view, slot);
  // In ambient mode an arc that would change its length noticeably is not animated but crossfaded.
  // With a padding of 2 the threshold is 0.5: from -45 to -45.4 stays an update, to -46 becomes a
  // crossfade.
  if (Ambient(d) && command == kUpdate && fabsf(current - target) >= g.p / 4) {
    pruliConsolePrintf(
        "LiveSpace \"%s\": Command '%s' (%d) converted to '%s' (%d) because of the ambient mode.",
        IdOf(view, ls), LiveSpaceCommandName(command), command,
        LiveSpaceCommandName(kUpdateCrossfade), kUpdateCrossfade);
    command = kUpdateCrossfade;
    d[kLsAccepted] = command;
  }
  if (command != kUpdateCrossfade) {
    const uint32_t element =
        Child(view, slot, command == kInternalUpdate ? "internal-update-text" : "update-text");
    // UpdateContent() reads this flag back from the element at its end, so it also serves as
    // storage.
    set_text_overflow_ellipsis(view, element, arc.overflow);
    Drop(view, element);
    done();
    Start(view, ls, d, kUpdating, 350, current, target);
    return;
  }
  // Crossfade: the other slot keeps the old content and fades out.
  const uint32_t other = Other(view, ls, d);
  // The copy has to be taken before the new text and layout go into the slot. The active item does
  // not change here: the old content moves aside and the new one appears in place.
  copy_item(view, slot, other, 1, 1);
  SetDisplay(view, other, true);
  SetParentOpacity(view, other, 1);
  const Dimensions dims = Calculate(view, ls, d, target, NAN);
  const live_space_item_state state = Settled(dims, target, arc.overflow);
  set_item_state(view, slot, &state);
  set_item_state(view, twin, &state);
  SetScrimScale(view, ls, 1, static_cast<float>(dims.scrim_height) / dims.scrim_reference);
  SetSize(view, ls, dims.width, dims.height);
  const uint32_t update = Child(view, slot, "update-text");
  char text[130] = "";
  ReadText(view, update, "text-buffer", text, sizeof(text));
  Drop(view, update);
  for (uint32_t target_slot : {slot, twin}) {
    const uint32_t element = Child(view, target_slot, "text");
    set_text_buffer(view, element, text);
    Drop(view, element);
  }
  // Hidden now that the content has changed; UpdateCrossfade() brings it back while the copy
  // fades.
  SetParentOpacity(view, slot, 0);
  Drop(view, other);
  done();
  Start(view, ls, d, kCrossfading, 350, NAN, NAN);
}

// Validation of the current (flag 1) or the other slot.
int ValidateIncoming(svgml* view, uint32_t ls, uint8_t* d, bool current, uint8_t* out_icon_only) {
  // The active slot is checked for an intro and the other one for a replace. An item needs an
  // icon; without one a validation event is sent and the state stays as it was.
  const uint32_t slot = current ? Current(view, ls, d) : Other(view, ls, d);
  const uint32_t icon = Child(view, slot, "icon");
  char buffer[130];
  const bool has_icon = ReadText(view, icon, "href", buffer, sizeof(buffer));
  const uint32_t text = Child(view, slot, "text");
  const bool has_text =
      ReadText(view, text, "text-buffer", buffer, sizeof(buffer)) && buffer[0] != '\0';
  const bool has_expression = HasTextExpression(view, slot);
  Drop(view, icon);
  Drop(view, text);
  Drop(view, slot);
  // The slot handle has been dropped, but its value still tells whether the slot was found.
  if (slot == 0 || !has_icon) {
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid incoming item, icon not defined, command:",
                    LiveSpaceCommandName(d[kLsAccepted]));
    Notify(view, ls, 0, "widgetValidationError");
    return kPruliInvalid;
  }
  // Either text or an expression makes the item expandable. Callers that do not need the answer
  // pass null.
  if (out_icon_only != nullptr) *out_icon_only = !has_text && !has_expression;
  return 0;
}

// Starts the first stage of the accepted command. Longer sequences go on from the end of a stage's
// frames, which look at kLsAccepted again to choose the next one.
void RunCommand(svgml* view, uint32_t ls, uint8_t* d) {
  const uint8_t command = d[kLsAccepted];
  const uint8_t state = d[kLsState];
  switch (command) {
    case kExitCollapse:
      // An expanded item first closes its arc, and UpdateTransition() goes on with the icon; a
      // collapsed one has just the icon left.
      state == kExpanded ? StartCollapsing(view, ls, d) : StartIconScaling(view, ls, d);
      break;
    case kExitFadeOut:
      StartFading(view, ls, d, false);
      break;
    case kIntroExpand:
    case kIntroFadeIn: {
      uint8_t icon_only = 0;
      if (ValidateIncoming(view, ls, d, true, &icon_only) != 0) break;
      d = Data(view, ls);
      d[kLsIconOnly] = icon_only;
      if (PrepareIdleItem(view, ls, d) != 0) break;
      d = Data(view, ls);
      command == kIntroExpand ? StartIconScaling(view, ls, d) : StartFading(view, ls, d, true);
      break;
    }
    case kUpdate:
    case kUpdateCrossfade:
    case kInternalUpdate:
      StartContentUpdate(view, ls, d);
      break;
    case kReplace:
    case kReplaceCrossfade:
    case kReplaceFadeIn: {
      uint8_t icon_only = 0;
      if (ValidateIncoming(view, ls, d, false, &icon_only) != 0) break;
      d = Data(view, ls);
      d[kLsIncomingIconOnly] = icon_only;
      // A crossfade swaps the slots right away. From expanded, the old item collapses first and
      // the swap waits for the end of that stage or of the icon scaling. From collapsed, a replace
      // swaps and cross-scales, while replace-fade-in first scales the old icon away.
      if (command == kReplaceCrossfade) {
        ReplaceItems(view, ls, d);
        d = Data(view, ls);
        Start(view, ls, d, kCrossfading, 350, NAN, NAN);
      } else if (state == kExpanded) {
        StartCollapsing(view, ls, d);
      } else if (command == kReplace) {
        ReplaceItems(view, ls, d);
        StartCrossScaling(view, ls, d);
      } else {
        StartIconScaling(view, ls, d);
      }
      break;
    }
    case kCollapse:
    case kCollapseFast:
      StartCollapsing(view, ls, d);
      break;
    case kCollapseHide:
      StartHiding(view, ls, d);
      break;
    case kExpand:
    case kExpandFast:
      // An item with an icon alone has nothing to expand to: the command ends without a state
      // change or event.
      if (!d[kLsIconOnly]) StartExpanding(view, ls, d);
      break;
    case kResize:
      StartResizing(view, ls, d);
      break;
    default:
      break;
  }
}

// An idle live space takes intros and nothing else. The default covers the exits, updates,
// replaces, collapse-hide and resize, which need an item on show.
bool Allowed(uint8_t command, uint8_t state) {
  switch (command) {
    case kIntroExpand:
    case kIntroFadeIn:
      return state == kIdle;
    case kCollapse:
    case kCollapseFast:
      return state == kExpanded;
    case kExpand:
    case kExpandFast:
      return state == kCollapsed;
    default:
      return state == kCollapsed || state == kExpanded;
  }
}

// No animation runs while offloaded. The command is noted and ReloadAfterOffload() later jumps to
// its result. One command is remembered, the last, while the two pending flags collect intros and
// swaps across several commands.
void HandleOffloadedCommand(svgml* view, uint32_t ls, uint8_t* d, uint8_t command) {
  pruliConsolePrintf("LiveSpace \"%s\": Command '%s' (%d) received while offloaded.",
                     IdOf(view, ls), LiveSpaceCommandName(command), command);
  // The first command of an offloaded period clears what the last period left, and starts from the
  // slot now active.
  if (d[kLsLatestOffloaded] == kNone) {
    d[kLsIntroPending] = 0;
    d[kLsSwapPending] = 0;
    d[kLsShownSlot] = static_cast<uint8_t>(ActiveItem(d));
  }
  if (command == kIntroExpand || command == kIntroFadeIn) {
    if (ValidateIncoming(view, ls, d, true, nullptr) == 0)
      (d = Data(view, ls))[kLsIntroPending] = 1;
  } else if (command == kReplace || command == kReplaceCrossfade || command == kReplaceFadeIn) {
    if (ValidateIncoming(view, ls, d, true, nullptr) == 0) {
      d = Data(view, ls);
      d[kLsSwapPending] = 1;
      // Each replace shows the other slot, so two in a row lead back to the first: 1, 2, 1.
      d[kLsShownSlot] = d[kLsShownSlot] == 2 ? 1 : 2;
    }
  }
  d = Data(view, ls);
  if (d != nullptr) d[kLsLatestOffloaded] = command;
}

// Takes the command that the attribute change has put into the block. Checks come in order:
// offloaded, busy, then whether the state permits it. Those last two refusals are reported through
// an event, and the state is left alone.
void HandleCommand(svgml* view, uint32_t ls) {
  uint8_t* d = Data(view, ls);
  if (d == nullptr) {
    Fault("handle_command");
    return;
  }
  const uint8_t command = d[kLsCommand];
  if (command == kNone || command > kResize) return;
  if (offload_is_task_offloaded(view->ctx) == 1) {
    HandleOffloadedCommand(view, ls, d, command);
    return;
  }
  // Back in normal operation, a command noted while offloaded no longer counts.
  d[kLsLatestOffloaded] = kNone;
  const uint8_t state = d[kLsState];
  if (!Stable(state)) {
    PRULI_LOG_ERROR(kPruliBusy, "Command attempted at busy state:", LiveSpaceCommandName(command));
    pruliConsolePrintf("LiveSpace \"%s\": Command '%s' at state '%s'", IdOf(view, ls),
                       LiveSpaceCommandName(command), LiveSpaceStateName(state));
    Notify(view, ls, 0, "widgetIsBusy");
    return;
  }
  if (!Allowed(command, state)) {
    PRULI_LOG_ERROR(kPruliInvalid,
                    "Command attempted at conflicting state:", LiveSpaceCommandName(command));
    pruliConsolePrintf("LiveSpace \"%s\": Command '%s' at state '%s'", IdOf(view, ls),
                       LiveSpaceCommandName(command), LiveSpaceStateName(state));
    Notify(view, ls, 0, "widgetValidationError");
    d = Data(view, ls);
    if (d != nullptr) d[kLsCommand] = kNone;
    return;
  }
  // The accepted command is kept for the whole sequence, as frames and follow-up stages read it;
  // the command field is freed for the next one.
  d[kLsAccepted] = command;
  d[kLsCommand] = kNone;
  pruliConsolePrintf("LiveSpace \"%s\": Command '%s' (%d) received.", IdOf(view, ls),
                     LiveSpaceCommandName(command), command);
  // Ambient mode replaces the two scaling sequences by fades. Both members of a pair are permitted
  // in the same states, so the check above need not be repeated.
  if (Ambient(d) && (command == kExitCollapse || command == kIntroExpand)) {
    const uint8_t converted = command == kExitCollapse ? kExitFadeOut : kIntroFadeIn;
    pruliConsolePrintf(
        "LiveSpace \"%s\": Command '%s' (%d) converted to '%s' (%d) because of the ambient mode.",
        IdOf(view, ls), LiveSpaceCommandName(command), command, LiveSpaceCommandName(converted),
        converted);
    d[kLsAccepted] = converted;
  }
  RunCommand(view, ls, d);
}

// Frames.

struct Frame {
  // Values of a single timer tick. d is the block at the start of the frame, so frame code fetches
  // a new pointer once the state has changed.
  svgml* view;
  uint32_t ls;
  uint8_t* d;
  int64_t elapsed;
  int32_t duration;
  bool end;
};

// Has to come before the next stage is started, as Start() arms the timer again and a later stop
// would end that stage.
void Finish(Frame& f) { StopTimer(f.view, f.ls); }

// One frame of expanding, collapsing or resizing. The sweep drives the layout, while opacities run
// on curves of their own chosen by the accepted command. The last frame settles the twin and
// starts whatever the command needs next.
void UpdateTransition(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  if (slot == 0) {
    Fault("update_transition");
    return;
  }
  const uint8_t state = d[kLsState];
  const uint8_t command = d[kLsAccepted];
  const float start = Get<float>(d, kLsStartSweep);
  const float target = Get<float>(d, kLsTargetSweep);
  // From 0 to -45 with the curve at 0.4 gives -18; the target goes to Calculate() so that growing
  // text keeps ahead.
  const float sweep = start + Ease(view, kEmphasized, f.elapsed, f.duration) * (target - start);
  const Dimensions dims = Calculate(view, f.ls, d, sweep, target);
  live_space_item_state item = Unchanged();
  WithGeometry(&item, dims, sweep);
  // Length of the scrim's width curve: 350 unless a command with a shorter stage lowers it, even
  // where the stage itself takes 500.
  int32_t o = 350;
  const int64_t t = f.elapsed;
  if (state == kExpanding) {
    if (command == kIntroExpand) {
      // The arc's opacity is left out, as PrepareIdleItem() has set it to 1.
      item.text_opacity = Ease(view, kLinear, t, 350);
    } else if (command == kReplace) {
      item.arc_opacity = Ease(view, kEmphasized, t, 250);
      item.text_opacity = Ease(view, kLinear, t, 250);
      // Runs opposite to the arc: the protection goes away as the arc appears.
      item.icon_protection_opacity = OneMinus(Ease(view, kEmphasized, t, 250));
      o = 250;
    } else if (command == kExpandFast) {
      item.arc_opacity = item.text_opacity = Ease(view, kEmphasized, t, 200);
      item.icon_protection_opacity = OneMinus(Ease(view, kEmphasized, t, 200));
      o = 200;
    } else {
      item.arc_opacity = Ease(view, kEmphasized, t, 350);
      item.text_opacity = Ease(view, kLinear, t, 500);
      item.icon_protection_opacity = OneMinus(Ease(view, kEmphasized, t, 350));
    }
    item.text_ellipsis = d[kLsTextOverflow];
  } else if (state == kCollapsing) {
    if (command == kExitCollapse || command == kReplaceFadeIn) {
      item.arc_opacity = item.text_opacity = OneMinus(Ease(view, kLinear, t, 350));
    } else if (command == kReplace) {
      item.arc_opacity = OneMinus(Ease(view, kEmphasized, t, 250));
      item.text_opacity = OneMinus(Ease(view, kLinear, t, 250));
      item.icon_protection_opacity = Ease(view, kEmphasized, t, 250);
      o = 250;
    } else if (command == kCollapseFast) {
      item.arc_opacity = item.text_opacity = OneMinus(Ease(view, kEmphasized, t, 200));
      item.icon_protection_opacity = Ease(view, kEmphasized, t, 200);
      o = 200;
    } else {
      // Arc and protection wait 150 and then take 350, which fills the 500 of this stage. Until
      // then their values are NaN and stay unchanged.
      item.arc_opacity = OneMinus(Ease(view, kEmphasized, t, 350, 150));
      item.text_opacity = OneMinus(Ease(view, kLinear, t, 500));
      item.icon_protection_opacity = Ease(view, kEmphasized, t, 350, 150);
    }
  }
  if (state != kExpanding && state != kResizing) item.text_ellipsis = 0;
  if (state == kResizing) item.text_ellipsis = d[kLsTextOverflow];
  set_item_state(view, slot, &item);
  const float scrim = Ease(view, kEmphasized, t, o);
  // When expanding, the width scale goes from 0.33 to 1: with the curve at 0.5 it is 0.665. The
  // height is NaN here because ApplyDimensions() derives it from the sweep.
  SetScrimScale(view, f.ls, state == kExpanding ? 0.33f + 0.67f * scrim : 1.0f - 0.67f * scrim,
                NAN);
  ApplyDimensions(view, f.ls, dims);
  if (f.end) {
    Finish(f);
    uint8_t next = kExpanded;
    if (state == kCollapsing) {
      // The arc is closed, and the icon of the old item goes next; UpdateIconScaling() then ends
      // in idle or brings in the new item.
      if (command == kExitCollapse || command == kReplaceFadeIn) {
        d[kLsState] = kCollapsing;
        StartValues(view, f.ls, d, kScalingDown, 350, 1, 0);
        next = kScalingDown;
      } else if (command == kReplace) {
        // The old item is down to its icon, so the slots can change places before the two icons
        // cross-scale.
        ReplaceItems(view, f.ls, d);
        d = Data(view, f.ls);
        StartCrossScaling(view, f.ls, d);
        next = kCrossScaling;
      } else {
        next = kCollapsed;
        SetState(view, f.ls, d, kCollapsed);
      }
    } else {
      SetState(view, f.ls, d, kExpanded);
    }
    d = Data(view, f.ls);
    // Copies what the slot ended with to the other mode, so a mode switch shows the same layout.
    // After an expansion the opacities and the icon scale are set to exactly 1 in the copy.
    live_space_item_state final_state;
    get_item_state(view, slot, &final_state);
    if (next == kExpanded) {
      final_state.arc_opacity = final_state.icon_opacity = final_state.text_opacity =
          final_state.icon_scale = 1;
      final_state.icon_protection_opacity = 0;
    }
    // After ReplaceItems() these two handles belong to the outgoing item, which is about to be
    // reset, so there is nothing to copy.
    if (next != kCrossScaling) set_item_state(view, twin, &final_state);
  }
  Drop(view, slot);
  Drop(view, twin);
}

// One frame of the icon growing or shrinking. The scrim's opacity goes along, except for
// replace-fade-in, where it stays for the next item.
void UpdateIconScaling(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  const uint32_t inner = Child(view, slot, "inner-icon-section");
  if (inner == 0) {
    Fault("update_icon_scaling");
    Drop(view, slot);
    Drop(view, twin);
    return;
  }
  const bool up = d[kLsState] == kScalingUp;
  const float from = Get<float>(d, kLsFrom), to = Get<float>(d, kLsTo);
  const float scale = from + Ease(view, kEmphasized, f.elapsed, 350) * (to - from);
  const float linear = Ease(view, kLinear, f.elapsed, 350);
  const float opacity = up ? linear : 1.0f - linear;
  set_section_scale(view, inner, scale, scale);
  set_element_opacity(view, inner, opacity);
  const uint8_t command = d[kLsAccepted];
  if (up) {
    // Waits 150 and takes 200, so the scrim is complete together with the icon at 350.
    SetScrimOpacity(view, f.ls, Ease(view, kAccelerate, f.elapsed, 200, 150));
  } else if (command != kReplaceFadeIn) {
    // Going down, the scrim is gone after 200, before the icon.
    SetScrimOpacity(view, f.ls, OneMinus(Ease(view, kDecelerate, f.elapsed, 200)));
  }
  if (f.end) {
    Finish(f);
    if (!up) {
      ResetGroup(view, slot, twin, d);
      ClearAriaText(view, f.ls);
      d = Data(view, f.ls);
      // With the old item reset, the slots change places and the new item fades in; other commands
      // end in idle with no size.
      if (command == kReplaceFadeIn) {
        ReplaceItems(view, f.ls, d);
        d = Data(view, f.ls);
        StartFading(view, f.ls, d, true);
      } else {
        SetState(view, f.ls, d, kIdle);
        IdleScrim(view, f.ls);
        SetSize(view, f.ls, 0, 0);
      }
    } else {
      // The twin skipped the frames and is given the end values in one step.
      const uint32_t twin_inner = Child(view, twin, "inner-icon-section");
      set_section_scale(view, twin_inner, scale, scale);
      set_element_opacity(view, twin_inner, opacity);
      Drop(view, twin_inner);
      // An icon alone stops at collapsed. With text the sequence goes on, and StartExpanding()
      // takes the 350 of an intro because kIntroExpand is still accepted.
      if (d[kLsIconOnly]) {
        SetState(view, f.ls, d, kCollapsed);
        const Dimensions dims = Calculate(view, f.ls, d, 0, NAN);
        SetSize(view, f.ls, dims.width, dims.height);
      } else {
        StartExpanding(view, f.ls, d);
      }
    }
  }
  Drop(view, inner);
  Drop(view, slot);
  Drop(view, twin);
}

// One frame of a whole item fading. The scrim follows the same value, except for replace-fade-in,
// where it was visible from the old item.
void UpdateItemFading(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  if (slot == 0) {
    Fault("update_item_fading");
    return;
  }
  const float from = Get<float>(d, kLsFrom), to = Get<float>(d, kLsTo);
  const float value = from + Ease(view, kLinear, f.elapsed, 350) * (to - from);
  SetParentOpacity(view, slot, value);
  if (d[kLsAccepted] != kReplaceFadeIn) SetScrimOpacity(view, f.ls, value);
  if (f.end) {
    Finish(f);
    if (d[kLsState] == kFadingOut) {
      // Handlers run in here, so the block is fetched again before the slots are reset.
      SetState(view, f.ls, d, kIdle);
      SetSize(view, f.ls, 0, 0);
      IdleScrim(view, f.ls);
      d = Data(view, f.ls);
      ResetGroup(view, slot, twin, d);
      ClearAriaText(view, f.ls);
    } else {
      // An item with text was laid out fully before the fade, so it ends expanded without a
      // further stage.
      SetState(view, f.ls, d, d[kLsIconOnly] ? kCollapsed : kExpanded);
    }
  }
  Drop(view, slot);
  Drop(view, twin);
}

// One frame of the swap between two collapsed items. ReplaceItems() has run already, so the active
// slot is the incoming one and the other is on its way out.
void UpdateCrossScale(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  const uint32_t other = Other(view, f.ls, d);
  const uint32_t other_twin = OtherTwin(view, f.ls, d);
  const uint32_t in_icon = Child(view, slot, "inner-icon-section");
  const uint32_t out_icon = Child(view, other, "inner-icon-section");
  if (in_icon == 0 || out_icon == 0) {
    Fault("update_icon_cross_scale");
  } else {
    const int64_t t = f.elapsed;
    const float out_scale = OneMinus(Ease(view, kEmphasized, t, 350));
    set_section_scale(view, out_icon, out_scale, out_scale);
    // The old icon shrinks for 350 but fades between 100 and 150, just as the new one begins to
    // appear.
    set_element_opacity(view, out_icon, t >= 350 ? 0.f : OneMinus(Ease(view, kLinear, t, 50, 100)));
    // The delay of 100 plus this gives the length chosen by StartCrossScaling(), 450 or 350.
    const int64_t n = d[kLsIconOnly] ? 350 : 250;
    const float in_scale = Ease(view, kEmphasized, t, n, 100);
    if (!isnan(in_scale)) set_section_scale(view, in_icon, in_scale, in_scale);
    set_element_opacity(view, in_icon, Ease(view, kLinear, t, n, 100));
    if (f.end) {
      Finish(f);
      const uint32_t twin_icon = Child(view, twin, "inner-icon-section");
      set_section_scale(view, twin_icon, 1, 1);
      set_element_opacity(view, twin_icon, 1);
      Drop(view, twin_icon);
      ResetGroup(view, other, other_twin, d);
      d = Data(view, f.ls);
      if (d[kLsIconOnly]) {
        SetState(view, f.ls, d, kCollapsed);
      } else {
        // StartExpanding() reads the start sweep from the arc in any state but collapsed, and
        // takes the 250 of a replace.
        d[kLsState] = kCrossScaling;
        StartExpanding(view, f.ls, d);
      }
    }
  }
  Drop(view, in_icon);
  Drop(view, out_icon);
  Drop(view, slot);
  Drop(view, twin);
  Drop(view, other);
  Drop(view, other_twin);
}

// One frame of a crossfade, after a replace or an update: the other slot holds the old content in
// both cases and the active one the new.
void UpdateCrossfade(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t other = Other(view, f.ls, d);
  const uint32_t other_twin = OtherTwin(view, f.ls, d);
  if (slot == 0 || other == 0) {
    Fault("update_item_crossfade");
  } else {
    const int64_t t = f.elapsed;
    // Old content fades until 200 and new content from 150 to 350, so for 50 ms both are partly
    // visible.
    SetParentOpacity(view, other, t >= 200 ? 0.f : OneMinus(Ease(view, kLinear, t, 200)));
    SetParentOpacity(view, slot, Ease(view, kAccelerate, t, 200, 150));
    if (f.end) {
      Finish(f);
      SetState(view, f.ls, d, d[kLsIconOnly] ? kCollapsed : kExpanded);
      d = Data(view, f.ls);
      ResetGroup(view, other, other_twin, d);
    }
  }
  Drop(view, slot);
  Drop(view, other);
  Drop(view, other_twin);
}

// One frame of an update: the arc moves to the new sweep while the old text fades out and the
// update text fades in. At the end the update text becomes the main text and the helpers are
// emptied for the next update.
void UpdateContent(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  if (slot == 0) {
    Fault("update_content_update");
    return;
  }
  const int64_t t = f.elapsed;
  const float start = Get<float>(d, kLsStartSweep);
  const float target = Get<float>(d, kLsTargetSweep);
  const float sweep = start + Ease(view, kEmphasized, t, 350) * (target - start);
  const Dimensions dims = Calculate(view, f.ls, d, sweep, target);
  live_space_item_state item = Unchanged();
  WithGeometry(&item, dims, sweep);
  // From 200 on the value is NaN, so the main text keeps its last opacity until the final frame
  // sets it to 1 with the new content.
  item.text_opacity = t < 200 ? OneMinus(Ease(view, kLinear, t, 200)) : NAN;
  item.update_text_opacity = Ease(view, kAccelerate, t, 200, 150);
  item.text_ellipsis = d[kLsTextOverflow];
  set_item_state(view, slot, &item);
  SetScrimScale(view, f.ls, 1, NAN);
  ApplyDimensions(view, f.ls, dims);
  if (f.end) {
    Finish(f);
    const bool internal = d[kLsAccepted] == kInternalUpdate;
    const uint32_t source = Child(view, slot, internal ? "internal-update-text" : "update-text");
    char text[130] = "";
    ReadText(view, source, "text-buffer", text, sizeof(text));
    // The flag that StartContentUpdate() put on the element; it moves to the main text and into
    // the block together with the text.
    const int overflow = get_text_overflow_ellipsis(view, source);
    Drop(view, source);
    const uint32_t main_text = Child(view, slot, "text");
    set_text_buffer(view, main_text, text);
    set_element_opacity(view, main_text, 1);
    set_text_overflow_ellipsis(view, main_text, overflow);
    Drop(view, main_text);
    d[kLsTextOverflow] = static_cast<uint8_t>(overflow);
    // Cleared in both modes and for both kinds, so that an old update text cannot be taken for a
    // new one.
    for (uint32_t target_slot : {slot, twin}) {
      for (const char* id : {"update-text", "internal-update-text"}) {
        const uint32_t update = Child(view, target_slot, id);
        set_element_opacity(view, update, 0);
        set_text_buffer(view, update, nullptr);
        Drop(view, update);
      }
    }
    live_space_item_state final_state;
    get_item_state(view, slot, &final_state);
    final_state.arc_opacity = final_state.icon_opacity = final_state.text_opacity = 1;
    final_state.update_text_opacity = 0;
    set_item_state(view, twin, &final_state);
    // A twin with an expression keeps its text, since the expression drives it.
    if (!HasTextExpression(view, twin)) {
      const uint32_t twin_text = Child(view, twin, "text");
      set_text_buffer(view, twin_text, text);
      Drop(view, twin_text);
    }
    if (!HasTextExpression(view, slot)) CopyAriaText(view, f.ls, slot);
    d = Data(view, f.ls);
    SetState(view, f.ls, d, kExpanded);
  }
  Drop(view, slot);
  Drop(view, twin);
}

// Shared end of both hiding variants. The slots are emptied before idle is announced, so a handler
// can fill them for the next intro.
void EndHiding(Frame& f, uint32_t slot, uint32_t twin) {
  Finish(f);
  ResetGroup(f.view, slot, twin, f.d);
  ClearAriaText(f.view, f.ls);
  uint8_t* d = Data(f.view, f.ls);
  SetState(f.view, f.ls, d, kIdle);
  IdleScrim(f.view, f.ls);
}

void UpdateHiding(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  const uint32_t inner = Child(view, slot, "inner-icon-section");
  if (slot == 0 || inner == 0) {
    Fault("update_hiding");
  } else {
    const Geometry g = GeometryOf(view, d);
    const float a = Ease(view, kAccelerate, f.elapsed, 450);
    const float e = Ease(view, kEmphasized, f.elapsed, 450);
    // The item moves by up to the conceal distance while its icon shrinks from 1 to 0.4.
    set_element_y(view, slot, 50, a * static_cast<float>(g.Q));
    set_section_scale(view, inner, 1 - 0.6f * e, 1 - 0.6f * e);
    // The scrim's height goes from the minimum to the conceal distance: with 32 and 17 the value
    // at e = 0.5 is 24.5, or a scale of about 0.163 at density 1.
    SetScrimScale(view, f.ls, 0.33f,
                  (static_cast<float>(g.M) - e * static_cast<float>(g.M - g.Q)) / (150 * g.rho));
    if (f.end) EndHiding(f, slot, twin);
  }
  Drop(view, inner);
  Drop(view, slot);
  Drop(view, twin);
}

// Hides an expanded item in 550: the arc closes during the first 200, and from 100 on the item
// also moves away for 450.
void UpdateCollapsingHiding(Frame& f) {
  svgml* view = f.view;
  uint8_t* d = f.d;
  const uint32_t slot = Current(view, f.ls, d);
  const uint32_t twin = Twin(view, f.ls, d);
  const uint32_t inner = Child(view, slot, "inner-icon-section");
  if (slot == 0 || inner == 0) {
    Fault("update_collapsing_hiding");
  } else {
    const Geometry g = GeometryOf(view, d);
    const int64_t t = f.elapsed;
    const float start = Get<float>(d, kLsStartSweep);
    const float sweep = t < 200 ? start + Ease(view, kEmphasized, t, 200) * (0 - start) : 0;
    // From 200 on the sweep and this opacity are fixed at 0, so the later frames keep the arc
    // closed.
    const float opacity = t < 200 ? OneMinus(Ease(view, kLinear, t, 200)) : 0;
    const Dimensions dims = Calculate(view, f.ls, d, sweep, 0);
    live_space_item_state item = Unchanged();
    WithGeometry(&item, dims, sweep);
    item.arc_opacity = item.text_opacity = opacity;
    set_item_state(view, slot, &item);
    if (t >= 100) {
      const float a = Ease(view, kAccelerate, t, 450, 100);
      const float e = Ease(view, kEmphasized, t, 450, 100);
      set_element_y(view, slot, 50, a * static_cast<float>(g.Q));
      set_section_scale(view, inner, 1 - 0.6f * e, 1 - 0.6f * e);
      SetScrimScale(view, f.ls, 1,
                    (static_cast<float>(g.M) - e * static_cast<float>(g.M - g.Q)) / (150 * g.rho));
    }
    if (f.end) EndHiding(f, slot, twin);
  }
  Drop(view, inner);
  Drop(view, slot);
  Drop(view, twin);
}

void RunFrame(svgml* view, uint32_t ls, uint8_t* d, int64_t time) {
  Frame f{view, ls, d, time - Get<int64_t>(d, kLsStartTime), Get<int32_t>(d, kLsDuration), false};
  // A tick stamped at or before the start is ignored, and the timer goes on to a later one.
  if (f.elapsed <= 0) return;
  // The last frame is drawn with the elapsed time as it is, which may be beyond the duration.
  f.end = f.elapsed >= f.duration;
  switch (d[kLsState]) {
    case kUpdating:
      UpdateContent(f);
      break;
    case kHiding:
      // The length set by StartHiding() picks the variant: 450 for a collapsed item, 550 for an
      // open one.
      f.duration <= 450 ? UpdateHiding(f) : UpdateCollapsingHiding(f);
      break;
    case kScalingDown:
    case kScalingUp:
      UpdateIconScaling(f);
      break;
    case kCrossScaling:
      UpdateCrossScale(f);
      break;
    case kCrossfading:
      UpdateCrossfade(f);
      break;
    case kFadingIn:
    case kFadingOut:
      UpdateItemFading(f);
      break;
    case kExpanding:
    case kCollapsing:
    case kResizing:
      UpdateTransition(f);
      break;
    default:
      // A stable state has no frames.
      StopTimer(view, ls);
      break;
  }
}

// The width of an element from its vertexes relative to its own parent.
int32_t WidthOf(svgml* view, uint32_t element) {
  const uint32_t parent = pruliGetParentElement(view, element, "*");
  float points[8] = {};
  // The first two points are taken as the ends of one edge, so the width is their distance in x,
  // cut to an integer.
  pruliGetElementVertexes(view, parent, element, points);
  Drop(view, parent);
  return static_cast<int32_t>(points[2] - points[0]);
}

// Called when Initialize() fails: values that were stored before the failure show how far it got.
void DumpInitialization(uint8_t* d) {
  pruliConsolePrintf("Dump LiveSpace context initialization values:");
  pruliConsolePrintf("  expression_begin_event: 0x%X",
                     static_cast<unsigned>(Get<int32_t>(d, kLsExpressionBeginEvent)));
  pruliConsolePrintf("  expression_end_event: 0x%X",
                     static_cast<unsigned>(Get<int32_t>(d, kLsExpressionEndEvent)));
  pruliConsolePrintf("  to_ambient_event: 0x%X",
                     static_cast<unsigned>(Get<int32_t>(d, kLsToAmbientEvent)));
  pruliConsolePrintf("  to_interactive_event: 0x%X",
                     static_cast<unsigned>(Get<int32_t>(d, kLsToInteractiveEvent)));
  pruliConsolePrintf("  widget_animation_end_event: 0x%X",
                     static_cast<unsigned>(Get<int32_t>(d, kLsAnimationEndEvent)));
  pruliConsolePrintf("  textarc_circumference: %f",
                     static_cast<double>(Get<float>(d, kLsCircumference)));
  pruliConsolePrintf("  arc_end_angle: %f", static_cast<double>(Get<float>(d, kLsArcEndAngle)));
  pruliConsolePrintf("  half_icon_angle: %f", static_cast<double>(Get<float>(d, kLsHalfIconAngle)));
  pruliConsolePrintf("  padding_angle: %f", static_cast<double>(Get<float>(d, kLsPaddingAngle)));
  pruliConsolePrintf("  max_text_width: %d", static_cast<int>(Get<int32_t>(d, kLsMaxTextWidth)));
  pruliConsolePrintf("  viewport_width: %d", static_cast<int>(Get<int32_t>(d, kLsViewportWidth)));
  pruliConsolePrintf("  container_width: %d", static_cast<int>(Get<int32_t>(d, kLsContainerWidth)));
  pruliConsolePrintf("  arc_top_radius: %d", static_cast<int>(Get<int32_t>(d, kLsArcTopRadius)));
  pruliConsolePrintf("  min_scrim_height: %d",
                     static_cast<int>(Get<int32_t>(d, kLsMinScrimHeight)));
}

// An event value with 0 in its low 16 bits counts as undefined too, so 0x50000 is refused.
bool UndefinedEvent(int32_t value) { return value == PRULI_UNDEFINED || (value & 0xFFFF) == 0; }

// Measures the face once and stores the sizes and angles that later layouts use. It needs the five
// events, item-1 with its text, arc and icon circle, and sizes above 0; otherwise it returns
// kPruliInvalid, with the block filled partly.
int Initialize(svgml* view, uint32_t ls, uint8_t* d) {
  static const struct {
    const char* name;
    int offset;
  } kEvents[] = {{"expressionBegin", kLsExpressionBeginEvent},
                 {"expressionEnd", kLsExpressionEndEvent},
                 {"toAmbient", kLsToAmbientEvent},
                 {"toInteractive", kLsToInteractiveEvent},
                 {"widgetAnimationEnd", kLsAnimationEndEvent}};
  bool ok = true;
  // The loop goes through to the end even after a failure, so the dump lists which events are
  // missing.
  for (const auto& event : kEvents) {
    const int32_t value = pruliGetEventValue(view, event.name);
    d = Data(view, ls);
    Put<int32_t>(d, event.offset, value);
    if (UndefinedEvent(value)) ok = false;
  }
  if (!ok) return kPruliInvalid;
  const int32_t viewport = [&] {
    const uint32_t parent = pruliGetParentElement(view, ls, "*");
    const int32_t width = parent != 0 ? WidthOf(view, parent) : 0;
    Drop(view, parent);
    return width;
  }();
  for (const char* id : {"live-space-container", "scrim-container"}) {
    const uint32_t element = Child(view, ls, id);
    SetSize(view, element, static_cast<float>(viewport), static_cast<float>(viewport));
    Drop(view, element);
  }
  const uint32_t item = Child(view, ls, "item-1");
  if (item == 0) return kPruliInvalid;
  // The item is shown just for the measurement and hidden again.
  SetDisplay(view, item, true);
  const int32_t container = WidthOf(view, item);
  SetDisplay(view, item, false);
  const uint32_t text = Child(view, item, "text");
  const uint32_t arc = Child(view, item, "background-arc");
  const uint32_t circle = Child(view, item, "icon-background");
  const float text_radius = get_textarc_radius(view, text, container);
  const int32_t arc_width = [&] {
    // A missing or undefined width yields PRULI_UNDEFINED, which the check below turns into an
    // error. A percentage counts against the container's width.
    const uint32_t handle = arc != 0 ? pruliGetAttribute(view, arc, "arc-width") : 0;
    pruli_length length{1, 0, 0};
    if (handle == 0 || pruliGetLengthAttributeValue(view, arc, handle, &length) != 0 ||
        (length.flags & 1u) != 0)
      return static_cast<int32_t>(PRULI_UNDEFINED);
    return static_cast<int32_t>(
        fabsf(length.absolute + length.percent * static_cast<float>(container) / 100.0f));
  }();
  const int32_t icon_radius = circle != 0 ? get_circle_radius(view, circle) : 0;
  Drop(view, text);
  Drop(view, arc);
  Drop(view, circle);
  d = Data(view, ls);
  // The first test is written as a negation so that NaN fails too. The last one keeps the radius
  // of the arc's middle line, and with it the divisor m, from being 0.
  if (!(text_radius > 0) || arc_width == PRULI_UNDEFINED || arc_width < 1 || icon_radius < 1 ||
      container / 2 == arc_width / 2) {
    Drop(view, item);
    return kPruliInvalid;
  }
  const float rho = Density(view);
  // Length of the circle along the middle of the arc. With container 450 and arc width 20 the
  // radius is 215 and the length about 1351; half the arc width then covers about 2.66 degrees and
  // an icon radius of 16 about 4.26.
  const float m = static_cast<float>(container / 2 - arc_width / 2) * kTwoPi;
  const float circumference = text_radius * kTwoPi;
  const float arc_end = (static_cast<float>(arc_width) * 0.5f) / m * 360.0f;
  const int32_t top = container / 2 - arc_width;
  const float half_icon = static_cast<float>(icon_radius) / m * 360.0f;
  const float padding = 4 * rho / m * 360.0f;
  // The text gets what is left of 120 degrees after arc end, half icon and three paddings. With
  // the numbers above, text radius 215 and padding 1.07, that is 109.87 degrees or 413 after
  // rounding up.
  const int32_t max_width = static_cast<int32_t>(
      ceilf(circumference * (120.0f - arc_end - half_icon - 3 * padding) / 360.0f));
  // With viewport 450, top radius 205 and density 1 the minimum scrim height is 20 + 12 = 32; the
  // conceal distance for icon radius 16 is 7 + 225 - 205 - 10 = 17.
  const int32_t scrim = static_cast<int32_t>(static_cast<float>(viewport / 2 - top) + 12 * rho);
  const int32_t conceal = static_cast<int32_t>(ceilf(0.4f * static_cast<float>(icon_radius))) +
                          viewport / 2 - top - arc_width / 2;
  Put(d, kLsCircumference, circumference);
  Put(d, kLsArcEndAngle, arc_end);
  Put(d, kLsHalfIconAngle, half_icon);
  Put(d, kLsPaddingAngle, padding);
  Put(d, kLsMaxTextWidth, max_width);
  Put(d, kLsViewportWidth, viewport);
  Put(d, kLsContainerWidth, container);
  Put(d, kLsArcTopRadius, top);
  Put(d, kLsMinScrimHeight, scrim);
  Put(d, kLsConcealDistance, conceal);
  const char* id = IdOf(view, ls);
  pruliConsolePrintf(
      "LiveSpace \"%s\": Initialized: textarc_circumference: %.2f, arc_end_angle: %.2f, "
      "half_icon_angle: %.2f, "
      "padding_angle: %.2f, max_text_width: %d,",
      id, static_cast<double>(circumference), static_cast<double>(arc_end),
      static_cast<double>(half_icon), static_cast<double>(padding), static_cast<int>(max_width));
  pruliConsolePrintf(
      "LiveSpace \"%s\":              viewport_width: %d, container_width: %d arc_top_radius: %d, "
      "min_scrim_height: "
      "%d conceal_distance: %d",
      id, static_cast<int>(viewport), static_cast<int>(container), static_cast<int>(top),
      static_cast<int>(scrim), static_cast<int>(conceal));
  Put<uint16_t>(d, kLsActiveItem, 1);
  SetActive(view, item, true);
  d = Data(view, ls);
  d[kLsAmbient] = 0;
  Drop(view, item);
  for (const char* hidden : {"item-2", "aod-item-1", "aod-item-2"}) {
    const uint32_t element = Child(view, ls, hidden);
    SetDisplay(view, element, false);
    Drop(view, element);
  }
  // An idle live space takes up no room; the first layout gives it its size.
  SetSize(view, ls, 0, 0);
  return 0;
}

// One entry of the array that the set-data event points to; the byte size sent along has to be a
// multiple of this struct.
struct KeyValue {
  const char* key;
  const char* value;
};

// Pointers to the sender's strings, held for this call alone. Null means that the key was not
// sent, which is different from an empty string. Without a target key the inactive item is meant.
struct ItemData {
  const char* text = nullptr;
  const char* aria_text = nullptr;
  const char* update_text = nullptr;
  const char* text_expression = nullptr;
  const char* aod_expression = nullptr;
  const char* aria_expression = nullptr;
  const char* icon_href = nullptr;
  bool target_active = false;
};

void CleanExpressions(svgml* view, uint32_t slot, const uint8_t* d, const ItemData& data) {
  // Plain text takes the place of an expression, which would otherwise go on driving the text. An
  // aria expression is stopped, not erased.
  if (data.text != nullptr) EraseExpression(view, slot, d);
  if (data.aria_text != nullptr && is_aria_expression_defined(view, slot) == 1) {
    const uint32_t expression = Child(view, slot, "aria-expression");
    pruliAnimateWidget(view, expression, Get<int32_t>(d, kLsExpressionEndEvent), 0);
    Drop(view, expression);
  }
}

// Writes key and value pairs into one item, in both of its modes. The pairs are read completely
// before a slot is touched, so a null key or value changes nothing.
int SetData(svgml* view, uint32_t ls, uint8_t* d, int32_t tag, intptr_t size, intptr_t pointer) {
  pruliConsolePrintf("LiveSpace \"%s\": Set data event received (%d).", IdOf(view, ls),
                     static_cast<int>(tag));
  if (!Stable(d[kLsState])) {
    PRULI_LOG_ERROR(kPruliBusy,
                    "SetData attempted at non-stable state:", LiveSpaceStateName(d[kLsState]));
    Notify(view, ls, 0, "widgetIsBusy");
    return kPruliBusy;
  }
  // With 16-byte pairs, 48 gives three pairs, while 40 or 0 is refused.
  if (tag != kSetDataKeyValue || pointer == 0 || size <= 0 ||
      size % static_cast<intptr_t>(sizeof(KeyValue)) != 0) {
    return kPruliInvalid;
  }
  const auto* pairs = reinterpret_cast<const KeyValue*>(pointer);
  const int count = static_cast<int>(size / static_cast<intptr_t>(sizeof(KeyValue)));
  pruliConsolePrintf("LiveSpace \"%s\": KeyValueData key count: %d", IdOf(view, ls), count);
  ItemData data;
  for (int i = 0; i < count; i++) {
    const char* key = pairs[i].key;
    const char* value = pairs[i].value;
    if (key == nullptr || value == nullptr) return kPruliInvalid;
    if (strcmp(key, "text") == 0 || strcmp(key, "aria-text") == 0 ||
        strcmp(key, "update-text") == 0) {
      // Texts are logged by length alone, the other values in full.
      pruliConsolePrintf("LiveSpace \"%s\":      key: '%s', value length %d", IdOf(view, ls), key,
                         static_cast<int>(strlen(value)));
    } else {
      pruliConsolePrintf("LiveSpace \"%s\":      key: '%s', value '%s'", IdOf(view, ls), key,
                         value);
    }
    if (strcmp(key, "text") == 0) {
      data.text = value;
    } else if (strcmp(key, "aria-text") == 0) {
      data.aria_text = value;
    } else if (strcmp(key, "update-text") == 0) {
      data.update_text = value;
    } else if (strcmp(key, "text-expression") == 0) {
      data.text_expression = value;
    } else if (strcmp(key, "aod-expression") == 0) {
      data.aod_expression = value;
    } else if (strcmp(key, "aria-expression") == 0) {
      data.aria_expression = value;
    } else if (strcmp(key, "icon.href") == 0) {
      data.icon_href = value;
    } else if (strcmp(key, "target") == 0) {
      data.target_active = strcmp(value, "active") == 0;
    }
  }
  const bool offloaded = offload_is_task_offloaded(view->ctx) == 1;
  bool active = data.target_active;
  // While offloaded a replace is noted but kLsActiveItem is not changed yet, so the meaning of
  // active is turned round. With item 1 active and slot 2 on show, the target active becomes 3 - 1
  // = 2.
  if (offloaded && d[kLsSwapPending] && d[kLsShownSlot] != ActiveItem(d)) active = !active;
  const int number = active ? ActiveItem(d) : 3 - ActiveItem(d);
  const bool ambient = Ambient(d);
  const uint32_t slot = Slot(view, ls, number, ambient);
  const uint32_t twin = Slot(view, ls, number, !ambient);
  if (slot == 0) return kPruliInvalid;
  CleanExpressions(view, slot, d, data);
  if (data.text != nullptr && active) d[kLsIconOnly] = 0;
  int32_t old_width = 0, new_width = 0;
  // The slot of the present mode gets the expression for that mode and the twin below gets the
  // other, while the remaining data is the same for both.
  int result = set_item_data(view, slot, data.text, data.update_text, data.icon_href,
                             ambient ? data.aod_expression : data.text_expression, data.aria_text,
                             data.aria_expression, &old_width, &new_width);
  d = Data(view, ls);
  // A resize is needed when the text on show changes its width; a collapsed item is measured when
  // it expands.
  if (result == 0 && !offloaded && active && data.text != nullptr && old_width != new_width &&
      d[kLsState] == kExpanded) {
    d[kLsAccepted] = kResize;
    StartResizing(view, ls, d);
  }
  if (result == 0 && twin != 0) {
    CleanExpressions(view, twin, d, data);
    result = set_item_data(view, twin, data.text, data.update_text, data.icon_href,
                           ambient ? data.text_expression : data.aod_expression, data.aria_text,
                           data.aria_expression, nullptr, nullptr);
  }
  Drop(view, slot);
  Drop(view, twin);
  return result;
}

// Changing kLsAmbient first makes Current() the slot of the new mode and Twin() that of the old
// one. The rest moves the expression and the active mark across.
void SwitchMode(svgml* view, uint32_t ls, uint8_t* d, bool ambient) {
  d[kLsAmbient] = ambient ? 1 : 0;
  const uint32_t slot = Current(view, ls, d);
  const uint32_t twin = Twin(view, ls, d);
  // An idle item stays hidden until an intro shows it.
  if (d[kLsState] != kIdle) SetDisplay(view, slot, true);
  const bool slot_expression = HasTextExpression(view, slot);
  if (slot_expression) {
    StartExpression(view, slot, d);
    // The two modes can have different expressions, so the arc is fitted to the text of this one.
    // A collapsed item has no open arc to fit.
    if (d[kLsState] != kCollapsed) ResizeImmediate(view, ls, d, slot);
  }
  SetActive(view, slot, true);
  d = Data(view, ls);
  SetActive(view, twin, false);
  d = Data(view, ls);
  // The old mode's expression is stopped so that it does not go on beside the new one.
  if (HasTextExpression(view, twin)) {
    StopExpression(view, twin, d);
    if (!slot_expression) set_text_tnum(view, twin, 0, 0);
  }
  Drop(view, slot);
  Drop(view, twin);
}

// Catches up with what was noted while offloaded, going straight to the end of the last command
// without frames. Afterwards the note is cleared, so that a second reload does nothing.
void ReloadAfterOffload(svgml* view, uint32_t ls, uint8_t* d) {
  const uint8_t latest = d[kLsLatestOffloaded];
  pruliConsolePrintf("LiveSpace \"%s\": Reload received: latest_command while offloaded: '%s' (%d)",
                     IdOf(view, ls), LiveSpaceCommandName(latest), latest);
  if (latest == kNone || latest > kResize) return;
  if (latest == kExitCollapse || latest == kExitFadeOut) {
    // Both items are emptied, since swaps made while offloaded leave open which one was on show.
    for (bool current : {true, false}) {
      const uint32_t slot = current ? Current(view, ls, d) : Other(view, ls, d);
      const uint32_t twin = current ? Twin(view, ls, d) : OtherTwin(view, ls, d);
      ResetGroup(view, slot, twin, d);
      Drop(view, slot);
      Drop(view, twin);
      d = Data(view, ls);
    }
    ClearAriaText(view, ls);
    SetState(view, ls, d, kIdle);
    IdleScrim(view, ls);
  } else {
    // Carries out the noted swap. From here on Other() is the item that was replaced, so the reset
    // below hits the right pair.
    if (d[kLsSwapPending]) Put<uint16_t>(d, kLsActiveItem, d[kLsShownSlot] == 2 ? 2 : 1);
    const uint32_t slot = Current(view, ls, d);
    const uint32_t twin = Twin(view, ls, d);
    if (d[kLsSwapPending]) {
      const uint32_t other = Other(view, ls, d);
      const uint32_t other_twin = OtherTwin(view, ls, d);
      ResetGroup(view, other, other_twin, d);
      Drop(view, other);
      Drop(view, other_twin);
    }
    if (d[kLsSwapPending] || d[kLsIntroPending]) {
      SetDisplay(view, slot, true);
      SetDisplay(view, twin, true);
      SetParentOpacity(view, slot, 1);
      SetParentOpacity(view, twin, 1);
    }
    // No frames moved the update text into the main text, so it is copied here.
    if (latest == kUpdate || latest == kUpdateCrossfade) {
      for (uint32_t target : {slot, twin}) {
        const uint32_t update = Child(view, target, "update-text");
        char text[130] = "";
        ReadText(view, update, "text-buffer", text, sizeof(text));
        Drop(view, update);
        const uint32_t main_text = Child(view, target, "text");
        set_text_buffer(view, main_text, text);
        Drop(view, main_text);
      }
    }
    d = Data(view, ls);
    SetState(view, ls, d, d[kLsIconOnly] ? kCollapsed : kExpanded);
    d = Data(view, ls);
    // Both modes are laid out, each after its own text; the scrim and the size end up as the
    // second call leaves them.
    ResizeImmediate(view, ls, d, slot);
    ResizeImmediate(view, ls, d, twin);
    Drop(view, slot);
    Drop(view, twin);
  }
  d = Data(view, ls);
  if (d != nullptr) d[kLsLatestOffloaded] = kNone;
}

// Receives the widget's events: loading in two passes, new data, mode changes and timer ticks.
// After its own handling an event also goes on to the default handler, so the branches do not
// return early.
int LiveSpace(svgml* view, uint32_t source, uint32_t ls, int64_t time, int32_t event, int32_t x,
              intptr_t y, intptr_t z) {
  uint8_t* d = Data(view, ls);
  if (d == nullptr) {
    Fault("live_space");
    return kPruliInvalid;
  }
  if (event == PRULI_EVENT_LOAD && z == 1) {
    // A failed initialization is logged and dumped but does not stop the event from going on.
    if (Initialize(view, ls, d) != 0) {
      d = Data(view, ls);
      Fault("initialize_live_space");
      PRULI_LOG_ERROR(kPruliInvalid, "Widget initialization error", IdOf(view, ls));
      DumpInitialization(d);
    }
  } else if (event == PRULI_EVENT_LOAD && z == 2) {
    // Comes after the measuring pass and sets the fields that commands and reloads rely on.
    SetState(view, ls, d, kIdle);
    d = Data(view, ls);
    d[kLsSwapPending] = 0;
    d[kLsLatestOffloaded] = kNone;
    d[kLsIntroPending] = 0;
    d[kLsCommand] = kNone;
    d[kLsAccepted] = kNone;
  } else if (event == PRULI_EVENT_RELOAD && z == 2) {
    ReloadAfterOffload(view, ls, d);
  } else if (event == PRULI_EVENT_SETDATA) {
    // For this event x is the tag, y the size in bytes and z the address of the pairs.
    const int result = SetData(view, ls, d, x, y, z);
    if (result != 0) {
      PRULI_LOG_ERROR(result, "set_data", IdOf(view, ls));
      PRULI_LOG_ERROR(result, "SetData error", IdOf(view, ls));
    }
  } else if (event == Get<int32_t>(d, kLsToAmbientEvent) && !UndefinedEvent(event)) {
    // The event number is looked up at load. The test for undefined values keeps an event number
    // of 0 from matching a field that was not filled.
    pruliConsolePrintf("LiveSpace \"%s\": Received event '%s'", IdOf(view, ls), "toAmbient");
    SwitchMode(view, ls, d, true);
  } else if (event == Get<int32_t>(d, kLsToInteractiveEvent) && !UndefinedEvent(event)) {
    pruliConsolePrintf("LiveSpace \"%s\": Received event '%s'", IdOf(view, ls), "toInteractive");
    SwitchMode(view, ls, d, false);
  } else if (event == 22) {
    pruliCallWidgetEventHandler(view, ls, PRULI_APPLICATION_ELEMENT, time, event, x, y, z);
  } else if (event == PRULI_EVENT_TIMER) {
    RunFrame(view, ls, d, time);
  }
  // An event that counts as activation reaches the default handler as PRULI_EVENT_ACTIVATE in
  // place of the original one, so it is not delivered twice.
  if (pruliIsActivateEvent(view, event, x) == 1) {
    pruliResetKeyEvent(view, event);
    return pruliDefaultWidgetEventHandler(view, source, ls, time, PRULI_EVENT_ACTIVATE,
                                          PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
  }
  return pruliDefaultWidgetEventHandler(view, source, ls, time, event, x, y, z);
}

void AttributeChanged(svgml* view, uint32_t ls, uint32_t handle) {
  const char* name = pruliGetAttributeName(view, ls, handle);
  // Registered for all three attributes, and SetState() writes the state attribute too, so a
  // change to anything other than the command is ignored.
  if (name != nullptr && strcmp(name, "SysUI_LiveSpace.command") == 0) HandleCommand(view, ls);
}

// The numbers are the command values stored in the block; names and order have to agree with
// kCommandNames.
const pruliwidgetenum kCommands[] = {{0, "none"},
                                     {1, "exit-collapse"},
                                     {2, "exit-fade-out"},
                                     {3, "intro-expand"},
                                     {4, "intro-fade-in"},
                                     {5, "update"},
                                     {6, "update-crossfade"},
                                     {7, "internal-update"},
                                     {8, "replace"},
                                     {9, "replace-crossfade"},
                                     {10, "replace-fade-in"},
                                     {11, "collapse"},
                                     {12, "collapse-fast"},
                                     {13, "collapse-hide"},
                                     {14, "expand"},
                                     {15, "expand-fast"},
                                     {16, "resize"}};
// In step with kStateNames, whose texts SetState() writes into this attribute.
const pruliwidgetenum kStates[] = {{0, "collapsed"},     {1, "expanding"},    {2, "expanded"},
                                   {3, "resizing"},      {4, "updating"},     {5, "collapsing"},
                                   {6, "hiding"},        {7, "scaling-down"}, {8, "scaling-up"},
                                   {9, "cross-scaling"}, {10, "crossfading"}, {11, "fading-in"},
                                   {12, "fading-out"},   {13, "idle"}};
const pruliwidgetenum kBoolean[] = {{0, "false"}, {1, "true"}};

// Each row ties an attribute to one byte of the data block, which is how HandleCommand() finds the
// new value in kLsCommand.
const pruliwidgetattribute kAttributes[] = {
    {"SysUI_LiveSpace.command", pruli_widgets::kTypeEnum, AttributeChanged, kCommands, 0,
     kLsCommand, 1, sizeof(kCommands), 1},
    {"SysUI_LiveSpace.state", pruli_widgets::kTypeEnum, AttributeChanged, kStates, 0, kLsState, 1,
     sizeof(kStates), 1},
    {"SysUI_LiveSpace.reversed", pruli_widgets::kTypeEnum, AttributeChanged, kBoolean, 0,
     kLsReversed, 1, sizeof(kBoolean), 1},
};

// The third and fourth entries of a row are offset and width in bytes; the width has to match the
// type used with Get and Put for the same field, such as 2 for uint16_t and 4 for float.
const pruliwidgetfield kFields[] = {
    {"", "_field_active_item", kLsActiveItem, 2, 1},
    {"", "_field_text_is_right_to_left", kLsTextRtl, 2, 1},
    {"", "_field_item_is_icon_only", kLsIconOnly, 1, 1},
    {"", "_field_is_ambient", kLsAmbient, 1, 1},
    {"", "_field_text_overflow", kLsTextOverflow, 1, 1},
    {"", "_field_expression_begin_event", kLsExpressionBeginEvent, 4, 1},
    {"", "_field_expression_end_event", kLsExpressionEndEvent, 4, 1},
    {"", "_field_to_ambient_event", kLsToAmbientEvent, 4, 1},
    {"", "_field_to_interactive_event", kLsToInteractiveEvent, 4, 1},
    {"", "_field_widget_animation_end_event", kLsAnimationEndEvent, 4, 1},
    {"", "_field_textarc_circumference", kLsCircumference, 4, 1},
    {"", "_field_arc_end_angle", kLsArcEndAngle, 4, 1},
    {"", "_field_half_icon_angle", kLsHalfIconAngle, 4, 1},
    {"", "_field_padding_angle", kLsPaddingAngle, 4, 1},
    {"", "_field_max_text_width", kLsMaxTextWidth, 4, 1},
    {"", "_field_viewport_width", kLsViewportWidth, 4, 1},
    {"", "_field_container_width", kLsContainerWidth, 4, 1},
    {"", "_field_arc_top_radius", kLsArcTopRadius, 4, 1},
    {"", "_field_min_scrim_height", kLsMinScrimHeight, 4, 1},
};

}  // namespace

// Ties the tables above to the callback and gives the size of the data block, kLsDataSize, which
// has to cover the offsets used with Get and Put.
extern "C" const pruliwidgetdefinition gSysUiLiveSpace = {"SysUI_LiveSpace",
                                                          kAttributes,
                                                          kFields,
                                                          nullptr,
                                                          LiveSpace,
                                                          PRULI_WIDGET_CALLBACK,
                                                          kLsDataSize,
                                                          3,
                                                          19,
                                                          5,
                                                          6,
                                                          nullptr,
                                                          0};
