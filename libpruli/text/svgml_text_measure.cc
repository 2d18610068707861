// Text elements of views measured with their own layout specifications,
// in both engines: the application processor's lays their texts out (and
// keeps the layouts in the text blob), the low-power engine reads the
// layouts the peer stored there.
#include <math.h>
#include <string.h>

#include "glue/glue.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_text_elem.h"
#include "text/svgml_text_metrics.h"
#include "text/textlayout.h"

extern "C" {

int calculate_text_metrics(svgml* view, uint32_t offset, float container_width,
                           float container_height, float* width, float* advance,
                           float* full_advance, float* element_height, float* font_size, int* rtl,
                           int* truncated, float* line_height, float* baseline, float* descent,
                           int32_t width_override, const char* text_override,
                           int32_t length_override) {
  // An element with no text skips the layout block and reports these values: zeros, and not
  // truncated because status starts at kLineEnd.
  float w = 0, a = 0, full = 0, size = 0, base = 0, top = 0, bottom = 0, box = 0;
  int direction = 0, status = kLineEnd;
  svgelement* element = view != nullptr ? get_svgml_elem(view, offset, 0) : nullptr;
  uint32_t kind = element != nullptr ? element->type & 0x3F : 0;
  if (kind != 29 && kind != 30) return PRULI_REPORT(kPruliInvalid);
  textlayoutspec spec;
  int rc =
      set_text_elem_layout_specification(view, offset, &spec, container_width, container_height);
  if (rc != 0) return PRULI_REPORT(kPruliInvalid);
  // An override that differs lays the text out as a custom layout, not
  // stored.
  bool custom = false;
  // An override equal to the specification's own value doesn't count as one, so such a call still
  // uses and stores the element's layout.
  if (width_override != kSpecUnsetInt && width_override != spec.width) {
    custom = true;
    rc = set_text_layout_specification_width(&spec, width_override);
  }
  if (rc == 0 && text_override != nullptr && strcmp(text_override, spec.text) != 0) {
    custom = true;
    rc = set_text_layout_specification_text(&spec, text_override);
  }
  // Compared last, when the specification already carries the override text: "Hello" with a length
  // of 2 is measured as its first two characters.
  if (rc == 0 && length_override != kSpecUnsetInt && length_override != spec.text_length) {
    custom = true;
    rc = set_text_layout_specification_text_length(&spec, length_override);
  }
  if (rc != 0) return PRULI_REPORT(kPruliInvalid);
  if (spec.text != nullptr && spec.text[0] != 0 && spec.text_length > 0) {
    textlayout layout;
    // The element path returns a layout already in the blob without looking at the specification,
    // so the container size given here matters only when the layout is first made. The custom path
    // neither reads nor fills the blob.
    rc = custom ? create_custom_text_layout(view, offset, &layout, &spec)
                : create_elem_text_layout_with_specification(view, offset, &layout, &spec);
    if (rc == 0 && layout.layout != nullptr && layout.layout->line_count > 0)
      rc = textlayout_get_line(&layout, 0, &size, nullptr, &w, &a, &base, &top, &bottom, &direction,
                               &status, nullptr, nullptr);
    full = a;
    if (rc == 0 && status != kLineEnd) rc = textlayout_get_advance(&layout, &full);
    // Everything needed has been copied out by now; the height below uses only top and bottom.
    textlayout_reset(view->ctx, &layout);
    // The element's height: its line's, unless its height is set.
    svgml_length h = svgml_geometry::Length(element, 148);
    if (svgml_geometry::IsAutoZero(h)) {
      box = bottom - top;
    } else {
      float cw = container_width, ch = container_height;
      // The container is asked for only when its height wasn't given. If that fails the percentage
      // counts as zero and just the absolute part is left.
      if (isnan(ch) && get_container_size_float(view, offset, &cw, &ch) != 0) ch = 0;
      // For height='50%' in a container 200 high: 0 + 50 * 200 / 100 = 100.
      box = h.absolute + h.percent * ch / 100;
    }
  }
  if (width) *width = w;
  if (advance) *advance = a;
  if (full_advance) *full_advance = full;
  if (element_height) *element_height = box;
  if (font_size) *font_size = size;
  if (rtl) *rtl = direction == kTextDirectionRl;
  if (truncated) *truncated = status != kLineEnd;
  if (line_height) *line_height = bottom - top;
  // Baseline and descent are distances within the line, so they add up to the line height: top 0,
  // base 18 and bottom 24 give 18 and 6.
  if (baseline) *baseline = base - top;
  if (descent) *descent = bottom - base;
  return rc;
}

// Works like calculate_text_metrics, but takes height and truncation from the layout as a whole,
// since the text may run over several lines. The outputs are cleared first, so an early return
// leaves zeros.
int calculate_textarea_metrics(svgml* view, uint32_t offset, float* width, float* height,
                               int* truncated, int32_t width_override, int32_t height_override,
                               int16_t rows_override) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (truncated) *truncated = 0;
  svgelement* element = view != nullptr ? get_svgml_elem(view, offset, 0) : nullptr;
  if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* text = get_svgml_elem_text(view, offset);
  // Another kind of element, or one without text, is no error here: it returns 0 with the zeros
  // set above.
  if ((element->type & 0x3F) != 31 || text == nullptr || text[0] == 0) return 0;
  textlayoutspec spec;
  int rc = set_textarea_elem_layout_specification(view, offset, &spec, NAN, NAN);
  if (rc != 0) return rc;
  // An override that differs makes the layout the element's own no more.
  bool custom = false;
  if (height_override != kSpecUnsetInt && height_override != spec.height) {
    custom = true;
    rc = set_text_layout_specification_height(&spec, height_override);
  }
  if (rc == 0 && width_override != kSpecUnsetInt && width_override != spec.width) {
    custom = true;
    rc = set_text_layout_specification_width(&spec, width_override);
  }
  if (rc == 0 && rows_override != kSpecUnsetShort && rows_override != spec.rows) {
    custom = true;
    rc = set_text_layout_specification_rows(&spec, rows_override);
  }
  if (rc != 0) return PRULI_REPORT(kPruliInvalid);
  textlayout layout;
  rc = custom ? create_custom_text_layout(view, offset, &layout, &spec)
              : create_elem_text_layout_with_specification(view, offset, &layout, &spec);
  if (rc == 0) rc = textlayout_get_info(&layout, nullptr, nullptr, height, truncated, nullptr);
  // This is the box's width after overrides, not the measured text's, and it is written even if
  // the layout failed.
  if (width) *width = static_cast<float>(spec.width);
  textlayout_reset(view->ctx, &layout);
  return rc;
}

}  // extern "C"
