// AlignedArc with its AlignedArcImage and AlignedArcText items: a row of
// images and texts laid along a circular arc, aligned left, in the middle
// or right, cut with an ellipsis where it does not fit.
#include <math.h>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "widget/widget_aligned.h"
#include "widget/widget_protocol.h"

// Lays out two kinds of row, one along an arc and one on a straight line, in two walks over the
// children: the first finds what fits and where to cut, the second hands out positions. In the
// arc, image and text items keep their own spans in widget data, and AlignArc writes widths and
// start angles back to them as attributes. Those writes reach ImageChanged and TextChanged, which
// refresh the item's data and inner element. An item whose span moves on a CHANGE event passes
// CHANGE to its parent, which aligns again. AlignedLine has no item widgets; it recognises
// children by id prefix and measures them itself.
extern "C" void widget_aligned_function(void) {}

namespace {

using namespace pruli_widgets;

constexpr float kTwoPi = 6.2831859f;
// These are the byte values stored in the widget data for the enumerated attributes. "false" is
// stored as 32, so a flag has to be compared with kTrue; a test for non-zero would take "false"
// for true.
constexpr int8_t kLeft = 1, kMiddle = 2, kRight = 3, kTrue = 31;

// AlignedArc data.
enum : int {
  // Offsets 0 to 13 hold the attributes from the markup, and those from 16 on hold values derived
  // from them in the load pass. Alignment and the reversed flag take one byte each, so they are
  // read directly as int8_t and not through a four-byte Get.
  kRadius = 0,
  kStart = 4,
  kMax = 8,
  kAlignment = 12,
  kReversed = 13,
  kEffectiveStart = 16,
  kEffectiveMax = 20,
  kChildCount = 24,
  kEllipsisShown = 28,
  kEllipsisWidth = 32,
  kEllipsisAngle = 36,
};
// AlignedArcImage data.
enum : int {
  // kImageWidth is the limit set by AlignArc, undefined when the image is uncut. kImageNatural is
  // the measured width, which stays known while the image is cut to 0.
  kImageWidth = 0,
  kImageAngle = 4,
  kImageSpan = 8,
  kImageStart = 12,
  kImageNatural = 16,
  kImageRadius = 20
};
// AlignedArcText data.
enum : int {
  // kTextWidth is the measured width and kTextCut the limit set by AlignArc. kTextSavedWidth holds
  // a whole pruli_length of 12 bytes, so it fills offsets 24 to 35 and the direction flag can
  // start no earlier than 36.
  kTextWidth = 0,
  kTextCut = 4,
  kTextAngle = 8,
  kTextSpan = 12,
  kTextStart = 16,
  kTextRadius = 20,
  kTextSavedWidth = 24,
  kTextRtl = 36,
};

// Copies the bytes out, so the offset needs no particular alignment. T alone decides how many
// bytes are read and must match the size that the attribute or field table gives for that offset.
template <typename T>
T Get(const uint8_t* data, int offset) {
  T value;
  pruli_memcpy(&value, data + offset, sizeof(value));
  return value;
}
// Writes straight into the data, past the attribute setters, so no change callback runs.
// ComputeImage and ComputeText rely on this: they store the "angle" attribute's value from within
// the callback for that same attribute.
template <typename T>
void Put(uint8_t* data, int offset, T value) {
  pruli_memcpy(data + offset, &value, sizeof(value));
}

// Null when the element does not carry this widget. Callers fetch the pointer again after calls
// that measure or set attributes instead of holding it across them; keep that pattern when adding
// such calls.
uint8_t* ArcData(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliAlignedArc));
}
uint8_t* ImageData(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliAlignedArcImage));
}
uint8_t* TextData(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliAlignedArcText));
}

// Converts an arc length in pixels to degrees. With radius 200, 100 pixels give 100 * 360 / (200 *
// 6.2832), about 28.6 degrees. A negative radius gives a negative angle, and the rest of the arc
// code carries that sign along. A zero or undefined radius gives 0, which also avoids dividing by
// zero.
float AngleOf(float pixels, int32_t radius) {
  if (radius == 0 || radius == PRULI_UNDEFINED) return 0.0f;
  return pixels * 360.0f / (static_cast<float>(radius) * kTwoPi);
}

enum class Kind { kImage, kText, kSpacer, kOther };

// The items are told apart by widget type, the spacer by its tag. The spacer comparison covers 16
// characters, so a longer tag with the same beginning counts as a spacer too. kOther children take
// no room in the row.
Kind KindOf(svgml* view, uint32_t child) {
  const char* type = pruliGetWidgetType(view, child);
  if (type != nullptr && pruli_strcmp(type, "AlignedArcImage") == 0) return Kind::kImage;
  if (type != nullptr && pruli_strcmp(type, "AlignedArcText") == 0) return Kind::kText;
  const char* tag = TagOf(view, child);
  if (tag != nullptr && pruli_strncmp(tag, "AlignedArcSpacer", 16) == 0) return Kind::kSpacer;
  return Kind::kOther;
}

// Failure is logged and answered with PRULI_UNDEFINED, which AngleOf turns into an angle of 0, so
// an item without a usable parent gets an empty span.
int32_t ParentRadius(svgml* view, uint32_t element) {
  uint32_t parent = pruliGetParentElement(view, element, "*");
  int32_t radius = PRULI_UNDEFINED;
  if (parent == 0 || !GetInt(view, parent, "AlignedArc.radius", &radius)) {
    PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "get_aligned_arc_radius");
    return PRULI_UNDEFINED;
  }
  return radius;
}

// The text of a text element and its measured width.
int32_t TextWidth(svgml* view, uint32_t text, int8_t* rtl) {
  // The buffer limits the measured text to 127 bytes. An empty text or a failed measurement gives
  // width 0 and leaves *rtl as it was, so callers that pass rtl set it beforehand.
  char buffer[128] = "";
  pruliGetElementAttributeValue(view, text, "text-buffer", buffer, sizeof(buffer));
  if (buffer[0] == '\0') return 0;
  int32_t width = 0, advance = 0;
  int8_t direction = 0;
  if (pruliGetTextWidthAndDirection(view, text, buffer, pruli_strlen(buffer), &width, &advance, &direction) != 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "calculate_text_content_width");
    return 0;
  }
  if (rtl != nullptr) *rtl = direction;
  return width;
}

// AlignedArcImage: its natural angle (image-angle) and its span (angle).
void ComputeImage(svgml* view, uint32_t element, bool measure) {
  // With measure set, the natural width is taken from the image element again; without it the
  // stored one is reused. The change callbacks pass false, because a new limit does not alter the
  // natural width.
  uint8_t* data = ImageData(view, element);
  if (data == nullptr) return;
  int32_t radius = ParentRadius(view, element);
  data = ImageData(view, element);
  if (data == nullptr) return;
  Put<int32_t>(data, kImageRadius, radius);
  if (measure) {
    uint32_t image = pruliGetElementById(view, element, "image", "*");
    int32_t width = 0, height = 0;
    if (image == 0) {
      PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "get_image_width");
    } else {
      char display[16] = "";
      pruliGetElementAttributeValue(view, image, "display", display, sizeof(display));
      // An image that was cut has display "none". The attribute is lifted for the measurement and
      // put back afterwards, so the natural width is not taken from the hidden state.
      bool hidden = pruli_strcmp(display, "none") == 0;
      if (hidden) SetUndefined(view, image, "display");
      pruliGetElementSize(view, image, &width, &height);
      if (hidden) SetText(view, image, "display", "none");
    }
    data = ImageData(view, element);
    if (data == nullptr) return;
    Put<int32_t>(data, kImageNatural, width);
  }
  const int32_t natural = Get<int32_t>(data, kImageNatural);
  const int32_t width = Get<int32_t>(data, kImageWidth);
  const float image_angle = AngleOf(static_cast<float>(natural), radius);
  float span = image_angle;
  // The limit can shrink an image's span but never widen it: with a natural width of 40, a limit
  // of 60 gives 40 and a limit of 0 gives 0. kImageAngle keeps the uncut angle for AlignArc's next
  // decision.
  if (width != PRULI_UNDEFINED) span = AngleOf(static_cast<float>(width < natural ? width : natural), radius);
  Put(data, kImageAngle, image_angle);
  Put(data, kImageSpan, span);
}

// The row hands out the beginning of the span, while the element's "angle" is set to its middle:
// start 30 and span 20 give 40. A NaN start means no position was given, and the angle is left
// alone.
void TurnImage(svgml* view, uint32_t element) {
  const uint8_t* data = ImageData(view, element);
  if (data == nullptr) return;
  float start = Get<float>(data, kImageStart), span = Get<float>(data, kImageSpan);
  if (!isnan(start)) SetFloat(view, element, "angle", start + span / 2.0f);
}

// AlignedArcText: its measured angle (text-angle) and span (angle).
void ComputeText(svgml* view, uint32_t element, bool measure) {
  // The text is measured before the data pointer is fetched again and written. Without measure,
  // the stored width and direction stay, and the span is worked out from them and the current
  // limit.
  uint8_t* data = TextData(view, element);
  if (data == nullptr) return;
  int32_t radius = ParentRadius(view, element);
  uint32_t text = pruliGetElementById(view, element, "text", "*");
  int8_t rtl = 0;
  int32_t text_width = 0;
  if (measure && text != 0) text_width = TextWidth(view, text, &rtl);
  data = TextData(view, element);
  if (data == nullptr) return;
  Put<int32_t>(data, kTextRadius, radius);
  if (measure) {
    Put<int32_t>(data, kTextWidth, text_width);
    data[kTextRtl] = rtl > 0 ? 1 : 0;
  }
  const float text_angle = AngleOf(static_cast<float>(Get<int32_t>(data, kTextWidth)), radius);
  float span = text_angle;
  const int32_t cut = Get<int32_t>(data, kTextCut);
  if (cut != PRULI_UNDEFINED) {
    // The limit from AlignArc can be negative when the remaining room is smaller than the
    // ellipsis, so the shown width is clamped at 0. For a measured width of 80, a limit of 50
    // gives 50, 100 gives 80 and -5 gives 0.
    int32_t shown = cut < Get<int32_t>(data, kTextWidth) ? cut : Get<int32_t>(data, kTextWidth);
    span = AngleOf(static_cast<float>(shown < 0 ? 0 : shown), radius);
  }
  Put(data, kTextAngle, text_angle);
  Put(data, kTextSpan, span);
}

// Passes the start of the span on to the inner text element. A NaN start clears the inner
// start-angle instead of storing NaN in it.
void AlignText(svgml* view, uint32_t element) {
  const uint8_t* data = TextData(view, element);
  if (data == nullptr) return;
  uint32_t text = pruliGetElementById(view, element, "text", "*");
  if (text == 0) return;
  float start = Get<float>(data, kTextStart);
  if (isnan(start)) {
    SetUndefined(view, text, "start-angle");
    return;
  }
  // Right-to-left text is anchored at the far end of its span: start 30 and span 20 give 50. The
  // span must therefore be up to date before the start is applied, which is why callers compute
  // the text first.
  if (data[kTextRtl]) start += Get<float>(data, kTextSpan);
  pruli_length length{0, 0.0f, start};
  pruliSetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "start-angle"), &length);
}

// Fits the children, then positions them. Take a maximum of 100 degrees, an ellipsis of 10 and
// three texts of 40. The first two fit and use 80. The third is last and needs 40 where 20 are
// left, so it is cut to about 10, and the ellipsis brings the total to about 100. Fitting uses the
// uncut angles, so items cut in an earlier run come back when there is room again.
void AlignArc(svgml* view, uint32_t arc) {
  uint8_t* data = ArcData(view, arc);
  if (data == nullptr) return;
  const int32_t radius = Get<int32_t>(data, kRadius);
  const float maximum = Get<float>(data, kEffectiveMax);
  const float ellipsis_angle = Get<float>(data, kEllipsisAngle);
  const int32_t ellipsis_width = Get<int32_t>(data, kEllipsisWidth);
  const bool reversed = static_cast<int8_t>(data[kReversed]) == kTrue;
  const int8_t alignment = static_cast<int8_t>(data[kAlignment]);
  uint32_t ellipsis = pruliGetElementById(view, arc, "ellipsis", "*");

  // The last image or text child.
  uint32_t last = 0;
  // The last item must be known in advance, because it is the one child that need not leave room
  // for an ellipsis behind it. Trailing spacers and other children do not count.
  for (uint32_t child = pruliGetFirstChildElement(view, arc, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    Kind kind = KindOf(view, child);
    if (kind == Kind::kImage || kind == Kind::kText) last = pruliCreateElementHandle(view, child);
  }
  float used = 0.0f;
  bool cut = false;
  uint32_t end = 0;  // the last child placed
  for (uint32_t child = pruliGetFirstChildElement(view, arc, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    Kind kind = KindOf(view, child);
    // Behind the cut, images and texts get width 0, which empties their spans through the change
    // callbacks. They are not positioned either, since the second walk stops at the cut child.
    if (cut) {
      if (kind == Kind::kImage) SetInt(view, child, "AlignedArcImage.width", 0);
      if (kind == Kind::kText) SetInt(view, child, "AlignedArcText.width", 0);
      continue;
    }
    float angle = 0.0f;
    if (kind == Kind::kImage) {
      const uint8_t* item = ImageData(view, child);
      angle = item != nullptr ? Get<float>(item, kImageAngle) : 0.0f;
    } else if (kind == Kind::kText) {
      const uint8_t* item = TextData(view, child);
      angle = item != nullptr ? Get<float>(item, kTextAngle) : 0.0f;
    } else if (kind == Kind::kSpacer) {
      GetFloat(view, child, "angle", &angle);
      if (isnan(angle)) angle = 0.0f;
      // A spacer's angle comes unsigned from the markup, so it takes the radius's sign here to add
      // up with the angles from AngleOf.
      if (radius < 0) angle = -angle;
    }
    const bool is_last = last != 0 && pruliIsSameElement(view, child, last) == 1;
    // The maximum, the used angle and the child's angle share the radius's sign, so sizes are
    // compared as absolute values. With a maximum of -90 and -60 used, 30 degrees of room are
    // left.
    const float room = fabsf(maximum) - fabsf(used);
    const bool fits = is_last ? fabsf(angle) <= room : fabsf(angle) <= room - fabsf(ellipsis_angle);
    if (end != 0) pruliDeleteElementHandle(view, end);
    // Moves along with the walk and also takes the cut child, so that the second walk can stop
    // there. It stays 0 for an arc without children, and then nothing is positioned.
    end = pruliCreateElementHandle(view, child);
    if (fits || kind == Kind::kOther) {
      // Removing the limit undoes an earlier cut: ImageChanged shows the image again, and
      // TextChanged restores the text's saved width.
      if (kind == Kind::kImage) SetUndefined(view, child, "AlignedArcImage.width");
      if (kind == Kind::kText) SetUndefined(view, child, "AlignedArcText.width");
      used += angle;
      if (is_last) {
        if (ellipsis != 0) SetText(view, ellipsis, "display", "none");
        data = ArcData(view, arc);
        if (data != nullptr) Put<int32_t>(data, kEllipsisShown, 0);
        break;
      }
      continue;
    }
    float contribution = 0.0f;
    if (kind == Kind::kImage) {
      SetInt(view, child, "AlignedArcImage.width", 0);
    } else if (kind == Kind::kText) {
      // Turns the remaining degrees back into pixels, the reverse of AngleOf, and keeps the
      // ellipsis's width free. At radius 200, 20 degrees are 69.8 pixels, floored to 69; an
      // ellipsis of 12 leaves 57 for the text.
      int32_t pixels =
          static_cast<int32_t>(floorf(room * fabsf(static_cast<float>(radius)) * kTwoPi / 360.0f)) - ellipsis_width;
      SetInt(view, child, "AlignedArcText.width", pixels);
      // Setting the width above ran TextChanged, which recomputed the span. It has to be read
      // after that, and from freshly fetched data, to get the shortened value.
      const uint8_t* item = TextData(view, child);
      contribution = item != nullptr ? Get<float>(item, kTextSpan) : 0.0f;
    }
    if (ellipsis != 0) SetUndefined(view, ellipsis, "display");
    data = ArcData(view, arc);
    if (data != nullptr) Put<int32_t>(data, kEllipsisShown, 1);
    used += contribution + ellipsis_angle;
    cut = true;
  }
  data = ArcData(view, arc);
  if (data == nullptr) return;
  float position = Get<float>(data, kEffectiveStart);
  // The free part of the row, maximum minus used, goes before the items for right alignment and
  // half of it for middle. With a maximum of 100 and 60 used, the row moves by 40 or by 20; for
  // left alignment it stays at the start. With a negative radius both values are negative, and the
  // shift goes the other way.
  if (alignment == kRight) {
    position += maximum - used;
  } else if (alignment == kMiddle) {
    position += maximum / 2.0f - used / 2.0f;
  }
  // A reversed row starts from its far end and steps back. The span is subtracted before an item
  // is placed, so the position is still the beginning of its span. For start 0 and spans 30 and
  // 20, the first item gets 20 and the second 0.
  if (reversed) position += used;
  for (uint32_t child = pruliGetFirstChildElement(view, arc, "*"); child != 0 && end != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    Kind kind = KindOf(view, child);
    if (kind == Kind::kImage || kind == Kind::kText) {
      const bool image = kind == Kind::kImage;
      const uint8_t* item = image ? ImageData(view, child) : TextData(view, child);
      float span =
          item != nullptr ? Get<float>(item, image ? static_cast<int>(kImageSpan) : static_cast<int>(kTextSpan)) : 0.0f;
      if (reversed) position -= span;
      // Setting start-angle runs the item's change callback, which turns the image or moves the
      // inner text. Nothing in that path notifies the arc, so aligning does not trigger itself.
      SetFloat(view, child, image ? "AlignedArcImage.start-angle" : "AlignedArcText.start-angle", position);
      if (!reversed) position += span;
    } else if (kind == Kind::kSpacer) {
      float angle = 0.0f;
      GetFloat(view, child, "angle", &angle);
      if (isnan(angle)) angle = 0.0f;
      if (radius < 0) angle = -angle;
      position += reversed ? -angle : angle;
    }
    if (pruliIsSameElement(view, child, end) == 1) break;
  }
  if (end != 0) pruliDeleteElementHandle(view, end);
  if (last != 0) pruliDeleteElementHandle(view, last);
  // The ellipsis takes the position left over after the last placed child. A NaN position clears
  // its start-angle instead of being stored.
  data = ArcData(view, arc);
  if (data != nullptr && Get<int32_t>(data, kEllipsisShown) != 0 && ellipsis != 0) {
    if (isnan(position)) {
      SetUndefined(view, ellipsis, "start-angle");
    } else {
      pruli_length length{0, 0.0f, position};
      pruliSetLengthAttributeValue(view, ellipsis, pruliGetAttribute(view, ellipsis, "start-angle"), &length);
    }
  }
}

int ArcCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                intptr_t z) {
  uint8_t* data = ArcData(view, widget);
  if (data == nullptr) return Fault("aligned_arc");
  // The pass with z 2 prepares what AlignArc reads: the effective start and maximum, and the
  // ellipsis's width and angle. A CHANGE event aligns again with these stored values and does not
  // derive them anew.
  if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    const int32_t radius = Get<int32_t>(data, kRadius);
    if (radius == PRULI_UNDEFINED || radius == 0) {
      Fault("load_aligned_arc");
    } else {
      float start = Get<float>(data, kStart), maximum = Get<float>(data, kMax);
      Put(data, kEffectiveStart, isnan(start) ? 0.0f : start);
      // Without a max-angle the row may take the full circle. The maximum gets the radius's sign
      // so that it can be compared with and subtracted from the items' signed angles: radius -200
      // and maximum 90 give -90.
      float effective = isnan(maximum) ? 360.0f : maximum;
      Put(data, kEffectiveMax, radius < 0 ? -effective : effective);
      uint32_t ellipsis = pruliGetElementById(view, widget, "ellipsis", "*");
      int32_t width = 0;
      if (ellipsis == 0) {
        Fault("get_ellipsis_angle");
      } else {
        width = TextWidth(view, ellipsis, nullptr);
      }
      int32_t count = 0;
      for (uint32_t child = pruliGetFirstChildElement(view, widget, "*"); child != 0;
           child = pruliGetNextSiblingElement(view, child, "*")) {
        Kind kind = KindOf(view, child);
        if (kind == Kind::kImage || kind == Kind::kText) count++;
      }
      // The children and the ellipsis were queried since the pointer was last fetched, so it is
      // taken again before the results are stored.
      data = ArcData(view, widget);
      if (data == nullptr) return Fault("aligned_arc");
      Put<int32_t>(data, kEllipsisWidth, width);
      Put(data, kEllipsisAngle, AngleOf(static_cast<float>(width), radius));
      Put<int32_t>(data, kChildCount, count);
    }
    AlignArc(view, widget);
  } else if (event == PRULI_EVENT_CHANGE) {
    AlignArc(view, widget);
  }
  // The widget's own work comes first, then the inherited behaviour sees the same event, whatever
  // it was. An element without this widget's data has already returned through Fault.
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// An item's angle moved: the row is aligned again.
void Notify(svgml* view, uint32_t element, int64_t time, int32_t x, intptr_t y, intptr_t z, float before, float after) {
  // Differences up to 1e-5 degrees count as rounding and do not cause another run. Beyond that the
  // parent gets a CHANGE event, which the arc's callback answers with AlignArc.
  if (fabsf(after - before) <= 1e-5f) return;
  uint32_t parent = pruliGetParentElement(view, element, "*");
  if (parent != 0) pruliCallWidgetEventHandler(view, element, parent, time, PRULI_EVENT_CHANGE, x, y, z);
}

int ImageCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                  intptr_t z) {
  uint8_t* data = ImageData(view, widget);
  if (data == nullptr) return Fault("aligned_arc_image");
  if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    ComputeImage(view, widget, true);
    TurnImage(view, widget);
  } else if (event == PRULI_EVENT_CHANGE) {
    // The old span has to be read before ComputeImage overwrites it, as the comparison in Notify
    // depends on it.
    float before = Get<float>(data, kImageSpan);
    ComputeImage(view, widget, true);
    data = ImageData(view, widget);
    if (data != nullptr) Notify(view, widget, time, x, y, z, before, Get<float>(data, kImageSpan));
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// Runs after an attribute's value changed, including the changes AlignArc makes. It updates this
// item alone and does not notify the parent, which keeps AlignArc from being entered again from
// its own writes.
void ImageChanged(svgml* view, uint32_t element, uint32_t handle) {
  const char* name = pruliGetAttributeName(view, element, handle);
  if (name == nullptr) return;
  if (pruli_strcmp(name, "AlignedArcImage.start-angle") == 0) {
    TurnImage(view, element);
  } else if (pruli_strcmp(name, "AlignedArcImage.width") == 0) {
    int32_t width = PRULI_UNDEFINED;
    GetInt(view, element, "AlignedArcImage.width", &width);
    uint32_t image = pruliGetElementById(view, element, "image", "*");
    if (image != 0) {
      // Width 0 is AlignArc's sign that the image does not fit, so the inner image is hidden. Any
      // other width, undefined included, shows it again.
      if (width == 0) {
        SetText(view, image, "display", "none");
      } else {
        SetUndefined(view, image, "display");
      }
    }
    ComputeImage(view, element, false);
  } else {
    // This branch is also taken when "AlignedArcImage.angle" is written. The span is worked out
    // from the widths again, so the written value does not stay.
    ComputeImage(view, element, false);
  }
}

int TextCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                 intptr_t z) {
  uint8_t* data = TextData(view, widget);
  if (data == nullptr) return Fault("aligned_arc_text");
  // The text's own width is kept before any limit is written over it; TextChanged restores it when
  // the limit goes away. RELOAD is not accepted here, because by then the element may carry a
  // shortened width, which would replace the original. If the width cannot be read, the zeroed
  // length is stored.
  if (event == PRULI_EVENT_LOAD && z == 1) {
    uint32_t text = pruliGetElementById(view, widget, "text", "*");
    pruli_length saved{};
    if (text == 0 || pruliGetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "width"), &saved) != 0) {
      Fault("update_textarc_width");
    }
    data = TextData(view, widget);
    if (data != nullptr) pruli_memcpy(data + kTextSavedWidth, &saved, sizeof(saved));
  } else if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    ComputeText(view, widget, true);
    AlignText(view, widget);
  } else if (event == PRULI_EVENT_CHANGE) {
    // A text that stays cut at the same limit keeps its span when its content grows, so Notify
    // does nothing. If it shrinks below the limit, the span changes and the row is aligned again.
    float before = Get<float>(data, kTextSpan);
    ComputeText(view, widget, true);
    data = TextData(view, widget);
    if (data != nullptr) Notify(view, widget, time, x, y, z, before, Get<float>(data, kTextSpan));
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

void TextChanged(svgml* view, uint32_t element, uint32_t handle) {
  const char* name = pruliGetAttributeName(view, element, handle);
  if (name == nullptr) return;
  if (pruli_strcmp(name, "AlignedArcText.start-angle") == 0) {
    AlignText(view, element);
  } else if (pruli_strcmp(name, "AlignedArcText.width") == 0) {
    uint8_t* data = TextData(view, element);
    uint32_t text = pruliGetElementById(view, element, "text", "*");
    if (data != nullptr && text != 0) {
      int32_t cut = Get<int32_t>(data, kTextCut);
      pruli_length length{};
      // An undefined limit brings back the saved length in its original form, percentages
      // included. Otherwise the limit becomes an absolute width, which shortens the inner text.
      if (cut == PRULI_UNDEFINED) {
        pruli_memcpy(&length, data + kTextSavedWidth, sizeof(length));
      } else {
        length = {0, 0.0f, static_cast<float>(cut)};
      }
      pruliSetLengthAttributeValue(view, text, pruliGetAttribute(view, text, "width"), &length);
    }
    ComputeText(view, element, false);
  } else {
    ComputeText(view, element, false);
  }
}

const pruliwidgetenum kAlignments[] = {{kLeft, "left"}, {kMiddle, "middle"}, {kRight, "right"}};
// The values must match kTrue and the comparisons made with it in AlignArc and AlignLine. The
// table serves the reversed attribute of both rows.
const pruliwidgetenum kFalseTrue[] = {{32, "false"}, {31, "true"}};

// None of these has a change callback, so setting one does not align the row by itself. AlignArc
// reads alignment, reversed and radius on its next run, while start-angle and max-angle take
// effect through the copies made in the load pass.
const pruliwidgetattribute kArcAttributes[] = {
    {"AlignedArc.alignment", kTypeEnum, nullptr, kAlignments, 0, kAlignment, 1, sizeof(kAlignments), 1},
    {"AlignedArc.reversed", kTypeEnum, nullptr, kFalseTrue, 0, kReversed, 1, sizeof(kFalseTrue), 1},
    {"AlignedArc.radius", kTypeInt, nullptr, nullptr, 0, kRadius, 4, 0, 1},
    {"AlignedArc.start-angle", kTypeFloat, nullptr, nullptr, 0, kStart, 4, 0, 1},
    {"AlignedArc.max-angle", kTypeFloat, nullptr, nullptr, 0, kMax, 4, 0, 1},
};
// A peer engine may overwrite these fields by index, so their order is part of the exchange
// between the two and entries must not be moved.
const pruliwidgetfield kArcFields[] = {
    {"", "_field_start_angle", kEffectiveStart, 4, 1},   {"", "_field_max_angle", kEffectiveMax, 4, 1},
    {"", "_field_child_count", kChildCount, 4, 1},       {"", "_field_ellipsis_visible", kEllipsisShown, 4, 1},
    {"", "_field_ellipsis_width", kEllipsisWidth, 4, 1}, {"", "_field_ellipsis_angle", kEllipsisAngle, 4, 1},
};
const pruliwidgetattribute kImageAttributes[] = {
    {"AlignedArcImage.width", kTypeInt, ImageChanged, nullptr, 0, kImageWidth, 4, 0, 1},
    {"AlignedArcImage.image-angle", kTypeFloat, nullptr, nullptr, 0, kImageAngle, 4, 0, 1},
    {"AlignedArcImage.angle", kTypeFloat, ImageChanged, nullptr, 0, kImageSpan, 4, 0, 1},
    {"AlignedArcImage.start-angle", kTypeFloat, ImageChanged, nullptr, 0, kImageStart, 4, 0, 1},
};
const pruliwidgetfield kImageFields[] = {
    {"", "_field_image_width", kImageNatural, 4, 1},
    {"", "_field_radius", kImageRadius, 4, 1},
};
// text-width and text-angle are results that ComputeText fills in and have no callback. The other
// three run TextChanged, which tells them apart by full name, so a renamed attribute has to be
// renamed there too.
const pruliwidgetattribute kTextAttributes[] = {
    {"AlignedArcText.text-width", kTypeInt, nullptr, nullptr, 0, kTextWidth, 4, 0, 1},
    {"AlignedArcText.width", kTypeInt, TextChanged, nullptr, 0, kTextCut, 4, 0, 1},
    {"AlignedArcText.text-angle", kTypeFloat, nullptr, nullptr, 0, kTextAngle, 4, 0, 1},
    {"AlignedArcText.angle", kTypeFloat, TextChanged, nullptr, 0, kTextSpan, 4, 0, 1},
    {"AlignedArcText.start-angle", kTypeFloat, TextChanged, nullptr, 0, kTextStart, 4, 0, 1},
};
const pruliwidgetfield kTextFields[] = {
    {"", "_field_radius", kTextRadius, 4, 1},
    {"", "_field_textarc_width", kTextSavedWidth, 12, 1},
    {"", "_field_is_right_to_left", kTextRtl, 1, 1},
};

// AlignedLine.
enum : int { kLineAlignment = 0, kLineReversed = 1, kLineMax = 4, kLineCount = 8, kLineShown = 12, kLineEllipsis = 16 };

uint8_t* LineData(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliAlignedLine));
}

// Compares the beginning of the id, so "text", "text1" and "text-left" all count as texts. An
// element without an id matches nothing.
bool IdStarts(svgml* view, uint32_t element, const char* prefix) {
  const char* id = pruliGetElementId(view, element);
  return id != nullptr && pruli_strncmp(id, prefix, pruli_strlen(prefix)) == 0;
}

// A length in pixels against the row's width.
float Pixels(svgml* view, uint32_t element, const char* name, float maximum) {
  pruli_length length{};
  if (pruliGetLengthAttributeValue(view, element, pruliGetAttribute(view, element, name), &length) != 0 ||
      (length.flags & 1) != 0)
    return 0.0f;
  // The absolute and percentage parts add up, and a NaN part counts as 0. With 10 pixels plus 25
  // percent and a maximum of 400 the result is 10 + 100 = 110. A failed read, or a length with bit
  // 0 of its flags set, gives 0.
  float pixels = (isnan(length.absolute) ? 0.0f : length.absolute) +
                 (isnan(length.percent) ? 0.0f : length.percent * maximum / 100.0f);
  return pixels;
}

void SetPixels(svgml* view, uint32_t element, const char* name, float pixels) {
  pruli_length length{0, 0.0f, pixels};
  pruliSetLengthAttributeValue(view, element, pruliGetAttribute(view, element, name), &length);
}

// The two measurements of a text element's own text: width and advance.
void LineTextWidth(svgml* view, uint32_t text, float* width, float* advance, int8_t* rtl) {
  char buffer[128] = "";
  pruliGetElementAttributeValue(view, text, "text-buffer", buffer, sizeof(buffer));
  *width = *advance = 0.0f;
  // The outputs are cleared before the empty-text return, so callers get zeros and left-to-right
  // for an empty text.
  if (rtl != nullptr) *rtl = 0;
  if (buffer[0] == '\0') return;
  int8_t direction = 0;
  pruliGetTextWidthAndDirectionFloat(view, text, buffer, pruli_strlen(buffer), width, advance, &direction);
  if (rtl != nullptr) *rtl = direction;
}

// The straight counterpart of AlignArc, in pixels. Take a maximum of 200, an ellipsis of 12 and
// texts of 90, 70 and 60. The first two fit and leave 40. The last needs 60, so it is cut to 40 -
// 12 = 28. Aligned left, the texts get x 0, 90 and 160, and the ellipsis 188.
void AlignLine(svgml* view, uint32_t line) {
  uint8_t* data = LineData(view, line);
  if (data == nullptr) return;
  const float maximum = Get<float>(data, kLineMax), ellipsis_width = Get<float>(data, kLineEllipsis);
  const bool reversed = static_cast<int8_t>(data[kLineReversed]) == kTrue;
  const int8_t alignment = static_cast<int8_t>(data[kLineAlignment]);
  uint32_t ellipsis = pruliGetElementById(view, line, "ellipsis", "*");
  uint32_t last = 0;
  for (uint32_t child = pruliGetFirstChildElement(view, line, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    if (IdStarts(view, child, "image") || IdStarts(view, child, "text")) {
      // The previous candidate's handle is released before the next one is created, so a single
      // handle is left to delete at the end.
      if (last != 0) pruliDeleteElementHandle(view, last);
      last = pruliCreateElementHandle(view, child);
    }
  }
  float used = 0.0f;
  bool cut = false, shown = false;
  uint32_t end = 0;
  for (uint32_t child = pruliGetFirstChildElement(view, line, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const bool image = IdStarts(view, child, "image"), text = IdStarts(view, child, "text");
    if (cut) {
      if (image) SetText(view, child, "display", "none");
      if (text) SetPixels(view, child, "width", 0.0f);
      continue;
    }
    float width = 0.0f;
    if (image || IdStarts(view, child, "spacer")) {
      width = Pixels(view, child, "width", maximum);
    } else if (text) {
      float first = 0.0f;
      // The fit uses the advance, the second measurement, and drops the first. It is measured from
      // the text itself and not read from "width", which an earlier run may have shortened, so a
      // cut text can grow back.
      LineTextWidth(view, child, &first, &width, nullptr);
    }
    const bool is_last = last != 0 && pruliIsSameElement(view, child, last) == 1;
    const float room = maximum - used;
    const bool fits = is_last ? width <= room : width <= room - ellipsis_width;
    if (end != 0) pruliDeleteElementHandle(view, end);
    end = pruliCreateElementHandle(view, child);
    if (fits) {
      if (image) SetUndefined(view, child, "display");
      if (text) SetPixels(view, child, "width", width);
      used += width;
      if (is_last) break;
      continue;
    }
    float contribution = 0.0f;
    if (text) {
      contribution = room - ellipsis_width;
      // When less room is left than the ellipsis needs, say 8 against 12, the text gets width 0
      // instead of -4.
      if (contribution < 0) contribution = 0;
      SetPixels(view, child, "width", contribution);
    } else if (image) {
      SetText(view, child, "display", "none");
    }
    shown = true;
    used += contribution + ellipsis_width;
    cut = true;
  }
  if (ellipsis != 0) {
    if (shown) {
      SetUndefined(view, ellipsis, "display");
    } else {
      SetText(view, ellipsis, "display", "none");
    }
  }
  float position = 0.0f;
  if (alignment == kRight) {
    position += maximum - used;
  } else if (alignment == kMiddle) {
    position += maximum / 2.0f - used / 2.0f;
  }
  if (reversed) position += used;
  for (uint32_t child = pruliGetFirstChildElement(view, line, "*"); child != 0 && end != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const bool image = IdStarts(view, child, "image"), text = IdStarts(view, child, "text"),
               spacer = IdStarts(view, child, "spacer");
    char display[16] = "";
    if (image) pruliGetElementAttributeValue(view, child, "display", display, sizeof(display));
    // A hidden image is skipped without moving the position, because the first walk gave it no
    // share of the used width.
    if (image && pruli_strcmp(display, "none") != 0) {
      float width = Pixels(view, child, "width", maximum);
      if (reversed) position -= width;
      SetPixels(view, child, "x", position);
      if (!reversed) position += width;
    } else if (text) {
      float width = Pixels(view, child, "width", maximum), first = 0, advance = 0;
      int8_t rtl = 0;
      LineTextWidth(view, child, &first, &advance, &rtl);
      if (reversed) position -= width;
      // Right-to-left text is anchored at its right edge: at position 90 with width 70, x becomes
      // 160. The position itself still advances by the same width.
      SetPixels(view, child, "x", rtl > 0 ? position + width : position);
      if (!reversed) position += width;
    } else if (spacer) {
      float width = Pixels(view, child, "width", maximum);
      position += reversed ? -width : width;
    }
    if (pruliIsSameElement(view, child, end) == 1) break;
  }
  if (end != 0) pruliDeleteElementHandle(view, end);
  if (last != 0) pruliDeleteElementHandle(view, last);
  data = LineData(view, line);
  if (data != nullptr) Put<int32_t>(data, kLineShown, shown ? 1 : 0);
  if (shown && ellipsis != 0) SetPixels(view, ellipsis, "x", position);
}

int LineCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                 intptr_t z) {
  uint8_t* data = LineData(view, widget);
  if (data == nullptr) return Fault("aligned_line");
  if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    float corners[8] = {};
    int result = pruliGetElementVertexes(view, 0, widget, corners);
    if (result != 0) PRULI_LOG_ERROR(result, "Widget call failed", "load_aligned_line");
    uint32_t ellipsis = pruliGetElementById(view, widget, "ellipsis", "*");
    float width = 0.0f, advance = 0.0f;
    if (ellipsis == 0) {
      Fault("set_ellipsis_display");
    } else {
      LineTextWidth(view, ellipsis, &width, &advance, nullptr);
      // The ellipsis is measured first and hidden afterwards. AlignLine shows it again if
      // something has to be cut.
      SetText(view, ellipsis, "display", "none");
    }
    int32_t count = 0;
    for (uint32_t child = pruliGetFirstChildElement(view, widget, "*"); child != 0;
         child = pruliGetNextSiblingElement(view, child, "*")) {
      if (IdStarts(view, child, "image") || IdStarts(view, child, "text")) count++;
    }
    data = LineData(view, widget);
    if (data == nullptr) return Fault("aligned_line");
    // The row's width is the distance in x between the first two corners of the element, taken
    // once in this pass and reused for CHANGE events. If the corners cannot be read it is 0, and
    // then no child with a positive width fits.
    Put(data, kLineMax, result == 0 ? corners[2] - corners[0] : 0.0f);
    Put<int32_t>(data, kLineShown, 0);
    Put(data, kLineEllipsis, width);
    Put<int32_t>(data, kLineCount, count);
    AlignLine(view, widget);
  } else if (event == PRULI_EVENT_CHANGE) {
    AlignLine(view, widget);
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

const pruliwidgetattribute kLineAttributes[] = {
    {"AlignedLine.alignment", kTypeEnum, nullptr, kAlignments, 0, kLineAlignment, 1, sizeof(kAlignments), 1},
    {"AlignedLine.reversed", kTypeEnum, nullptr, kFalseTrue, 0, kLineReversed, 1, sizeof(kFalseTrue), 1},
};
const pruliwidgetfield kLineFields[] = {
    {"", "_field_max_width", kLineMax, 4, 1},
    {"", "_field_child_count", kLineCount, 4, 1},
    {"", "_field_ellipsis_visible", kLineShown, 4, 1},
    {"", "_field_ellipsis_width", kLineEllipsis, 4, 1},
};

}  // namespace

extern "C" {

// The numbers after the callback kind are the data size, the attribute count and the field count.
// They are written by hand: 44 must cover the highest offset in use, and 5 and 6 must follow the
// two tables when entries are added or removed.
const pruliwidgetdefinition pruliAlignedArc = {
    "AlignedArc", kArcAttributes, kArcFields, nullptr, ArcCallback, PRULI_WIDGET_CALLBACK, 44, 5, 6, 1, 0, nullptr, 0};
const pruliwidgetdefinition pruliAlignedArcImage = {"AlignedArcImage",
                                                    kImageAttributes,
                                                    kImageFields,
                                                    nullptr,
                                                    ImageCallback,
                                                    PRULI_WIDGET_CALLBACK,
                                                    28,
                                                    4,
                                                    2,
                                                    1,
                                                    0,
                                                    nullptr,
                                                    0};
// The data size has to cover the direction flag at offset 36, which follows the 12-byte saved
// width. A new data item needs an offset clear of both and may need a larger size here.
const pruliwidgetdefinition pruliAlignedArcText = {"AlignedArcText",
                                                   kTextAttributes,
                                                   kTextFields,
                                                   nullptr,
                                                   TextCallback,
                                                   PRULI_WIDGET_CALLBACK,
                                                   44,
                                                   5,
                                                   3,
                                                   1,
                                                   0,
                                                   nullptr,
                                                   0};

const pruliwidgetdefinition pruliAlignedLine = {"AlignedLine",
                                                kLineAttributes,
                                                kLineFields,
                                                nullptr,
                                                LineCallback,
                                                PRULI_WIDGET_CALLBACK,
                                                24,
                                                2,
                                                4,
                                                2,
                                                0,
                                                nullptr,
                                                0};

}  // extern "C"
