// Text layouts, layout specifications and the line-run iterator.
#include "text/textlayout.h"

#include <math.h>
#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "text/text_utils.h"

namespace {

// Pool number passed to glueAllocMemory for the scratch copy of the code points.
constexpr int kPoolText = 13;

// Deletes only what the layout owns. Pointers into a text blob are just dropped, because the blob
// holds that memory. Everything but the id is cleared, so a second call does nothing.
void FreeOwned(gluecontext* ctx, textlayout* l) {
  if (l->text != nullptr && !l->text_in_blob) shapedtext_delete(ctx, l->text);
  if (l->layout != nullptr && !l->layout_in_blob) shapedlayout_delete(ctx, l->layout);
  l->text = nullptr;
  l->layout = nullptr;
  l->text_in_blob = l->layout_in_blob = 0;
}

}  // namespace

extern "C" {

// Rebuilds the specification from zero. The text and family pointers are stored, not copied, so
// both strings must outlive the specification. A NaN font_size selects fitting, which then needs a
// width, both size limits and a step. After an error the specification may be partly filled.
int set_text_layout_specification(textlayoutspec* spec, const char* text, int32_t length,
                                  const char* families, float font_size, float min_size,
                                  float max_size, int16_t step, uint32_t style_low,
                                  uint32_t style_high, int16_t letter_spacing, uint8_t overflow,
                                  int32_t width, int32_t height, int16_t baseline,
                                  int16_t line_increment, int16_t rows, uint8_t direction) {
  if (spec == nullptr || text == nullptr) return PRULI_REPORT(kPruliInvalid);
  memset(spec, 0, sizeof *spec);
  // The length is measured even when the caller gives one, so the text must be zero-terminated.
  int32_t bytes = static_cast<int32_t>(strlen(text));
  spec->text = text;
  spec->text_length = bytes;
  if (length != kSpecUnsetInt) {
    // A given length counts bytes and can only shorten the text: for "abc", 2 is accepted and 4 is
    // refused.
    if (length < 0 || length > bytes) return PRULI_REPORT(kPruliInvalid);
    spec->text_length = length;
  }
  spec->families = families;
  // The largest values mean no limit. The flags stay clear until a setter below stores a real
  // limit.
  spec->width = spec->height = 2147483647;
  spec->rows = 32767;
  if (!isnan(font_size)) {
    spec->font_size = font_size;
    spec->flags |= kLayoutFixedSize;
  } else {
    if (width == kSpecUnsetInt || isnan(min_size) || isnan(max_size) || step == kSpecUnsetShort)
      return PRULI_REPORT(kPruliInvalid);
    spec->min_size = min_size;
    spec->max_size = max_size;
    spec->size_step = step;
  }
  spec->style_low = style_low;
  spec->style_high = style_high;
  spec->letter_spacing = letter_spacing == kSpecUnsetShort ? 0 : letter_spacing;
  if (width != kSpecUnsetInt) set_text_layout_specification_width(spec, width);
  if (height != kSpecUnsetInt) set_text_layout_specification_height(spec, height);
  if (rows != kSpecUnsetShort) set_text_layout_specification_rows(spec, rows);
  if (line_increment != kSpecUnsetShort) {
    spec->line_increment = line_increment;
    spec->flags |= kLayoutLineIncrement;
  }
  if (baseline != kSpecUnsetShort) {
    spec->baseline = baseline;
    spec->flags |= kLayoutBaseline;
  }
  // Any other direction falls back to bidi without setting the flag, so the flag marks an
  // explicitly chosen direction.
  if (direction == kTextDirectionLr || direction == kTextDirectionRl) {
    spec->direction = direction;
    spec->flags |= kLayoutDirection;
  } else {
    spec->direction = kTextDirectionBidi;
  }
  spec->overflow = overflow;
  return 0;
}

// Keeps the value and its flag in step: a limit sets both, and the unset value restores "no limit"
// and clears the flag. The height and rows setters work the same way.
int set_text_layout_specification_width(textlayoutspec* spec, int32_t width) {
  if (spec == nullptr) return PRULI_REPORT(kPruliInvalid);
  // This test must come before the one for negative widths, because the unset value is itself
  // negative and would be refused.
  if (width == kSpecUnsetInt) {
    spec->width = 2147483647;
    spec->flags &= ~uint32_t{kLayoutWidth};
    return 0;
  }
  if (width < 0) return PRULI_REPORT(kPruliInvalid);
  spec->width = width;
  spec->flags |= kLayoutWidth;
  return 0;
}

int set_text_layout_specification_height(textlayoutspec* spec, int32_t height) {
  if (spec == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (height == kSpecUnsetInt) {
    spec->height = 2147483647;
    spec->flags &= ~uint32_t{kLayoutHeight};
    return 0;
  }
  if (height < 0) return PRULI_REPORT(kPruliInvalid);
  spec->height = height;
  spec->flags |= kLayoutHeight;
  return 0;
}

int set_text_layout_specification_rows(textlayoutspec* spec, int16_t rows) {
  if (spec == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The unset value here is the 16-bit one, unlike for width and height.
  if (rows == kSpecUnsetShort) {
    spec->rows = 32767;
    spec->flags &= ~uint32_t{kLayoutRows};
    return 0;
  }
  if (rows < 0) return PRULI_REPORT(kPruliInvalid);
  spec->rows = rows;
  spec->flags |= kLayoutRows;
  return 0;
}

// Replacing the text also resets the length to the whole string, so a shortened length has to be
// set again afterwards. Null is accepted here, but textlayout_layout_text refuses a specification
// without text.
int set_text_layout_specification_text(textlayoutspec* spec, const char* text) {
  if (spec == nullptr) return PRULI_REPORT(kPruliInvalid);
  spec->text = text;
  spec->text_length = text != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
  return 0;
}

// The limit is the current length, not that of the string: after cutting 10 bytes to 4, asking for
// 6 fails. Setting the text again restores the full length.
int set_text_layout_specification_text_length(textlayoutspec* spec, int32_t length) {
  if (spec == nullptr || length < 0 || length > spec->text_length)
    return PRULI_REPORT(kPruliInvalid);
  spec->text_length = length;
  return 0;
}

// An unlimited width reads as 2147483647; 0 comes from a null specification or a real zero limit.
int32_t get_text_layout_specification_width(const textlayoutspec* spec) {
  return spec ? spec->width : 0;
}
int32_t get_text_layout_specification_height(const textlayoutspec* spec) {
  return spec ? spec->height : 0;
}
int16_t get_text_layout_specification_rows(const textlayoutspec* spec) {
  return spec ? spec->rows : 0;
}
const char* get_text_layout_specification_text(const textlayoutspec* spec) {
  return spec ? spec->text : nullptr;
}
int32_t get_text_layout_specification_text_length(const textlayoutspec* spec) {
  return spec ? spec->text_length : 0;
}

// Overwrites the struct without freeing anything, so it is meant for new storage. A layout that
// already holds a text goes through textlayout_reset instead.
void textlayout_init(textlayout* layout, uint64_t id) {
  if (layout == nullptr) return;
  memset(layout, 0, sizeof *layout);
  layout->id = id;
}

// The id survives, so the same layout can be filled again or looked up in a blob.
void textlayout_reset(gluecontext* ctx, textlayout* layout) {
  if (layout != nullptr) FreeOwned(ctx, layout);
}

namespace {

// The size is a separate argument because a fitted layout uses another size than the specification
// holds. The values are matched by position, so their order must follow the fields of layoutinput.
layoutinput InputOf(const textlayoutspec& s, float size) {
  return layoutinput{size,       s.style_low, s.style_high, s.flags,          s.width,
                     s.height,   s.rows,      s.baseline,   s.line_increment, s.letter_spacing,
                     s.overflow, s.direction};
}

// Hands the code back unchanged so that callers can record the error and return in one step.
int DrawError(gluecontext* ctx, int rc) {
  glueSetDrawError(ctx, rc);
  console_printf("PRULI: Draw error\n");
  return rc;
}

// Carries the arguments of textlayout_layout_text through the matcher's user pointer. It lives on
// that function's stack, so the callback may not keep it.
struct LayoutJob {
  textlayout* layout;
  const textlayoutspec* spec;
  int span_count;
  const textspan* spans;
};

// Runs on the text the font matcher has prepared. A fixed size needs one pass; otherwise sizes are
// tried from the largest down until the first line fits. On failure it may leave a shaped text
// behind, which textlayout_layout_text frees.
int ShapeAndLayout(gluecontext* ctx, textrun* run, void* user) {
  auto* job = static_cast<LayoutJob*>(user);
  const textlayoutspec& spec = *job->spec;
  textlayout* l = job->layout;
  if (spec.flags & kLayoutFixedSize) {
    int rc = shapedtext_create_and_shape_text(ctx, &l->text, run, job->span_count, job->spans,
                                              spec.font_size, spec.style_low, spec.style_high);
    if (rc != 0) return DrawError(ctx, rc);
    // Nothing to shape counts as success: the layout stays null and textlayout_get_info reports
    // zeros.
    if (l->text == nullptr) return 0;
    layoutinput input = InputOf(spec, spec.font_size);
    rc = shapedlayout_create(ctx, &l->layout, l->text, &input);
    return rc != 0 ? DrawError(ctx, rc) : 0;
  }
  // Fitting: every attempt starts from the text as matched (shaping
  // mirrors the run's code points in place).
  int n = run->length;
  // The extra four bytes keep the request above zero for an empty run.
  auto* original = static_cast<uint32_t*>(glueAllocMemory(ctx, kPoolText, n * 4 + 4));
  if (original == nullptr) return kPruliNoMemory;
  memcpy(original, run->codes, static_cast<size_t>(n) * 4);
  textlayoutspec attempt = spec;
  attempt.font_size = spec.max_size;
  // Without the width limit the first line reports its natural width, which is what the fit
  // compares with the requested width.
  attempt.flags &= ~uint32_t{kLayoutWidth | kLayoutFixedSize};
  attempt.overflow = kOverflowClip;
  int rc = 0;
  // For example, with width 100, sizes 10 to 20 and step 2: at 20 the line measures 160, so the
  // next size is 20 * 100 / 160 = 12.5. If that is still too wide, 10.5 follows, then 8.5, which
  // is raised to 10 for the last attempt.
  for (int tries = 0;; ++tries) {
    // At the minimum size the real width limit and overflow mode come back, since wrapping or
    // cutting is now the only way to fit. If the maximum is not above the minimum, this already
    // happens on the first attempt.
    if (!(attempt.font_size > spec.min_size)) {
      attempt.font_size = spec.min_size;
      attempt.flags |= kLayoutWidth;
      attempt.overflow = spec.overflow;
    }
    memcpy(run->codes, original, static_cast<size_t>(n) * 4);
    rc = shapedtext_create_and_shape_text(ctx, &l->text, run, job->span_count, job->spans,
                                          attempt.font_size, spec.style_low, spec.style_high);
    if (rc == 0 && l->text == nullptr) break;
    layoutinput input = InputOf(attempt, attempt.font_size);
    if (rc == 0) rc = shapedlayout_create(ctx, &l->layout, l->text, &input);
    if (rc != 0) {
      rc = DrawError(ctx, rc);
      break;
    }
    float width = 0;
    if (shapedlayout_get_line(l->layout, 0, nullptr, nullptr, &width, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
      rc = kPruliInvalid;
      break;
    }
    // The minimum size is kept whatever its width, which also guarantees that the loop ends.
    if (width <= static_cast<float>(spec.width) || !(attempt.font_size > spec.min_size)) break;
    shapedlayout_delete(ctx, l->layout);
    shapedtext_delete(ctx, l->text);
    // Cleared so that FreeOwned doesn't delete them a second time if the next attempt fails.
    l->layout = nullptr;
    l->text = nullptr;
    if (tries == 0) {
      // A zero step would repeat the same size forever, and the width is about to be a divisor.
      if (width <= 0 || spec.size_step == 0) {
        rc = PRULI_REPORT(kPruliInvalid);
        break;
      }
      // Width grows roughly with size, so one proportional jump replaces many small steps; the
      // later steps correct what is left.
      float next = attempt.font_size * static_cast<float>(spec.width) / width;
      attempt.font_size = next < spec.min_size ? spec.min_size : next;
    } else {
      attempt.font_size -= spec.size_step;
    }
  }
  // Every exit from the loop is a break, so the copy is freed on success and on failure alike.
  glueFreeMemory(ctx, original);
  return rc;
}

}  // namespace

// Shapes and lays out the text, or only lays it out when a shaped text is already held. On success
// the layout owns the results until they are read back from a blob.
int textlayout_layout_text(gluecontext* ctx, textlayout* layout, const textlayoutspec* spec,
                           int span_count, const textspan* spans) {
  if (layout == nullptr || spec == nullptr || spec->text == nullptr || span_count <= 0)
    return PRULI_REPORT(kPruliInvalid);
  // The held text keeps its own font size, and neither the spans nor the text of the specification
  // are compared with it. The caller has to reset the layout first if either has changed.
  if (layout->text != nullptr && layout->layout == nullptr) {
    textlayoutspec copy = *spec;
    copy.font_size = layout->text->font_size;
    layoutinput input = InputOf(copy, copy.font_size);
    return shapedlayout_create(ctx, &layout->layout, layout->text, &input);
  }
  FreeOwned(ctx, layout);
  LayoutJob job{layout, spec, span_count, spans};
  int rc = font_matcher_match_string(ctx, spec->families, spec->style_low, spec->style_high,
                                     spec->text, spec->text_length, ShapeAndLayout, &job);
  // Removes whatever a failed attempt left, so an error always leaves the layout empty.
  if (rc != 0) FreeOwned(ctx, layout);
  return rc;
}

// Replaces what the layout holds with pointers into the blob, found by id. The old contents go
// first, so kPruliNoData leaves an empty layout. Both parts must be found; one alone is not
// accepted.
int textlayout_get_from_textblob(gluecontext* ctx, textblob* blob, textlayout* layout) {
  if (layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  FreeOwned(ctx, layout);
  shapedlayout* l = textblob_find_shapedlayout(blob, layout->id);
  shapedtext* t = textblob_find_shapedtext(blob, layout->id, 0);
  if (l == nullptr || t == nullptr) return kPruliNoData;
  layout->layout = l;
  layout->text = t;
  layout->layout_in_blob = layout->text_in_blob = 1;
  return 0;
}

int textlayout_add_to_textblob(gluecontext* ctx, textblob* blob, textlayout* layout) {
  if (blob == nullptr || layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Adding can move the blob's storage, which would leave earlier pointers into it dangling. The
  // address is kept to detect that.
  const uint8_t* before = textblob_get_data(blob);
  // The 64-bit id is stored as two halves: 0x500000007 becomes low 7 and high 5.
  uint32_t low = static_cast<uint32_t>(layout->id), high = static_cast<uint32_t>(layout->id >> 32);
  if (layout->layout != nullptr && !layout->layout_in_blob &&
      shapedlayout_add_to_textblob(blob, layout->layout, low, high) != 0)
    return PRULI_REPORT(kPruliInvalid);
  if (layout->text != nullptr && !layout->text_in_blob &&
      shapedtext_add_to_textblob(blob, layout->text, low, high, 0) != 0)
    return PRULI_REPORT(kPruliInvalid);
  // After a move, or when a part already lived in the blob, both pointers are looked up again,
  // which also frees owned copies. Otherwise the layout keeps its own copies beside those in the
  // blob.
  if (textblob_get_data(blob) != before || layout->layout_in_blob || layout->text_in_blob)
    return textlayout_get_from_textblob(ctx, blob, layout);
  return 0;
}

// The shaped text is removed only once the shaped layout has been, and the first error is
// returned.
int textlayout_remove_from_textblob(textblob* blob, uint64_t id) {
  if (id == 0) return PRULI_REPORT(kPruliInvalid);
  int rc = shapedlayout_remove_from_textblob(blob, id);
  if (rc == 0) rc = shapedtext_remove_from_textblob(blob, id, 0);
  return rc;
}

int textlayout_get_info(const textlayout* layout, float* font_size, float* width, float* height,
                        int* truncated, int* line_count) {
  if (layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (layout->layout == nullptr) {
    // A text with nothing to shape lays out to nothing.
    if (font_size) *font_size = 0;
    if (width) *width = 0;
    if (height) *height = 0;
    if (truncated) *truncated = 0;
    if (line_count) *line_count = 0;
    return 0;
  }
  return shapedlayout_get_info(layout->layout, font_size, width, height, truncated, line_count);
}

// Turns the line's range of shape indices into a pointer into the shaped text. Nothing is copied,
// so the shapes are valid only while that text is.
int textlayout_get_line(const textlayout* layout, int index, float* font_size, int* letter_spacing,
                        float* width, float* advance, float* baseline_y, float* top_y,
                        float* bottom_y, int* direction, int* end_status, textshape** shapes,
                        int* shape_count) {
  if (layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  int start = 0, count = 0, dir = 0;
  int rc = shapedlayout_get_line(layout->layout, index, font_size, letter_spacing, width, advance,
                                 baseline_y, top_y, bottom_y, &dir, &start, &count, end_status);
  if (rc != 0) return rc;
  uint32_t total = layout->text != nullptr ? layout->text->shape_count : 0;
  if (total == 0) {
    if (shapes) *shapes = nullptr;
    if (shape_count) *shape_count = 0;
    if (direction) *direction = dir;
    return 0;
  }
  // With 10 shapes, start 8 and count 3 reach 11 and are refused, while start 10 with count 0
  // passes as an empty line at the end.
  if (static_cast<uint32_t>(start) + static_cast<uint32_t>(count) > total)
    return PRULI_REPORT(kPruliInvalid);
  // A bidi line reports the direction of its first shape. An empty line at the end has start equal
  // to total, so shape 0 is read instead of one past the array.
  if (dir == kTextDirectionBidi)
    dir = layout->text->shapes[start < static_cast<int>(total) ? start : 0].direction;
  if (direction) *direction = dir;
  if (shapes) *shapes = layout->text->shapes + start;
  if (shape_count) *shape_count = count;
  return 0;
}

// Adds up the advances of the whole text, regardless of how it was broken into lines. Without a
// text the sum is 0.
int textlayout_get_advance(const textlayout* layout, float* advance) {
  if (layout == nullptr || advance == nullptr) return PRULI_REPORT(kPruliInvalid);
  float sum = 0;
  for (uint32_t i = 0; layout->text != nullptr && i < layout->text->shape_count; ++i)
    sum += layout->text->shapes[i].x_advance;
  *advance = sum;
  return 0;
}

int textlayout_iterate_shapes(textblob* blob, textlayout* layout, textblob_shape_callback callback,
                              void* user) {
  if (layout == nullptr || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The text's shapes come before those of the layout, and a nonzero result from the first pass
  // skips the second.
  int rc =
      layout->text != nullptr ? shapedtext_iterate_shapes(blob, layout->text, callback, user) : 0;
  if (rc == 0 && layout->layout != nullptr)
    rc = shapedlayout_iterate_shapes(blob, layout->layout, callback, user);
  return rc;
}

int textlayout_init_lineruniterator(const textlayout* layout, int line, lineruniterator* it) {
  textshape* shapes = nullptr;
  int count = 0, status = 0;
  float top = 0, bottom = 0;
  int rc = textlayout_get_line(layout, line, nullptr, nullptr, nullptr, nullptr, nullptr, &top,
                               &bottom, nullptr, &status, &shapes, &count);
  if (rc != 0) return rc;
  rc = lineruniterator_init(it, count > 0 ? shapes : nullptr, count, bottom - top);
  // The ellipsis is no part of the shaped text, so it is added as an end shape. It takes the span
  // of the last shape and thus continues that run if the font matches too.
  if (rc == 0 && count > 0 && status == kLineEllipsis) {
    textshape ellipsis;
    if (shapedlayout_get_ellipsis(layout->layout, &ellipsis) == 0) {
      ellipsis.span_index = shapes[count - 1].span_index;
      lineruniterator_set_end_shape(it, &ellipsis);
    }
  }
  return rc;
}

// Borrows the shape array, which must outlive the iterator. Index -1 means nothing has been
// consumed yet.
int lineruniterator_init(lineruniterator* it, const textshape* shapes, int count,
                         float line_height) {
  if (it == nullptr || count < 0 || (shapes == nullptr && count != 0))
    return PRULI_REPORT(kPruliInvalid);
  memset(it, 0, sizeof *it);
  it->index = -1;
  it->shapes = shapes;
  it->count = count;
  it->line_height = line_height;
  return 0;
}

// Copies the shape, so the caller may pass a local variable, as textlayout_init_lineruniterator
// does.
void lineruniterator_set_end_shape(lineruniterator* it, const textshape* shape) {
  if (it != nullptr && shape != nullptr) it->end_shape = *shape;
}

namespace {
// Treats the end shape as one more element after the array. A glyph index of 0, as left by
// initialization, means there is none.
const textshape* At(const lineruniterator* it, int index) {
  if (index >= 0 && index < it->count) return &it->shapes[index];
  if (index == it->count && it->end_shape.glyph_index != 0) return &it->end_shape;
  return nullptr;
}
}  // namespace

// Only looks ahead and takes over the next shape's font and span; the position doesn't move. The
// run's shapes must be consumed before the next call, or the same run is returned again.
int lineruniterator_get_next_run(lineruniterator* it) {
  if (it == nullptr) return 0;
  const textshape* next = At(it, it->index + 1);
  if (next == nullptr) return 0;
  it->font_id = next->font_id;
  it->span_index = next->span_index;
  return 1;
}

// Null marks the end of the run as well as of the line. For fonts 1, 1, 2 it gives two shapes and
// then null, with the position kept so that get_next_run can open the run of font 2.
const textshape* lineruniterator_get_next_shape(lineruniterator* it) {
  if (it == nullptr) return nullptr;
  const textshape* next = At(it, it->index + 1);
  if (next == nullptr || next->font_id != it->font_id || next->span_index != it->span_index)
    return nullptr;
  ++it->index;
  return next;
}

// Hidden characters are skipped but still consumed, so the caller never sees their shapes.
const textshape* lineruniterator_get_next_displayable_shape(lineruniterator* it) {
  for (;;) {
    const textshape* s = lineruniterator_get_next_shape(it);
    if (s == nullptr || !is_hidden_unicode(s->unicode)) return s;
  }
}

// Consumes the rest of the current run, not of the line, which lets a caller skip a run it doesn't
// need.
void lineruniterator_go_to_last_shape(lineruniterator* it) {
  while (lineruniterator_get_next_shape(it) != nullptr) {
  }
}

// Describes the run opened by the last get_next_run, and is 0 before the first one.
uint16_t lineruniterator_get_font_id(const lineruniterator* it) {
  return it != nullptr ? it->font_id : 0;
}
uint8_t lineruniterator_get_span_index(const lineruniterator* it) {
  return it != nullptr ? it->span_index : 0;
}
float lineruniterator_get_line_height(const lineruniterator* it) {
  return it != nullptr ? it->line_height : 0;
}

}  // extern "C"
