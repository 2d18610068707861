// Font subsets for the peer engine.
#include "text/font_subset.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <stdio.h>
#include <string.h>

#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/glyph_renderer.h"
#include "text/shapedtext.h"

namespace {

// Builds, for one laid-out element, a text blob and reduced fonts that hold just what the element
// draws. The main function copies the layout and text into the delta blob, lists the fonts used,
// and for each one collects the distinct glyphs or code points and makes a subset font or an emoji
// atlas. When every font is built, the shapes in the delta are rewritten to the new font and glyph
// ids. Remap carries the old and new values between those steps. The byte buffers, arrays and
// records made here come from pool 5.
constexpr int kPoolSubset = 5;

void Log(const char* text) { console_printf("FontSubset: %s\n", text); }

// The subsetter proper: 0, -1 for an empty result, -2 for a failure.
int CreateSubsetTtf(const void* data, size_t length, int face_index, const uint32_t* glyph_ids,
                    int glyph_count, const uint32_t* codes, int code_count, hb_blob_t** out,
                    uint32_t* new_ids) {
  *out = nullptr;
  // HarfBuzz reads the caller's bytes in place, so data must stay valid until the face is
  // destroyed at the end.
  hb_blob_t* blob =
      hb_blob_create_or_fail(static_cast<const char*>(data), static_cast<unsigned>(length),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face =
      blob != nullptr ? hb_face_create(blob, static_cast<unsigned>(face_index)) : nullptr;
  // The face holds its own reference, so this one can go; a null blob is accepted.
  hb_blob_destroy(blob);
  hb_subset_input_t* input = face != nullptr ? hb_subset_input_create_or_fail() : nullptr;
  if (input == nullptr) {
    Log("Subsetting failed: failed to create face or input");
    if (face != nullptr) hb_face_destroy(face);
    return -2;
  }
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  for (int i = 0; i < glyph_count; ++i) hb_set_add(glyphs, glyph_ids[i]);
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  for (int i = 0; i < code_count; ++i) hb_set_add(unicodes, codes[i]);
  // Hinting is dropped and the outline of glyph 0 is kept. Glyph ids are not retained, so the
  // subset numbers its glyphs anew and callers need new_ids.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  hb_set_t* features = hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
  // The two features are added to HarfBuzz's default set and do not replace it.
  hb_set_add(features, HB_TAG('l', 'i', 'g', 'a'));
  hb_set_add(features, HB_TAG('t', 'n', 'u', 'm'));
  bool axes_ok = true;
  hb_blob_t* cff2 = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', '2'));
  bool has_cff2 = hb_blob_get_length(cff2) != 0;
  hb_blob_destroy(cff2);
  // A font with a CFF2 table skips the axis step, so its axes are left as they are.
  if (!has_cff2) {
    hb_ot_var_axis_info_t axes[kSubsetMaxAxes];
    unsigned total = hb_ot_var_get_axis_count(face);
    // Goes in as the room in the array and comes back as the number of axes written.
    unsigned n = kSubsetMaxAxes;
    if (total > kSubsetMaxAxes) console_printf("Axis_count = %u was limited to %u\n", total, n);
    hb_ot_var_get_axis_infos(face, 0, &n, axes);
    for (unsigned i = 0; i < n && axes_ok; ++i) {
#if HB_VERSION_ATLEAST(8, 5, 0)
      // Pinning fixes an axis at its default. The weight axis is then given its full range again,
      // so the subset can still be drawn in different weights while the other axes stay fixed.
      if (!hb_subset_input_pin_axis_to_default(input, face, axes[i].tag)) {
        console_printf("hb_subset_input_pin_axis_to_default failed, axis index = %d\n",
                       static_cast<int>(i));
        axes_ok = false;
      } else if (axes[i].tag == HB_TAG('w', 'g', 'h', 't') &&
                 !hb_subset_input_set_axis_range(input, face, axes[i].tag, axes[i].min_value,
                                                 axes[i].max_value, axes[i].default_value)) {
        console_printf("hb_subset_input_set_axis_range failed for %x\n", axes[i].tag);
        axes_ok = false;
      }
#else
      // Without axis ranges the weight axis stays as it is (unpinned):
      // the subset keeps its full variation.
      if (axes[i].tag == HB_TAG('w', 'g', 'h', 't')) continue;
      if (!hb_subset_input_pin_axis_to_default(input, face, axes[i].tag)) {
        console_printf("hb_subset_input_pin_axis_to_default failed, axis index = %d\n",
                       static_cast<int>(i));
        axes_ok = false;
      }
#endif
    }
  }
  // An axis that cannot be set gives -1, the same code as an empty result.
  if (!axes_ok) {
    console_printf("Setting variable axis failed\n");
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    return -1;
  }
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
  // Without a plan the empty face stands in. Its blob has no bytes, so the code below ends with
  // -1, and the new ids are set to 0.
  hb_face_t* subset = plan != nullptr ? hb_subset_plan_execute_or_fail(plan) : hb_face_get_empty();
  if (plan == nullptr) console_printf("Plan is not set in harfbuzz subset\n");
  const hb_map_t* mapping =
      plan != nullptr ? hb_subset_plan_old_to_new_glyph_mapping(plan) : nullptr;
  // The mapping belongs to the plan, so it is read before the plan is destroyed. With glyphs 0, 36
  // and 80 kept, for instance, 80 may become 2.
  for (int i = 0; i < glyph_count && new_ids != nullptr; ++i)
    new_ids[i] = mapping != nullptr ? hb_map_get(mapping, glyph_ids[i]) : 0;
  int rc = 0;
  if (subset == nullptr) {
    Log("Subsetting failed: failed to create subset face");
    rc = -2;
  } else {
    // This reference outlives the subset face; on success it passes to the caller through *out,
    // who must destroy it.
    hb_blob_t* bytes = hb_face_reference_blob(subset);
    if (bytes == nullptr || hb_blob_get_length(bytes) == 0) {
      Log("Subsetting failed: empty result");
      hb_blob_destroy(bytes);
      rc = -1;
    } else {
      *out = bytes;
    }
    hb_face_destroy(subset);
  }
  if (plan != nullptr) hb_subset_plan_destroy(plan);
  hb_subset_input_destroy(input);
  hb_face_destroy(face);
  return rc;
}

// The font file's bytes: from the asset cache when it holds the file, else
// read from the file system (pool 5; *owned tells the caller to free them).
uint8_t* FontBytes(gluecontext* ctx, const char* path, size_t* length, bool* owned,
                   cachefile** file) {
  *owned = false;
  *file = nullptr;
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache != nullptr && is_cache_path_permitted(path)) {
    *file = open_cache_file(cache, path, 0, 3);
    if (*file != nullptr) {
      auto* bytes = static_cast<uint8_t*>(get_cache_buffer(*file));
      // A cached file without usable bytes is a failure; the file system is not tried instead.
      if (bytes == nullptr || get_cache_length(*file) <= 0) {
        console_printf("Cache buffer is invalid (path %s)\n", path);
        close_cache_file(cache, *file);
        *file = nullptr;
        return nullptr;
      }
      *length = static_cast<size_t>(get_cache_length(*file));
      // These bytes belong to the cache file, so they are valid until the caller closes *file, and
      // *owned stays false.
      return bytes;
    }
  }
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    console_printf("Cache open failed (path %s)\n", path);
    return nullptr;
  }
  // The size is found by seeking to the end. Empty files and sizes that do not fit the allocator's
  // int are refused below.
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t* bytes =
      n > 0 && n < 0x7fffffff
          ? static_cast<uint8_t*>(glueAllocMemory(ctx, kPoolSubset, static_cast<int>(n)))
          : nullptr;
  // A short read counts as a failure, so a partly filled buffer is not handed out.
  if (bytes != nullptr && fread(bytes, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
    glueFreeMemory(ctx, bytes);
    bytes = nullptr;
  }
  fclose(f);
  if (bytes == nullptr) return nullptr;
  *owned = true;
  *length = static_cast<size_t>(n);
  return bytes;
}

// The substitution table of one font: values[i] in the source becomes new_ids[i] in the subset.
// The values are distinct, code points for an emoji font and glyph indices otherwise. Both arrays
// are freed at the end of the main function.
struct Remap {
  uint32_t* values;
  uint32_t* new_ids;
  int count;
  int capacity;
  uint16_t source_id;
  uint16_t new_id;
  bool emoji;
};

struct FontsWalk {
  textblob* source;
  struct Font {
    int index;
    uint16_t font_id;
    bool emoji;
  } fonts[kSubsetMaxFonts];
  int count;
  // The font id of the last shape seen. Text mostly repeats a font, so this saves the search of
  // the list; the starting value -1 equals no 16-bit id.
  int previous;
  int rc;
};

// Lists each font once, in order of first use. Shapes with fonts 3, 3, 5, 3 give 3 and 5: the
// second shape is skipped through previous, the last one by the search. A failure returns 1 and
// leaves its code in rc.
int FindFonts(textblob*, textshape* shapes, uint32_t count, void* user) {
  auto* w = static_cast<FontsWalk*>(user);
  for (uint32_t i = 0; i < count; ++i) {
    if (shapes[i].font_id == w->previous) continue;
    w->previous = shapes[i].font_id;
    bool listed = false;
    for (int k = 0; k < w->count && !listed; ++k) listed = w->fonts[k].font_id == shapes[i].font_id;
    if (listed) continue;
    fontspec* spec = fontspec_find_by_font_id(w->source, shapes[i].font_id);
    if (spec == nullptr) {
      w->rc = kPruliInvalid;
      return 1;
    }
    // One font more than the array holds fails the whole request, since a font left out would
    // leave shapes without a subset.
    if (w->count == kSubsetMaxFonts) {
      console_printf("Used font array too small.\n");
      w->rc = kPruliInvalid;
      return 1;
    }
    w->fonts[w->count++] = {static_cast<int>(spec->index), spec->font_id,
                            (spec->flags & kFontSpecEmoji) != 0};
  }
  return 0;
}

struct CollectValues {
  gluecontext* ctx;
  Remap* remap;
  int rc;
};

// Adds the distinct values of one font to its Remap, in order of first use. The position of a
// value matters: new_ids is filled in the same order.
int Collect(textblob*, textshape* shapes, uint32_t count, void* user) {
  auto* c = static_cast<CollectValues*>(user);
  Remap* r = c->remap;
  for (uint32_t i = 0; i < count; ++i) {
    if (shapes[i].font_id != r->source_id) continue;
    uint32_t v = r->emoji ? shapes[i].unicode : shapes[i].glyph_index;
    bool seen = false;
    for (int k = 0; k < r->count && !seen; ++k) seen = r->values[k] == v;
    if (seen) continue;
    if (r->count == r->capacity) {
      // Room grows by 128 values: the first block has 512 bytes, and the 129th value asks for
      // 1024. The fields change after the allocation has succeeded.
      int capacity = r->capacity + 128;
      int bytes = capacity * static_cast<int>(sizeof(uint32_t));
      auto* values = static_cast<uint32_t*>(
          r->values == nullptr ? glueAllocMemory(c->ctx, kPoolSubset, bytes)
                               : glueReallocMemory(c->ctx, kPoolSubset, r->values, bytes));
      if (values == nullptr) {
        c->rc = kPruliNoMemory;
        return 1;
      }
      r->values = values;
      r->capacity = capacity;
    }
    r->values[r->count++] = v;
  }
  return 0;
}

struct Rewrite {
  Remap* remaps;
  int count;
};

// Points the shapes of the delta at the new fonts. A shape whose font or value is in no table is
// left as it was.
int RewriteShapes(textblob*, textshape* shapes, uint32_t count, void* user) {
  auto* w = static_cast<Rewrite*>(user);
  for (uint32_t i = 0; i < count; ++i) {
    for (int k = 0; k < w->count; ++k) {
      Remap& r = w->remaps[k];
      if (shapes[i].font_id != r.source_id) continue;
      // The key must be chosen as in Collect, or the search finds nothing.
      uint32_t v = r.emoji ? shapes[i].unicode : shapes[i].glyph_index;
      for (int j = 0; j < r.count; ++j) {
        if (r.values[j] != v) continue;
        shapes[i].glyph_index = static_cast<uint16_t>(r.new_ids[j]);
        shapes[i].font_id = r.new_id;
        break;
      }
      // A shape is rewritten once. Its new font id may equal the source id of a later table, and
      // going on would map it a second time.
      break;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// Returns a new block from pool 5 that the caller frees, or null on failure, with *size 0. new_ids
// needs room for glyph_count entries and receives the subset's id for each glyph at the same
// position.
uint8_t* font_subset_ttf(gluecontext* ctx, const void* data, size_t length, int face_index,
                         const uint32_t* glyph_ids, int glyph_count, const uint32_t* codes,
                         int code_count, uint32_t* new_ids, size_t* size) {
  if (size != nullptr) *size = 0;
  if (data == nullptr || length == 0) {
    Log("No Font data for subsetting");
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (glyph_count > 0 && new_ids == nullptr) {
    Log("Null remapped glyph ids");
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  void* shaper = glueGetShaperContext(ctx);
  gluecontext* previous = nullptr;
  if (shaper != nullptr) {
    // From here to exit_harfbuzz there must be no early return, or the context that was entered
    // before would not be restored.
    int rc = enter_harfbuzz(shaper, &previous);
    if (rc != 0) {
      console_printf("Enter harfbuzz failed. rc: %d\n", rc);
      return nullptr;
    }
  }
  hb_blob_t* bytes = nullptr;
  int rc = CreateSubsetTtf(data, length, face_index, glyph_ids, glyph_count, codes, code_count,
                           &bytes, new_ids);
  uint8_t* out = nullptr;
  if (rc == -1) {
    Log("Empty subset TTF.");
  } else if (rc != 0) {
    Log("Failed to create subset from TTF data.");
  } else {
    unsigned n = 0;
    const char* p = hb_blob_get_data(bytes, &n);
    out = static_cast<uint8_t*>(glueAllocMemory(ctx, kPoolSubset, static_cast<int>(n)));
    if (out == nullptr) {
      Log("Allocating memory for subsetted font buffer failed");
    } else {
      // The bytes are copied because the blob that holds them is destroyed below.
      memcpy(out, p, n);
      if (size != nullptr) *size = n;
    }
  }
  // HarfBuzz accepts null here, which is what the failed cases leave.
  hb_blob_destroy(bytes);
  if (shaper != nullptr) exit_harfbuzz(previous);
  return out;
}

// Draws the given code points into one texture atlas and returns a copy of it from pool 5, which
// the caller frees. No new ids come out of it, unlike font_subset_ttf.
uint8_t* font_subset_atlas(gluecontext* ctx, const void* data, size_t length, int face_index,
                           const uint32_t* values, int count, size_t* size) {
  if (size != nullptr) *size = 0;
  if (data == nullptr || length == 0) {
    console_printf("Zero length emoji file\n");
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  void* base = glueGetMath(ctx);
  if (base == nullptr || values == nullptr || count <= 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  gfxglyphrenderer* renderer = nullptr;
  int created = gfxCreateGlyphRenderer(base, nullptr, data, static_cast<int>(length), face_index,
                                       32, 400, &renderer);
  if (created != 0) {
    console_printf("Emoji glyph renderer failed. rc: %d\n", created);
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  auto* slots = static_cast<GfxTextureAtlasSlot*>(
      glueAllocMemory(ctx, kPoolSubset, count * static_cast<int>(sizeof(GfxTextureAtlasSlot))));
  GfxTextureAtlas atlas{nullptr, 0};
  uint8_t* out = nullptr;
  // Slots, atlas and drawing depend on one another in this order; the first failure sets rc and
  // the later steps are skipped.
  int rc =
      slots == nullptr ? kPruliNoMemory : gfxGetGlyphRendererSlots(renderer, values, count, slots);
  if (rc == 0)
    rc = gfxCreateAtlas(base, nullptr, GfxColorFormatRGBA32, GfxAlphaFormatPremult, count, slots,
                        &atlas);
  if (rc == 0) rc = gfxGetGlyphRendererRender(renderer, &atlas, 0xffffffffu);
  // An atlas without bytes is treated as a failure even when rc is 0.
  if (rc == 0 && atlas.size != 0) {
    out = static_cast<uint8_t*>(glueAllocMemory(ctx, kPoolSubset, static_cast<int>(atlas.size)));
    if (out != nullptr) {
      memcpy(out, atlas.block, atlas.size);
      if (size != nullptr) *size = atlas.size;
    }
  } else {
    console_printf("Emoji atlas subset failed. rc: %d\n", rc);
    PRULI_REPORT(kPruliInvalid);
  }
  // The success and failure paths meet here, so each resource is released if it was made; the
  // result was copied out of the atlas above.
  if (atlas.block != nullptr) gfxDeleteAtlas(base, &atlas);
  if (slots != nullptr) glueFreeMemory(ctx, slots);
  gfxDestroyGlyphRenderer(renderer);
  return out;
}

// Frees the records and their font data. Records not yet filled must have null data, so the array
// has to be zeroed when it is allocated.
void font_subset_records_free(gluecontext* ctx, fontsubsetrecord* records, int count) {
  if (records == nullptr) return;
  for (int i = 0; i < count; ++i)
    if (records[i].data != nullptr) glueFreeMemory(ctx, records[i].data);
  glueFreeMemory(ctx, records);
}

// Fills delta and returns one record per font used; the caller frees them with
// font_subset_records_free. On failure *records stays null and *count 0, but delta may already
// hold the layout, the text and some fonts.
int textblobutils_get_textblob_delta_and_font_subsets(gluecontext* ctx, textblob* source,
                                                      textlayout* layout, int mode, textblob* delta,
                                                      fontsubsetrecord** records, int* count) {
  if (source == nullptr || layout == nullptr || delta == nullptr || records == nullptr ||
      count == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  *records = nullptr;
  *count = 0;
  // The 64-bit id is split in halves: 0x0000000500000007 gives low 7 and high 5.
  uint32_t low = static_cast<uint32_t>(layout->id), high = static_cast<uint32_t>(layout->id >> 32);
  if (layout->layout != nullptr &&
      shapedlayout_add_to_textblob(delta, layout->layout, low, high) != 0)
    return PRULI_REPORT(kPruliInvalid);
  if (layout->text != nullptr && shapedtext_add_to_textblob(delta, layout->text, low, high, 0) != 0)
    return PRULI_REPORT(kPruliInvalid);
  // The source is walked for the fonts, while the rewriting at the end is done on the copy in
  // delta.
  FontsWalk walk{source, {}, 0, -1, 0};
  if (textlayout_iterate_shapes(source, layout, FindFonts, &walk) != 0 || walk.rc != 0)
    return PRULI_REPORT(kPruliInvalid);
  (void)mode;  // every font of the element (mode 0)
  // An element without shapes succeeds with no records; its layout and text are in delta all the
  // same.
  if (walk.count == 0) return 0;
  auto* out = static_cast<fontsubsetrecord*>(
      glueAllocMemory(ctx, kPoolSubset, walk.count * static_cast<int>(sizeof(fontsubsetrecord))));
  // Zeroed because the cleanup at the end goes over the whole array, including fonts that were not
  // reached.
  Remap remaps[kSubsetMaxFonts] = {};
  if (out == nullptr) return kPruliNoMemory;
  // Null data pointers let font_subset_records_free run over all the records after a failure
  // partway.
  memset(out, 0, static_cast<size_t>(walk.count) * sizeof(fontsubsetrecord));
  int rc = 0;
  int built = 0;
  for (; built < walk.count && rc == 0; ++built) {
    const FontsWalk::Font& f = walk.fonts[built];
    Remap& remap = remaps[built];
    remap.source_id = f.font_id;
    remap.emoji = f.emoji;
    fontspec* spec = fontspec_find_by_font_id(source, f.font_id);
    const char* path = spec != nullptr ? fontspec_get_path(spec) : nullptr;
    if (path == nullptr) {
      console_printf("Getting fontspec failed (font_id %d)\n", f.font_id);
      rc = kPruliInvalid;
      break;
    }
    size_t length = 0;
    bool owned = false;
    cachefile* file = nullptr;
    uint8_t* bytes = FontBytes(ctx, path, &length, &owned, &file);
    if (bytes == nullptr) {
      rc = kPruliInvalid;
      break;
    }
    CollectValues collect{ctx, &remap, 0};
    // A failed allocation in the walk is noticed through collect.rc, not through the return value.
    textlayout_iterate_shapes(source, layout, Collect, &collect);
    size_t subset_size = 0;
    uint8_t* subset = nullptr;
    if (collect.rc == 0 && remap.count > 0) {
      remap.new_ids = static_cast<uint32_t*>(
          glueAllocMemory(ctx, kPoolSubset, remap.count * static_cast<int>(sizeof(uint32_t))));
      if (remap.new_ids != nullptr) {
        if (f.emoji) {
          subset = font_subset_atlas(ctx, bytes, length, f.index, remap.values, remap.count,
                                     &subset_size);
          // The atlas call gives no new ids, so each code point maps to itself and RewriteShapes
          // finds a filled table.
          memcpy(remap.new_ids, remap.values, static_cast<size_t>(remap.count) * sizeof(uint32_t));
        } else {
          subset = font_subset_ttf(ctx, bytes, length, f.index, remap.values, remap.count, nullptr,
                                   0, remap.new_ids, &subset_size);
        }
      }
    }
    // The subset is a separate copy, so the font bytes can go now. They are either an allocated
    // block or part of an open cache file, and one of the two releases applies.
    if (owned) glueFreeMemory(ctx, bytes);
    if (file != nullptr)
      close_cache_file(static_cast<cachecontext*>(glueGetCacheContext(ctx)), file);
    // Gathers the failures since the bytes were read: collecting, an empty value list, the id
    // table and the subset itself.
    if (subset == nullptr) {
      console_printf("Element subset creation failed (path %s)\n", path);
      rc = collect.rc != 0 ? collect.rc : kPruliInvalid;
      break;
    }
    char name[512];
    // The time suffix gives the subset a path other than the source font's: "a.ttf" at time 1000
    // becomes "a.ttf_1000".
    snprintf(name, sizeof name, "%s_%lld", path, static_cast<long long>(glueMonotonicTime(ctx)));
    spec = fontspec_find_by_font_id(source, f.font_id);
    fontspec* record = fontspec_create(ctx, name, f.index, (spec->flags & kFontSpecVariable) != 0,
                                       f.emoji, spec->weight);
    if (record == nullptr) {
      console_printf("Fontspec creation failed\n");
      glueFreeMemory(ctx, subset);
      rc = kPruliInvalid;
      break;
    }
    fontspec* added = fontspec_add_to_textblob(delta, record);
    if (added == nullptr) {
      console_printf("Fontspec add to textblob failed\n");
      fontspec_delete(ctx, record);
      glueFreeMemory(ctx, subset);
      rc = kPruliInvalid;
      break;
    }
    // The id comes from the entry in delta, since that is the blob whose shapes will refer to it.
    remap.new_id = added->font_id;
    textblob_get_new_id(source);
    fontsubsetrecord& r = out[built];
    r.size = subset_size;
    r.face_index = f.index;
    r.source_font_id = f.font_id;
    snprintf(r.path, sizeof r.path, "%s", added->path);
    // The record now owns the subset. Before this point each failure has to free it by hand;
    // afterwards font_subset_records_free does.
    r.data = subset;
    fontspec_delete(ctx, record);
  }
  if (rc == 0) {
    // Rewriting waits until every font has its new id and table, so a failed font leaves the
    // shapes in delta with their source ids.
    Rewrite rewrite{remaps, walk.count};
    textblobutils_iterate_shapes(delta, RewriteShapes, &rewrite);
    *records = out;
    *count = walk.count;
  } else {
    font_subset_records_free(ctx, out, walk.count);
  }
  for (Remap& r : remaps) {
    if (r.values != nullptr) glueFreeMemory(ctx, r.values);
    if (r.new_ids != nullptr) glueFreeMemory(ctx, r.new_ids);
  }
  // Lack of memory is passed on as it is; the other failures become kPruliInvalid.
  return rc == kPruliNoMemory ? rc : (rc != 0 ? PRULI_REPORT(kPruliInvalid) : 0);
}

}  // extern "C"
