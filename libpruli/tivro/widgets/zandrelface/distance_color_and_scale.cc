// "DistanceColorAndScale": the marked elements of a face grow the closer they
// are to the centre of influence (the point the IMU data handler writes into
// the trove), and the marked coloured ones take a colour of a three-stop
// gradient by their distance. Going to the always-on display eases the
// colours to the middle colour, and back.
#include <math.h>
#include <string.h>
#include <initializer_list>

#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "tivro/widgets/zandrelface/device_easing.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "widget/widget_protocol.h"
#include "widget/widget_record.h"

// A change of the centre, of an attribute or of the display mode leads to a walk over the child
// elements, which derives distances from their translations. Refresh paints the interactive look,
// while AnimationFrame, driven by two timers, blends the colours during a switch. They share
// kAmbientState (1 ambient, 2 interactive) and kAnimTimerId, which is nonzero during a blend and
// keeps Refresh away from the fills. ColorFor caches the gradient in the widget's block, so a
// change to its inputs has to clear that cache. The Bezier helpers set the pace of the blend.
extern "C" void distance_color_and_scale_function(void) {}

// Evaluates one coordinate of the curve at parameter t, with the end points fixed at 0 and 1. For
// t = 0.5, y1 = 0.8 and y2 = 1 the terms are 0.3 + 0.375 + 0.125 = 0.8.
extern "C" float cubic_bezier_y(float t, float y1, float y2) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const float u = 1 - t;
  return 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t;
}

// Finds the parameter t at which the curve reaches x. Halving the interval works only if the
// curve's x rises with t, which holds for x1 and x2 between 0 and 1.
extern "C" float solve_bezier_t_for_x(float x, float x1, float x2) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  float low = 0, high = 1;
  // Ten halvings leave an interval of 1/1024, so the returned midpoint is within about 1/2048 of
  // the solution.
  for (int i = 0; i < 10; i++) {
    const float mid = (low + high) / 2;
    const float u = 1 - mid;
    const float at = 3 * u * u * mid * x1 + 3 * u * mid * mid * x2 + mid * mid * mid;
    if (x > at) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return (low + high) / 2;
}

namespace zandrelface {

float EasedProgress(int64_t elapsed, int64_t duration) {
  float p = duration > 0 ? static_cast<float>(elapsed) / static_cast<float>(duration) : 1;
  p = p < 0 ? 0 : p > 1 ? 1 : p;
  return cubic_bezier_y(solve_bezier_t_for_x(p, 0.34f, 0.34f), 0.8f, 1);
}

// A value that is not a float is read as a 32-bit integer and converted. On failure out keeps what
// the caller put there, which the tilt check in the handler relies on.
bool TroveFloat(svgml* view, const char* name, float* out) {
  trove_value_block block{};
  if (pruliGetTroveValue(view, name, &block) != 0) return false;
  if (block.type == kTroveFloat) {
    memcpy(out, block.value, sizeof(float));
  } else {
    int32_t number = 0;
    memcpy(&number, block.value, sizeof(number));
    *out = static_cast<float>(number);
  }
  return true;
}

}  // namespace zandrelface

namespace {

using zandrelface::EasedProgress;
using zandrelface::TroveFloat;

// Byte offsets into the widget's data block. The cache takes the first 128 bytes, 32 colours of 4
// bytes each, and the two class names take 2 bytes each. The attribute and field tables use the
// same offsets.
enum : int {
  kCache = 0,
  kColorStart = 128,
  kColorMiddle = 132,
  kColorEnd = 136,
  kColorBreak = 140,
  kMaxValue = 144,
  kScaleClass = 148,
  kColorClass = 150,
  kDiameter = 152,
  kScaleFactor = 156,
  kControlType = 160,
  kAnimTimerId = 164,
  kAnimStart = 168,
  kToInteractiveDuration = 176,
  kToAmbientDuration = 180,
  kAmbientAnimEnabled = 184,
  kAmbientState = 185,
  kDataSize = 192,
};
// Timer ids, which are also the values kept in kAnimTimerId to tell which blend is running; 0
// there means none.
constexpr int32_t kAmbientTimer = 107, kInteractiveTimer = 108;
// Event numbers that start the switch to the always-on display and back.
constexpr int32_t kToAmbient = 224, kToInteractive = 225;

using widget_record::Get;
using widget_record::Put;

uint8_t* Data(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(
      pruliGetWidgetContext(view, element, &pruliDistanceColorAndScaleWidget));
}

// Parameters the markup leaves undefined count as 0 (their defaults).
int32_t Int(const uint8_t* d, int offset) {
  const int32_t value = Get<int32_t>(d, offset);
  return value == PRULI_UNDEFINED ? 0 : value;
}
// An undefined float is recognised as NaN, which no equality test would find.
float Float(const uint8_t* d, int offset) {
  const float value = Get<float>(d, offset);
  return isnan(value) ? 0.0f : value;
}

const char* IdOf(svgml* view, uint32_t element) {
  const char* id = pruliGetElementId(view, element);
  return id != nullptr ? id : "";
}

bool Enabled(const uint8_t* d) { return d[kAmbientAnimEnabled] == 1; }
// Control type 2 satisfies both this test and the next, so colour and scale can run together.
bool Colours(const uint8_t* d) { return d[kControlType] == 0 || d[kControlType] == 2; }
bool Scales(const uint8_t* d) { return d[kControlType] == 1 || d[kControlType] == 2; }

// Mixes b percent of p with the rest of q, byte by byte, so no channel carries into its neighbour.
// For bytes 200 and 100 with b = 25 the result is (5000 + 7500) / 100 = 125. b must not exceed
// 100, because 100 - b is unsigned.
uint32_t Mix(uint32_t p, uint32_t q, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (p >> shift) & 0xFF, y = (q >> shift) & 0xFF;
    out |= ((b * x + (100 - b) * y) / 100) << shift;
  }
  return out;
}

// The same per-byte mix with free weights. wa + wb has to equal n, which keeps every byte within
// 255, and n must not be 0.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t n) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= ((wa * x + wb * y) / n) << shift;
  }
  return out;
}

// Maps a distance to one of 32 steps along the gradient from start over middle to end, where the
// break gives the step at which the middle colour is reached. With the default 480 the diagonal is
// about 679, so a distance of 240 falls on step 11. With a break of 16 that is 5 parts start and
// 11 parts middle.
uint32_t ColorFor(uint8_t* d, float distance) {
  int32_t m = Int(d, kMaxValue);
  if (m == 0) m = 480;
  const float diagonal = sqrtf(2.0f * static_cast<float>(m) * static_cast<float>(m));
  const int32_t i = static_cast<int32_t>(distance / diagonal * 32);
  // Distances of a full diagonal or more take the end colour and never index the cache.
  if (i > 31) return Get<uint32_t>(d, kColorEnd);
  const int index = i < 0 ? 0 : i;
  const uint32_t cached = Get<uint32_t>(d, kCache + 4 * index);
  // Zero marks an empty entry, so a colour that comes out as 0 is simply computed again each time.
  if (cached != 0) return cached;
  int32_t k = Int(d, kColorBreak);
  k = k < 0 ? 0 : k > 32 ? 32 : k;
  const uint32_t start = Get<uint32_t>(d, kColorStart), middle = Get<uint32_t>(d, kColorMiddle),
                 end = Get<uint32_t>(d, kColorEnd);
  uint32_t color;
  if (index <= k) {
    // A break of 0 would make the divisor 0, so the middle colour is used directly.
    color = k == 0 ? middle
                   : Blend(start, middle, static_cast<uint32_t>(k - index),
                           static_cast<uint32_t>(index), static_cast<uint32_t>(k));
  } else if (k == 32) {
    color = end;
  } else {
    // The second half counts from the break: with a break of 16, step 24 has j = 8 and n = 16, an
    // even mix of middle and end.
    const uint32_t j = static_cast<uint32_t>(index - k), n = static_cast<uint32_t>(32 - k);
    color = Blend(middle, end, n - j, j, n);
  }
  Put<uint32_t>(d, kCache + 4 * index, color);
  return color;
}

void SetColor(svgml* view, uint32_t widget, uint32_t element, uint32_t color) {
  if (view == nullptr || element == 0) {
    pruliConsolePrintf("complication \"%s\": No element or view for set color", IdOf(view, widget));
    sysui::Fault("set_color");
    return;
  }
  const uint32_t handle = pruliGetAttribute(view, element, "fill");
  // The stops are colour words of the engine (its attributes store them so):
  // written as they are, without their alpha byte.
  const int rc = pruliSetColorAttributeValue(view, element, handle, color & 0xFFFFFFu);
  if (rc != 0)
    pruliConsolePrintf("complication \"%s\": failed to set color for element error: %d",
                       IdOf(view, widget), rc);
}

// Matches whole names in a space-separated class list, so "dot" is not found in "dots". An empty
// name matches nothing, which leaves all elements unmarked.
bool HasClass(svgml* view, uint32_t element, const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const char* klass = pruliGetElementClass(view, element);
  if (klass == nullptr) return false;
  const size_t length = strlen(name);
  // A hit inside a longer name does not end the search; it goes on one character further.
  for (const char* at = strstr(klass, name); at != nullptr; at = strstr(at + 1, name)) {
    const bool starts = at == klass || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Takes the element's translation as its position; an offset of 30 and 40 from the centre gives
// 50. Without a readable transform the distance is 0 and out stays untouched.
float DistanceOf(svgml* view, uint32_t element, float cx, float cy, pruli_transform* out) {
  const uint32_t handle = pruliGetAttribute(view, element, "transform");
  pruli_transform transform{};
  if (handle == 0 || pruliGetTransformAttributeValue(view, element, handle, &transform) != 0)
    return 0;
  if (out != nullptr) *out = transform;
  const float dx = transform.translate_x.absolute - cx, dy = transform.translate_y.absolute - cy;
  return sqrtf(dx * dx + dy * dy);
}

// Succeeds only with both coordinates, so callers never work with half a point.
bool Centre(svgml* view, uint32_t widget, float* cx, float* cy) {
  if (!TroveFloat(view, "oem.center_of_influence.x", cx) ||
      !TroveFloat(view, "oem.center_of_influence.y", cy)) {
    pruliConsolePrintf("complication \"%s\": Failed to get imu trove values", IdOf(view, widget));
    return false;
  }
  return true;
}

// Repaints sizes and colours for the current centre. It also runs during the blend back to
// interactive, when it updates the sizes and leaves the colours to AnimationFrame.
void Refresh(svgml* view, uint32_t widget) {
  uint8_t* d = Data(view, widget);
  // In the ambient state the elements keep the look that the switch gave them.
  if (d == nullptr || d[kAmbientState] == 1) return;
  float cx = 0, cy = 0;
  if (!Centre(view, widget, &cx, &cy)) return;
  const char* scale_class = pruli_widgets::NameText(view, d + kScaleClass);
  const char* color_class = pruli_widgets::NameText(view, d + kColorClass);
  // The distance lives outside the loop on purpose: an element with only the colour class takes
  // the distance of the last scale-class element before it in the walk, so the order in the markup
  // matters. Before the first such element it is 0.
  float distance = 0;
  for (uint32_t element = pruliGetFirstElement(view, widget, "*"); element != 0;) {
    d = Data(view, widget);
    if (HasClass(view, element, scale_class)) {
      pruli_transform transform{};
      // The whole transform is copied out, so writing it back below changes the scale and keeps
      // the translation.
      distance = DistanceOf(view, element, cx, cy, &transform);
      if (Scales(d)) {
        int32_t diameter = Int(d, kDiameter);
        if (diameter <= 0) diameter = 385;
        float factor = Float(d, kScaleFactor);
        // Zero selects the default, so a factor of 0 does not turn scaling off; the control type
        // does that.
        if (factor == 0) factor = 0.75f;
        float ratio = distance / static_cast<float>(diameter);
        ratio = ratio < 0 ? 0 : ratio > 1 ? 1 : ratio;
        // The growth falls off with the square of the remaining distance: with 0.75 and 385 the
        // scale is 1.75 at the centre, 1.1875 at 192.5 and 1 from 385 on.
        const float s = 1 + factor * (1 - ratio) * (1 - ratio);
        transform.scale_x = transform.scale_y = s;
        pruliSetTransformAttributeValue(view, element,
                                        pruliGetAttribute(view, element, "transform"), &transform);
      }
    }
    d = Data(view, widget);
    if (HasClass(view, element, color_class) && Get<int32_t>(d, kAnimTimerId) == 0 && Colours(d)) {
      SetColor(view, widget, element, ColorFor(d, distance));
    }
    element = pruliIterateNextElement(view, widget, element, "*");
  }
}

// Draws one step of a colour blend and arms the timer for the next. Distances are taken anew in
// each frame, so the blend follows a centre that moves meanwhile.
void AnimationFrame(svgml* view, uint32_t widget, int64_t time, bool interactive) {
  float cx = 0, cy = 0;
  if (!Centre(view, widget, &cx, &cy)) return;
  uint8_t* d = Data(view, widget);
  const int32_t duration = Int(d, interactive ? kToInteractiveDuration : kToAmbientDuration);
  if (duration == 0) return;
  const int64_t elapsed = time - Get<int64_t>(d, kAnimStart);
  const float e = EasedProgress(elapsed, duration);
  // Whole percent for Mix; the eased progress lies between 0 and 1, so this stays within 0 and
  // 100.
  const uint32_t b = static_cast<uint32_t>(100 * e);
  const char* scale_class = pruli_widgets::NameText(view, d + kScaleClass);
  const char* color_class = pruli_widgets::NameText(view, d + kColorClass);
  float distance = 0;
  for (uint32_t element = pruliGetFirstElement(view, widget, "*"); element != 0;) {
    d = Data(view, widget);
    if (HasClass(view, element, scale_class)) distance = DistanceOf(view, element, cx, cy, nullptr);
    if (HasClass(view, element, color_class) && Colours(d)) {
      const uint32_t middle = Get<uint32_t>(d, kColorMiddle);
      uint32_t color;
      if (interactive) {
        color = Mix(ColorFor(d, distance), middle, b);
      } else {
        // Frames are about 50 ms apart, so the last 50 ms go straight to the middle colour: with a
        // duration of 800 that is from 751 ms on. Otherwise the display could come to rest just
        // short of it.
        color = elapsed > duration - 50 ? middle : Mix(middle, ColorFor(d, distance), b);
      }
      SetColor(view, widget, element, color);
    }
    element = pruliIterateNextElement(view, widget, element, "*");
  }
  d = Data(view, widget);
  const bool again = interactive ? (elapsed < duration || e < 1) : elapsed < duration;
  if (!again) {
    // Clearing the id marks the blend as finished and lets Refresh colour the elements again once
    // the state is interactive.
    Put<int32_t>(d, kAnimTimerId, 0);
    return;
  }
  const int rc =
      pruliSetWidgetTimer(view, widget, 50, interactive ? kInteractiveTimer : kAmbientTimer);
  if (rc != 0) {
    pruliConsolePrintf(
        interactive
            ? "complication \"%s\": Interactive timer creation failed! result: %d  attemtped "
              "duration: %d"
            : "complication \"%s\": Ambient timer creation failed! result: %d  attemtped "
              "duration: %d",
        IdOf(view, widget), rc, 50);
    // With no timer there will be no next frame, so the id must not keep Refresh from colouring.
    Put<int32_t>(Data(view, widget), kAnimTimerId, 0);
  }
}

// Listens to y alone although Centre reads both coordinates, so an x written before y is picked up
// by the same refresh. Result 17 is accepted without a message.
void Listen(svgml* view, uint32_t widget) {
  const int rc = pruliAddTroveValueListener(view, widget, "oem.center_of_influence.y");
  if (rc != 0 && rc != 17)
    pruliConsolePrintf("complication \"%s\": Failed to add trove listener: %d ", IdOf(view, widget),
                       rc);
}

// Keeps the state and the timer id in step with the display events. Before a blend starts, the
// timer of the opposite one is set to 0, and the id then names the new direction.
int DistanceColorAndScale(svgml* view, uint32_t, uint32_t widget, int64_t time, int32_t event,
                          int32_t x, intptr_t y, intptr_t z) {
  uint8_t* d = Data(view, widget);
  if (d == nullptr) return 0;
  if (event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) {
    if (event == PRULI_EVENT_LOAD) {
      Put<int32_t>(d, kToInteractiveDuration, 800);
      Put<int32_t>(d, kToAmbientDuration, 800);
      Put<int32_t>(d, kMaxValue, 480);
      // State 2 is what the switch to ambient requires, so a widget loaded with the animation
      // disabled starts at 0.
      d[kAmbientState] = Enabled(d) ? 2 : 0;
    }
    // A reload also drops the cached colours and forgets a running blend.
    memset(d + kCache, 0, 128);
    Put<int32_t>(d, kAnimTimerId, 0);
    Listen(view, widget);
  } else if (event == PRULI_EVENT_UNLOAD && z == 1) {
    pruliRemoveTroveValueListener(view, widget, "oem.center_of_influence.y");
  } else if (event == PRULI_EVENT_CHANGE &&
             pruliIsTroveChangeEvent(view, event, static_cast<uint32_t>(x)) == 1) {
    int32_t id = 0;
    const int rc = pruliGetTroveChangeId(view, event, x, static_cast<int32_t>(y), 0, &id);
    if (rc != 0)
      pruliConsolePrintf("complication \"%s\": pruliGetTroveChangeId failed!: %d ",
                         IdOf(view, widget), rc);
    Refresh(view, widget);
  } else if (event == kToAmbient) {
    // Requiring state 2 means that a repeated ambient event does not restart the blend.
    if (Enabled(d) && d[kAmbientState] == 2) {
      if (Get<int32_t>(d, kAnimTimerId) == kInteractiveTimer)
        pruliSetWidgetTimer(view, widget, 0, kInteractiveTimer);
      d = Data(view, widget);
      Put<int64_t>(d, kAnimStart, time);
      // From here on Refresh returns early, so a moving centre no longer changes the sizes.
      d[kAmbientState] = 1;
      Put<int32_t>(d, kAnimTimerId, kAmbientTimer);
      pruliSetWidgetTimer(view, widget, 1, kAmbientTimer);
    }
  } else if (event == kToInteractive) {
    // Stays 0 if the value cannot be read, which counts as not tilted and lets the blend run.
    float tilted = 0;
    if (!TroveFloat(view, "tilt.tilted", &tilted))
      pruliConsolePrintf("complication \"%s\": failed to get trove value for name = %s",
                         IdOf(view, widget), "tilt.tilted");
    d = Data(view, widget);
    if (!(Enabled(d) && d[kAmbientState] == 1 && tilted == 0)) {
      // The direct way without a blend. State and id have to be set before Refresh, which would
      // return in state 1 and skip the colours with an id set.
      d[kAmbientState] = 2;
      Put<int32_t>(d, kAnimTimerId, 0);
      Refresh(view, widget);
    } else {
      if (Get<int32_t>(d, kAnimTimerId) == kAmbientTimer)
        pruliSetWidgetTimer(view, widget, 0, kAmbientTimer);
      d = Data(view, widget);
      Put<int64_t>(d, kAnimStart, time);
      d[kAmbientState] = 2;
      Put<int32_t>(d, kAnimTimerId, kInteractiveTimer);
      pruliSetWidgetTimer(view, widget, 1, kInteractiveTimer);
    }
  } else if (event == PRULI_EVENT_TIMER && z == kInteractiveTimer) {
    // A frame that was already due when the direction changed is dropped here, so two blends do
    // not write the same fills.
    if (Get<int32_t>(d, kAnimTimerId) != kAmbientTimer && d[kAmbientState] != 1)
      AnimationFrame(view, widget, time, true);
  } else if (event == PRULI_EVENT_TIMER && z == kAmbientTimer) {
    if (Get<int32_t>(d, kAnimTimerId) != kInteractiveTimer && d[kAmbientState] != 2)
      AnimationFrame(view, widget, time, false);
  }
  return 0;
}

// Used by the attributes that ColorFor depends on: the three stops, the break and the maximum
// value. The cache has to be emptied before Refresh, or the old colours would be painted again.
void ColorChanged(svgml* view, uint32_t widget, uint32_t) {
  uint8_t* d = Data(view, widget);
  if (d == nullptr) return;
  memset(d + kCache, 0, 128);
  Refresh(view, widget);
}

// For attributes that leave the cached gradient valid.
void AttributeChanged(svgml* view, uint32_t widget, uint32_t) { Refresh(view, widget); }

const pruliwidgetenum kControlTypes[] = {{0, "color"}, {1, "scale"}, {2, "color-and-scale"}};
const pruliwidgetenum kEnabled[] = {{0, "disabled"}, {1, "enabled"}};
constexpr uint32_t kTypeColor = 0x5FF;
// A new attribute that influences ColorFor has to name ColorChanged as its callback, or the cache
// goes stale.
const pruliwidgetattribute kAttributes[] = {
    {"DistanceColorAndScale.color-start", kTypeColor, ColorChanged, nullptr, 0, kColorStart, 4, 0,
     1},
    {"DistanceColorAndScale.color-middle", kTypeColor, ColorChanged, nullptr, 0, kColorMiddle, 4, 0,
     1},
    {"DistanceColorAndScale.color-end", kTypeColor, ColorChanged, nullptr, 0, kColorEnd, 4, 0, 1},
    {"DistanceColorAndScale.color-break", pruli_widgets::kTypeInt, ColorChanged, nullptr, 0,
     kColorBreak, 4, 0, 1},
    {"DistanceColorAndScale.max_value", pruli_widgets::kTypeInt, ColorChanged, nullptr, 0,
     kMaxValue, 4, 0, 1},
    {"DistanceColorAndScale.scale-class-name", pruli_widgets::kTypeName, AttributeChanged, nullptr,
     0, kScaleClass, 2, 0, 1},
    {"DistanceColorAndScale.color-class-name", pruli_widgets::kTypeName, AttributeChanged, nullptr,
     0, kColorClass, 2, 0, 1},
    {"DistanceColorAndScale.influence-diameter", pruli_widgets::kTypeInt, AttributeChanged, nullptr,
     0, kDiameter, 4, 0, 1},
    {"DistanceColorAndScale.scale-factor", pruli_widgets::kTypeFloat, AttributeChanged, nullptr, 0,
     kScaleFactor, 4, 0, 1},
    {"DistanceColorAndScale.widget-control-type", pruli_widgets::kTypeEnum, AttributeChanged,
     kControlTypes, 0, kControlType, 1, sizeof(kControlTypes), 1},
    {"DistanceColorAndScale.ambient-anim-enabled", pruli_widgets::kTypeEnum, AttributeChanged,
     kEnabled, 0, kAmbientAnimEnabled, 1, sizeof(kEnabled), 1},
    {"DistanceColorAndScale.anim-to-interactive-dur", pruli_widgets::kTypeInt, AttributeChanged,
     nullptr, 0, kToInteractiveDuration, 4, 0, 1},
    {"DistanceColorAndScale.anim-to-ambient-dur", pruli_widgets::kTypeInt, AttributeChanged,
     nullptr, 0, kToAmbientDuration, 4, 0, 1},
};
const pruliwidgetfield kFields[] = {{"", "_field_ambient_state", kAmbientState, 1, 1},
                                    {"", "_field_anim_timer_id", kAnimTimerId, 4, 1}};

}  // namespace

// The 13 and the 2 equal the entry counts of kAttributes and kFields and have to change with them.
extern "C" const pruliwidgetdefinition pruliDistanceColorAndScaleWidget = {"DistanceColorAndScale",
                                                                           kAttributes,
                                                                           kFields,
                                                                           nullptr,
                                                                           DistanceColorAndScale,
                                                                           PRULI_WIDGET_CALLBACK,
                                                                           kDataSize,
                                                                           13,
                                                                           2,
                                                                           0,
                                                                           3,
                                                                           nullptr,
                                                                           0};

namespace zandrelface {
// For tests: the gradient colour of a distance with the block's stops.
uint32_t GradientColorForTest(uint8_t* block, float distance) { return ColorFor(block, distance); }
// The curve that Refresh applies, as a function without a view, so a change to one belongs in the
// other. A distance of 77 with the defaults gives a ratio of 0.2 and a scale of 1 + 0.75 * 0.64 =
// 1.48.
float ScaleForDistance(float distance, int32_t diameter, float factor) {
  if (diameter == 0) diameter = 385;
  if (factor == 0) factor = 0.75f;
  float ratio = distance / static_cast<float>(diameter);
  ratio = ratio < 0 ? 0 : ratio > 1 ? 1 : ratio;
  return 1 + factor * (1 - ratio) * (1 - ratio);
}
}  // namespace zandrelface
