// Whole-blob operations: shape walks, used fonts, removing unreferenced
// font specifications and merging delta blobs.
#include <string.h>

#include "log/log.h"
#include "text/text_blob.h"

namespace {

// Walks a blob's items by offset and builds three jobs on that walk: listing the fonts in use,
// dropping font specifications no shape uses, and copying one blob's items into another. The
// used-font search hands CollectFonts to the shape walk, and the removal compares each live
// specification with the list it gets back. Deletion and compaction are separate steps, so offsets
// stay usable during a walk and space is reclaimed at its end. This hook is process-wide state
// shared by all blobs; while it is null, specifications are dropped without a font release.
textblob_font_release g_font_release = nullptr;

// Widens the high half before shifting, since shifting a 32-bit value by 32 is undefined. Low 5
// and high 1 give 0x100000005.
uint64_t IdOf(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

struct UsedFonts {
  textblobusedfont* fonts;
  size_t capacity;
  size_t count;
  bool overflow;
};

// Shape callback that adds each font id once, in order of first use. A non-zero return stops the
// walk.
int CollectFonts(textblob* blob, textshape* shapes, uint32_t count, void* user) {
  auto* used = static_cast<UsedFonts*>(user);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t id = shapes[i].font_id;
    bool seen = false;
    for (size_t k = 0; k < used->count && !seen; ++k) seen = used->fonts[k].font_id == id;
    if (seen) continue;
    // Tested only after the duplicate search, so a full list still accepts fonts it already holds.
    // With capacity 2, ids 3, 5, 3 pass, while 3, 5, 7 stop at 7.
    if (used->count == used->capacity) {
      console_printf("Used font count exceeds storage (%zu)\n", used->capacity);
      used->overflow = true;
      return 1;
    }
    // A font id without a specification is still listed, with index 0 and no emoji mark, so the
    // count covers every id the shapes use.
    const fontspec* spec = textblob_find_fontspec(blob, id);
    textblobusedfont& f = used->fonts[used->count++];
    f.font_id = id;
    f.index = spec != nullptr ? spec->index : 0;
    f.emoji = spec != nullptr && (spec->flags & kFontSpecEmoji) ? 1 : 0;
  }
  return 0;
}

}  // namespace

extern "C" {

void textblobutils_set_font_release(textblob_font_release release) { g_font_release = release; }

// Presents the ellipsis of the layout's last line to the callback as one temporary shape. A layout
// with no lines, or whose last line has no ellipsis font, succeeds without a call.
int shapedlayout_iterate_shapes(textblob* blob, shapedlayout* layout,
                                textblob_shape_callback callback, void* user) {
  if (layout == nullptr || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (layout->line_count == 0) return 0;
  shapedline& last = layout->lines[layout->line_count - 1];
  if (last.ellipsis_font_id == 0) return 0;
  textshape shape{};
  shape.unicode = last.ellipsis_glyph_index + kTextGlyphIdCode;
  shape.glyph_index = last.ellipsis_glyph_index;
  shape.font_id = last.ellipsis_font_id;
  shape.x_advance = last.ellipsis_advance;
  shape.x_offset = last.ellipsis_x_offset;
  int rc = callback(blob, &shape, 1, user);
  // The callback got a temporary, so a font or glyph it changed must be copied back to reach the
  // layout. This happens even when it returns an error.
  last.ellipsis_font_id = shape.font_id;
  last.ellipsis_glyph_index = shape.glyph_index;
  return rc;
}

// Visits live items only; types without shapes are passed over. The callback gets the blob's own
// shape array for shaped text, so its edits land in the blob directly.
int textblobutils_iterate_shapes(textblob* blob, textblob_shape_callback callback, void* user) {
  if (blob == nullptr || textblob_get_data(blob) == nullptr || callback == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  for (uint32_t at = textblob_get_first_offset(blob); at != 0;
       at = textblob_get_next_offset(blob, at)) {
    textblobitem* item = textblob_get_item(blob, at);
    if (item->flags & kTextBlobItemFlagDelete) continue;
    int rc = 0;
    if (item->type == kTextBlobItemShapedText) {
      auto* text = static_cast<shapedtext*>(textblob_get_item_data(item));
      if (text->shape_count != 0) rc = callback(blob, text->shapes, text->shape_count, user);
    } else if (item->type == kTextBlobItemShapedLayout) {
      rc = shapedlayout_iterate_shapes(
          blob, static_cast<shapedlayout*>(textblob_get_item_data(item)), callback, user);
    }
    // Any non-zero callback result ends the walk and becomes kPruliInvalid; the callback's own
    // value is not passed on.
    if (rc != 0) return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

int textblobutils_find_used_fonts(textblob* blob, textblobusedfont* fonts, size_t capacity,
                                  size_t* count) {
  // Null storage is accepted with capacity 0; the call then succeeds only if no shape is
  // presented.
  if (blob == nullptr || (fonts == nullptr && capacity != 0) || count == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  UsedFonts used{fonts, capacity, 0, false};
  int rc = textblobutils_iterate_shapes(blob, CollectFonts, &used);
  *count = used.count;
  if (rc != 0) console_printf("Failed to identify used fonts (rc %d)\n", rc);
  return rc;
}

int textblobutils_remove_unreferenced_fontspecs(textblob* blob) {
  textblobusedfont used[40];
  size_t count = 0;
  // The list must be complete before anything is deleted. A 41st distinct font makes this fail,
  // and the blob is left with all its specifications.
  int rc = textblobutils_find_used_fonts(blob, used, 40, &count);
  if (rc != 0) return rc;
  for (uint32_t at = textblob_get_first_offset(blob); at != 0;
       at = textblob_get_next_offset(blob, at)) {
    textblobitem* item = textblob_get_item(blob, at);
    if (item->type != kTextBlobItemFontSpec || (item->flags & kTextBlobItemFlagDelete)) continue;
    // The id is copied out first because the release hook needs it after the item has been
    // deleted.
    uint16_t id = static_cast<fontspec*>(textblob_get_item_data(item))->font_id;
    bool referenced = false;
    for (size_t k = 0; k < count && !referenced; ++k) referenced = used[k].font_id == id;
    if (referenced) continue;
    textblob_delete_item(blob, at);
    if (g_font_release != nullptr) g_font_release(textblob_get_glue(blob), id);
  }
  // Compaction waits until the loop is over, as moving items earlier would invalidate the offset
  // the walk continues from.
  return textblob_compact(blob);
}

int textblobutils_merge_blobs(textblob* destination, const textblob* source) {
  if (destination == nullptr || source == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Merging a blob into itself would append to the very list being walked.
  if (destination == source) return 0;
  for (uint32_t at = textblob_get_first_offset(source); at != 0;
       at = textblob_get_next_offset(source, at)) {
    textblobitem* item = textblob_get_item(source, at);
    if (item->flags & kTextBlobItemFlagDelete) continue;
    const void* data = textblob_get_item_data(item);
    // The counterpart is found before appending (offsets survive a move of
    // the destination's buffer) and marked after it.
    uint32_t counterpart = 0;
    switch (item->type) {
      case kTextBlobItemShapedLayout: {
        auto* l = static_cast<const shapedlayout*>(data);
        uint64_t id = IdOf(l->id_low, l->id_high);
        // A layout can be matched by its id alone, so zero is refused. Shaped text below may have
        // id 0 if its hash is set.
        if (id == 0) return PRULI_REPORT(kPruliInvalid);
        void* found = textblob_find_shapedlayout(destination, id);
        // The lookup returns the item's data, and the item header starts 16 bytes before it.
        if (found != nullptr)
          counterpart = textblob_get_item_offset(
              destination, reinterpret_cast<textblobitem*>(static_cast<uint8_t*>(found) - 16));
        break;
      }
      case kTextBlobItemShapedText: {
        auto* t = static_cast<const shapedtext*>(data);
        uint64_t id = IdOf(t->id_low, t->id_high);
        if (id == 0 && t->hash == 0) return PRULI_REPORT(kPruliInvalid);
        void* found = textblob_find_shapedtext(destination, id, t->hash);
        if (found != nullptr)
          counterpart = textblob_get_item_offset(
              destination, reinterpret_cast<textblobitem*>(static_cast<uint8_t*>(found) - 16));
        break;
      }
      case kTextBlobItemFontSpec: {
        auto* s = static_cast<const fontspec*>(data);
        if (s->font_id == 0) return PRULI_REPORT(kPruliInvalid);
        void* found = textblob_find_fontspec(destination, s->font_id);
        if (found != nullptr)
          counterpart = textblob_get_item_offset(
              destination, reinterpret_cast<textblobitem*>(static_cast<uint8_t*>(found) - 16));
        break;
      }
      // An unknown type has no key to match by, so the merge stops there; items copied before it
      // stay in the destination.
      default:
        return PRULI_REPORT(kPruliInvalid);
    }
    textblobitem* copy = textblob_create_item(destination, item->data_size);
    if (copy == nullptr) return PRULI_REPORT(kPruliNoMemory);
    copy->type = item->type;
    copy->flags = item->flags;
    memcpy(textblob_get_item_data(copy), data, item->data_size);
    // Offset 0 means no counterpart. Deleting comes last, so a failed allocation leaves the old
    // item in place.
    if (counterpart != 0) textblob_delete_item(destination, counterpart);
  }
  return 0;
}

}  // extern "C"
