// Complication: one piece of data of a watch data source shown in a face;
// its state word becomes classes on the element, its texts and images go to
// named descendants, and it hides itself outside the data's validity window.
#include "widget/widget_complication.h"

#include <math.h>

#include <initializer_list>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "widget/widget_protocol.h"

// Turns received watch data into classes, texts, colours and arc angles on the elements below a
// complication. Data comes as a binary record, as key/value pairs or through attributes, and lands
// in one context block addressed by byte offsets. Refresh derives a word of state bits from that
// block, then the classes, then the elements; UpdateElements first lets ArcLayout work out the
// angles it goes on to use. Engine calls lie between these steps, so the block is fetched again
// after many of them and work stops if it is gone. A suppress flag holds back redraws while
// expressions are written. The sample data at the end enters through the same set-data calls.
extern "C" void widget_complication_function(void) {}

namespace pruli_widgets {

namespace {

// The index is the type number, so the order must match kTypes and the kType constants.
const char* const kTypeNames[] = {"no-data",     "empty",         "not-configured",      "short-text",
                                  "long-text",   "ranged-value",  "monochromatic-image", "small-image",
                                  "photo-image", "no-permission", "goal-progress",       "weighted-elements"};

uint32_t Channel(uint32_t color, int shift) { return (color >> shift) & 0xFF; }

// Weighted mean of each colour channel, rounded down; bits above the lowest 24 are dropped. The
// weights must add up to the divisor. Red FF0000 and yellow FFFF00 at 5 to 1 of 6 give green 255 /
// 6 = 42, thus FF2A00.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t divisor) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    out |= ((Channel(a, shift) * wa + Channel(b, shift) * wb) / divisor) << shift;
  return out;
}

// A text field copied within its width and terminated.
void Field(const uint8_t* bytes, int offset, int width, char* out) {
  // A field that fills its width has no terminator, so the search is bounded. The output needs
  // width + 1 bytes.
  size_t length = pruli_strnlen(reinterpret_cast<const char*>(bytes + offset), static_cast<size_t>(width));
  pruli_memcpy(out, bytes + offset, length);
  out[length] = '\0';
}

}  // namespace

// Reads fixed offsets up to byte 241 without a size of its own, so the caller must have checked
// the length. Numbers are copied in the byte order of the machine.
void DecodeComplicationRecord(const uint8_t* bytes, ComplicationRecord* out) {
  Field(bytes, 0, 32, out->type);
  Field(bytes, 32, 32, out->title);
  Field(bytes, 64, 64, out->text);
  Field(bytes, 128, 12, out->small_image_type);
  pruli_memcpy(&out->value, bytes + 140, 4);
  pruli_memcpy(&out->minimum, bytes + 144, 4);
  pruli_memcpy(&out->maximum, bytes + 148, 4);
  Field(bytes, 152, 12, out->value_type);
  // Seven floats here and seven colours on the next line, one for each possible segment.
  pruli_memcpy(out->weights, bytes + 164, 28);
  pruli_memcpy(out->colors, bytes + 192, 28);
  pruli_memcpy(&out->background, bytes + 220, 4);
  pruli_memcpy(&out->valid_from, bytes + 224, 8);
  pruli_memcpy(&out->valid_until, bytes + 232, 8);
  out->has_image = bytes[240];
  out->gradient = bytes[241];
}

// Returns the number of segments. With a gradient, out also holds one colour more than that,
// because segment i runs from colour i to colour i + 1.
int ExpandSegmentColors(const uint32_t colors[kSegments], bool gradient_byte, uint32_t out[kSegments],
                        bool* out_gradient) {
  for (int i = 0; i < kSegments; i++) out[i] = kColorUndefined;
  *out_gradient = false;
  // An undefined first colour means no ramp at all, even if later ones are set.
  if (colors[0] == kColorUndefined) return 0;
  *out_gradient = gradient_byte && colors[1] != kColorUndefined;
  int h = 0;
  // Takes the leading run; colours after a gap are ignored.
  while (h < kSegments && colors[h] != kColorUndefined) {
    out[h] = colors[h];
    h++;
  }
  // Without a gradient, each colour is one flat segment.
  if (!*out_gradient) return h;
  const uint32_t c0 = colors[0], c1 = colors[1], c2 = colors[2], c3 = colors[3];
  switch (h) {
    case 2:
      // Six even steps from the first colour towards the second; the second itself goes to out[6]
      // as the end of the last segment.
      for (uint32_t i = 0; i < 6; i++) out[i] = Mix(c0, c1, 6 - i, i, 6);
      out[6] = c1;
      return 6;
    case 3: {
      // Two steps of thirds on either side of the middle colour, which lands at index 3, the
      // centre of the six segments.
      const uint32_t list[7] = {
          c0, Mix(c0, c1, 2, 1, 3), Mix(c0, c1, 1, 2, 3), c1, Mix(c1, c2, 2, 1, 3), Mix(c1, c2, 1, 2, 3), c2};
      for (int i = 0; i < 7; i++) out[i] = list[i];
      return 6;
    }
    case 4: {
      // Four colours have three intervals, each halved by a mixed colour, which again makes six
      // segments.
      const uint32_t list[7] = {c0, Mix(c0, c1, 1, 1, 2), c1, Mix(c1, c2, 1, 1, 2), c2, Mix(c2, c3, 1, 1, 2), c3};
      for (int i = 0; i < 7; i++) out[i] = list[i];
      return 6;
    }
    default:
      // Five or more colours need no mixing: seven colours have six intervals and so six segments.
      return h - 1;
  }
}

// The match is exact and case-sensitive; an unknown name gives -1.
int ComplicationTypeNumber(const char* name) {
  for (int i = 0; i < 12; i++)
    if (pruli_strcmp(kTypeNames[i], name) == 0) return i;
  return -1;
}

// Numbers outside the table read as "empty".
const char* ComplicationTypeName(int type) { return type >= 0 && type < 12 ? kTypeNames[type] : "empty"; }

// The start is inside the window and the end outside it. The delay is the time until the answer
// changes, and 0 means no further check is due.
Validity CheckValidity(int64_t now, int64_t valid_from, int64_t valid_until) {
  // Long waits are cut to the cap; the check then simply runs again when the timer fires.
  auto capped = [](int64_t seconds) { return (seconds < kValidityCapSeconds ? seconds : kValidityCapSeconds) * 1000; };
  if (now >= valid_until) return {false, 0};
  // At second 100 with a start of 160 the result is hidden with a delay of 60000 ms, unless the
  // cap is shorter.
  if (now < valid_from) return {false, capped(valid_from - now)};
  if (valid_until != 0 && valid_until != kUnboundedUntil) return {true, capped(valid_until - now)};
  return {true, 0};
}

}  // namespace pruli_widgets

namespace {

using namespace pruli_widgets;

// Data block.
enum : int {
  // Byte offsets into the context block. The attribute and field tables use the same constants, so
  // the widths given there must fit the gaps here.
  kState = 0,
  // How many characters of the class text belong to the content; what follows them is generated by
  // UpdateClasses.
  kPresetLength = 4,
  // 64 bytes of text and then 32 of title; neither needs a terminator when full.
  kText = 8,
  kTitle = 72,
  kValue = 104,
  kValueMin = 108,
  kValueMax = 112,
  kStartAngle = 116,
  kSweepAngle = 120,
  kSubValue = 124,
  kCenterAngle = 128,
  // This 8-byte value starts at 132, which is not a multiple of 8. It has to be read and written
  // through Get and Put.
  kValidFrom = 132,
  kValidUntil = 140,
  // Seven four-byte weights, followed by seven four-byte colours.
  kWeights = 148,
  kColors = 176,
  kImageAngle = 204,
  kTitleAngle = 208,
  kTextAngle = 212,
  kProgressAngle = 216,
  kCentering = 220,
  // NaN means that the layout has set no sweep.
  kProgressSweep = 224,
  kHasTitle = 228,
  kHasText = 229,
  kHasTitleExpression = 230,
  kHasSubValueExpression = 231,
  kSubValueSet = 232,
  kType = 235,
  kValueType = 236,
  kFlipped = 237,
  kReverse = 238,
  kSmallImageType = 239,
  kHasImage = 240,
  kHasGradient = 241,
  kSegmentCount = 242,
  // The hide flags are written by ArcLayout for parts that find no room and are read by
  // UpdateElements.
  kHideTitle = 243,
  kHideText = 244,
  // Non-zero while WriteExpressions runs; value changes then cause no redraw.
  kSuppress = 245,
  kAlignProgress = 246,
  kMinMaxEnabled = 248,
  kTextMinSet = 249,
  kTextMaxSet = 250,
  kRatingPresent = 251,
  kMinMaxHidden = 252,
  kRatingHidden = 253,
  kTextMinAngle = 256,
  kTextMaxAngle = 260,
  kRatingAngle = 264,
  // Remembers whether the zero-disappear element is visible, so its opacity is written only when
  // that flips.
  kZeroDisappearShown = 268,
  kDataSize = 276,
};

constexpr int kTypeEmpty = 1, kTypeShortText = 3, kTypeLongText = 4, kTypeRanged = 5, kTypeMono = 6,
              kTypeSmallImage = 7, kTypeWeighted = 11;

template <typename T>
T Get(const uint8_t* data, int offset) {
  // Copying bytes permits offsets that are not aligned for the type.
  T value;
  pruli_memcpy(&value, data + offset, sizeof(value));
  return value;
}
// The argument's type decides how many bytes are written. A plain 0.0 would write eight and spill
// into the next field, hence 0.0f or an explicit type at the calls.
template <typename T>
void Put(uint8_t* data, int offset, T value) {
  pruli_memcpy(data + offset, &value, sizeof(value));
}

uint8_t* Data(svgml* view, uint32_t widget) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliComplication));
}

// Forgets received data while keeping what the content configures, such as the start and sweep
// angles, the flipped and reverse settings and the preset class length. Value, minimum and maximum
// also stay.
void Reset(uint8_t* data) {
  data[kType] = kTypeEmpty;
  data[kZeroDisappearShown] = 1;
  // Lets UpdateElements fall back on the room left in the sweep until a layout stores a real
  // number.
  Put(data, kProgressSweep, NAN);
  for (int offset : {kImageAngle, kTitleAngle, kTextAngle, kProgressAngle, kCentering}) Put(data, offset, 0.0f);
  for (int i = 0; i < kSegments; i++) {
    Put(data, kWeights + 4 * i, 0.0f);
    Put(data, kColors + 4 * i, kColorUndefined);
  }
  // With both ends open the complication is shown without any validity timer.
  Put(data, kValidFrom, kUnboundedFrom);
  Put(data, kValidUntil, kUnboundedUntil);
  for (int offset :
       {kHasImage, kHasText, kHasTitle, kHasTitleExpression, kHasSubValueExpression, kSubValueSet, kSegmentCount,
        kHideTitle, kHideText, kSuppress, kTextMinSet, kTextMaxSet, kRatingPresent, kMinMaxHidden, kRatingHidden})
    data[offset] = 0;
}

bool IsArc(svgml* view, uint32_t widget) {
  const char* tag = TagOf(view, widget);
  // Compares the first 15 characters, so tags that merely begin with this name count as arcs too.
  return tag != nullptr && pruli_strncmp(tag, "ComplicationArc", 15) == 0;
}

// Packs the block into bits that classes, layout and elements test. Later bits build on earlier
// ones, so the order of the lines matters. A short text with title and image on a straight,
// unreversed complication gives 0x4187: image 1, text 2, title 4, text type 0x80, icon 0x100 and
// centred 0x4000.
uint32_t ComputeState(svgml* view, uint32_t widget, const uint8_t* data) {
  uint32_t state = data[kHasImage] != 0 ? 0x1 : 0;
  const int type = data[kType];
  if (data[kHasText]) state |= 0x2;
  if (data[kHasTitle] || data[kHasTitleExpression]) state |= 0x4;
  if (type == kTypeRanged && data[kValueType] == 1) state |= 0x8;
  if (type == kTypeMono || type == kTypeSmallImage) state |= 0x10;
  if (type == kTypeWeighted) state |= 0x20;
  if (type == kTypeEmpty) state |= 0x40;
  if (type == kTypeShortText || type == kTypeLongText) state |= 0x80;
  if (IsArc(view, widget)) state |= 0x200;
  if (type == kTypeRanged && data[kSegmentCount] != 0) state |= 0x400;
  if (data[kFlipped] == 1) state |= 0x800;
  // Reverse value 2 applies to text types only, so the 0x80 bit must already be settled.
  if (data[kReverse] == 1 || (data[kReverse] == 2 && (state & 0x80) != 0)) state |= 0x1000;
  if (type == kTypeSmallImage && data[kSmallImageType] == 2) state |= 0x2000;
  // Text and image types have no progress bar; ArcLayout centres their content.
  if ((state & 0x90) != 0) state |= 0x4000;
  if (data[kMinMaxEnabled] == 1 && (data[kTextMinSet] || data[kTextMaxSet])) state |= 0x8000;
  if (data[kRatingPresent]) state |= 0x10000;
  if (data[kSubValueSet] || data[kHasSubValueExpression]) state |= 0x20000;
  // The image counts as an icon beside other content. Image types are left out, and a straight
  // complication gives the icon up when it shows minimum and maximum.
  if ((state & 0x1) != 0 && (state & 0x10) == 0 && ((state & 0x8000) == 0 || (state & 0x200) != 0)) state |= 0x100;
  return state;
}

// The element's class text ("" when it has none).
void ReadClass(svgml* view, uint32_t widget, char* out, int size) {
  // A failed read and the literal text "undefined" both count as no class.
  if (pruliGetElementAttributeValue(view, widget, "class", out, size) != 0 || pruli_strcmp(out, "undefined") == 0)
    out[0] = '\0';
}

// Rebuilds the class text from the content's own part and the state bits. With a preset of "big",
// a short text with an icon becomes "big short-text comp-layout-icon comp-w-icon".
void UpdateClasses(svgml* view, uint32_t widget, uint8_t* data) {
  char current[192] = "";
  ReadClass(view, widget, current, sizeof(current));
  int32_t preset_length = Get<int32_t>(data, kPresetLength);
  if (preset_length < 0) preset_length = 0;
  // The length comes from the block, so it is brought within the local buffer before the copy.
  if (preset_length > static_cast<int32_t>(sizeof(current)) - 1) preset_length = sizeof(current) - 1;
  char preset[192];
  pruli_memcpy(preset, current, static_cast<size_t>(preset_length));
  preset[preset_length] = '\0';
  if (preset_length > 0) pruli_strlcat(preset, " ", sizeof(preset));
  const uint32_t state = Get<uint32_t>(data, kState);
  // At most one layout class is chosen, and the title with icon must be tested before either
  // alone.
  const char* layout = "";
  if ((state & 0x4) && (state & 0x100)) {
    layout = " comp-layout-icon-title";
  } else if (state & 0x4) {
    layout = " comp-layout-title";
  } else if (state & 0x100) {
    layout = " comp-layout-icon";
  }
  char classes[192];
  pruli_snprintf(classes, sizeof(classes), "%s%s%s%s%s%s%s%s%s%s%s%s%s%s", preset, ComplicationTypeName(data[kType]),
                 (state & 0x800) ? " comp-flipped" : "", (state & 0x1000) ? " comp-reverse" : "", layout,
                 (state & 0x100) ? " comp-w-icon" : "", (state & 0x2000) ? " comp-photo" : "",
                 (state & 0x4) ? " comp-w-title" : "", (state & 0x400) ? " comp-w-ramp" : "",
                 (state & 0x8) ? " comp-rating" : "", (state & 0x8000) ? " comp-w-min-max" : "",
                 (state & 0x20000) ? " comp-two-progress-bars" : "", "", "");
  // Writes only a real difference, so an unchanged state does not touch the attribute.
  if (pruli_strcmp(classes, current) != 0) SetText(view, widget, "class", classes);
}

// Every descendant with the id gets the text.
void SetChildText(svgml* view, uint32_t widget, const char* id, const char* text, bool hidden) {
  for (uint32_t element = FirstBelow(view, widget); element != 0;
       element = pruliGetNextElement(view, widget, element, "*")) {
    const char* own = pruliGetElementId(view, element);
    if (own == nullptr || pruli_strcmp(own, id) != 0) continue;
    if (pruliIsWidgetElement(view, element)) {
      // A text that is itself a widget takes the text through the widget call, and the hidden
      // argument does not apply to it.
      pruliSetWidgetText(view, element, nullptr, nullptr, text);
    } else {
      SetText(view, element, "text-buffer", text);
      // Minimum, maximum and rating texts arrive hidden, and PlacePart shows them once the layout
      // has found room.
      SetText(view, element, "opacity", hidden ? "0" : "1.0");
    }
  }
}

// Without a path the image is set to "undefined". The ambient image falls back to the normal one
// when it has no path of its own or the has-image flag is clear.
void SetImages(svgml* view, uint32_t widget, const uint8_t* data, const char* path, const char* ambient) {
  const char* href = path != nullptr && path[0] != '\0' ? path : "undefined";
  uint32_t image = pruliGetElementById(view, widget, "image", "*");
  if (image != 0) SetText(view, image, "href", href);
  uint32_t other = pruliGetElementById(view, widget, "image-ambient", "*");
  if (other != 0)
    SetText(view, other, "href", ambient != nullptr && ambient[0] != '\0' && data[kHasImage] ? ambient : href);
}

// An empty expression removes both the expression and its trigger, so an old one stops driving the
// element.
void SetExpression(svgml* view, uint32_t widget, const char* id, const char* expression) {
  uint32_t element = pruliGetElementById(view, widget, id, "*");
  if (element == 0) return;
  if (expression != nullptr && expression[0] != '\0') {
    if (SetText(view, element, "expression", expression) != 0 || SetText(view, element, "begin", "reload;custom") != 0)
      PRULI_LOG_ERROR(kPruliInvalid, "pruliAssert failed: !rc", id);
    // The begin list names a custom trigger, and this event fires it at once instead of waiting
    // for a reload.
    pruliAnimateWidget(view, element, PRULI_EVENT_CUSTOM_ANIMATION, 1);
  } else {
    SetUndefined(view, element, "expression");
    SetUndefined(view, element, "begin");
  }
}

// The order fixes the meaning of the five-element arrays: value, text, title, rating, sub-value.
const char* const kExpressionIds[] = {"value-expression", "text-expression", "title-expression",
                                      "text-rating-expression", "sub-value-expression"};

// Writes the full set, so an empty entry clears that expression. The flag keeps changes made
// meanwhile from running UpdateElements on half-written data.
void WriteExpressions(svgml* view, uint32_t widget, uint8_t* data, const char* const values[5]) {
  data[kSuppress] = 1;
  for (int i = 0; i < 5; i++) SetExpression(view, widget, kExpressionIds[i], values[i]);
  // The expression writes go through the engine, so the block is fetched again before the flag is
  // cleared.
  data = Data(view, widget);
  if (data != nullptr) data[kSuppress] = 0;
}

void Validate(svgml* view, uint32_t widget, const uint8_t* data) {
  // The engine gives milliseconds while the window is kept in seconds.
  int64_t now = pruliGetEpochTime(view) / 1000;
  Validity validity = CheckValidity(now, Get<int64_t>(data, kValidFrom), Get<int64_t>(data, kValidUntil));
  SetText(view, widget, "opacity", validity.shown ? "1.0" : "0");
  // The timer carries its own data value, by which ComplicationCallback recognises it. A delay of
  // 0 is passed when no change lies ahead.
  pruliSetWidgetTimer(view, widget, static_cast<int32_t>(validity.delay_ms), kValidityTimerData);
}

// The start angle is a length attribute, unlike the plain float of the sweep, and needs its own
// path.
int SetStartAngle(svgml* view, uint32_t element, float angle) {
  pruli_length length{0, 0.0f, angle};
  uint32_t handle = pruliGetAttribute(view, element, "start-angle");
  if (handle == 0 || pruliSetLengthAttributeValue(view, element, handle, &length) != 0)
    return PRULI_LOG_ERROR(kPruliInvalid, "set_length_attribute", "start-angle");
  return 0;
}

int SetArc(svgml* view, uint32_t element, float start, float sweep) {
  // A failure here is logged, but the sweep is still written; the result reports the sweep alone.
  SetStartAngle(view, element, start);
  if (SetFloat(view, element, "sweep-angle", sweep) != 0)
    return PRULI_LOG_ERROR(kPruliInvalid, "set_float_attribute", "sweep-angle");
  return 0;
}

// The value-driven part of sweep c.
float DrawnPart(float c, float value, float minimum, float maximum) {
  // Any missing number, or a range turned upside down, draws nothing.
  if (isnan(c) || isnan(value) || isnan(minimum) || isnan(maximum) || maximum < minimum) return 0.0f;
  // With minimum equal to maximum one of these two returns applies, so the division below never
  // meets a zero range.
  if (value >= maximum) return c;
  if (value <= minimum) return 0.0f;
  // Keeps the sign of c, so reversed arcs work alike: 75 in 0 to 100 on a sweep of 270 gives
  // 202.5.
  return c * (value - minimum) / (maximum - minimum);
}

// A goal's value above its maximum wraps round.
float Wrapped(float value, float maximum) {
  // The negated comparison also returns a NaN value unchanged.
  if (!(value > maximum)) return value;
  float rest = fmodf(value, maximum);
  // 1250 of 1000 gives 250, but 2000 gives 1000 and not 0, so a whole multiple shows a full ring.
  return rest == 0.0f ? maximum : rest;
}

float LengthPixels(svgml* view, uint32_t element, const char* name) {
  pruli_length length{};
  // A missing element, a failed read and NaN all give 0, so callers can compute without checks.
  if (element == 0 || pruliGetLengthAttributeValue(view, element, pruliGetAttribute(view, element, name), &length) != 0)
    return 0.0f;
  return isnan(length.absolute) ? 0.0f : length.absolute;
}

// Weighted elements: shares of the sweep by weight, each with its caps,
// separated by gaps of 2.5 pixels at the segments' radius.
int WeightedSegments(svgml* view, uint32_t widget, uint32_t segments, const uint8_t* data, float start, float total,
                     float* starts, float* sweeps) {
  int n = data[kSegmentCount];
  if (n <= 0) return 0;
  // The local arrays hold kSegments entries.
  if (n > kSegments) n = kSegments;
  // Caps and gaps take the sign of the sweep, so the same sums serve both directions.
  const float dir = total < 0 ? -1.0f : 1.0f;
  uint32_t range = pruliGetElementById(view, widget, "range-arc", "*");
  const float arc_width = range != 0 ? LengthPixels(view, range, "arc-width") : 6.0f;
  int32_t box_width = 0, box_height = 0;
  pruliGetElementSize(view, segments, &box_width, &box_height);
  // Radius of the arc's centre line, where the stroke width and the gap are turned into angles.
  const float q = (static_cast<float>(box_height) - arc_width) / 2.0f;
  // Angle covered by the two round half-caps of one segment together: a width of 10 at radius 100
  // is 5.73 degrees.
  const float cap = q * q > 0 ? dir * arc_width / q * 180.0f / 3.1415927f : 0.0f;
  const float gap = q * q > 0 ? dir * 2.5f / q * 180.0f / 3.1415927f : 0.0f;
  // On a full circle the last segment would run into the first, so one gap and one cap are taken
  // out, half of them before the start.
  if (fabsf(fabsf(total) - 360.0f) <= 1e-5f) {
    start += (gap + cap) / 2.0f;
    total -= gap + cap;
  }
  if (n == 1) {
    starts[0] = start;
    // The small extra keeps the sweep from being exactly zero.
    sweeps[0] = total + 0.01f * dir;
    return 1;
  }
  float weights[kSegments], sum = 0.0f;
  for (int i = 0; i < n; i++) {
    weights[i] = Get<float>(data, kWeights + 4 * i);
    // Negative and missing weights take no share.
    if (isnan(weights[i]) || weights[i] < 0) weights[i] = 0;
    sum += weights[i];
  }
  // Without any weight there is nothing to divide by, and no segment is drawn.
  if (!(sum > 0)) {
    PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "calculate_weighted_segments");
    return 0;
  }
  // Shares are counted with their caps, and the outer caps reach beyond the sweep by half a cap at
  // either end.
  const float a = total + cap;
  float share[kSegments], position[kSegments];
  bool small = false;
  for (int i = 0; i < n; i++) {
    share[i] = a * weights[i] / sum;
    // A segment narrower than its own caps cannot be drawn to scale.
    small = small || fabsf(share[i]) < fabsf(cap);
  }
  bool even = false;
  if (small) {
    // What remains once every segment has the room of its caps.
    const float left = a - cap * static_cast<float>(n);
    // Not even the caps fit. The segments become equal dots spread evenly, the last one at a -
    // cap, and may overlap.
    if (left * dir < 0) {
      for (int i = 0; i < n; i++) {
        share[i] = cap;
        position[i] = static_cast<float>(i) * (a - cap) / static_cast<float>(n - 1);
      }
      even = true;
    } else {
      // Each segment gets its caps first and a share of the rest by weight; the shares still add
      // up to a.
      for (int i = 0; i < n; i++) share[i] = cap + left * weights[i] / sum;
    }
  }
  if (!even) {
    float k = 0.0f;
    if (a * a > 0) {
      // Shrinks the shares so that n - 1 gaps fit between them; if the gaps alone need more than
      // the sweep, the factor is 0.
      float numerator = a - gap * static_cast<float>(n - 1);
      k = numerator * dir < 0 ? 0.0f : numerator / a;
    }
    bool raised = false;
    float shares = 0.0f;
    for (int i = 0; i < n; i++) {
      share[i] *= k;
      // Shrinking can push a share below its caps again, so it is raised back.
      if (fabsf(share[i]) < fabsf(cap)) {
        share[i] = cap;
        raised = true;
      }
      shares += share[i];
    }
    position[0] = 0.0f;
    for (int i = 1; i < n; i++) {
      // After raising, the fixed gap would no longer add up, so the room left over is spread
      // evenly instead.
      position[i] = position[i - 1] + share[i - 1] + (raised ? (a - shares) / static_cast<float>(n - 1) : gap);
    }
  }
  for (int i = 0; i < n; i++) {
    starts[i] = start + position[i];
    // The drawn caps add their own width, so it comes off here. Sweep 100, cap 6, gap 1.5 and two
    // equal weights: a is 106, the shares 52.25, the positions 0 and 53.75, and the sweeps 46.26.
    sweeps[i] = share[i] - cap + 0.01f * dir;
  }
  return n;
}

// Here a is the start angle, c the whole sweep and value_position the part of it that the value
// covers.
void UpdateSegments(svgml* view, uint32_t widget, uint32_t segments, const uint8_t* data, float a, float c,
                    float value_position) {
  const uint32_t state = Get<uint32_t>(data, kState);
  int n = data[kSegmentCount];
  float starts[kSegments] = {}, sweeps[kSegments] = {};
  bool drawn[kSegments] = {}, joined[kSegments] = {};
  const bool gradient = data[kHasGradient] != 0;
  if ((state & 0x20) != 0) {
    n = WeightedSegments(view, widget, segments, data, a, c, starts, sweeps);
    // Weighted segments show proportions, so the value does not hide any of them.
    for (int i = 0; i < n; i++) drawn[i] = true;
  } else {
    if (n == 0) {
      PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "update_segments");
      return;
    }
    const bool rating = (state & 0x8) != 0;
    const float step = c / static_cast<float>(n);
    const float end = a + value_position;
    for (int i = 0; i < n && i < kSegments; i++) {
      starts[i] = a + static_cast<float>(i) * step;
      sweeps[i] = step;
      drawn[i] = true;
      // A rating shows its whole ramp, while other types stop at the value. With sweep 270, six
      // segments and value position 202.5, four segments are full, the fifth is cut to 22.5 and
      // the sixth is hidden.
      if (!rating) {
        bool beyond = c >= 0 ? starts[i] >= end : starts[i] <= end;
        // Comparisons turn round with the direction. The first segment is exempt here and vanishes
        // only for a value position of exactly 0.
        if (beyond && i > 0) drawn[i] = false;
        if (i == 0 && value_position == 0.0f) drawn[i] = false;
        bool contains = c >= 0 ? end < starts[i] + step : end > starts[i] + step;
        if (drawn[i] && contains) sweeps[i] = end - starts[i];
      }
    }
    // A segment is joined when the next one is drawn as well; such pairs meet without a gap.
    for (int i = 0; i + 1 < n; i++) joined[i] = drawn[i] && drawn[i + 1];
  }
  int32_t width = 0, height = 0;
  pruliGetElementSize(view, segments, &width, &height);
  // Overlap of half a pixel at the outer edge, to cover the seam between joined segments: 0.29
  // degrees for a width of 200.
  const float j = width > 0 ? 180.0f / (3.1415927f * static_cast<float>(width)) * (c < 0 ? -1.0f : 1.0f) : 0.0f;
  const float m = static_cast<float>(width) / 2.0f;
  // The children are taken from the last segment to the first, so segment 0 comes last in document
  // order. ApplyRecord counts the same way when it sets the colours.
  int segment = 6;
  for (uint32_t child = pruliGetFirstChildElement(view, segments, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const char* tag = TagOf(view, child);
    // Other children are passed over without using up a segment number.
    if (tag == nullptr || pruli_strcmp(tag, "gradientArc") != 0) continue;
    if (segment >= 0 && segment < n && drawn[segment]) {
      float sweep = sweeps[segment] + (joined[segment] ? j : 0.0f);
      SetArc(view, child, starts[segment], sweep);
      // A joined end is cut flat so that it does not bulge into its neighbour; a free end stays
      // round.
      SetText(view, child, "cap", joined[segment] ? "butt" : "round");
      if (gradient) {
        // Gradient points lie on the circle round the box centre. Angle 0 points up, hence the 90
        // degrees taken off: it gives a point at about (m, 0).
        auto point = [&](float angle, const char* x, const char* y) {
          float radians = (angle - 90.0f) * 3.14f / 180.0f;
          pruli_length lx{0, 0.0f, m + m * cosf(radians)}, ly{0, 0.0f, m + m * sinf(radians)};
          pruliSetLengthAttributeValue(view, child, pruliGetAttribute(view, child, x), &lx);
          pruliSetLengthAttributeValue(view, child, pruliGetAttribute(view, child, y), &ly);
        };
        point(starts[segment], "gradient-x1", "gradient-y1");
        point(starts[segment] + sweep, "gradient-x2", "gradient-y2");
      }
      SetText(view, child, "display", "inline");
    } else {
      SetText(view, child, "display", "none");
    }
    segment--;
  }
  // With a flat end style the first segment loses its round start too, so a short arc of this
  // element restores it.
  uint32_t cap = pruliGetElementById(view, widget, "start-cap", "*");
  if (cap != 0) {
    SetStartAngle(view, cap, starts[0]);
    SetFloat(view, cap, "sweep-angle", drawn[0] && joined[0] ? j : 0.0f);
  }
}

// The width of a part's text in the arc layout: 0 for an empty text and,
// but for text types, for one longer than the part's limit.
float PartWidth(svgml* view, uint32_t widget, const char* id, int limit, bool text_type, float scale, bool* rtl) {
  *rtl = false;
  uint32_t element = pruliGetElementById(view, widget, id, "*");
  if (element == 0) return 0.0f;
  // The width is taken from the text as displayed, up to 127 bytes of it.
  char buffer[128] = "";
  pruliGetElementAttributeValue(view, element, "text-buffer", buffer, sizeof(buffer));
  int length = pruli_strlen(buffer);
  if (length == 0 || (!text_type && length > limit)) return 0.0f;
  int32_t width = 0, advance = 0;
  int8_t direction = 0;
  if (pruliGetTextWidthAndDirection(view, element, buffer, length, &width, &advance, &direction) != 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "get_text_width_in_element");
    return 0.0f;
  }
  *rtl = direction > 0;
  // The scale allows for flipped text; see where ArcLayout computes it.
  return width > 0 ? static_cast<float>(width) * scale : 0.0f;
}

// Places the parts of an arc complication along its arc.
void ArcLayout(svgml* view, uint32_t widget) {
  // Works in pixels along the arc: each part gets its length, the lengths are placed in order, and
  // the results are stored as angles relative to the start angle.
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return;
  const uint32_t state = Get<uint32_t>(data, kState);
  // A straight complication needs no places along an arc.
  if ((state & 0x200) == 0) {
    Put(data, kProgressAngle, 0.0f);
    return;
  }
  const bool text_type = data[kType] == kTypeShortText || data[kType] == kTypeLongText;
  const bool centred = (state & 0x4000) != 0, reversed = (state & 0x1000) != 0;
  float w_sweep = Get<float>(data, kSweepAngle);
  if (isnan(w_sweep)) w_sweep = 360.0f;
  // Must be read before the new centring is stored, as it is compared with the new one further
  // down.
  const float centre_previous = Get<float>(data, kCentering);
  float centre = Get<float>(data, kCenterAngle);
  // Without a centre angle, the content is centred on the middle of the sweep.
  if (isnan(centre)) centre = w_sweep / 2.0f;
  // 1-2: arc width and radius.
  const float h = LengthPixels(view, pruliGetElementById(view, widget, "range-arc", "*"), "arc-width") / 2.0f;
  // Half the arc width, but at least 6 pixels.
  const float half = h > 6.0f ? h : 6.0f;
  float r0 = 0.0f;
  if (pruliGetElementById(view, widget, "text-content", "*") != 0) {
    // The radius is half the distance between the second and third corners of the widget, so it
    // follows any scaling applied to it.
    float corners[8] = {};
    if (pruliGetElementVertexes(view, 0, widget, corners) == 0)
      r0 = sqrtf((corners[4] - corners[2]) * (corners[4] - corners[2]) +
                 (corners[5] - corners[3]) * (corners[5] - corners[3])) /
           2.0f;
  }
  const float radius = r0 - half;
  // Degrees per pixel at the text's radius: 0.573 for a radius of 100. A zero radius gives 1, so
  // later divisions by x still work.
  float x = radius * radius > 0 ? 180.0f / (radius * 3.1415927f) : 1.0f;
  if (!(x * x > 0)) x = 1.0f;
  // 3-4: the image and the texts.
  float w = 0.0f;
  if ((state & 0x100) != 0) {
    uint32_t container = pruliGetElementById(view, widget, "image-container", "*");
    // The container has a size even without an image in it, so both must exist before room is set
    // aside.
    if (container != 0 && pruliGetElementById(view, container, "image", "*") != 0) {
      int32_t cw = 0, ch = 0;
      pruliGetElementSize(view, container, &cw, &ch);
      w = static_cast<float>(cw);
    }
  }
  // On a flipped arc text widths are scaled by inner over outer radius: 194 / 206 = 0.94 for r0 of
  // 200 and half of 6.
  const float scale = (state & 0x800) != 0 && (r0 + half) * (r0 + half) != 0 ? (r0 - half) / (r0 + half) : 1.0f;
  bool rtl_title, rtl_text, rtl_min, rtl_max, rtl_rating, unused;
  const float t = PartWidth(view, widget, "title", 7, text_type, scale, &rtl_title);
  const float v = PartWidth(view, widget, "comp-text", 7, text_type, scale, &rtl_text);
  const float mn = PartWidth(view, widget, "text-min", 5, text_type, scale, &rtl_min);
  const float mx = PartWidth(view, widget, "text-max", 5, text_type, scale, &rtl_max);
  const float rt = PartWidth(view, widget, "text-rating", 15, text_type, scale, &rtl_rating);
  float space = 0.0f;
  // Half the width of a "0" serves as the spacing between parts, so it follows the font.
  if (uint32_t text = pruliGetElementById(view, widget, "comp-text", "*")) {
    int32_t zero = 0, advance = 0;
    int8_t direction = 0;
    if (pruliGetTextWidthAndDirection(view, text, "0", 1, &zero, &advance, &direction) == 0) space = zero / 2.0f;
  }
  (void)unused;
  // 5-8: lengths.
  float length = w_sweep / x;
  // The image sits a quarter of its width before the start, so it takes three quarters of it plus
  // the spacing from the length.
  const float d = w > 0 ? w / 4.0f : 0.0f;
  const float image_part = w > 0 ? w - d + space / 2.0f : 0.0f;
  length -= image_part;
  const bool bar = length > 0 && !centred;
  float bar_length = 0.0f, free = length;
  if (bar) {
    // Reserves half the arc width plus a quarter of the length for the bar before any text gets
    // room. A length of 200 and a half of 6 leave 56 for the bar and 144 free.
    bar_length = length < half + length / 4.0f ? length : half + length / 4.0f;
    free = length < half + length / 4.0f ? 0.0f : length - bar_length;
  }
  data = Data(view, widget);
  if (data == nullptr) return;
  // Each part starts hidden and is shown once it fits. Room goes out in the order text, title,
  // rating, then minimum and maximum, so the later ones drop out first.
  data[kHideText] = data[kHideTitle] = data[kRatingHidden] = data[kMinMaxHidden] = 1;
  float text_part = 0, title_part = 0, min_part = 0, max_part = 0, rating_part = 0;
  // Spacing before the text is needed only when a bar stands next to it.
  if (v > 0 && v + (bar ? space : 0) <= free) {
    text_part = v + (bar ? space : 0);
    free -= text_part;
    data[kHideText] = 0;
  }
  if (t > 0 && t + (bar || v > 0 ? space : 0) <= free) {
    title_part = t + (bar || v > 0 ? space : 0);
    free -= title_part;
    data[kHideTitle] = 0;
  }
  if ((state & 0x10000) != 0 && rt > 0 && space + rt <= free) {
    rating_part = space + rt;
    free -= rating_part;
    data[kRatingHidden] = 0;
  }
  if (bar && (state & 0x8000) != 0) {
    // Minimum and maximum are shown or dropped together.
    float need = (mn > 0 ? space + mn : 0) + (mx > 0 ? space + mx : 0);
    if (need <= free) {
      min_part = mn > 0 ? space + mn : 0;
      max_part = mx > 0 ? space + mx : 0;
      free -= need;
      data[kMinMaxHidden] = 0;
    }
  }
  if (bar) {
    // Room that no text took goes to the bar, so the arc is filled to its end.
    bar_length += free;
    free = 0;
  }
  // 9: centring of text and image types.
  float used = w_sweep;
  float offset = 0.0f;
  if (centred) {
    // Without a bar the unused room is real, and what remains is the angle the content takes.
    used = w_sweep - x * free;
    const float f = used / 2.0f;
    // Sweep 90, content 40 and centre 45 give half 20 and an offset of 25. If the content would
    // pass an end, it is pushed against that end instead.
    if (f < centre && f < w_sweep - centre) {
      offset = centre - f;
      // A shift smaller than half the spacing keeps the old place, so the content does not twitch
      // as digits change width.
      if (fabsf(offset - centre_previous) < x * space / 2.0f) offset = centre_previous;
    } else {
      offset = f > centre ? 0.0f : w_sweep - 2.0f * f;
    }
  }
  Put(data, kCentering, centred ? offset : 0.0f);
  // 10: angles.
  const float sign = reversed ? -1.0f : 1.0f;
  // Reversed content starts at the far end and every step below runs backwards.
  const float origin = reversed ? offset + used : offset;
  // The parts follow in the order image, title, text, minimum, bar, maximum, rating, each angle
  // building on the one before it.
  const float image_angle = origin + sign * x * (w / 2.0f - d);
  const float title_angle = origin + sign * x * image_part;
  const float text_angle = title_angle + sign * x * title_part;
  const float min_angle = text_angle + sign * x * text_part;
  // The bar begins half an arc width later, to leave room for its round end.
  const float bar_angle = min_angle + sign * (x * min_part + (centred ? 0.0f : half * x));
  const float max_angle = bar_angle + sign * (x * bar_length + space * x);
  const float rating_angle = max_angle + sign * x * max_part;
  // Text that runs right to left is anchored at its other end, one text width further on.
  auto anchored = [&](float angle, bool rtl, float width) { return rtl ? angle + sign * width * x : angle; };
  Put(data, kImageAngle, image_angle);
  Put(data, kTitleAngle, anchored(title_angle, rtl_title, t));
  Put(data, kTextAngle, anchored(text_angle, rtl_text, v));
  Put(data, kTextMinAngle, anchored(min_angle, rtl_min, mn));
  Put(data, kTextMaxAngle, anchored(max_angle, rtl_max, mx));
  Put(data, kRatingAngle, anchored(rating_angle, rtl_rating, rt));
  Put(data, kProgressAngle, bar_angle);
  // 11: the progress sweep.
  if ((state & 0x18000) != 0) Put(data, kProgressSweep, x * bar_length - half * x);
  // Centred content has no bar: its sweep is 0, and the angle field holds the angle the content
  // takes.
  if (centred) {
    Put(data, kProgressSweep, 0.0f);
    Put(data, kProgressAngle, used);
  }
}

// The angle of a part's text on the arc and its visibility.
void PlacePart(svgml* view, uint32_t element, float angle, bool shown) {
  // For text on an arc the angle belongs to the parent element, which turns the text with it.
  const char* tag = TagOf(view, element);
  if (tag != nullptr && pruli_strcmp(tag, "textArc") == 0) {
    uint32_t parent = pruliGetParentElement(view, element, "*");
    if (parent == 0 || SetFloat(view, parent, "angle", angle) != 0)
      PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "set_float_attribute");
  }
  SetText(view, element, "opacity", shown ? "1.0" : "0");
  // The reload comes last, after the angle and opacity have been written.
  if (pruliIsWidgetElement(view, element)) pruliReloadWidget(view, element);
}

// Draws from the state word as it stands, so a caller that changed flags must have stored a new
// state first.
void UpdateElements(svgml* view, uint32_t widget, uint8_t* data) {
  if (view == nullptr || widget == 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "Widget call failed", "update_elements");
    return;
  }
  // The layout stores the angles and hide flags read below, so it has to run first, and the block
  // is fetched again after it.
  ArcLayout(view, widget);
  data = Data(view, widget);
  if (data == nullptr) return;
  const uint32_t state = Get<uint32_t>(data, kState);
  const bool arc = (state & 0x200) != 0, reversed = (state & 0x1000) != 0;
  float s0 = Get<float>(data, kStartAngle);
  if (isnan(s0)) s0 = 0.0f;
  float w = Get<float>(data, kSweepAngle);
  if (isnan(w)) w = 360.0f;
  // The arc layout gives the progress bar its place; without it (and on a
  // straight complication) the bar starts at the start angle.
  float bar = arc ? Get<float>(data, kProgressAngle) : 0.0f;
  if (isnan(bar)) bar = 0.0f;
  // Clears an angle that a former layout may have left.
  if (!arc) Put(data, kProgressAngle, 0.0f);
  float a = s0, c = w;
  if (arc) {
    const float sweep = Get<float>(data, kProgressSweep);
    a += bar;
    // Running forward, a NaN sweep means the bar takes the rest of the arc: a sweep of 90 with the
    // bar at 30 leaves 60.
    c = reversed ? -(isnan(sweep) ? -bar : sweep) : (isnan(sweep) ? w - bar : sweep);
  }
  // Keeps the bar from turning against its own direction when the room runs out.
  if (!reversed && c < 0) c = 0;
  if (reversed && c > 0) c = 0;
  const float value = Get<float>(data, kValue), minimum = Get<float>(data, kValueMin),
              maximum = Get<float>(data, kValueMax);
  // A rating fills its whole bar whatever the value, unless the content asked for aligned
  // progress.
  const bool value_driven = (state & 0x8) == 0 || data[kAlignProgress] != 0;
  const float r = value_driven ? DrawnPart(c, value, minimum, maximum) : c;
  const int type = data[kType];
  constexpr int kTypeGoal = 10;
  // Carried in a local through the walk, since the block may be fetched anew at every element, and
  // stored at the end.
  uint8_t shown = data[kZeroDisappearShown];
  for (uint32_t element = FirstBelow(view, widget); element != 0;
       element = pruliGetNextElement(view, widget, element, "*")) {
    const char* id = pruliGetElementId(view, element);
    if (id == nullptr || id[0] == '\0') continue;
    if (pruli_strcmp(id, "title") == 0) {
      // The hide flags come from ArcLayout and so count for arcs only; a straight complication
      // shows its title and text.
      PlacePart(view, element, Get<float>(data, kTitleAngle) + s0, !(arc && data[kHideTitle]));
    } else if (pruli_strcmp(id, "comp-text") == 0) {
      PlacePart(view, element, Get<float>(data, kTextAngle) + s0, !(arc && data[kHideText]));
    } else if (pruli_strcmp(id, "text-min") == 0 || pruli_strcmp(id, "text-max") == 0) {
      // This shown is local to the branch and leaves the remembered zero-disappear flag untouched.
      bool shown = (state & 0x8000) != 0 && !(arc && data[kMinMaxHidden]);
      // The seventh character tells "text-min" from "text-max".
      PlacePart(view, element, Get<float>(data, id[6] == 'i' ? kTextMinAngle : kTextMaxAngle) + s0, shown);
    } else if (pruli_strcmp(id, "text-rating") == 0) {
      PlacePart(view, element, Get<float>(data, kRatingAngle) + s0,
                (state & 0x10000) != 0 && !(arc && data[kRatingHidden]));
    } else if (pruli_strcmp(id, "image-orientation") == 0) {
      if (arc) SetFloat(view, element, "angle", Get<float>(data, kImageAngle) + s0);
    } else if (pruli_strcmp(id, "progress-arc") == 0) {
      SetArc(view, element, a, r);
    } else if (pruli_strcmp(id, "progress-complement-arc") == 0) {
      // Starts where the progress ends and covers the rest, so the two together fill the sweep.
      SetArc(view, element, a + r, c - r);
    } else if (pruli_strcmp(id, "background-arc") == 0) {
      SetArc(view, element, a, c);
    } else if (pruli_strcmp(id, "sub-progress-arc") == 0) {
      if ((state & 0x20000) == 0) continue;
      float sub = DrawnPart(c, Get<float>(data, kSubValue), minimum, maximum);
      SetArc(view, element, a + r - (arc ? bar : 0.0f), -sub);
    } else if (pruli_strcmp(id, "progress-arc-overlap") == 0) {
      if (type != kTypeGoal) continue;
      // Drawn only above the maximum: 1250 of 1000 on a full circle adds an overlap of 90 degrees.
      float overlap = value > maximum ? DrawnPart(c, Wrapped(value, maximum), minimum, maximum) : 0.0f;
      SetArc(view, element, a, overlap);
    } else if (pruli_strcmp(id, "progress-indicator") == 0) {
      // Above the goal, the indicator starts a new round together with the overlap arc.
      float v = type == kTypeGoal ? Wrapped(value, maximum) : value;
      SetFloat(view, element, "angle", a + DrawnPart(c, v, minimum, maximum));
      uint32_t zero = pruliGetElementById(view, element, "zero-disappear", "*");
      if (zero != 0) {
        // Hides the mark at or below the minimum. A NaN value fails the comparison and hides it
        // too.
        if (!(value > minimum) && shown) {
          SetText(view, zero, "opacity", "0");
          shown = 0;
        } else if (value > minimum && !shown) {
          SetText(view, zero, "opacity", "1.0");
          shown = 1;
        }
      }
    } else if (pruli_strcmp(id, "segments") == 0 && (state & 0x420) != 0) {
      // UpdateSegments reads the data between engine calls that write attributes, so it works on a
      // copy.
      uint8_t copy[kDataSize];
      pruli_memcpy(copy, data, sizeof(copy));
      UpdateSegments(view, widget, element, copy, a, c, r);
    }
    // The branches above call into the engine, so neither the next element nor the final store
    // relies on the old pointer.
    data = Data(view, widget);
    if (data == nullptr) return;
  }
  data[kZeroDisappearShown] = shown;
}

// The state comes first because the classes and elements are drawn from it. The validity argument
// is true where the window may have changed and false for key/value pairs, which carry none.
void Refresh(svgml* view, uint32_t widget, bool validity) {
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return;
  Put(data, kState, ComputeState(view, widget, data));
  if (validity) Validate(view, widget, data);
  data = Data(view, widget);
  if (data == nullptr) return;
  UpdateClasses(view, widget, data);
  data = Data(view, widget);
  if (data != nullptr) UpdateElements(view, widget, data);
}

void Hex(char* out, size_t size, uint32_t color) {
  // Drops the top byte and pads to six digits, so 0xFF becomes "#0000FF".
  pruli_snprintf(out, size, "#%06X", static_cast<unsigned>(color & 0xFFFFFFu));
}

// Expects a record whose length has been checked. It starts from an empty state, so flags of the
// previous record cannot leak into this one.
int ApplyRecord(svgml* view, uint32_t widget, const uint8_t* bytes) {
  ComplicationRecord record;
  DecodeComplicationRecord(bytes, &record);
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return kPruliInvalid;
  Reset(data);
  const char* none[5] = {"", "", "", "", ""};
  // Expressions of the previous data must go before the new texts are written, or they could
  // replace them again.
  WriteExpressions(view, widget, data, none);
  SetText(view, widget, "Complication.complication-type", record.type);
  SetChildText(view, widget, "title", record.title, false);
  SetChildText(view, widget, "comp-text", record.text, false);
  data = Data(view, widget);
  if (data == nullptr) return kPruliInvalid;
  data[kHasTitle] = record.title[0] != '\0';
  data[kHasText] = record.text[0] != '\0';
  Put(data, kValue, record.value);
  Put(data, kValueMin, record.minimum);
  Put(data, kValueMax, record.maximum);
  SetText(view, widget, "Complication.value-type", record.value_type[0] != '\0' ? record.value_type : "undefined");
  data = Data(view, widget);
  if (data == nullptr) return kPruliInvalid;
  // A zero time in the record means that side of the window is open.
  Put(data, kValidFrom, record.valid_from != 0 ? record.valid_from : kUnboundedFrom);
  Put(data, kValidUntil, record.valid_until != 0 ? record.valid_until : kUnboundedUntil);
  data[kHasGradient] = 0;
  data[kSegmentCount] = 0;
  // The type is read back from the block rather than from the record's text.
  const int type = data[kType];
  uint32_t colors[kSegments];
  float weights[kSegments];
  int count = 0;
  bool gradient = false;
  uint32_t background = kColorUndefined;
  // Weighted elements keep their colours as given, with no ramp; the other types expand theirs to
  // segments of equal weight.
  if (type == kTypeWeighted) {
    for (int i = 0; i < kSegments; i++) {
      colors[i] = kColorUndefined;
      weights[i] = NAN;
    }
    // Stops at the first undefined colour or weight that is not positive; NaN fails the test as
    // well.
    while (count < kSegments && record.colors[count] != kColorUndefined && record.weights[count] > 0.0f) {
      colors[count] = record.colors[count];
      weights[count] = record.weights[count];
      count++;
    }
    // A weighted record without a usable entry shows one black segment over the whole sweep.
    if (count == 0) {
      colors[0] = 0;
      weights[0] = 1.0f;
      count = 1;
    }
    background = record.background;
  } else {
    count = ExpandSegmentColors(record.colors, record.gradient != 0, colors, &gradient);
    for (int i = 0; i < kSegments; i++) weights[i] = i < count ? 1.0f : 0.0f;
  }
  for (int i = 0; i < kSegments; i++) {
    Put(data, kColors + 4 * i, colors[i]);
    Put(data, kWeights + 4 * i, weights[i]);
  }
  data[kSegmentCount] = static_cast<uint8_t>(count);
  data[kHasGradient] = gradient ? 1 : 0;
  char color[16];
  if (count != 0) {
    uint32_t segments = pruliGetElementById(view, widget, "segments", "*");
    // Counts down as UpdateSegments does, so colours and angles meet on the same child.
    int segment = 6;
    for (uint32_t child = segments != 0 ? pruliGetFirstChildElement(view, segments, "*") : 0; child != 0;
         child = pruliGetNextSiblingElement(view, child, "*")) {
      const char* tag = TagOf(view, child);
      if (tag == nullptr || pruli_strcmp(tag, "gradientArc") != 0) continue;
      if (segment >= 0 && segment < count) {
        Hex(color, sizeof(color), colors[segment]);
        SetText(view, child, "gradient-color1", color);
        // The buffer still holds the start colour, so without a gradient both ends are equal. With
        // one, segment 5 ends in colour 6.
        if (gradient && segment < 6) Hex(color, sizeof(color), colors[segment + 1]);
        SetText(view, child, "gradient-color2", color);
        SetText(view, child, "display", "inline");
      } else {
        SetText(view, child, "display", "none");
      }
      segment--;
    }
    uint32_t cap = pruliGetElementById(view, widget, "start-cap", "*");
    if (cap != 0) {
      if (colors[0] == kColorUndefined) {
        SetText(view, cap, "fill", "inherit");
      } else {
        Hex(color, sizeof(color), colors[0]);
        SetText(view, cap, "fill", color);
      }
    }
  }
  uint32_t back = pruliGetElementById(view, widget, "background-arc", "*");
  if (back != 0) {
    // The background stays undefined for types other than weighted elements, and the arc then
    // inherits its fill.
    if (background == kColorUndefined) {
      SetText(view, back, "fill", "inherit");
    } else {
      Hex(color, sizeof(color), background);
      SetText(view, back, "fill", color);
    }
  }
  data = Data(view, widget);
  if (data == nullptr) return kPruliInvalid;
  data[kHasImage] = record.has_image;
  // The record says whether there is an image but holds no path, so the old picture is cleared
  // here and a new path has to come as a key/value pair.
  SetImages(view, widget, data, nullptr, nullptr);
  if (type == kTypeSmallImage)
    SetText(view, widget, "Complication.small-image-type",
            record.small_image_type[0] != '\0' ? record.small_image_type : "undefined");
  // Runs last, because the state depends on every flag set above.
  Refresh(view, widget, true);
  return 0;
}

// Two adjacent string pointers, so a caller can pass a flat array of alternating keys and values.
struct KeyValue {
  const char* key;
  const char* value;
};

int ApplyKeyValues(svgml* view, uint32_t widget, const KeyValue* pairs, int32_t size) {
  // The size is in bytes and must be a whole number of pairs.
  if (pairs == nullptr || size <= 0 || size % static_cast<int32_t>(sizeof(KeyValue)) != 0)
    return PRULI_LOG_ERROR(kPruliInvalid, "Invalid key/value data", "set_data");
  const int32_t count = size / static_cast<int32_t>(sizeof(KeyValue));
  bool changed = false;
  // Paths are gathered first and applied after the loop, so their order among the pairs does not
  // matter. An ambient path without a normal one has no effect.
  const char* image = nullptr;
  const char* ambient = nullptr;
  const char* expressions[5] = {"", "", "", "", ""};
  bool any_expression = false;
  int result = 0;
  for (int32_t i = 0; i < count; i++) {
    const char* key = pairs[i].key;
    const char* value = pairs[i].value;
    // Stops at the bad pair and returns an error, but pairs already applied stay and are still
    // refreshed.
    if (key == nullptr || value == nullptr) {
      result = PRULI_LOG_ERROR(kPruliInvalid, "Null key or value", "set_data");
      break;
    }
    uint8_t* data = Data(view, widget);
    if (data == nullptr) return kPruliInvalid;
    bool known = true;
    if (pruli_strcmp(key, "text") == 0) {
      data[kHasText] = value[0] != '\0';
      SetChildText(view, widget, "comp-text", value, false);
    } else if (pruli_strcmp(key, "title") == 0) {
      data[kHasTitle] = value[0] != '\0';
      SetChildText(view, widget, "title", value, false);
    } else if (pruli_strcmp(key, "text-min") == 0 || pruli_strcmp(key, "text-max") == 0) {
      data[key[6] == 'i' ? kTextMinSet : kTextMaxSet] = 1;
      // Written hidden, since whether it fits is known only after the refresh.
      SetChildText(view, widget, key, value, true);
    } else if (pruli_strcmp(key, "text-rating") == 0) {
      // An empty rating does not take back a rating that is already present.
      if (value[0] != '\0') data[kRatingPresent] = 1;
      SetChildText(view, widget, key, value, true);
    } else if (pruli_strcmp(key, "text-rating-expression") == 0) {
      data[kRatingPresent] = 1;
      expressions[3] = value;
      any_expression = true;
    } else if (pruli_strcmp(key, "sub-value") == 0) {
      Put(data, kSubValue, static_cast<float>(pruli_atof(value, nullptr)));
      data[kSubValueSet] = 1;
    } else if (pruli_strcmp(key, "sub-value-expression") == 0) {
      data[kHasSubValueExpression] = 1;
      expressions[4] = value;
      any_expression = true;
    } else if (pruli_strcmp(key, "value-expression") == 0) {
      expressions[0] = value;
      any_expression = true;
    } else if (pruli_strcmp(key, "text-expression") == 0) {
      expressions[1] = value;
      any_expression = true;
    } else if (pruli_strcmp(key, "title-expression") == 0) {
      expressions[2] = value;
      any_expression = true;
    } else if (pruli_strcmp(key, "image-path") == 0) {
      image = value;
    } else if (pruli_strcmp(key, "ambient-image-path") == 0) {
      ambient = value;
    } else {
      // An unknown key is ignored and alone causes no refresh.
      known = false;
    }
    changed = changed || known;
  }
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return kPruliInvalid;
  if (image != nullptr) SetImages(view, widget, data, image, ambient);
  data[kHasTitleExpression] = expressions[2][0] != '\0';
  if (any_expression) {
    // One expression among the pairs rewrites the whole set, and those not named are cleared.
    WriteExpressions(view, widget, data, expressions);
    changed = true;
  }
  if (changed) Refresh(view, widget, false);
  return result;
}

int ComplicationCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x,
                         intptr_t y, intptr_t z) {
  uint8_t* data = Data(view, widget);
  if (data == nullptr) return PRULI_LOG_ERROR(kPruliInvalid, "No widget data", "complication");
  // Pass 1 only prepares the block; texts, classes and elements are dealt with in pass 2.
  if (event == PRULI_EVENT_LOAD && z == 1) {
    Reset(data);
    data[kAlignProgress] = 0;
    Put<int32_t>(data, kPresetLength, 0);
    Put(data, kState, ComputeState(view, widget, data));
  } else if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    // At load the class text is still the content's own. On reload it already carries generated
    // classes, so its length must not be measured again.
    if (event == PRULI_EVENT_LOAD) {
      char preset[192] = "";
      ReadClass(view, widget, preset, sizeof(preset));
      data = Data(view, widget);
      Put<int32_t>(data, kPresetLength, static_cast<int32_t>(pruli_strlen(preset)));
      // Counts only at the very beginning of the class text.
      data[kAlignProgress] = pruli_strncmp(preset, "align-progress", 14) == 0;
    }
    Put(data, kProgressSweep, NAN);
    Refresh(view, widget, true);
    uint32_t version = pruliGetElementById(view, widget, "widget-version", "*");
    const char* tag = version != 0 ? TagOf(view, version) : nullptr;
    if (tag != nullptr && pruli_strcmp(tag, "text") == 0) {
      char text[16];
      pruli_snprintf(text, sizeof(text), "%d.%d", pruliComplication.version_major, pruliComplication.version_minor);
      SetText(view, version, "text-buffer", text);
    }
  } else if (event == PRULI_EVENT_SETDATA && x == kSetDataKeyValues) {
    // Here y is the size in bytes and z the address of the pairs.
    ApplyKeyValues(view, widget, reinterpret_cast<const KeyValue*>(z), static_cast<int32_t>(y));
  } else if (event == PRULI_EVENT_SETDATA && x == kSetDataRecord) {
    // Only the exact size is accepted, as the decoder reads at fixed offsets.
    if (z == 0 || y != kComplicationRecordSize) {
      PRULI_LOG_ERROR(kPruliInvalid, "Invalid complication record", "set_data");
    } else {
      ApplyRecord(view, widget, reinterpret_cast<const uint8_t*>(z));
    }
  } else if (event == PRULI_EVENT_SETDATA && x == kSetDataNone) {
    // Without data the complication returns to the empty type with an open validity window.
    Reset(data);
    const char* none[5] = {"", "", "", "", ""};
    WriteExpressions(view, widget, data, none);
    Refresh(view, widget, true);
  } else if (event == PRULI_EVENT_TIMER && z == kValidityTimerData) {
    // At the start or end of the window only the opacity changes, and the next check is set.
    Validate(view, widget, data);
  } else if (event == PRULI_EVENT_CHANGE && x == 4) {
    // Skipped while WriteExpressions holds the flag; its callers refresh afterwards where needed.
    if (!data[kSuppress]) UpdateElements(view, widget, data);
  }
  pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
  // A pressing event is passed on as it is first, then once more as an activation. The key event
  // is reset in between.
  if (pruliIsActivateEvent(view, event, x) == 1) {
    pruliResetKeyEvent(view, event);
    pruliDefaultWidgetEventHandler(view, target, widget, time, PRULI_EVENT_ACTIVATE, PRULI_UNDEFINED, PRULI_UNDEFINED,
                                   PRULI_UNDEFINED);
  }
  return 0;
}

// Updates the state word and nothing else; classes and elements follow with the next refresh.
void AttributeChanged(svgml* view, uint32_t element, uint32_t) {
  uint8_t* data = Data(view, element);
  if (data != nullptr) Put(data, kState, ComputeState(view, element, data));
}

void TextChanged(svgml* view, uint32_t element, uint32_t) {
  uint8_t* data = Data(view, element);
  if (data == nullptr) return;
  // One byte more than the field, which may fill its 64 bytes without a terminator.
  char text[65];
  size_t length = pruli_strnlen(reinterpret_cast<const char*>(data + kText), 64);
  pruli_memcpy(text, data + kText, length);
  text[length] = '\0';
  data[kHasText] = text[0] != '\0';
  Put(data, kState, ComputeState(view, element, data));
  // Passes the local copy, so the text does not depend on the block while elements are written.
  SetChildText(view, element, "comp-text", text, false);
}

// Works like TextChanged, with the 32-byte title field.
void TitleChanged(svgml* view, uint32_t element, uint32_t) {
  uint8_t* data = Data(view, element);
  if (data == nullptr) return;
  char text[33];
  size_t length = pruli_strnlen(reinterpret_cast<const char*>(data + kTitle), 32);
  pruli_memcpy(text, data + kTitle, length);
  text[length] = '\0';
  data[kHasTitle] = text[0] != '\0';
  Put(data, kState, ComputeState(view, element, data));
  SetChildText(view, element, "title", text, false);
}

// A new value redraws at once from the existing state; while expressions are being written it
// waits for the refresh.
void ValueChanged(svgml* view, uint32_t element, uint32_t) {
  uint8_t* data = Data(view, element);
  if (data != nullptr && !data[kSuppress]) UpdateElements(view, element, data);
}

// The numbers repeat the index order of kTypeNames, and the two must be changed together.
const pruliwidgetenum kTypes[] = {
    {0, "no-data"},     {1, "empty"},         {2, "not-configured"},      {3, "short-text"},
    {4, "long-text"},   {5, "ranged-value"},  {6, "monochromatic-image"}, {7, "small-image"},
    {8, "photo-image"}, {9, "no-permission"}, {10, "goal-progress"},      {11, "weighted-elements"}};
const pruliwidgetenum kValueTypes[] = {{0, "undefined"}, {1, "rating"}, {2, "percentage"}};
const pruliwidgetenum kBoolean[] = {{0, "false"}, {1, "true"}};
// The value "text" turns the order round for the text types alone, as ComputeState decides.
const pruliwidgetenum kReverseValues[] = {{0, "false"}, {1, "true"}, {2, "text"}};
const pruliwidgetenum kImageTypes[] = {{0, "undefined"}, {1, "icon"}, {2, "photo"}};

// The callback choice decides the effect: value and sub-value redraw at once, text and title also
// update their elements, and the others only renew the state. The empty entries take up places in
// the table and are part of its count.
const pruliwidgetattribute kAttributes[] = {
    {"Complication.complication-type", kTypeEnum, AttributeChanged, kTypes, 0, kType, 1, sizeof(kTypes), 1},
    {"Complication.text", kTypeString, TextChanged, nullptr, 0, kText, 64, 0, 1},
    {"Complication.title", kTypeString, TitleChanged, nullptr, 0, kTitle, 32, 0, 1},
    {"Complication.value", kTypeFloat, ValueChanged, nullptr, 0, kValue, 4, 0, 1},
    {"Complication.value-min", kTypeFloat, AttributeChanged, nullptr, 0, kValueMin, 4, 0, 1},
    {"Complication.value-max", kTypeFloat, AttributeChanged, nullptr, 0, kValueMax, 4, 0, 1},
    {"Complication.value-type", kTypeEnum, AttributeChanged, kValueTypes, 0, kValueType, 1, sizeof(kValueTypes), 1},
    {"Complication.start-angle", kTypeFloat, AttributeChanged, nullptr, 0, kStartAngle, 4, 0, 1},
    {"Complication.sweep-angle", kTypeFloat, AttributeChanged, nullptr, 0, kSweepAngle, 4, 0, 1},
    {"Complication.center-angle", kTypeFloat, AttributeChanged, nullptr, 0, kCenterAngle, 4, 0, 1},
    {"Complication.flipped", kTypeEnum, AttributeChanged, kBoolean, 0, kFlipped, 1, sizeof(kBoolean), 1},
    {"Complication.reverse", kTypeEnum, AttributeChanged, kReverseValues, 0, kReverse, 1, sizeof(kReverseValues), 1},
    {"Complication.small-image-type", kTypeEnum, AttributeChanged, kImageTypes, 0, kSmallImageType, 1,
     sizeof(kImageTypes), 1},
    {"", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"Complication.min-max-text-enabled", kTypeEnum, AttributeChanged, kBoolean, 0, kMinMaxEnabled, 1, sizeof(kBoolean),
     1},
    {"Complication.sub-value", kTypeFloat, ValueChanged, nullptr, 0, kSubValue, 4, 0, 1},
};

const pruliwidgetfield kFields[] = {
    {"", "_field_state", kState, 4, 1},
    {"", "_field_preset_class_length", kPresetLength, 4, 1},
    {"", "_field_valid_from", kValidFrom, 8, 1},
    {"", "_field_valid_until", kValidUntil, 8, 1},
    {"", "_field_weights", kWeights, 28, 1},
    {"", "_field_colors", kColors, 28, 1},
    {"", "_field_image_angle_offset", kImageAngle, 4, 1},
    {"", "_field_title_angle_offset", kTitleAngle, 4, 1},
    {"", "_field_text_angle_offset", kTextAngle, 4, 1},
    {"", "_field_progress_bar_angle_offset", kProgressAngle, 4, 1},
    {"", "_field_centering", kCentering, 4, 1},
    {"", "_field_has_title", kHasTitle, 1, 1},
    {"", "_field_has_text", kHasText, 1, 1},
    {"", "_field_has_title_expression", kHasTitleExpression, 1, 1},
    {"", "_field_has_image", kHasImage, 1, 1},
    {"", "_field_has_gradient", kHasGradient, 1, 1},
    {"", "_field_segment_data_count", kSegmentCount, 1, 1},
    {"", "_field_hide_title", kHideTitle, 1, 1},
    {"", "_field_hide_text", kHideText, 1, 1},
    {"", "_field_suppress_updates", kSuppress, 1, 1},
    {"", "_field_align_progress_internal", kAlignProgress, 1, 1},
};

}  // namespace

extern "C" {

// The 18 and 21 equal the entries of the attribute and field tables, including the three empty
// attributes, and must follow any change there.
const pruliwidgetdefinition pruliComplication = {"Complication",
                                                 kAttributes,
                                                 kFields,
                                                 nullptr,
                                                 ComplicationCallback,
                                                 PRULI_WIDGET_CALLBACK,
                                                 kDataSize,
                                                 18,
                                                 21,
                                                 1,
                                                 3,
                                                 nullptr,
                                                 0};

}  // extern "C"

// Sample data for demonstration views.
namespace {

struct Sample {
  const char* id;
  const char* type;
  const char* title;
  const char* text;
  float value, minimum, maximum;
  // Three colours are enough here; ApplySample marks the other four as undefined.
  uint32_t colors[3];
  uint8_t gradient;
  const char* text_expression;
};

constexpr uint32_t kU = pruli_widgets::kColorUndefined;
// The second sample has three colours and a gradient, which expand to six segments. The fourth has
// a single flat one filled to 900 of 1000.
const Sample kSamples[] = {
    {"complication-1", "short-text", "Temp", "21\xC2\xB0", 0, 0, 0, {kU, kU, kU}, 0, nullptr},
    {"complication-2", "ranged-value", "Steps", "75", 75, 0, 100, {0xFF0000, 0xFFFF00, 0x00FF00}, 1, nullptr},
    {"complication-3", "long-text", "Next", "Meeting at 10:30", 0, 0, 0, {kU, kU, kU}, 0, nullptr},
    {"complication-4", "goal-progress", "Goal", "900", 900, 0, 1000, {0x2080FF, kU, kU}, 0, nullptr},
    {"complication-12", "short-text", "", "--", 0, 0, 0, {kU, kU, kU}, 0, "getDataBinding(`heart-rate`, 0) + ` bpm`"},
};

// Builds the same binary layout that DecodeComplicationRecord reads, so the offsets must match it.
void ApplySample(svgml* view, uint32_t element, const Sample& sample) {
  // Starting from zeros leaves the validity times at 0, which means unbounded, and the image flag
  // clear.
  uint8_t record[pruli_widgets::kComplicationRecordSize] = {};
  pruli_strlcpy(reinterpret_cast<char*>(record), sample.type, 32);
  pruli_strlcpy(reinterpret_cast<char*>(record + 32), sample.title, 32);
  pruli_strlcpy(reinterpret_cast<char*>(record + 64), sample.text, 64);
  pruli_memcpy(record + 140, &sample.value, 4);
  pruli_memcpy(record + 144, &sample.minimum, 4);
  pruli_memcpy(record + 148, &sample.maximum, 4);
  for (int i = 0; i < 7; i++) {
    // Unused colours must be marked undefined, because 0 is black and would count as a segment.
    uint32_t color = i < 3 ? sample.colors[i] : kU;
    pruli_memcpy(record + 192 + 4 * i, &color, 4);
  }
  uint32_t background = kU;
  pruli_memcpy(record + 220, &background, 4);
  record[241] = sample.gradient;
  if (pruliSetWidgetData(view, element, pruli_widgets::kSetDataRecord, record, sizeof(record)) != 0)
    PRULI_LOG_ERROR(kPruliInvalid, "pruliAssert failed: !rc", sample.id);
  // Sent after the record, since applying a record clears the expressions.
  if (sample.text_expression != nullptr) {
    const char* pairs[] = {"text-expression", sample.text_expression};
    if (pruliSetWidgetData(view, element, pruli_widgets::kSetDataKeyValues, pairs, sizeof(pairs)) != 0)
      PRULI_LOG_ERROR(kPruliInvalid, "pruliAssert failed: !rc", sample.id);
  }
}

}  // namespace

extern "C" int simulateComplicationData(svgml* view, uint32_t element) {
  for (uint32_t child = pruli_widgets::FirstBelow(view, element); child != 0;
       child = pruliGetNextElement(view, element, child, "*")) {
    const char* id = pruliGetElementId(view, child);
    // Quick test by prefix; the full comparison below keeps "complication-1" apart from
    // "complication-12".
    if (id == nullptr || pruli_strncmp(id, "complication-", 13) != 0) continue;
    for (const Sample& sample : kSamples) {
      if (pruli_strcmp(sample.id, id) == 0) ApplySample(view, child, sample);
    }
  }
  return 0;
}
