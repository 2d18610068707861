// Text elements of views and the text engine.
#include "text/svgml_text_metrics.h"

#include <math.h>
#include <string.h>

#include "cache/cache.h"
#include "cache/cache_timed.h"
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
#include "text/shapedtext.h"
#include "text/text_metrics_cache.h"

namespace {

// An element's layout divides its text into at most this many spans.
constexpr int kElementSpans = 8;

svgelement* ElementAt(svgml* view, uint32_t offset) { return get_svgml_elem(view, offset, 0); }

// A one-line text laid out wider than a text's box can be: it is cut to the
// box in the view (and drawn as far as that), which is said once, here,
// where its layout is made and stored for the frames to come.
void ReportCutLine(svgml* view, const svgelement* element, const textlayout* layout) {
  float width = 0;
  int lines = 0;
  // Kind 31, the textArea, breaks its text into lines at its box and is left out.
  if (element == nullptr || (element->type & 0x3F) == 31) return;
  if (textlayout_get_info(layout, nullptr, nullptr, nullptr, nullptr, &lines) != 0 || lines != 1)
    return;
  if (textlayout_get_line(layout, 0, nullptr, nullptr, &width, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr) != 0 ||
      width <= SVGML_TEXT_LINE_LIMIT) {
    return;
  }
  // The id field is read only when the type's identity bit is set; otherwise the element is logged
  // as having no id.
  const uint16_t id = (element->type & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0;
  const char* name = id > SVGML_NAME_NONE ? get_svgml_name(view, id) : nullptr;
  glueLogPrint(__FILE__, __LINE__, 2, nullptr, "Text line of %d px is cut to %d px (element %s)",
               static_cast<int>(width), SVGML_TEXT_LINE_LIMIT,
               name != nullptr ? name : "without id");
}

// Lays the text out on one row, left to right, with one span of its length
// and reads line 0: height = bottom - top, width and advance. An empty text
// gives zeros.
int MeasureOneLine(svgml* view, const char* text, int length, const char* families, float size,
                   float min_size, float max_size, int16_t step, uint8_t overflow,
                   int32_t box_width, uint32_t style_low, uint32_t style_high, float* height,
                   float* width, float* advance) {
  // Cleared before the checks, so that invalid arguments and empty texts leave zeros too.
  if (height) *height = 0;
  if (width) *width = 0;
  if (advance) *advance = 0;
  if (view == nullptr || text == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (length == 0 || text[0] == 0) return 0;
  textlayoutspec spec;
  // A negative length is passed as kSpecUnsetInt, leaving the specification to settle the length.
  // One row and a fixed left-to-right direction keep the result to a single line.
  int rc = set_text_layout_specification(&spec, text, length < 0 ? kSpecUnsetInt : length, families,
                                         size, min_size, max_size, step, style_low, style_high, 0,
                                         overflow, box_width, kSpecUnsetInt, kSpecUnsetShort,
                                         kSpecUnsetShort, 1, kTextDirectionLr);
  if (rc != 0) return rc;
  // An engine with a text-metrics cache (the firmware build's) answers a
  // measurement it made before from the cache.
  auto* cache = static_cast<text_metrics_cache*>(glueGetTextMetricsCache(view->ctx));
  // The whole specification is the key, and the three floats are height, width and advance, in the
  // order they are stored further down.
  if (const float* cached = find_cached_metrics(cache, &spec)) {
    if (height) *height = cached[0];
    if (width) *width = cached[1];
    if (advance) *advance = cached[2];
    return 0;
  }
  textspan span{};
  // Taken from the specification, not from the parameter, which may be negative.
  span.length = static_cast<uint16_t>(spec.text_length);
  textlayout layout;
  // Id 0 ties the layout to no element; it is measured and reset here without entering the text
  // blob.
  textlayout_init(&layout, 0);
  rc = textlayout_layout_text(view->ctx, &layout, &spec, 1, &span);
  float top = 0, bottom = 0, measured_width = 0, measured_advance = 0;
  // A layout without lines leaves the measurements at zero.
  if (rc == 0 && layout.layout != nullptr && layout.layout->line_count > 0)
    rc = textlayout_get_line(&layout, 0, nullptr, nullptr, &measured_width, &measured_advance,
                             nullptr, &top, &bottom, nullptr, nullptr, nullptr, nullptr);
  if (height) *height = bottom - top;
  if (width) *width = measured_width;
  if (advance) *advance = measured_advance;
  textlayout_reset(view->ctx, &layout);
  // Only successful measurements are kept. A cached failure would come back later as zeros with a
  // result of 0.
  if (rc == 0 && cache != nullptr) {
    // The order must match the reads of cached[0] to cached[2] above.
    const float metrics[3] = {bottom - top, measured_width, measured_advance};
    text_metrics_cache_add_entry(cache, &spec, metrics);
  }
  return rc;
}

}  // namespace

extern "C" {

// Sets the text at one size: both fitting bounds are NaN and the step and box width are unset.
int calculate_text_metrics_with_font(svgml* view, const char* text, int length,
                                     const char* families, float size, uint32_t style_low,
                                     uint32_t style_high, float* height, float* width,
                                     float* advance) {
  return MeasureOneLine(view, text, length, families, size, NAN, NAN, kSpecUnsetShort, 87,
                        kSpecUnsetInt, style_low, style_high, height, width, advance);
}

// Takes the same path as calculate_text_metrics_with_font, cache included. The range, overflow and
// width go into the specification, so measurements that differ in them are looked up separately.
int calculate_text_metrics_with_font_2(svgml* view, const char* text, int length,
                                       const char* families, float size, float min_size,
                                       int16_t step, uint8_t overflow, int32_t width,
                                       uint32_t style_low, uint32_t style_high, float* height,
                                       float* out_width, float* advance) {
  return MeasureOneLine(view, text, length, families, size, min_size, -32768.0f, step, overflow,
                        width, style_low, style_high, height, out_width, advance);
}

// Expects a layout that the caller has already run through textlayout_init. It neither stores the
// result nor resets it on failure; both are left to the callers. A null view gives kind 0 and is
// turned away before the view is used.
int create_shaped_text_layout(svgml* view, uint32_t offset, textlayout* layout, int span_count,
                              const textspan* spans, const textlayoutspec* spec,
                              float container_width, float container_height) {
  svgelement* element = view != nullptr ? ElementAt(view, offset) : nullptr;
  uint32_t kind = element != nullptr ? element->type & 0x3F : 0;
  if (layout == nullptr || spans == nullptr || span_count <= 0 ||
      (kind != 29 && kind != 30 && kind != 31))
    return PRULI_REPORT(kPruliInvalid);
  // Declared outside the block because spec points to it until the text is laid out.
  textlayoutspec own;
  if (spec == nullptr) {
    int rc = set_elem_layout_specification(view, offset, &own, container_width, container_height);
    if (rc != 0) return rc;
    spec = &own;
  }
  int rc = textlayout_layout_text(view->ctx, layout, spec, span_count, spans);
  // Recorded on success too, so a good layout sets the draw error to 0. A specification that can't
  // be made returns earlier and leaves the draw error as it was.
  glueSetDrawError(view->ctx, rc);
  if (rc != 0) console_printf("PRULI: Draw error %d\n", rc);
  return rc;
}

// Initializes the layout with id 0 and leaves it to the caller, who must reset it. The NaN extents
// go unused, as the specification is given.
int create_custom_text_layout(svgml* view, uint32_t offset, textlayout* layout,
                              const textlayoutspec* spec) {
  if (spec == nullptr || layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  textspan span{};
  span.length = static_cast<uint16_t>(spec->text_length);
  textlayout_init(layout, 0);
  return create_shaped_text_layout(view, offset, layout, 1, &span, spec, NAN, NAN);
}

// Looks in the blob first and lays out only on a miss. On success the caller holds a layout to
// reset, also when the text is empty and the layout has no lines.
int create_elem_text_layout_with_specification(svgml* view, uint32_t offset, textlayout* layout,
                                               const textlayoutspec* spec) {
  svgelement* element = view != nullptr ? ElementAt(view, offset) : nullptr;
  const char* text = element != nullptr ? get_svgml_elem_text(view, offset) : nullptr;
  auto* blob = view != nullptr ? static_cast<textblob*>(glueGetTextBlob(view->ctx)) : nullptr;
  if (text == nullptr || layout == nullptr || blob == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The id set here is what the blob lookup goes by, and what the new layout is later stored
  // under.
  textlayout_init(layout, get_svgml_elem_unique_id_number(view, element));
  // A hit ignores spec entirely. For a layout that differs from the stored one, use
  // create_custom_text_layout or drop the stored one first.
  if (textlayout_get_from_textblob(view->ctx, blob, layout) == 0) return 0;
  if (text[0] == 0) return 0;
  // The element's canvas text spans (its own paint, then its tspans) divide
  // the text: each shape keeps the index of the span its character is in.
  CanvasTextSpan paint[kElementSpans];
  textspan spans[kElementSpans] = {};
  int count = 0;
  // If the spans can't be had, the text is still laid out, as one span.
  if (initialize_canvas_text_spans(view, offset, element, paint, kElementSpans, &count) != 0 ||
      count < 1)
    count = 1;
  // Starts at 1 because span 0 covers the whole text and the tspans lie over it. In a text of 11
  // bytes with a tspan at 6 of length 5, the spans are {0, 11} and {6, 5}.
  for (int i = 1; i < count; ++i) {
    spans[i].start = static_cast<uint16_t>(paint[i].start);
    spans[i].length = static_cast<uint16_t>(paint[i].length);
  }
  // Capped at 65535, the most a 16-bit span length holds.
  spans[0].length = static_cast<uint16_t>(pruli_strnlen(text, 0xFFFF));
  int rc = create_shaped_text_layout(view, offset, layout, count, spans, spec, NAN, NAN);
  // Reached only for a layout just made, since a blob hit has returned above; this is what keeps
  // the message from repeating each frame.
  if (rc == 0) ReportCutLine(view, element, layout);
  if (rc == 0) rc = textlayout_add_to_textblob(view->ctx, blob, layout);
  // Covers a failed store as well: the caller gets either a stored layout or an error, not a
  // layout the blob lacks.
  if (rc != 0) textlayout_reset(view->ctx, layout);
  return rc;
}

// With a null specification, create_shaped_text_layout builds one from the element's own
// attributes.
int create_elem_text_layout(svgml* view, uint32_t offset, textlayout* layout) {
  return create_elem_text_layout_with_specification(view, offset, layout, nullptr);
}

// The layout functions take offsets, so the records are walked to find the one this pointer is.
// The address is compared, not the contents: a copy of a record is not found and gives
// kPruliInvalid.
int get_text_layout_for_elem(svgml* view, const svgelement* element, textlayout* layout) {
  if (view == nullptr || element == nullptr || layout == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  textlayout_init(layout, 0);
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* record = ElementAt(view, at);
    // A record of size 0 would keep the walk in place for ever.
    if (record == nullptr || record->own_size == 0) break;
    if (record == element) {
      const char* text = get_svgml_elem_text(view, at);
      // Without text the layout stays as initialized above, which the caller may reset like any
      // other.
      return text == nullptr || text[0] == 0 ? 0 : create_elem_text_layout(view, at, layout);
    }
    at += record->own_size;
  }
  return PRULI_REPORT(kPruliInvalid);
}

// Uses the element's normal layout, so asking also stores that layout in the blob if it wasn't
// there yet.
int does_text_render_tofu(svgml* view, uint32_t offset, int* tofu) {
  if (tofu == nullptr || view == nullptr) return PRULI_REPORT(kPruliInvalid);
  *tofu = 0;
  svgelement* element = ElementAt(view, offset);
  if (element == nullptr) {
    console_printf("%s():%d No element found in offset: %d\n", __func__, __LINE__,
                   static_cast<int>(offset));
    return PRULI_REPORT(kPruliInvalid);
  }
  const char* text = get_svgml_elem_text(view, offset);
  if (text == nullptr) {
    console_printf("%s():%d No text element in offset: %d\n", __func__, __LINE__,
                   static_cast<int>(offset));
    return PRULI_REPORT(kPruliInvalid);
  }
  if (text[0] == 0) return 0;
  textlayout layout;
  if (create_elem_text_layout(view, offset, &layout) != 0) {
    console_printf("%s():%d create_elem_text_layout failed. offset: %d\n", __func__, __LINE__,
                   static_cast<int>(offset));
    return PRULI_REPORT(kPruliInvalid);
  }
  int lines = 0;
  textlayout_get_info(&layout, nullptr, nullptr, nullptr, nullptr, &lines);
  for (int i = 0; i < lines && *tofu == 0; ++i) {
    textshape* shapes = nullptr;
    int count = 0;
    if (textlayout_get_line(&layout, i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, &shapes, &count) != 0) {
      console_printf("%s():%d textlayout_get_line failed. offset: %d line_index: %d\n", __func__,
                     __LINE__, static_cast<int>(offset), i);
      textlayout_reset(view->ctx, &layout);
      return PRULI_REPORT(kPruliInvalid);
    }
    // Glyph 0 is the one fonts show for characters they don't have. Both loops stop at the first
    // one found.
    for (int k = 0; k < count && *tofu == 0; ++k) *tofu = shapes[k].glyph_index == 0;
  }
  textlayout_reset(view->ctx, &layout);
  return 0;
}

// Adds the text under the font family the record inherits, or under a null family when there is no
// record. The walk turns the record into the offset that get_svgml_font_family needs.
int add_string_literal_to_text_blob(svgml* view, const svgelement* record, const char* text) {
  if (view == nullptr || text == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* family = nullptr;
  if (record != nullptr) {
    uint32_t offset = SVGML_NO_OFFSET;
    for (uint32_t at = view->first_offset; at < view->end_offset && offset == SVGML_NO_OFFSET;) {
      svgelement* element = ElementAt(view, at);
      if (element == nullptr || element->own_size == 0) break;
      if (element == record) offset = at;
      at += element->own_size;
    }
    if (offset == SVGML_NO_OFFSET) return PRULI_REPORT(kPruliInvalid);  // not a record of the view
    family = get_svgml_font_family(view, offset);
    // An empty family name is passed on as null, the same as no record.
    if (family != nullptr && family[0] == 0) family = nullptr;
  }
  int rc = textblobutils_add_text(view->ctx, family, text, static_cast<int>(strlen(text)));
  return rc == 0 ? 0 : PRULI_REPORT(kPruliInvalid);
}

// Walks the records once, doing two things for each element with a text buffer: adding the strings
// of the file its text-href names, then laying out its own text so that the blob holds it. A
// broken record or a string that can't be added ends the walk at once.
int create_svgml_text_blobs(svgml* view) {
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(view->ctx));
  uint32_t href = parse_standard_attribute_type("text-href", 9);
  bool failed = false;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = ElementAt(view, at);
    if (element == nullptr || element->own_size == 0) return PRULI_REPORT(kPruliInvalid);
    // Without a cache context the linked files are skipped, but the elements' own texts are still
    // laid out.
    if (get_text_buffer_offset(element->type & SVGML_ELEM_TYPE_MASK) != 0 && cache != nullptr &&
        is_existing_attribute(view, element, href)) {
      uint32_t o = get_attr_offset(view, element, href, nullptr);
      uint16_t name_id = 0;
      // The attribute's value is a 16-bit name id inside the record; memcpy reads it whatever its
      // alignment.
      if (o != SVGML_NO_ATTR_OFFSET) memcpy(&name_id, reinterpret_cast<uint8_t*>(element) + o, 2);
      const char* name = name_id > SVGML_NAME_NONE ? get_svgml_name(view, name_id) : nullptr;
      cachefile* file = name != nullptr ? find_cache_file(cache, name) : nullptr;
      // The count is the low byte of the stored word, so at most 255 strings.
      int strings = file != nullptr && get_cache_format(file) == kCacheTypeText
                        ? static_cast<int>(cache_get32(file, kCacheItemCountAt) & 0xFF)
                        : 0;
      if (strings > 0) {
        // Timed strings loaded through the public API: 12 bytes per item,
        // then the texts, each terminated.
        const char* bytes = static_cast<const char*>(get_cache_raw_buffer(file));
        int32_t size = get_cache_length(file);
        const char* family = get_svgml_font_family(view, at);
        // The texts follow the item table. With "Monday", "Tuesday" and "Wednesday" the table
        // takes 36 bytes, and the texts start at 36, 43 and 51.
        int32_t pos = 12 * strings;
        // Bounded by the buffer's size as well as the count, so a last text without a terminator
        // ends with the buffer.
        for (int i = 0; i < strings && bytes != nullptr && pos < size; ++i) {
          int32_t length = 0;
          while (pos + length < size && bytes[pos + length] != 0) ++length;
          if (textblobutils_add_text(view->ctx, family[0] != 0 ? family : nullptr, bytes + pos,
                                     length) != 0)
            return PRULI_REPORT(kPruliInvalid);
          pos += length + 1;
        }
      } else if (file != nullptr && is_timed_cache_item(file) &&
                 (get_timed_item_flags(file) & kTimedFlagTexts)) {
        const char* family = get_svgml_font_family(view, at);
        int count = get_timed_cache_item_count(file);
        for (int i = 0; i < count; ++i) {
          cachefile item{};
          // An item that can't be fetched or is empty is passed over, while a text that can't be
          // added fails the call.
          if (get_timed_cache_file_at_index(file, &item, i) != 0) continue;
          const char* text = static_cast<const char*>(get_timed_cache_item_buffer(&item));
          int32_t size = get_timed_cache_item_size(&item);
          if (text == nullptr || size <= 0) continue;
          // The text ends at its terminator or at the item's size, whichever comes first.
          int length = 0;
          while (length < size && text[length] != 0) ++length;
          if (textblobutils_add_text(view->ctx, family[0] != 0 ? family : nullptr, text, length) !=
              0)
            return PRULI_REPORT(kPruliInvalid);
        }
      }
    }
    // Every text element's layout is in the blob the peer receives.
    const char* text = get_text_buffer_offset(element->type & SVGML_ELEM_TYPE_MASK) != 0
                           ? get_svgml_elem_text(view, at)
                           : nullptr;
    // A text that cannot be laid out (a font the view lacks) fails the
    // whole, after the texts that follow it are laid out too.
    if (text != nullptr && text[0] != 0) {
      textlayout layout;
      int rc = create_elem_text_layout(view, at, &layout);
      // Only the copy kept in the blob is wanted; the local layout is reset whether or not it was
      // made.
      textlayout_reset(view->ctx, &layout);
      if (rc != 0) failed = true;
    }
    at += element->own_size;
  }
  return failed ? PRULI_REPORT(kPruliInvalid) : 0;
}

}  // extern "C"
