// MarqueeText: a text wider than its container scrolls sideways, followed
// at a gap by a copy of itself, in passes framed by delays.
#include "widget/widget_marquee.h"

#include <math.h>

#include "event/event_context.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "widget/widget_protocol.h"

// Works out where a scrolling text stands from the time elapsed since its start, and moves it with
// a widget timer that is set again after each unfinished step. MarqueeControl does the arithmetic
// without touching the view; Control feeds it from the widget's data record, stores the result,
// lets UpdateView draw it and sets the timer. Loading first verifies the children, then saves the
// text's attributes, fills the copy, measures and starts. That order matters, because drawing
// overwrites the saved attributes and the measured widths decide whether anything scrolls.
extern "C" void widget_marquee_function(void) {}

namespace pruli_widgets {

namespace {

// Converts seconds to whole milliseconds: 0.5 gives 500. An unset delay is NaN and becomes 0; a
// negative one fills in the step's error and returns false.
bool Delay(float seconds, int64_t* out, MarqueeStep* step) {
  if (isnan(seconds)) {
    *out = 0;
    return true;
  }
  if (seconds < 0) {
    step->error = kPruliInvalid;
    step->message = "MarqueeText delay attribute values cannot be negative.";
    return false;
  }
  *out = static_cast<int64_t>(seconds * 1000.0f);
  return true;
}

}  // namespace

// Time of one scroll in milliseconds, or -1 with the error set. The way is the text plus the gap,
// so at its end the copy stands where the text began. A text of 200 with spacing 2, space width 5
// and velocity 10 takes (200 + 10) * 1000 / 10 = 21000 ms.
int64_t MarqueeScrollDuration(const MarqueeSettings& s, MarqueeStep* step) {
  float spacing = isnan(s.spacing) ? 0.0f : s.spacing;
  if (spacing < 0) {
    step->error = kPruliInvalid;
    step->message = "MarqueeText spacing attribute value cannot be negative.";
    return -1;
  }
  float velocity = isnan(s.velocity) ? 10.0f : s.velocity;
  if (velocity < 0) {
    step->error = kPruliInvalid;
    step->message = "MarqueeText velocity attribute value cannot be negative.";
    return -1;
  }
  // Avoids a division by zero; MarqueeControl takes a duration of 0 as stopped.
  if (velocity == 0) return 0;
  return static_cast<int64_t>(lroundf((s.text_width + spacing * s.space_width) * 1000.0f / velocity));
}

// Derives phase, offset and next delay from the settings and two times, keeping no state of its
// own, so a late timer makes the text jump ahead but does not shift the schedule.
MarqueeStep MarqueeControl(const MarqueeSettings& s, int64_t start_ms, int64_t now) {
  // Stopped with no delay is the preset result. It also stands when the last pass is over, and
  // start_ms is then kept, so later calls still find the marquee finished.
  MarqueeStep step{0, nullptr, kMarqueeStopped, 0, 0.0f, start_ms};
  int32_t count = s.repeat_count == PRULI_UNDEFINED ? 1 : s.repeat_count;
  if (count < -1) {
    step.error = kPruliInvalid;
    step.message = "MarqueeText repeat count attribute value cannot be less than -1.";
    return step;
  }
  // Endless repetition is treated as a very large count, so the same arithmetic serves both cases.
  if (count == -1) count = 2147483647;
  int64_t n = MarqueeScrollDuration(s, &step);
  if (n < 0) return step;
  int64_t b, s1, s2, r;
  if (!Delay(s.begin_delay, &b, &step) || !Delay(s.scroll_begin_delay, &s1, &step) ||
      !Delay(s.scroll_end_delay, &s2, &step) || !Delay(s.repeat_delay, &r, &step))
    return step;
  // A text that fits its container does not scroll. Start time 0 means not started, so the next
  // call that may scroll begins afresh from its own time.
  if (!s.scrolling || s.text_width <= s.container_width || count == 0 || n <= 0) {
    step.start_ms = 0;
    return step;
  }
  if (step.start_ms == 0) step.start_ms = now;
  int64_t elapsed = now - step.start_ms;
  // A time before the start counts as the start itself, which keeps the remainder below from going
  // negative.
  if (elapsed < 0) elapsed = 0;
  const float velocity = isnan(s.velocity) ? 10.0f : s.velocity;
  const float spacing_width = (isnan(s.spacing) ? 0.0f : s.spacing) * s.space_width;
  // One pass is rest, scroll, rest and repeat delay. The last pass has no repeat delay, hence the
  // "- r" below. With b = 1000, s1 = s2 = 500, n = 21000, r = 2000 and two passes, a pass is 24000
  // and the end comes at 1000 + 48000 - 2000 = 47000.
  const int64_t pass = s1 + n + s2 + r;
  if (elapsed < b) {
    step.phase = kMarqueeInitialDelay;
    step.delay_ms = b - elapsed;
  } else if (elapsed < b + static_cast<int64_t>(count) * pass - r) {
    int64_t z = (elapsed - b) % pass;
    if (z < s1) {
      step.phase = kMarqueeRestBefore;
      step.delay_ms = s1 - z;
    } else if (z <= s1 + n) {
      // The upper bound is inclusive, so z = s1 + n still gives the full offset even when there is
      // no rest afterwards.
      step.phase = kMarqueeScrolling;
      // With velocity 10, s1 = 500 and z = 10500 the offset is 100. The limit matters because the
      // duration is rounded and float arithmetic may overshoot the full way.
      float offset = velocity / 1000.0f * static_cast<float>(z - s1);
      float limit = s.text_width + spacing_width;
      step.offset = offset < limit ? offset : limit;
      // While scrolling, the position is worked out again every 10 ms.
      step.delay_ms = 10;
    } else if (z < s1 + n + s2) {
      step.phase = kMarqueeRestAfter;
      step.delay_ms = s1 + n + s2 - z;
    } else {
      step.phase = kMarqueeRepeatDelay;
      step.delay_ms = pass - z;
    }
    // The phases above subtract z from a bound it lies below, so their delay is positive. A delay
    // of 0 would leave an unfinished marquee without a timer to carry it on.
    if (step.delay_ms == 0) {
      step.error = kPruliInvalid;
      step.message = "controllerUpdate";
    }
  }
  return step;
}

}  // namespace pruli_widgets

namespace {

using namespace pruli_widgets;

// Byte offsets in the widget's 104-byte data record. Bytes 0 to 31 hold the attributes listed in
// kAttributes; from kTextWidth on comes run-time state, cleared on load. The saved lengths take 12
// bytes apiece.
enum : int {
  kScrolling = 0,
  kVelocity = 4,
  kSpacing = 8,
  kBeginDelay = 12,
  kScrollBeginDelay = 16,
  kScrollEndDelay = 20,
  kRepeatDelay = 24,
  kRepeatCount = 28,
  kTextWidth = 32,
  kContainerWidth = 36,
  kSpaceWidth = 40,
  kStartTime = 44,
  kZone = 52,
  kTimerDelay = 56,
  kOffset = 64,
  kSavedX = 68,
  kSavedWidth = 80,
  kSavedAnchor = 92,
  kRtl = 96,
};

// Copies instead of casting the pointer, because the 8-byte start time sits at offset 44, which is
// not a multiple of 8.
template <typename T>
T Get(const uint8_t* data, int offset) {
  T value;
  pruli_memcpy(&value, data + offset, sizeof(value));
  return value;
}
template <typename T>
void Put(uint8_t* data, int offset, T value) {
  pruli_memcpy(data + offset, &value, sizeof(value));
}

uint8_t* Data(svgml* view, uint32_t widget) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliMarqueeText));
}

int Error(svgml* view, uint32_t widget, int code, const char* message) {
  return PRULI_LOG_ERROR(code, message, pruliGetElementId(view, widget));
}

MarqueeSettings Settings(const uint8_t* data) {
  MarqueeSettings s{};
  s.scrolling = data[kScrolling] != 0;  // undefined counts as true
  s.velocity = Get<float>(data, kVelocity);
  s.spacing = Get<float>(data, kSpacing);
  s.begin_delay = Get<float>(data, kBeginDelay);
  s.scroll_begin_delay = Get<float>(data, kScrollBeginDelay);
  s.scroll_end_delay = Get<float>(data, kScrollEndDelay);
  s.repeat_delay = Get<float>(data, kRepeatDelay);
  s.repeat_count = Get<int32_t>(data, kRepeatCount);
  s.text_width = Get<float>(data, kTextWidth);
  s.container_width = Get<float>(data, kContainerWidth);
  s.space_width = Get<float>(data, kSpaceWidth);
  return s;
}

uint32_t Text(svgml* view, uint32_t widget) { return pruliGetElementById(view, widget, "text", nullptr); }

int SetLength(svgml* view, uint32_t element, const char* name, uint32_t flags, float absolute) {
  pruli_length length{flags, 0.0f, absolute};
  return pruliSetLengthAttributeValue(view, element, pruliGetAttribute(view, element, name), &length);
}

// Keeps the text's own x, width and anchor for RestoreAttributes. It must run before the first
// Control, whose UpdateView overwrites them.
void SaveAttributes(svgml* view, uint32_t widget, uint8_t* data) {
  uint32_t text = Text(view, widget);
  if (text == 0) return;
  pruli_length x{}, width{};
  pruliGetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "x"), &x);
  pruliGetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "width"), &width);
  // Preset to undefined, so if the read stores nothing, the anchor is later restored as undefined.
  int32_t anchor = PRULI_UNDEFINED;
  pruliGetEnumAttributeValue(view, text, pruliGetAttribute(view, text, "text-anchor"), &anchor);
  // The record is fetched again after the attribute calls instead of relying on the pointer passed
  // in.
  data = Data(view, widget);
  if (data == nullptr) return;
  pruli_memcpy(data + kSavedX, &x, sizeof(x));
  pruli_memcpy(data + kSavedWidth, &width, sizeof(width));
  Put<int32_t>(data, kSavedAnchor, anchor);
}

void RestoreAttributes(svgml* view, uint32_t widget, const uint8_t* data) {
  uint32_t text = Text(view, widget);
  if (text == 0) return;
  pruli_length x, width;
  pruli_memcpy(&x, data + kSavedX, sizeof(x));
  pruli_memcpy(&width, data + kSavedWidth, sizeof(width));
  int32_t anchor = Get<int32_t>(data, kSavedAnchor);
  pruliSetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "x"), &x);
  pruliSetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "width"), &width);
  uint32_t handle = pruliGetAttribute(view, text, "text-anchor");
  // An undefined anchor must be cleared, not written back as if it were an enum value.
  if (anchor == PRULI_UNDEFINED || anchor == PRULI_UNDEFINED_ENUM) {
    pruliSetAttributeUndefined(view, text, handle);
  } else {
    pruliSetEnumAttributeValue(view, text, handle, anchor);
  }
}

void CopyText(svgml* view, uint32_t widget) {
  const char* buffer = nullptr;
  int32_t length = 0;
  if (pruliGetWidgetTextBuffer(view, widget, "text", nullptr, &buffer, &length) != 0 || buffer == nullptr) return;
  char copy[256];
  // The text comes with a length, while SetText is given a terminated string. At most 255 bytes
  // are taken: a text of 300 bytes gives a copy of 255 and a NUL.
  int32_t n = length < static_cast<int32_t>(sizeof(copy)) - 1 ? length : static_cast<int32_t>(sizeof(copy)) - 1;
  pruli_memcpy(copy, buffer, static_cast<size_t>(n));
  copy[n] = '\0';
  uint32_t other = pruliGetElementById(view, widget, "copy-text", nullptr);
  if (other != 0) SetText(view, other, "text-buffer", copy);
}

// Reads the container, text and space widths that MarqueeControl works with. They are stored after
// the checks have passed, so a failed measurement leaves the previous values in place.
int Measure(svgml* view, uint32_t widget) {
  int32_t width = 0, height = 0;
  pruliGetElementSize(view, widget, &width, &height);
  if (width < 0) return Error(view, widget, kPruliInvalid, "modelSetContainerWidth");
  uint32_t text = Text(view, widget);
  if (text == 0) return Error(view, widget, kPruliInvalid, "viewUpdateTextData");
  // The line width starts as NaN so that a metrics call that stores nothing is caught by the check
  // below.
  float line_width = NAN, element_height = 0, line_advance = 0, total_advance = 0, font_size = 0;
  int8_t rtl = 0, continues = 0;
  int32_t line_height = 0, baseline = 0, descent = 0;
  pruliCalculateTextElemTextMetrics(view, text, static_cast<float>(width), static_cast<float>(height), &line_width,
                                    &element_height, &line_advance, &total_advance, &rtl, &continues, &font_size,
                                    &line_height, &baseline, &descent);
  if (isnan(line_width) || line_width < 0) return Error(view, widget, kPruliInvalid, "modelSetTextWidth");
  float space = 0, space_advance = 0;
  pruliGetTextWidthFloat(view, text, " ", 1, &space, &space_advance);
  if (space_advance < 0) return Error(view, widget, kPruliInvalid, "modelSetSpaceWidth");
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return kPruliInvalid;
  Put(data, kContainerWidth, static_cast<float>(width));
  Put(data, kTextWidth, line_width);
  Put(data, kSpaceWidth, space_advance);
  Put<int32_t>(data, kRtl, rtl > 0 ? 1 : 0);
  return 0;
}

// Draws the phase and offset that Control has just stored. The copy is found as the sibling right
// after the text, not by its id, which is why Verify checks their order.
void UpdateView(svgml* view, uint32_t widget, const uint8_t* data) {
  uint32_t text = Text(view, widget);
  uint32_t other = text != 0 ? pruliGetNextSiblingElement(view, text, nullptr) : 0;
  if (text == 0 || other == 0) return;
  const int32_t phase = Get<int32_t>(data, kZone);
  const bool rtl = Get<int32_t>(data, kRtl) != 0;
  const float container = Get<float>(data, kContainerWidth);
  const float spacing = isnan(Get<float>(data, kSpacing)) ? 0.0f : Get<float>(data, kSpacing);
  const float spacing_width = spacing * Get<float>(data, kSpaceWidth);
  const float offset = Get<float>(data, kOffset);
  const bool scrolling = data[kScrolling] != 0;
  pruli_length saved_width;
  pruli_memcpy(&saved_width, data + kSavedWidth, sizeof(saved_width));
  SetUndefined(view, text, "text-anchor");
  // Right-to-left text starts at the right edge and moves the other way. In a container of 100
  // with offset 30, its x is 99 + 30 = 129, while left-to-right text is at -30.
  const float base = rtl ? container - 1 : 0.0f;
  SetLength(view, other, "x", 2, rtl ? -spacing_width : spacing_width);
  switch (phase) {
    case kMarqueeStopped: {
      // The restore works from a private copy of the record, so attribute writes cannot change the
      // saved values under it. The 104 bytes must match the size in the widget definition.
      uint8_t copy[104];
      pruli_memcpy(copy, data, sizeof(copy));
      RestoreAttributes(view, widget, copy);
      // Writes the end of the run back to the attribute, so that it reads "false" once the marquee
      // has stopped.
      if (scrolling) SetText(view, widget, "MarqueeText.scrolling", "false");
      break;
    }
    case kMarqueeInitialDelay:
    case kMarqueeRepeatDelay:
      SetLength(view, text, "x", 0, base);
      // During the initial and repeat delays the text has its own saved width; for the rests and
      // the scroll the width is undefined, so it is not held to that size.
      pruliSetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "width"), &saved_width);
      SetText(view, other, "display", "none");
      break;
    case kMarqueeRestBefore:
    // The rest after a scroll puts the text back at its base and hides the copy. Nothing appears
    // to move, because the copy had just reached that place.
    case kMarqueeRestAfter:
      SetUndefined(view, text, "width");
      SetLength(view, text, "x", 0, base);
      SetText(view, other, "display", "none");
      break;
    default:
      SetLength(view, text, "x", 0, rtl ? base + offset : base - offset);
      SetUndefined(view, text, "width");
      SetText(view, other, "display", "inline");
      break;
  }
}

// Runs one step: compute, store, draw, set the timer. Storing comes before drawing because
// UpdateView reads phase and offset from the record.
int Control(svgml* view, uint32_t widget, int64_t now) {
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return Fault("marquee_text");
  MarqueeStep step = MarqueeControl(Settings(data), Get<int64_t>(data, kStartTime), now);
  // Leaves before anything is stored, so an invalid attribute changes neither the record nor the
  // view.
  if (step.error != 0) return Error(view, widget, step.error, step.message);
  Put<int64_t>(data, kStartTime, step.start_ms);
  Put<int32_t>(data, kZone, step.phase);
  Put<int64_t>(data, kTimerDelay, step.delay_ms);
  Put<float>(data, kOffset, step.offset);
  UpdateView(view, widget, data);
  // Cancels the pending timer first; a stopped marquee has delay 0 and stays without one.
  pruliSetWidgetTimer(view, widget, 0, 0);
  if (step.delay_ms > 0) {
    // The timer takes 32 bits, about 24.8 days in milliseconds. A delay of 30 days is cut to that;
    // when the timer fires, the rest is computed anew from the start time.
    int64_t delay = step.delay_ms < 0x7FFFFFFF ? step.delay_ms : 0x7FFFFFFF;
    pruliSetWidgetTimer(view, widget, static_cast<int32_t>(delay), 0);
  }
  return 0;
}

bool IsText(svgml* view, uint32_t element) {
  const char* tag = TagOf(view, element);
  return tag != nullptr && pruli_strcmp(tag, "text") == 0;
}

int Verify(svgml* view, uint32_t widget) {
  uint32_t text = Text(view, widget);
  if (text == 0) {
    Error(view, widget, kPruliInvalid, "MarqueeText child with id='text' not found.");
  } else if (!IsText(view, text)) {
    Error(view, widget, kPruliInvalid, "MarqueeText child element must be a text element.");
  }
  uint32_t other = pruliGetElementById(view, widget, "copy-text", nullptr);
  // Set by faults of the copy itself: missing, not a text, or with width, anchor or display
  // preset. Faults of the "text" child and of the sibling order are logged without failing here;
  // Measure fails later if "text" is missing.
  int failed = 0;
  if (other == 0) {
    failed = Error(view, widget, kPruliInvalid, "MarqueeText child with id='copy-text' not found.");
  } else {
    if (!IsText(view, other))
      failed = Error(view, widget, kPruliInvalid, "MarqueeText child element must be a text element.");
    uint32_t next = text != 0 ? pruliGetNextSiblingElement(view, text, nullptr) : 0;
    if (next == 0 || pruliIsSameElement(view, next, other) != 1)
      Error(view, widget, kPruliInvalid,
            "MarqueeText child with id='copy-text' must be immediate sibling of 'text' child.");
    uint32_t width = pruliGetAttribute(view, other, "width");
    if (width != 0 && pruliIsAttributeUndefined(view, other, width) != 1)
      failed = Error(view, widget, kPruliInvalid, "MarqueeText id='copy-text' width attribute value must be undefined");
    uint32_t anchor = pruliGetAttribute(view, other, "text-anchor");
    if (anchor != 0 && pruliIsAttributeUndefined(view, other, anchor) != 1)
      failed = Error(view, widget, kPruliInvalid,
                     "MarqueeText id='copy-text' text-anchor attribute value must be undefined");
    // Starts empty, so a display value that cannot be read does not pass for "none".
    char display[16] = "";
    pruliGetElementAttributeValue(view, other, "display", display, sizeof(display));
    if (pruli_strcmp(display, "none") != 0)
      failed = Error(view, widget, kPruliInvalid, "MarqueeText id='copy-text' display attribute value must be 'none'");
  }
  if (failed != 0) return Error(view, widget, failed, "viewVerifyChildElements");
  return 0;
}

int MarqueeCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                    intptr_t z) {
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return Fault("marquee_text");
  int result = 0;
  // Event times of 0 or EVENT_TIME_NOW are replaced by the monotonic clock, which also keeps 0
  // free to mean not started. The default handler still receives the time as it came.
  const int64_t now = time == EVENT_TIME_NOW || time == 0 ? pruliGetMonotonicTime(view) : time;
  if (event == PRULI_EVENT_LOAD && z == 1) {
    // Clears the run-time state from byte 32 up to the end of kRtl at 100; the attributes below it
    // keep their values.
    pruli_memset(data + kTextWidth, 0, 100 - kTextWidth);
    result = Verify(view, widget);
  } else if (event == PRULI_EVENT_LOAD && z == 2) {
    SaveAttributes(view, widget, data);
    CopyText(view, widget);
    result = Measure(view, widget);
    if (result == 0) result = Control(view, widget, now);
  } else if (event == PRULI_EVENT_RELOAD || event == PRULI_EVENT_TIMER) {
    // Reload and timer steps reuse the stored widths; measuring is done on load and when scrolling
    // changes.
    result = Control(view, widget, now);
  } else if (event == PRULI_EVENT_UNLOAD) {
    // Cancels the timer before putting the text's own attributes back, so no later step moves the
    // text again.
    pruliSetWidgetTimer(view, widget, 0, 0);
    RestoreAttributes(view, widget, data);
  }
  // An error ends the event here, and the default behaviour is skipped.
  if (result != 0) return result;
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// Copies and measures again before the step, as the text or container may have changed since load.
// If measuring fails, the marquee keeps its present state.
void ScrollingChanged(svgml* view, uint32_t element, uint32_t) {
  CopyText(view, element);
  if (Measure(view, element) == 0) Control(view, element, pruliGetMonotonicTime(view));
}

const pruliwidgetenum kBoolean[] = {{0, "false"}, {1, "true"}};

// Offsets and sizes must agree with the data record. Scrolling has a change function; a new value
// for another attribute takes effect at the next Control.
const pruliwidgetattribute kAttributes[] = {
    {"MarqueeText.scrolling", kTypeEnum, ScrollingChanged, kBoolean, 0, kScrolling, 1, sizeof(kBoolean), 1},
    {"MarqueeText.spacing", kTypeFloat, nullptr, nullptr, 0, kSpacing, 4, 0, 1},
    {"MarqueeText.velocity", kTypeFloat, nullptr, nullptr, 0, kVelocity, 4, 0, 1},
    {"MarqueeText.beginDelay", kTypeFloat, nullptr, nullptr, 0, kBeginDelay, 4, 0, 1},
    {"MarqueeText.scrollBeginDelay", kTypeFloat, nullptr, nullptr, 0, kScrollBeginDelay, 4, 0, 1},
    {"MarqueeText.scrollEndDelay", kTypeFloat, nullptr, nullptr, 0, kScrollEndDelay, 4, 0, 1},
    {"MarqueeText.repeatDelay", kTypeFloat, nullptr, nullptr, 0, kRepeatDelay, 4, 0, 1},
    {"MarqueeText.repeatCount", kTypeInt, nullptr, nullptr, 0, kRepeatCount, 4, 0, 1},
};

// Describes the run-time part of the record; offsets and sizes must follow the enum above.
const pruliwidgetfield kFields[] = {
    {"", "_field_model.data.start_time", kStartTime, 8, 1},
    {"", "_field_model.data.zone", kZone, 4, 1},
    {"", "_field_model.data.timer_delay", kTimerDelay, 8, 1},
    {"", "_field_model.data.position_offset", kOffset, 4, 1},
    {"", "_field_model.data.text_width", kTextWidth, 4, 1},
    {"", "_field_model.data.container_width", kContainerWidth, 4, 1},
    {"", "_field_model.data.space_width", kSpaceWidth, 4, 1},
    {"", "_field_view.saved_x", kSavedX, 12, 1},
    {"", "_field_view.saved_width", kSavedWidth, 12, 1},
    {"", "_field_view.saved_text_anchor", kSavedAnchor, 4, 1},
    {"", "_field_view.is_rtl", kRtl, 4, 1},
};

}  // namespace

extern "C" {

// The numbers repeat facts from above: 104 bytes of data, 8 attributes and 11 fields. They must
// change together with the record and the two tables.
const pruliwidgetdefinition pruliMarqueeText = {
    "MarqueeText", kAttributes, kFields, nullptr, MarqueeCallback, PRULI_WIDGET_CALLBACK, 104, 8, 11, 1, 0, nullptr, 0};

}  // extern "C"
