// Line breaking and shaped layouts.
#include "text/shapedlayout.h"

#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "text/glyph_collect.h"
#include "text/text_utils.h"

namespace {

constexpr int kPoolText = 13;
constexpr uint32_t kEllipsis = 0x2026;
// A soft hyphen break is accepted only if this much width stays free behind it. In a box 100 wide,
// the text up to and including the soft hyphen may take at most 80.
constexpr float kSoftHyphenRoom = 20;

float Max0(float v) { return v > 0 ? v : 0; }

// The line records sit in the same block, right behind the header, so LayoutSize(0) is a layout
// without lines and one allocation or memcpy covers everything.
uint32_t LayoutSize(uint32_t lines) { return kShapedLayoutHeaderSize + lines * sizeof(shapedline); }

// Right side bearing of the current cluster's glyph; false when its metrics
// cannot be had.
bool RightBearing(shapeiterator* it, float* rsb) {
  // With advance 10, bearing_x 1 and width 12 the result is -3: the ink reaches past the advance.
  // Callers clamp with Max0, so such an overhang is ignored.
  textglyphmetrics m{};
  if (get_current_glyph_metrics(it, &m) != 0) return false;
  *rsb = m.advance - (m.bearing_x + m.width);
  return true;
}

// Measures up to the ink of the last cluster, dropping the blank part behind it and the letter
// spacing after it. A total of 52 with a bearing of 2 and a spacing of 1 gives 49. An iterator
// without a cluster is an empty line of width 0, not a failure.
bool LineWidth(shapeiterator* it, float* width) {
  if (it->first < 0) {
    *width = 0;
    return true;
  }
  float rsb = 0;
  if (!RightBearing(it, &rsb)) return false;
  *width = it->total - Max0(rsb) - static_cast<float>(it->letter_spacing);
  return true;
}

// Valid only for a pointer to an item's data inside a blob, where the item header lies directly
// before it. A layout from shapedlayout_create has no such header.
textblobitem* ItemOf(void* data) {
  return reinterpret_cast<textblobitem*>(static_cast<uint8_t*>(data) - kTextBlobItemHeaderSize);
}

}  // namespace

extern "C" {

void init_shape_iterator(shapeiterator* it, gluecontext* ctx, gfxfontmanager* table,
                         textshape* shapes, int count, float size, uint32_t style_low,
                         uint32_t style_high, int letter_spacing) {
  *it = shapeiterator{ctx, table, shapes, count, size, style_low, style_high, letter_spacing,
                      0,   -1,    -1,     0,     0,    0,         0};
}

// With last at -1 the next forward step lands on shape 0. The font id is left as it was, since
// each successful step sets it again.
void reset_shape_iterator(shapeiterator* it) {
  it->first = it->last = -1;
  it->total = 0;
  it->cluster_advance = 0;
  it->line_start = 0;
  it->code = 0;
}

// Makes the current cluster the first one of a line. The total drops what earlier lines and
// skipped whitespace added, and line_start becomes the limit that backward steps do not cross.
void set_iterator_zero_index(shapeiterator* it) {
  it->line_start = it->first;
  it->total = it->cluster_advance;
}

// A cluster is a shape followed by the shapes whose cluster_position is not 0, so positions 0, 1,
// 0 make two clusters. Letter spacing is added per shape. At the end of the text it returns 0 and
// leaves the iterator on the last cluster with its total intact, which shapedlayout_create relies
// on for the final line.
int iterate_to_next_cluster(shapeiterator* it) {
  int i = it->last + 1;
  if (i >= it->count) return 0;
  it->first = it->last = i;
  float advance = it->shapes[i].x_advance + static_cast<float>(it->letter_spacing);
  while (it->last + 1 < it->count && it->shapes[it->last + 1].cluster_position != 0) {
    ++it->last;
    advance += it->shapes[it->last].x_advance + static_cast<float>(it->letter_spacing);
  }
  it->code = it->shapes[i].unicode;
  it->font_id = it->shapes[i].font_id;
  it->cluster_advance = advance;
  it->total += advance;
  return 1;
}

// The total includes the current cluster, so that advance is taken off before moving. When the
// current cluster is already the first of the line, the iterator is cleared (first and last -1,
// total 0) but line_start is kept. A caller that still needs the old position must save a copy
// first.
int iterate_to_prev_cluster(shapeiterator* it) {
  if (it->first <= it->line_start || it->first < 0) {
    it->first = it->last = -1;
    it->total = 0;
    it->cluster_advance = 0;
    return 0;
  }
  it->total -= it->cluster_advance;
  int i = it->first - 1;
  it->first = it->last = i;
  float advance = it->shapes[i].x_advance + static_cast<float>(it->letter_spacing);
  while (it->first > it->line_start && it->shapes[it->first].cluster_position != 0) {
    --it->first;
    advance += it->shapes[it->first].x_advance + static_cast<float>(it->letter_spacing);
  }
  it->code = it->shapes[it->first].unicode;
  it->font_id = it->shapes[it->first].font_id;
  it->cluster_advance = advance;
  return 1;
}

// Steps back at least once, so the cluster that overflowed is never part of the result. On success
// the iterator rests on the last cluster to keep, which is the hyphen itself for a soft hyphen. If
// the line start is reached first, it returns 0 with the iterator cleared.
int iterate_back_to_break_point(shapeiterator* it, int* soft_hyphen) {
  if (soft_hyphen != nullptr) *soft_hyphen = 0;
  for (;;) {
    uint32_t after = it->code;
    if (!iterate_to_prev_cluster(it)) return 0;
    if (it->code == 0xAD) {
      if (soft_hyphen != nullptr) *soft_hyphen = 1;
      return 1;
    }
    // Right before a soft hyphen is inside its word: the break there is the
    // one after the hyphen.
    if (after != 0xAD && can_split(1, 0, it->code, after)) break;
  }
  // Spaces before the break do not count towards the line. If nothing but spaces precedes it, this
  // counts as finding no break.
  while (it->code == 0x20)
    if (!iterate_to_prev_cluster(it)) return 0;
  return 1;
}

// Compares the full advance, without allowing for a blank right edge. With clusters of 10, a total
// of 40 and x = 25, it steps to 30, then 20, and stops. A negative x acts as 0.
int iterate_back_to_max_advance(shapeiterator* it, float x) {
  while (it->first >= 0 && it->total > Max0(x))
    if (!iterate_to_prev_cluster(it)) return 0;
  return it->first >= 0;
}

int iterate_back_to_non_whitespace(shapeiterator* it) {
  while (it->first >= 0 && is_wrappable_whitespace(it->code))
    if (!iterate_to_prev_cluster(it)) return 0;
  return it->first >= 0;
}

// The skipped clusters still add to the total and line_start does not move, so
// set_iterator_zero_index has to follow before a line is measured.
int iterate_forward_to_non_whitespace(shapeiterator* it) {
  while (it->first >= 0 && is_wrappable_whitespace(it->code))
    if (!iterate_to_next_cluster(it)) return 0;
  return it->first >= 0;
}

// Uses the font of the cluster's first shape, at the iterator's size and style.
gfxfont* get_current_glyph_font(shapeiterator* it) {
  if (it->first < 0) return nullptr;
  return get_font(it->ctx, it->table, it->font_id, it->size, it->style_low, it->style_high, 1);
}

int get_current_glyph_metrics(shapeiterator* it, textglyphmetrics* metrics) {
  gfxfont* font = get_current_glyph_font(it);
  if (font == nullptr) return kPruliInvalid;
  return get_glyph_metrics(font, it->code, metrics);
}

// Fills lines one by one, growing a single block that the caller frees with shapedlayout_delete.
// Empty text still yields a layout, with no lines and zero metrics.
int shapedlayout_create(gluecontext* ctx, shapedlayout** layout, const shapedtext* text,
                        const layoutinput* input) {
  if (layout == nullptr || text == nullptr || input == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  int height = 0, ascent = 0, descent = 0;
  auto* shapes = const_cast<textshape*>(text->shapes);
  int count = static_cast<int>(text->shape_count);
  // The first shape's font alone sets the vertical metrics; other fonts in the text do not change
  // the line height.
  if (count > 0) {
    gfxfont* font = get_font(ctx, table, shapes[0].font_id, input->font_size, input->style_low,
                             input->style_high, 1);
    if (font == nullptr || get_font_metrics(font, &height, &ascent, &descent) != 0)
      return PRULI_REPORT(kPruliInvalid);
  }
  auto* l =
      static_cast<shapedlayout*>(glueAllocMemory(ctx, kPoolText, static_cast<int>(LayoutSize(0))));
  if (l == nullptr) return kPruliNoMemory;
  memset(l, 0, LayoutSize(0));
  l->font_ascent = static_cast<int16_t>(ascent);
  l->font_height = static_cast<int16_t>(height);
  l->font_descent = static_cast<int16_t>(descent);
  l->font_size = input->font_size;
  // Without an explicit baseline, a height of 20 and a descent of 5 put it at 15 below the top.
  l->baseline =
      (input->flags & kLayoutBaseline) ? input->baseline : static_cast<int16_t>(height - descent);
  l->line_increment =
      (input->flags & kLayoutLineIncrement) ? input->line_increment : static_cast<int16_t>(height);
  l->letter_spacing = input->letter_spacing;
  *layout = l;

  // Maximum line count.
  const int64_t kUnbounded = 0x7fffffff;
  int64_t max_lines;
  // Height taken by a single line. With a box of 20, an increment of 20 and an input height of 50,
  // (50 - 20) / 20 + 1 allows 2 lines.
  int box = l->baseline + l->font_descent;
  if (input->flags & kLayoutWidth) {
    max_lines = kUnbounded;
    if (input->flags & kLayoutHeight) {
      if (input->height < box)
        max_lines = 0;
      else if (l->line_increment > 0)
        max_lines = (input->height - box) / l->line_increment + 1;
    }
    if ((input->flags & kLayoutRows) && input->rows < max_lines) max_lines = input->rows;
  } else {
    // Without a width nothing wraps, so there is at most one line.
    max_lines = (input->flags & kLayoutHeight) && input->height < box ? 0 : 1;
  }
  if (max_lines <= 0) return 0;

  bool width_given = (input->flags & kLayoutWidth) != 0;
  float box_width = static_cast<float>(input->width);
  shapeiterator it;
  init_shape_iterator(&it, ctx, table, shapes, count, input->font_size, input->style_low,
                      input->style_high, input->letter_spacing);
  int rc = 0;
  while (rc == 0 && static_cast<int64_t>((*layout)->line_count) < max_lines) {
    // The previous line left the iterator on its last cluster or on its separator, so this step
    // reaches the first cluster after it.
    if (!iterate_to_next_cluster(&it)) break;
    // Whitespace at the start of a wrapped line is dropped; if nothing else remains, no further
    // line is added.
    if ((*layout)->line_count > 0 && !iterate_forward_to_non_whitespace(&it)) break;
    set_iterator_zero_index(&it);
    bool last_row = static_cast<int64_t>((*layout)->line_count) + 1 == max_lines;
    shapedline line{};
    line.direction = input->direction;
    bool ellipsis_step = false;
    textglyphmetrics em{};
    shapeiterator end = it;  // what the line holds: line start..end.last
    for (;;) {
      if (!iterate_to_next_cluster(&it)) {
        line.end_status = kLineEnd;
        end = it;
        break;
      }
      if (is_line_separator(it.code)) {
        // A separator on the last permitted row means the text is cut there, so the line ends
        // before it and may get an ellipsis.
        if (last_row) {
          iterate_to_prev_cluster(&it);
          line.end_status = kLineCut;
          end = it;
          ellipsis_step = true;
        } else {
          // Only the copy moves back over the separator and trailing whitespace. The main iterator
          // stays on the separator, so the next line starts behind it.
          shapeiterator copy = it;
          iterate_to_prev_cluster(&copy);
          iterate_back_to_non_whitespace(&copy);
          line.end_status = kLineSeparator;
          end = copy;
        }
        break;
      }
      if (!width_given || it.total <= box_width) continue;
      float rsb = 0;
      // Blank space right of the ink may stick out: in a box of 100, a total of 102 with a bearing
      // of 3 still fits.
      if (RightBearing(&it, &rsb) && it.total - Max0(rsb) <= box_width) continue;
      if (!last_row) {
        // A failed search clears the iterator, so the position is restored and the line is split
        // just before the overflowing cluster. The line's first cluster was taken before any width
        // check, so at least one cluster remains and the loop advances.
        shapeiterator saved = it;
        int soft = 0;
        for (;;) {
          if (!iterate_back_to_break_point(&it, &soft)) {
            it = saved;
            iterate_to_prev_cluster(&it);
            line.end_status = kLineForced;
            break;
          }
          if (soft && it.total + kSoftHyphenRoom > box_width) continue;
          line.end_status = soft ? kLineSoftHyphen : kLineBreak;
          break;
        }
        end = it;
      } else {
        // The last row is cut at any cluster, not at a word boundary. If even the first cluster is
        // too wide, the line becomes empty.
        iterate_back_to_max_advance(&it, box_width);
        line.end_status = kLineCut;
        end = it;
        ellipsis_step = true;
      }
      break;
    }
    float width = 0;
    if (ellipsis_step && input->overflow == kOverflowEllipsis && it.first >= 0) {
      gfxfont* font = get_current_glyph_font(&it);
      // The font of the cluster at the cut is tried first, then any open font that has the
      // character. Glyph 0 counts as missing.
      int glyph = font != nullptr ? get_glyph_index(font, kEllipsis) : -1;
      if (glyph <= 0) font = find_open_font_with_unicode(table, kEllipsis, &glyph);
      // The order matters: the room for the text depends on the ellipsis metrics. In a box of 100,
      // a bearing of 1 and a width of 11 leave 88. Whitespace is then dropped so the ellipsis
      // follows the last visible cluster.
      bool ok = font != nullptr && glyph > 0 &&
                get_glyph_metrics_by_gid(font, static_cast<uint32_t>(glyph), &em) == 0 &&
                iterate_back_to_max_advance(&it, box_width - (em.bearing_x + em.width)) &&
                iterate_back_to_non_whitespace(&it);
      const char* path = ok ? get_font_extended_path(ctx, table, font) : nullptr;
      void* collector = glueGetGlyphCollect(ctx);
      if (ok && (path == nullptr || collector == nullptr)) {
        PRULI_REPORT(kPruliInvalid);
        ok = false;
      }
      if (ok) {
        glyph_collect_add_glyph(collector, path, static_cast<uint32_t>(glyph));
        line.end_status = kLineEllipsis;
        end = it;
        if (it.first >= 0) {
          line.ellipsis_font_id = get_font_id(font);
          line.ellipsis_glyph_index = static_cast<uint16_t>(glyph);
          line.ellipsis_advance = static_cast<int16_t>(em.advance);
          line.ellipsis_x_offset = static_cast<int16_t>(em.bearing_x);
        }
      } else {
        line.end_status = kLineCut;
        end = it;
      }
    }
    if (!LineWidth(&end, &width)) break;  // the layout ends here
    line.start = static_cast<uint32_t>(end.line_start);
    // Both ends are inclusive: start 4 and last 9 make 6 shapes.
    line.shape_count = end.first >= 0 && end.last >= end.line_start
                           ? static_cast<uint32_t>(end.last - end.line_start + 1)
                           : 0;
    line.advance = end.first >= 0 ? end.total : 0;
    if (line.end_status == kLineEllipsis && line.ellipsis_font_id != 0) {
      // The ellipsis now forms the right edge, so its own bearing is trimmed. Text of 80 plus an
      // advance of 12, with a bearing of 1 and no letter spacing, gives 91.
      float rsb = em.advance - (em.bearing_x + em.width);
      line.advance += static_cast<float>(line.ellipsis_advance);
      width = line.advance - Max0(rsb) - static_cast<float>(input->letter_spacing);
    } else if (line.end_status == kLineEllipsis) {
      width = 0;
    }
    if (line.shape_count == 0 && line.end_status != kLineEllipsis) width = 0;
    line.width = width;
    uint32_t n = (*layout)->line_count + 1;
    // The block may move, so from here on the layout must be reached through *layout; l can be
    // stale after the first line.
    auto* grown = static_cast<shapedlayout*>(
        glueReallocMemory(ctx, kPoolText, *layout, static_cast<int>(LayoutSize(n))));
    if (grown == nullptr) return kPruliNoMemory;
    grown->lines[n - 1] = line;
    grown->line_count = n;
    if (width > grown->width) grown->width = width;
    *layout = grown;
    if (line.end_status == kLineEnd) break;
  }
  return rc;
}

// For layouts made by shapedlayout_create only. One found in a textblob is part of the blob's item
// and goes away through shapedlayout_remove_from_textblob.
void shapedlayout_delete(gluecontext* ctx, shapedlayout* layout) {
  if (layout != nullptr) glueFreeMemory(ctx, layout);
}

// Any output pointer may be null. With baseline 15, descent 5 and increment 20, three lines are 15
// + 5 + 40 = 60 high. A layout without lines reports height 0 and is not marked truncated.
int shapedlayout_get_info(const shapedlayout* layout, float* font_size, float* width, float* height,
                          int* truncated, int* line_count) {
  if (layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (font_size) *font_size = layout->font_size;
  if (width) *width = layout->width;
  uint32_t n = layout->line_count;
  if (height)
    *height = n == 0 ? 0
                     : static_cast<float>(layout->baseline + layout->font_descent +
                                          layout->line_increment * static_cast<int>(n - 1));
  if (truncated) *truncated = n == 0 ? 0 : layout->lines[n - 1].end_status != kLineEnd;
  if (line_count) *line_count = static_cast<int>(n);
  return 0;
}

int shapedlayout_get_line(const shapedlayout* layout, int index, float* font_size,
                          int* letter_spacing, float* width, float* advance, float* baseline_y,
                          float* top_y, float* bottom_y, int* direction, int* start,
                          int* shape_count, int* end_status) {
  if (layout == nullptr || index < 0 || index >= static_cast<int>(layout->line_count))
    return PRULI_REPORT(kPruliInvalid);
  const shapedline& line = layout->lines[index];
  // With baseline 15, descent 5 and increment 20, index 2 has its baseline at 55, its top at 40
  // and its bottom at 60.
  float y = static_cast<float>(layout->baseline + index * layout->line_increment);
  if (font_size) *font_size = layout->font_size;
  if (letter_spacing) *letter_spacing = layout->letter_spacing;
  if (width) *width = line.width;
  if (advance) *advance = line.advance;
  if (baseline_y) *baseline_y = y;
  if (top_y) *top_y = y - layout->baseline;
  if (bottom_y) *bottom_y = y + layout->font_descent;
  if (direction) *direction = static_cast<int>(line.direction);
  if (start) *start = static_cast<int>(line.start);
  if (shape_count) *shape_count = static_cast<int>(line.shape_count);
  if (end_status) *end_status = static_cast<int>(line.end_status);
  return 0;
}

// Looks at the last line only, as no other row can get an ellipsis. Without one it still returns
// 0, with glyph index and font id 0, so callers have to check for that.
int shapedlayout_get_ellipsis(const shapedlayout* layout, textshape* shape) {
  if (layout == nullptr || shape == nullptr || layout->line_count == 0)
    return PRULI_REPORT(kPruliInvalid);
  const shapedline& last = layout->lines[layout->line_count - 1];
  *shape = textshape{};
  shape->unicode = last.ellipsis_glyph_index + kTextGlyphIdCode;
  shape->glyph_index = last.ellipsis_glyph_index;
  shape->font_id = last.ellipsis_font_id;
  shape->x_advance = last.ellipsis_advance;
  shape->x_offset = last.ellipsis_x_offset;
  return 0;
}

int shapedlayout_add_to_textblob(textblob* blob, shapedlayout* layout, uint32_t id_low,
                                 uint32_t id_high) {
  if (blob == nullptr || layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The id is written into the caller's layout first, so the copy in the blob carries it and can
  // be found by it later.
  layout->id_low = id_low;
  layout->id_high = id_high;
  uint32_t size = LayoutSize(layout->line_count);
  uint64_t id = (static_cast<uint64_t>(id_high) << 32) | id_low;
  if (shapedlayout* existing = textblob_find_shapedlayout(blob, id)) {
    // An existing item is overwritten in place, so it must be at least as large as the new layout.
    // A shorter layout fits too, its line_count telling how many lines are valid.
    if (ItemOf(existing)->data_size < size) {
      console_printf("Item needs to be replaced. Not supported yet\n");
      return kPruliNotSupported;
    }
    memcpy(existing, layout, size);
    return 0;
  }
  textblobitem* item = textblob_create_item(blob, size);
  if (item == nullptr) return PRULI_REPORT(kPruliNoMemory);
  textblob_set_item_type(item, kTextBlobItemShapedLayout);
  memcpy(textblob_get_item_data(item), layout, size);
  return 0;
}

// The result points into the blob, so it must not be passed to shapedlayout_delete.
shapedlayout* shapedlayout_get_from_textblob(const textblob* blob, uint64_t id) {
  return textblob_find_shapedlayout(blob, id);
}

int shapedlayout_remove_from_textblob(textblob* blob, uint64_t id) {
  if (id == 0) return PRULI_REPORT(kPruliInvalid);
  shapedlayout* l = textblob_find_shapedlayout(blob, id);
  // An unknown id counts as success, so removing the same layout twice is harmless.
  if (l == nullptr) return 0;
  return textblob_delete_item(blob, textblob_get_item_offset(blob, ItemOf(l)));
}

uint64_t shapedlayout_get_id(const shapedlayout* layout) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002; a null layout gives 0, the id that removal rejects.
  return layout != nullptr ? (static_cast<uint64_t>(layout->id_high) << 32) | layout->id_low : 0;
}

}  // extern "C"
