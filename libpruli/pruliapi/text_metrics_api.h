#pragma once

// What the text-metrics functions share: the text layout record
// (`textlayoutspec`) of a text element (with another text, length or width limit) or of a given
// font, and the measurements of a layout's first line.

#include <stdint.h>

#include "svgml/svgml_types.h"
#include "text/textlayout.h"

namespace pruliapi {

// The style words of a layout record that leaves the style unset.
inline constexpr uint32_t kStyleUnsetLow = 0x07FFFF80u;
inline constexpr uint32_t kStyleUnsetHigh = 0x3FFu;
inline constexpr uint8_t kOverflowPlain = 87;
inline constexpr uint8_t kOverflowEllipsis = 88;
inline constexpr uint8_t kLeftToRight = 84;
// The width limit of the width functions.
inline constexpr int32_t kWidthLimit = 32767;

struct FirstLine {
  float width = 0, advance = 0, total_advance = 0, font_size = 0;
  float line_height = 0, baseline = 0, descent = 0;
  int rtl = 0, continues = 0;
};

// A text element of the kinds text and textArc; of the text-area kind.
bool IsLineTextElement(const svgelement* element);
bool IsTextAreaElement(const svgelement* element);

// A text area: the width limit of its layout record, the height of all its
// lines and whether its last line stops short of the end of the text.
struct AreaMetrics {
  float width = 0, height = 0;
  int truncated = 0;
};
// The text area measured with its own layout specification.
int MeasureArea(svgml* view, uint32_t offset, AreaMetrics* out);

// Lays out the record and reads its first line; a record
// without text (or of length 0) measures 0 and succeeds.
int MeasureFirstLine(gluecontext* ctx, const textlayoutspec& spec, FirstLine* out);

// The body of the float width functions named `function`: the first line's
// width, advance and (with `out_rtl`) direction of a text element above
// `last_refused` with the text and length; the outputs are 0 on failure.
int TextWidthFloat(svgml* view, uint32_t element, uint32_t last_refused, const char* text,
                   int32_t length, float* out_width, float* out_advance, int8_t* out_rtl,
                   const char* function);

}  // namespace pruliapi
