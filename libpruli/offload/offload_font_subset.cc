// Font subsets for the peer engine: a font cut down to the glyphs the views
// use (plus the digits and separators that changing numbers need), the
// glyph map from source to subset ids, and the text blob's glyphs renumbered
// through it.
#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/lopower.h"
#include "text/font_subset.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/text_blob.h"

// Builds a smaller font for each font whose collected glyph set has changed, stores it in the
// cache under the font's extended path, and sends it to the peer or tells the peer to drop its
// copy. Subsetting an ordinary font gives its glyphs new ids, which are recorded in the glyph map.
// The text blob's shapes are rewritten through that map, so the subsets have to be built first: a
// glyph not yet in the map makes the rewrite fail.
extern "C" void offload_font_subset_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kAllocCache = 5 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

// State carried from shape to shape. font_id, emoji and path remember the last font looked up, so
// a run of shapes in one font searches the blob once; font_id starts at -1 to force the first
// search. The counts leave emoji glyphs out.
struct Renumber {
  gluecontext* ctx;
  void* map;
  int total;
  int failed;
  int font_id;
  bool emoji;
  const char* path;
};

int RenumberShapes(textblob* blob, textshape* shapes, uint32_t count, void* user) {
  auto* r = static_cast<Renumber*>(user);
  for (uint32_t i = 0; i < count; ++i) {
    textshape& shape = shapes[i];
    if (shape.font_id != r->font_id) {
      const fontspec* spec = textblob_find_fontspec(blob, shape.font_id);
      if (spec == nullptr) return PRULI_REPORT(kPruliNotFound);
      r->font_id = shape.font_id;
      r->emoji = fontspec_is_emoji_font(spec) != 0;
      r->path = fontspec_get_extended_path(spec);
    }
    // Emoji subsets are built without new ids and without an entry in the map, so their glyphs
    // keep the source ids.
    if (r->emoji) continue;
    r->total++;
    uint32_t mapped = 0;
    if (glyph_map_get_glyph_id(r->map, r->path, shape.glyph_index, &mapped) != 0) {
      // A missing glyph becomes 0 and the walk goes on, so that the final count covers the whole
      // blob.
      mapped = 0;
      r->failed++;
    }
    shape.glyph_index = static_cast<uint16_t>(mapped);
  }
  return 0;
}

}  // namespace

extern "C" {

// Rewrites the blob in place, and on failure leaves it partly rewritten. A second run would look
// up ids that are already new ones, so a caller that still needs the source ids has to pass a
// copy.
int modify_text_blob_by_glyph_map(gluecontext* ctx, textblob* blob) {
  if (ctx == nullptr || blob == nullptr) return PRULI_REPORT(kPruliInvalid);
  Renumber r{ctx, glueGetGlyphMap(ctx), 0, 0, -1, false, nullptr};
  int rc = textblobutils_iterate_shapes(blob, RenumberShapes, &r);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Apply glyph map to shapes failed (rc %d)", rc);
    return rc;
  }
  if (r.failed > 0) {
    OFFLOAD_LOG(kError, "Apply glyph map to shapes. %d of the %d glyphs failed.", r.failed,
                r.total);
    return kPruliInvalid;
  }
  return 0;
}

// Fills target with the subset of source, and touches target only once the subset is known not to
// be empty. The source stays open for the caller to close.
int font_subset_for_lopower(gluecontext* ctx, const char* extended_path, int face_index,
                            cachefile* source, cachefile* target) {
  if (ctx == nullptr || extended_path == nullptr || source == nullptr || target == nullptr ||
      get_cache_length(source) <= 0 || get_cache_buffer(source) == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  cachecontext* cache = get_cache_of_file(target);
  void* collect = glueGetGlyphCollect(ctx);
  if (collect == nullptr) return PRULI_REPORT(kPruliNotFound);
  int count = 0;
  uint32_t* glyphs = glyph_collect_get_glyphs(collect, ctx, extended_path, &count, 1);
  const void* data = get_cache_buffer(source);
  const size_t length = static_cast<size_t>(get_cache_length(source));
  uint8_t* subset = nullptr;
  size_t size = 0;
  int rc = 0;
  if (count > 0 && glyphs == nullptr) {
    rc = PRULI_FATAL(kPruliNotFound, "Empty font subset", extended_path, nullptr);
  } else if (pruli_strstr(extended_path, "Emoji") != nullptr) {
    subset = font_subset_atlas(ctx, data, length, face_index, glyphs, count, &size);
  } else {
    // The digits and separators that changing numbers need, as the host's
    // locale writes them.
    int code_count = 0;
    uint32_t* codes = glueGetCodepointsForFontSubset(ctx, &code_count);
    // Room for at least one id, so that a font with no collected glyphs still gets an array for
    // the digits' subset: count 0 asks for 4 bytes.
    auto* new_ids =
        codes == nullptr || code_count <= 0
            ? nullptr
            : static_cast<uint32_t*>(glueAllocMemory(
                  ctx, kAllocCache, (count > 0 ? count : 1) * static_cast<int>(sizeof(uint32_t))));
    if (codes == nullptr || code_count <= 0) {
      // rc stays 0 here, as it does when the subset function fails; the check for an empty subset
      // at the end turns both into kPruliNotFound.
      OFFLOAD_LOG(kError, "No codepoints for digits and separators");
    } else if (new_ids == nullptr) {
      rc = PRULI_REPORT(kPruliNoMemory);
    } else {
      subset = font_subset_ttf(ctx, data, length, face_index, glyphs, count, codes, code_count,
                               new_ids, &size);
      if (subset == nullptr) {
        PRULI_LOG_ERROR(kPruliNotFound, "Font subset failed", extended_path);
      } else if (size == 0) {
        PRULI_LOG_ERROR(kPruliNotFound, "Empty font subset", extended_path);
      } else {
        void* map = glueGetGlyphMap(ctx);
        int mapped =
            map == nullptr
                ? PRULI_FATAL(kPruliInvalid, "No glyph map", extended_path, nullptr)
                : glyph_map_replace_glyphs(ctx, map, extended_path, glyphs, new_ids, count);
        if (mapped != 0) {
          OFFLOAD_LOG(kError, "Replacing glyph map after font subset failed (path: %s)",
                      extended_path);
          // Without the new ids in the map, text would point at the wrong glyphs of this subset,
          // so the subset is dropped.
          glueFreeMemory(ctx, subset);
          subset = nullptr;
        }
      }
    }
    if (new_ids != nullptr) glueFreeMemory(ctx, new_ids);
    if (codes != nullptr) glueFreeMemory(ctx, codes);
  }
  if (glyphs != nullptr) glueFreeMemory(ctx, glyphs);
  if (rc != 0) return rc;
  if (subset == nullptr || size == 0) {
    if (subset != nullptr) glueFreeMemory(ctx, subset);
    return PRULI_FATAL(kPruliNotFound, "Empty font subset", extended_path, nullptr);
  }
  // From here the target holds the buffer, so this function no longer frees it. The fresh message
  // id as watermark tells this subset from the one before.
  set_cache_raw_buffer(target, subset);
  cache_set32(target, kCacheLengthAt, static_cast<uint32_t>(size));
  cache_set32(target, kCacheAllocatedAt, static_cast<uint32_t>(size));
  cache_set32(target, kCacheFormatAt, kCacheTypeFont);
  cache_set32(target, kCacheWatermarkAt, glueGetUniqueMessageId(ctx));
  if (cache != nullptr) add_cache_total(cache, static_cast<int32_t>(size));
  return 0;
}

// Stops at the first font that fails, leaving those after it unvisited. A font's changed mark is
// cleared only after its subset is stored and the blob's font carries the watermark, so a failure
// before that leaves the font marked for the next call.
int subset_changed_font_files(gluecontext* ctx, int send_now) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* collect = glueGetGlyphCollect(ctx);
  if (collect == nullptr) return PRULI_REPORT(kPruliNotFound);
  auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
  glyph_collect_init_file_iteration(collect);
  for (const char* path = glyph_collect_next_path(collect); path != nullptr;
       path = glyph_collect_next_path(collect)) {
    cachefile* existing = find_cache_file(cache, path);
    const bool changed = glyph_collect_is_changed(collect, path) != 0;
    // A font is skipped only when it is both cached and unchanged; one whose entry has gone is
    // built again even with the same glyphs.
    if (existing != nullptr && !changed) continue;
    if (existing != nullptr) {
      while (get_cache_open(existing) > 0) close_cache_file(cache, existing);
      if (reset_cache_file(existing, 1) != 0) {
        OFFLOAD_LOG(kError, "Can not reset cache file: %s", path);
        return PRULI_REPORT(kPruliInvalid);
      }
    }
    cachefile* entry = create_cache_entry(cache, path);
    if (entry == nullptr) {
      OFFLOAD_LOG(kError, "Can not create a cache entry for %s", path);
      return kPruliInvalid;
    }
    const int path_length = static_cast<int>(pruli_strlen(path));
    int face_index = 0, file_length = 0;
    const char* file = path_length >= 2 ? fontspec_decode_extended_path(path, path_length,
                                                                        &face_index, &file_length)
                                        : nullptr;
    // The decoded path is a pointer with a length. That length must stay below the limit, because
    // the copy below adds a terminating zero.
    if (path_length < 2 || file == nullptr || file_length < 2 ||
        file_length >= kFontSpecPathLimit) {
      OFFLOAD_LOG(kError, path_length < 2
                              ? "Invalid font file path in glyph collect, can not subset."
                              : "Invalid font file path after decoding, can not subset.");
      reset_cache_file(entry, 1);
      return PRULI_REPORT(kPruliInvalid);
    }
    char file_path[kFontSpecPathLimit];
    pruli_memcpy(file_path, file, file_length);
    file_path[file_length] = 0;
    cachefile* source = open_cache_file(cache, file_path, 0, kCacheOpenLoad);
    if (source == nullptr) {
      OFFLOAD_LOG(kError, "Cache file does not exist: %s", file_path);
      reset_cache_file(entry, 1);
      return kPruliNotFound;
    }
    int rc = font_subset_for_lopower(ctx, path, face_index, source, entry);
    // Closed before rc is looked at, so a failed subset does not leave the source open.
    close_cache_file(cache, source);
    if (rc != 0) {
      OFFLOAD_LOG(kError, "Font subset failed. rc: %d path: %s font_index: %d", rc, path,
                  face_index);
      reset_cache_file(entry, 1);
      return rc;
    }
    fontspec* spec = blob != nullptr ? fontspec_find_by_extended_path(blob, path) : nullptr;
    if (spec == nullptr) return PRULI_REPORT(kPruliNotFound);
    // The font keeps the low 16 bits only: a watermark of 0x12345 is stored as 0x2345.
    fontspec_set_watermark(spec, static_cast<uint16_t>(get_cache_watermark(entry)));
    glyph_collect_reset_changed(collect, path);
    if (send_now) {
      // The sender closes what it sends: open the entry for it first.
      cachefile* sent =
          open_cache_file_with_type(cache, path, kCacheTypeFont, 0, kCacheOpenLookup, 0);
      rc = sent == nullptr ? kPruliNotFound
                           : send_and_close_cache_file(ctx, cache, sent, 0, path, path_length + 1,
                                                       0, kCacheTypeFont, 0);
      if (rc != 0) {
        OFFLOAD_LOG(kInfo, "%s():%d sending cache file failed. path: %s",
                    "subset_changed_font_files", 516, path);
        return rc;
      }
    } else {
      rc = lopower_discard_cache_file(ctx, path);
      if (rc != 0) {
        OFFLOAD_LOG(kWarning, "Discarding font file failed. rc: %d path: %s font_index: %d", rc,
                    path, face_index);
        return rc;
      }
    }
    // This open has no matching close here: the entry stays open, and when its glyphs next change
    // the loop above closes it before the reset.
    if (open_cache_file_with_type(cache, path, kCacheTypeFont, 0, kCacheOpenLookup, 0) == nullptr) {
      OFFLOAD_LOG(kError, "Opening just created cache file failed : %s", path);
      return kPruliNotFound;
    }
  }
  return 0;
}

}  // extern "C"
