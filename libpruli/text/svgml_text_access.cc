// Text attributes of elements as both engines read them: the inherited
// font and span attributes, the text style, the text buffer and the text
// and text-area layout specifications made from them, and localizable
// texts. On the low-power engine layouts come from the peer's text blob,
// and a text changed since is laid out from the blob's fonts.
#include "text/svgml_text_metrics.h"

#include <math.h>
#include <string.h>

#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "glue/glue.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_draw.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "text/shapedlayout.h"
#include "text/shapedtext.h"
#include "text/text_blob.h"

extern "C" void svgml_text_access_function(void) {}

namespace {

constexpr float kDefaultFontSize = 24;
// Markup is being read: a "_" text keeps its marker.
constexpr uint32_t kReadingFlags = 0x8 | 0x10;

svgelement* ElementAt(svgml* view, uint32_t offset) { return get_svgml_elem(view, offset, 0); }

// The attribute's bytes in the nearest element (from the offset up) that
// has it defined by `defined`.
template <typename Defined>
const uint8_t* Inherited(svgml* view, uint32_t offset, const char* name, Defined defined) {
  uint32_t handle = parse_standard_attribute_type(name, static_cast<int>(strlen(name)));
  for (uint32_t at = offset; at != SVGML_NO_OFFSET;) {
    svgelement* element = ElementAt(view, at);
    if (element == nullptr) return nullptr;
    if (is_existing_attribute(view, element, handle)) {
      uint32_t o = get_attr_offset(view, element, handle, nullptr);
      if (o != SVGML_NO_ATTR_OFFSET) {
        const uint8_t* value = reinterpret_cast<const uint8_t*>(element) + o;
        if (defined(value)) return value;
      }
    }
    at = element->parent;
  }
  return nullptr;
}

bool Undefined16(uint16_t v) { return (v & ~0x4000u) == 0x8000u; }
bool Undefined8(uint8_t v) { return (v & ~0x40u) == 0x80u; }

uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// The nearest defined 16-bit value of the attribute, or `none`.
int16_t Inherited16(svgml* view, uint32_t offset, const char* name, int16_t none) {
  const uint8_t* v =
      Inherited(view, offset, name, [](const uint8_t* p) { return !Undefined16(Get16(p)); });
  return v != nullptr ? static_cast<int16_t>(Get16(v)) : none;
}

// The nearest defined keyword of the attribute, or the undefined keyword.
int InheritedKeyword(svgml* view, uint32_t offset, const char* name) {
  const uint8_t* v =
      Inherited(view, offset, name, [](const uint8_t* p) { return !Undefined8(*p); });
  return v != nullptr ? int{*v} : int{kCanvasUndefinedKeyword};
}

// The element's own keyword of the attribute (the undefined keyword when
// its record has none).
int OwnKeyword(svgml* view, svgelement* element, const char* name) {
  uint32_t handle = parse_standard_attribute_type(name, static_cast<int>(strlen(name)));
  if (!is_existing_attribute(view, element, handle)) return kCanvasUndefinedKeyword;
  uint32_t o = get_attr_offset(view, element, handle, nullptr);
  return o != SVGML_NO_ATTR_OFFSET ? int{reinterpret_cast<const uint8_t*>(element)[o]}
                                   : int{kCanvasUndefinedKeyword};
}

using svgml_geometry::IsAutoZero;
using svgml_geometry::Length;
using svgml_geometry::Number;

constexpr int32_t kUnlimited = 2147483647;
constexpr uint32_t kWidthPair = 136, kHeightPair = 148;
constexpr uint32_t kTextMaxWidthPair = 180, kTextArcMaxWidthPair = 204;
constexpr uint32_t kOverflowByte = 174, kDirectionByte = 110;
constexpr uint32_t kTextAreaBaseline = 180, kTextAreaRows = 182;
constexpr int16_t kDefaultFontStep = 4;

// A length pair's value for a container extent: ceil(absolute + percent of
// the extent), as an integer.
int32_t PairValue(const svgml_length& l, float extent) {
  float v = ceilf(l.absolute + l.percent * extent / 100.0f);
  if (!(v > -2147483520.0f)) return 0;
  if (!(v < 2147483520.0f)) return kUnlimited;
  return static_cast<int32_t>(v);
}

// The element at the offset when it is a text element of the view's range
// with room for its record header; its container size fills in NaN extents.
svgelement* TextElementFor(svgml* view, uint32_t offset, float* width, float* height) {
  if (view == nullptr || offset < view->first_offset || offset + 24 >= view->end_offset)
    return nullptr;
  svgelement* element = ElementAt(view, offset);
  if (element == nullptr || get_text_buffer_offset(element->type & SVGML_ELEM_TYPE_MASK) == 0)
    return nullptr;
  if (isnan(*width) || isnan(*height)) {
    if (get_container_size_float(view, offset, width, height) != 0) return nullptr;
  }
  return element;
}

}  // namespace

extern "C" {

const char* get_svgml_font_family(svgml* view, uint32_t offset) {
  const uint8_t* v = Inherited(view, offset, "font-family", [view](const uint8_t* p) {
    uint16_t id;
    memcpy(&id, p, 2);
    const char* name = id > SVGML_NAME_NONE ? get_svgml_name(view, id) : nullptr;
    return name != nullptr && name[0] != 0;
  });
  if (v == nullptr) return "";
  uint16_t id;
  memcpy(&id, v, 2);
  return get_svgml_name(view, id);
}

float get_svgml_font_size(svgml* view, uint32_t offset) {
  const uint8_t* v = Inherited(view, offset, "font-size", [](const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return !isnan(f);
  });
  if (v == nullptr) return kDefaultFontSize;
  float f;
  memcpy(&f, v, 4);
  return f;
}

int get_svgml_font_weight(svgml* view, uint32_t offset) {
  const uint8_t* v = Inherited(view, offset, "font-weight", [](const uint8_t* p) {
    uint16_t w;
    memcpy(&w, p, 2);
    return !Undefined16(w) && w != 0x3FF;
  });
  if (v == nullptr) return 1023;
  uint16_t w;
  memcpy(&w, v, 2);
  return w;
}

int16_t get_svgml_min_font_size(svgml* view, uint32_t offset) {
  return Inherited16(view, offset, "min-font-size", kSpecUnsetShort);
}

int16_t get_svgml_font_step_size(svgml* view, uint32_t offset) {
  return Inherited16(view, offset, "font-step-size", kSpecUnsetShort);
}

int16_t get_svgml_line_increment(svgml* view, uint32_t offset) {
  return Inherited16(view, offset, "line-increment", kSpecUnsetShort);
}

int16_t get_svgml_letter_spacing(svgml* view, uint32_t offset) {
  return Inherited16(view, offset, "letter-spacing", 0);
}

int get_svgml_text_style(uint32_t* low, uint32_t* high, svgml* view, uint32_t offset) {
  if (low == nullptr || high == nullptr) return PRULI_REPORT(kPruliInvalid);
  *low = kDefaultStyleLow;
  *high = kDefaultStyleHigh;
  svgelement* element = ElementAt(view, offset);
  if (element == nullptr) {
    *low = *high = 0xffffffffu;
    return PRULI_REPORT(kPruliInvalid);
  }
  // The writing mode, tabular figures and warping are the element's own;
  // the font's values come from the nearest element that sets them.
  int direction = OwnKeyword(view, element, "writing-mode");
  int setting = OwnKeyword(view, element, "tnum") == kCanvasTrue ? 1 : CANVAS_UNDEFINED;
  int warping = Number(element) == svgml_geometry::kTypeTextArc
                    ? OwnKeyword(view, element, "glyph-warping")
                    : kCanvasUndefinedKeyword;
  int16_t width = Inherited16(view, offset, "font-width", kSpecUnsetShort);
  int16_t roundness = Inherited16(view, offset, "font-roundness", kSpecUnsetShort);
  uint32_t style[2];
  int rc = get_canvas_text_style(
      style, nullptr, get_svgml_font_weight(view, offset) & 1023,
      width == kSpecUnsetShort ? CANVAS_UNDEFINED : width & 1023,
      roundness == kSpecUnsetShort ? CANVAS_UNDEFINED : roundness & 1023,
      InheritedKeyword(view, offset, "text-decoration"),
      InheritedKeyword(view, offset, "text-transform"),
      direction == kCanvasRightToLeft ? direction : kCanvasUndefinedKeyword, setting, warping);
  if (rc != 0) {
    *low = *high = 0xffffffffu;
    return rc;
  }
  *low = style[0];
  *high = style[1];
  return 0;
}

int set_textarea_elem_layout_specification(svgml* view, uint32_t offset, textlayoutspec* spec,
                                           float container_width, float container_height) {
  svgelement* element =
      spec != nullptr ? TextElementFor(view, offset, &container_width, &container_height) : nullptr;
  if (element == nullptr || Number(element) != svgml_geometry::kTypeTextArea)
    return PRULI_REPORT(kPruliInvalid);
  svgml_length w = Length(element, kWidthPair), h = Length(element, kHeightPair);
  int32_t width = IsAutoZero(w) ? PairValue(svgml_length{container_width, 0, 0}, 0)
                                : PairValue(w, container_width);
  int32_t height = IsAutoZero(h) ? PairValue(svgml_length{container_height, 0, 0}, 0)
                                 : PairValue(h, container_height);
  uint32_t low = 0, high = 0;
  get_svgml_text_style(&low, &high, view, offset);
  const char* family = get_svgml_font_family(view, offset);
  uint16_t baseline = svgml_detail::Read16(element, kTextAreaBaseline);
  if (Undefined16(baseline)) baseline = 0x8000;
  return set_text_layout_specification(
      spec, get_svgml_elem_text(view, offset), kSpecUnsetInt, family[0] != 0 ? family : nullptr,
      get_svgml_font_size(view, offset), -32768.0f, -32768.0f, kSpecUnsetShort, low, high,
      get_svgml_letter_spacing(view, offset), svgml_detail::Read8(element, kOverflowByte),
      width < 0 ? 0 : width, height < 0 ? 0 : height, static_cast<int16_t>(baseline),
      get_svgml_line_increment(view, offset),
      static_cast<int16_t>(svgml_detail::Read16(element, kTextAreaRows)),
      svgml_detail::Read8(element, kDirectionByte));
}

int set_text_elem_layout_specification(svgml* view, uint32_t offset, textlayoutspec* spec,
                                       float container_width, float container_height) {
  svgelement* element =
      spec != nullptr ? TextElementFor(view, offset, &container_width, &container_height) : nullptr;
  if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t n = Number(element);
  if (n != svgml_geometry::kTypeText && n != svgml_geometry::kTypeTextArc) return kPruliInvalid;
  svgml_length w = Length(element, kWidthPair);
  int32_t width = IsAutoZero(w) ? kUnlimited : PairValue(w, container_width);
  svgml_length limit =
      Length(element, n == svgml_geometry::kTypeText ? kTextMaxWidthPair : kTextArcMaxWidthPair);
  if (!IsAutoZero(limit)) {
    int32_t most = PairValue(limit, container_width);
    if (most < width) width = most;
  }
  float size = get_svgml_font_size(view, offset);
  int16_t min_size = get_svgml_min_font_size(view, offset);
  int16_t step = get_svgml_font_step_size(view, offset);
  uint32_t low = 0, high = 0;
  get_svgml_text_style(&low, &high, view, offset);
  const char* family = get_svgml_font_family(view, offset);
  return set_text_layout_specification(
      spec, get_svgml_elem_text(view, offset), kSpecUnsetInt, family[0] != 0 ? family : nullptr,
      NAN, min_size > 0 && min_size <= size ? static_cast<float>(min_size) : size, size,
      step > 0 ? step : kDefaultFontStep, low, high, get_svgml_letter_spacing(view, offset),
      svgml_detail::Read8(element, kOverflowByte), width < 0 ? 0 : width, kSpecUnsetInt,
      kSpecUnsetShort, kSpecUnsetShort, 1, svgml_detail::Read8(element, kDirectionByte));
}

int set_elem_layout_specification(svgml* view, uint32_t offset, textlayoutspec* spec,
                                  float container_width, float container_height) {
  svgelement* element = view != nullptr ? ElementAt(view, offset) : nullptr;
  if (element != nullptr && Number(element) == svgml_geometry::kTypeTextArea)
    return set_textarea_elem_layout_specification(view, offset, spec, container_width,
                                                  container_height);
  return set_text_elem_layout_specification(view, offset, spec, container_width, container_height);
}

const char* get_svgml_elem_text(svgml* view, uint32_t offset) {
  svgelement* element = ElementAt(view, offset);
  if (element == nullptr) return nullptr;
  uint32_t at = get_text_buffer_offset(element->type & SVGML_ELEM_TYPE_MASK);
  if (at == 0 || at >= element->own_size) return nullptr;
  return reinterpret_cast<const char*>(element) + at;
}

// The element's layout and shaped text in the context's blob, dropped when
// the element's text changes (both engines: the low-power engine then lays
// the new text out itself).
int reset_text_layout(svgml* view, svgelement* element) {
  auto* blob = static_cast<textblob*>(glueGetTextBlob(view->ctx));
  if (blob == nullptr) return 0;
  return shapedlayout_remove_from_textblob(blob, get_svgml_elem_unique_id_number(view, element));
}

int reset_text_shapes(svgml* view, svgelement* element) {
  auto* blob = static_cast<textblob*>(glueGetTextBlob(view->ctx));
  if (blob == nullptr) return 0;
  return shapedtext_remove_from_textblob(blob, get_svgml_elem_unique_id_number(view, element), 0);
}

#ifndef VEK_HOST
}  // extern "C"

namespace {

// An element's layout divides its text into at most this many spans.
constexpr int kElementSpans = 8;

// An empty layout under the element's id: a text that cannot be laid out
// here draws nothing, and is not tried again, until it changes.
int StoreEmptyLayout(gluecontext* ctx, textblob* blob, textlayout* layout) {
  textlayout_reset(ctx, layout);
  int rc = shapedtext_create(ctx, &layout->text, 0, kDefaultStyleLow, kDefaultStyleHigh);
  const layoutinput nothing{};
  if (rc == 0) rc = shapedlayout_create(ctx, &layout->layout, layout->text, &nothing);
  if (rc == 0) rc = textlayout_add_to_textblob(ctx, blob, layout);
  if (rc != 0) textlayout_reset(ctx, layout);
  return rc;
}

// A text the peer engine did not send laid out (an expression changed it
// since: the time, a heart rate) is laid out here from the blob's fonts and
// stored in the blob under the element's id, as the peer engine stores its
// own. Layouts dropped for earlier texts leave the blob first.
int LayOutChangedText(svgml* view, uint32_t offset, svgelement* element, textblob* blob,
                      textlayout* layout) {
  const char* text = get_svgml_elem_text(view, offset);
  if (text == nullptr || text[0] == 0) return 0;
  if (textblob_compact(blob) != 0) return PRULI_REPORT(kPruliInvalid);
  CanvasTextSpan paint[kElementSpans];
  textspan spans[kElementSpans] = {};
  int count = 0;
  if (initialize_canvas_text_spans(view, offset, element, paint, kElementSpans, &count) != 0 ||
      count < 1)
    count = 1;
  for (int i = 1; i < count; ++i) {
    spans[i].start = static_cast<uint16_t>(paint[i].start);
    spans[i].length = static_cast<uint16_t>(paint[i].length);
  }
  spans[0].length = static_cast<uint16_t>(pruli_strnlen(text, 0xFFFF));
  textlayoutspec spec;
  int rc = set_elem_layout_specification(view, offset, &spec, NAN, NAN);
  if (rc == 0) rc = textlayout_layout_text(view->ctx, layout, &spec, count, spans);
  if (rc == 0) rc = textlayout_add_to_textblob(view->ctx, blob, layout);
  if (rc == 0) return 0;
  const uint16_t id = (element->type & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0;
  const char* name = id > SVGML_NAME_NONE ? get_svgml_name(view, id) : nullptr;
  glueLogPrint(
      __FILE__, __LINE__, 2, nullptr,
      "Text of element %s cannot be laid out here (rc %d): it is left out until it changes",
      name != nullptr ? name : "without id", rc);
  return StoreEmptyLayout(view->ctx, blob, layout) == 0 ? 0 : rc;
}

}  // namespace

extern "C" {

// The element's layout: the one in the blob under its id (the peer
// engine's, or one laid out here since its text changed), else its text
// laid out now.
int create_elem_text_layout(svgml* view, uint32_t offset, textlayout* layout) {
  svgelement* element = view != nullptr ? ElementAt(view, offset) : nullptr;
  auto* blob = view != nullptr ? static_cast<textblob*>(glueGetTextBlob(view->ctx)) : nullptr;
  if (element == nullptr || layout == nullptr || blob == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  textlayout_init(layout, get_svgml_elem_unique_id_number(view, element));
  if (textlayout_get_from_textblob(view->ctx, blob, layout) == 0) return 0;
  return LayOutChangedText(view, offset, element, blob, layout);
}

// Measured with its own layout specification, an element's text is its layout
// (above); another text, width or length is not laid out here (95).
int create_elem_text_layout_with_specification(svgml* view, uint32_t offset, textlayout* layout,
                                               const textlayoutspec*) {
  return create_elem_text_layout(view, offset, layout);
}

int create_custom_text_layout(svgml*, uint32_t, textlayout* layout, const textlayoutspec*) {
  if (layout != nullptr) textlayout_init(layout, 0);
  return kPruliNotSupported;
}

// The peer engine's blob already holds every text.
int textblobutils_add_text(gluecontext*, const char*, const char*, int) { return 0; }
#endif

// A localizable text ("_key" or "~key") and its translation.
int svgml_gettext_length(svgml* view, int length, const char* text) {
  if (view == nullptr || view->ctx == nullptr || text == nullptr || length < 2 ||
      (text[0] != '_' && text[0] != '~')) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  const char* answer = glueGetLocaleString(view->ctx, text + 1, length - 1);
  if (answer == nullptr) return length - 1;
  if (answer == text + 1) return length - 1;
  return static_cast<int>(strlen(answer));
}

int svgml_gettext(svgml* view, int length, int size, char* buffer) {
  if (view == nullptr || view->ctx == nullptr || buffer == nullptr || length < 2 || size <= 0) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  if (buffer[0] == '_') {
    buffer[0] = '~';
    if (view->state_flags & kReadingFlags) return length;
  } else if (buffer[0] != '~') {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  // The key is the text after the marker (of any length); without a
  // translation the bare key is the answer.
  const char* key = buffer + 1;
  const char* answer = glueGetLocaleString(view->ctx, key, length - 1);
  if (answer == nullptr) answer = key;
  int copied = answer == key ? length - 1 : static_cast<int>(strlen(answer));
  if (copied > size - 1) copied = size - 1;
  memmove(buffer, answer, static_cast<size_t>(copied));
  buffer[copied] = 0;
  return copied;
}

}  // extern "C"
