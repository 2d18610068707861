// The text shaper of the application processor: HarfBuzz over the engine's
// own fonts, the digit path that bypasses it, paragraphs, bidi order and the
// glyph sets of font subsets.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>
#include <math.h>
#include <string.h>

#include <mutex>

#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/prulibidi.h"
#include "text/shapedtext.h"
#include "text/text.h"
#include "text/text_utils.h"

namespace {

// Turns runs of code points with resolved font ids into positioned glyph records.
// shapedtext_create_and_shape_text sends plain numerals to ShapeDigits; other text is cut into
// paragraphs, put through the bidi step, split by harfbuzz_iterate_text and then by font id in
// ShapeRun. Each piece adds Scratch records, through HarfBuzz or an atlas font's own metrics, and
// a sort on their keys gives the stored order. HarfBuzz calls back into the TextShaper for glyphs,
// advances and tables, so shaping happens between enter_harfbuzz and exit_harfbuzz with the
// current font set.
constexpr int kPoolText = 13;
// Only a starting capacity; HarfBuzz grows the buffer for longer runs.
constexpr int kBufferGlyphs = 32;

// Holds one cached HarfBuzz font, valid for the pair font_id and size. The callbacks receive this
// struct as their data pointer, so it must outlive hb_font.
struct TextShaper {
  gluecontext* ctx;
  // Set by ShapeOpenType and cleared at the end of ShapeRun; the callbacks treat null as a font
  // without glyphs or tables.
  gfxfont* font;  // the font the HarfBuzz callbacks query
  hb_font_t* hb_font;
  int font_id;  // of hb_font; -1 when none
  float size;
  hb_buffer_t* buffer;
  hb_font_funcs_t* funcs;
};

// The context on whose behalf HarfBuzz runs. Engines on other threads wait
// for the lock instead of finding the variable taken.
gluecontext* g_harfbuzz_ctx = nullptr;
// Recursive, so a thread already inside HarfBuzz can enter again for the same context, or reset a
// shaper, without blocking itself.
std::recursive_mutex g_harfbuzz_lock;

// One glyph between shaping and sorting. The members are ordered so that they pack into 20 bytes
// without padding.
struct Scratch {
  uint32_t unicode;
  uint16_t glyph;
  uint16_t font_id;
  float x_advance;
  float x_offset;
  // Sort key from SortKey: visual position first, then place within the cluster.
  int16_t key;
  uint8_t span;
  // Index of the glyph within its cluster, 0 for the first.
  uint8_t cluster;
};
static_assert(sizeof(Scratch) == 20, "scratch record");

// A growing array in the context's memory. It has no destructor, so the owner must call Free on
// each way out.
struct ScratchArray {
  gluecontext* ctx;
  Scratch* items;
  int used;
  int capacity;

  // Returns the index of the first of n new records, or -1 with the fields unchanged. It gives an
  // index and not a pointer because a later call may move the block; take addresses only after the
  // last Alloc.
  int Alloc(int n) {
    if (used + n > capacity) {
      auto* grown = static_cast<Scratch*>(
          items == nullptr
              ? glueAllocMemory(ctx, 0, (used + n) * static_cast<int>(sizeof(Scratch)))
              : glueReallocMemory(ctx, 0, items, (used + n) * static_cast<int>(sizeof(Scratch))));
      if (grown == nullptr) return -1;
      items = grown;
      capacity = used + n;
    }
    int first = used;
    used += n;
    return first;
  }
  // Leaves the array empty and usable, so a second call does nothing.
  void Free() {
    if (items != nullptr) glueFreeMemory(ctx, items);
    items = nullptr;
    used = capacity = 0;
  }
};

// What one paragraph's run shapers share.
struct Line {
  // Start of the paragraph; visual and spans are indexed by the same logical positions.
  const uint32_t* codes;
  int length;
  const int* visual;  // logical index -> visual position, or null
  const uint8_t* spans;
  ScratchArray* scratch;
};

// Leaves room for the glyphs of one character between two positions: visual position 3 gives 30
// for its first glyph and 31 for the second. Without a visual map, or with k outside the
// paragraph, the logical index is used.
int16_t SortKey(const Line& line, int k, int cluster) {
  int p = line.visual != nullptr && k >= 0 && k < line.length ? line.visual[k] : k;
  return static_cast<int16_t>(10 * p + cluster);
}

// Decides whether the cached font can be kept. Infinities and NaN are handled apart because their
// difference is NaN, which would fail the final comparison and rebuild the font for each run.
bool SameSize(float a, float b) {
  if (isinf(a) || isinf(b)) return isinf(a) && isinf(b) && signbit(a) == signbit(b);
  if (isnan(a) || isnan(b)) return isnan(a) && isnan(b);
  return fabsf(a - b) < 0.00001f;
}

// Engine callbacks.
hb_bool_t NominalGlyph(hb_font_t*, void* data, hb_codepoint_t u, hb_codepoint_t* glyph, void*) {
  auto* s = static_cast<TextShaper*>(data);
  // Both a negative result and glyph 0 are reported to HarfBuzz as not found.
  int g = s->font != nullptr ? s->font->mapChar(u) : -1;
  *glyph = g > 0 ? static_cast<hb_codepoint_t>(g) : 0;
  return g > 0;
}

// The variation selector is ignored: the base character's usual glyph is the answer.
hb_bool_t VariationGlyph(hb_font_t* f, void* data, hb_codepoint_t u, hb_codepoint_t,
                         hb_codepoint_t* glyph, void* user) {
  return NominalGlyph(f, data, u, glyph, user);
}

// All or nothing: a single missing character makes the result 0, even if earlier ones were already
// written.
unsigned NominalGlyphs(hb_font_t* f, void* data, unsigned count, const hb_codepoint_t* first,
                       unsigned stride, hb_codepoint_t* glyph, unsigned glyph_stride, void* user) {
  for (unsigned i = 0; i < count; ++i) {
    if (!NominalGlyph(f, data, *first, glyph, user)) return 0;
    // Strides are in bytes, since HarfBuzz passes fields inside its own larger records; hence the
    // steps through byte pointers.
    first =
        reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const uint8_t*>(first) + stride);
    glyph = reinterpret_cast<hb_codepoint_t*>(reinterpret_cast<uint8_t*>(glyph) + glyph_stride);
  }
  return count;
}

// Gives 24.8 fixed point, the unit set by hb_font_set_scale: an advance of 10.5 becomes 2688. A
// glyph without metrics takes no width.
hb_position_t Advance(TextShaper* s, hb_codepoint_t glyph) {
  GfxGlyphMetrics m{};
  if (s->font == nullptr || s->font->getGlyphMetrics(glyph, &m) != 0) return 0;
  return static_cast<hb_position_t>(m.advance * 256);
}

hb_position_t HAdvance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
  return Advance(static_cast<TextShaper*>(data), glyph);
}

// The batch form of HAdvance; both strides count bytes.
void HAdvances(hb_font_t*, void* data, unsigned count, const hb_codepoint_t* first, unsigned stride,
               hb_position_t* advance, unsigned advance_stride, void*) {
  auto* s = static_cast<TextShaper*>(data);
  for (unsigned i = 0; i < count; ++i) {
    *advance = Advance(s, *first);
    first =
        reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const uint8_t*>(first) + stride);
    advance =
        reinterpret_cast<hb_position_t*>(reinterpret_cast<uint8_t*>(advance) + advance_stride);
  }
}

hb_bool_t Extents(hb_font_t*, void* data, hb_codepoint_t glyph, hb_glyph_extents_t* extents,
                  void*) {
  auto* s = static_cast<TextShaper*>(data);
  GfxGlyphMetrics m{};
  if (s->font != nullptr) s->font->getGlyphMetrics(glyph, &m);
  // HarfBuzz's extents grow downwards from the top bearing.
  extents->x_bearing = static_cast<hb_position_t>(m.bearingX * 256);
  extents->y_bearing = static_cast<hb_position_t>(m.bearingY * 256);
  extents->width = static_cast<hb_position_t>(m.width * 256);
  // Negative because the box extends down from y_bearing: a height of 20 becomes -5120.
  extents->height = -static_cast<hb_position_t>(m.height * 256);
  return true;
}

// Header in front of each table's bytes. It remembers the context because FreeTable receives only
// this pointer, possibly long after LoadTable returned.
struct TableBlock {
  gluecontext* ctx;
};

void FreeTable(void* user) {
  auto* block = static_cast<TableBlock*>(user);
  glueFreeMemory(block->ctx, block);
}

// Copies one font table for HarfBuzz; null means the font has no such table or it could not be
// read.
hb_blob_t* LoadTable(hb_face_t*, hb_tag_t tag, void* user) {
  auto* s = static_cast<TextShaper*>(user);
  if (s->font == nullptr) return nullptr;
  auto face = static_cast<FT_Face>(s->font->getFontFace());
  if (face == nullptr) return nullptr;
  FT_ULong length = 0;
  // With a null buffer FreeType only reports the length. The upper limit keeps header plus length
  // within the int that glueAllocMemory takes.
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0 || length > 0x7fffff00)
    return nullptr;
  auto* block = static_cast<TableBlock*>(
      glueAllocMemory(s->ctx, kPoolText, static_cast<int>(sizeof(TableBlock) + 16 + length)));
  if (block == nullptr) return nullptr;
  block->ctx = s->ctx;
  auto* bytes = reinterpret_cast<FT_Byte*>(block) + sizeof(TableBlock) + 16;
  if (FT_Load_Sfnt_Table(face, tag, 0, bytes, &length) != 0) {
    glueFreeMemory(s->ctx, block);
    return nullptr;
  }
  // From here HarfBuzz owns the block and releases it through FreeTable.
  return hb_blob_create(reinterpret_cast<const char*>(bytes), static_cast<unsigned>(length),
                        HB_MEMORY_MODE_WRITABLE, block, FreeTable);
}

// Builds a font whose glyph lookup, advances and extents come from the engine, while anything else
// falls through to the parent's OpenType functions. The caller owns the result; null means there
// is no FreeType face.
hb_font_t* CreateHarfbuzzFont(TextShaper* s, gfxfont* font) {
  auto face = static_cast<FT_Face>(font->getFontFace());
  if (face == nullptr) return nullptr;
  // Tables are read through FreeType while this font is current; the face
  // loads them lazily, so it refers to the shaper, which always has the
  // font current while HarfBuzz runs.
  hb_face_t* hb_face = hb_face_create_for_tables(LoadTable, s, nullptr);
  // FreeType keeps a named-instance number in the bits above the low 16, so 0x20001 means face 1
  // of the file.
  hb_face_set_index(hb_face, static_cast<unsigned>(face->face_index & 0xFFFF));
  hb_face_set_upem(hb_face, face->units_per_EM);
  hb_font_t* parent = hb_font_create(hb_face);
  // The parent font holds its own reference to the face, as the sub font does to the parent, so
  // the local ones are dropped at once.
  hb_face_destroy(hb_face);
  hb_ot_font_set_funcs(parent);
  hb_font_t* sub = hb_font_create_sub_font(parent);
  hb_font_destroy(parent);
  hb_font_set_funcs(sub, hb_font_funcs_reference(s->funcs), s, nullptr);
  hb_font_funcs_destroy(s->funcs);  // the font holds its own reference
  return sub;
}

bool Backward(hb_direction_t d) { return HB_DIRECTION_IS_BACKWARD(d); }

// Shapes one stretch of a single font and script and appends one Scratch per glyph. If a set is
// given, it also records what a subset of the font must contain.
int ShapeOpenType(TextShaper* s, gfxfont* font, uint16_t font_id, glyphset* set, const Line& line,
                  uint32_t script, int start, int n, float size, bool* rtl) {
  hb_buffer_t* buf = s->buffer;
  hb_buffer_clear_contents(buf);
  hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
  // HarfBuzz sees only this stretch, with no context around it, and numbers clusters from 0. That
  // is why start is added back when a cluster is used as an index into the paragraph.
  hb_buffer_add_utf32(buf, line.codes + start, n, 0, n);
  // Left invalid so that the guess below derives it from the script set on the next line.
  hb_buffer_set_direction(buf, HB_DIRECTION_INVALID);
  hb_buffer_set_script(buf, static_cast<hb_script_t>(script));
  // Keeps marks in clusters of their own instead of merging them with their base, so a glyph can
  // be traced to its own character.
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_guess_segment_properties(buf);
  hb_buffer_set_flags(buf, HB_BUFFER_FLAG_PRESERVE_DEFAULT_IGNORABLES);
  // Must come before the font is built or used, because table loading and the glyph callbacks read
  // it.
  s->font = font;
  if (s->hb_font == nullptr || s->font_id != font_id || !SameSize(s->size, size)) {
    if (s->hb_font != nullptr) hb_font_destroy(s->hb_font);
    s->hb_font = CreateHarfbuzzFont(s, font);
    if (s->hb_font == nullptr) {
      // No 16-bit font id equals -1, so the next call tries to build the font again.
      s->font_id = -1;
      return PRULI_REPORT(kPruliInvalid);
    }
    // Fixed point with 8 fraction bits: size 24 gives 6144. Results are divided by 256 again
    // below.
    int scale = static_cast<int>(size * 256);
    hb_font_set_scale(s->hb_font, scale, scale);
    s->font_id = font_id;
    s->size = size;
  }
  uint32_t style_low = 0, style_high = 0;
  get_font_style(font, &style_low, &style_high);
  // A style of all ones counts as having no flags: ligatures stay on and neither feature is
  // requested.
  bool ligatures = (style_low & kTextStyleNoLigatures) == 0 || style_low == 0xffffffffu;
  hb_feature_t features[2];
  unsigned feature_count = 0;
  if (style_low != 0xffffffffu && (style_low & kTextStyleNoLigatures))
    hb_feature_from_string("liga=0", -1, &features[feature_count++]);
  if (style_low != 0xffffffffu && (style_low & kTextStyleTabular))
    hb_feature_from_string("tnum", -1, &features[feature_count++]);
  hb_shape(s->hb_font, buf, features, feature_count);
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buf, &count);
  hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buf, nullptr);
  hb_direction_t direction = hb_buffer_get_direction(buf);
  if (rtl != nullptr) *rtl = direction == HB_DIRECTION_RTL;
  // The glyph count can differ from n, since ligatures join characters and decomposition splits
  // them, so records are reserved only after shaping.
  int first = line.scratch->Alloc(static_cast<int>(count));
  if (first < 0) {
    hb_buffer_reset(buf);
    return kPruliNoMemory;
  }
  bool colour = font->hasColor();
  int cluster_position = 0;
  for (unsigned i = 0; i < count; ++i) {
    int c = static_cast<int>(infos[i].cluster);
    // Counts glyphs sharing a cluster: clusters 0, 1, 1, 2 give positions 0, 0, 1, 0.
    if (i == 0 || infos[i].cluster != infos[i - 1].cluster)
      cluster_position = 0;
    else
      ++cluster_position;
    if (set != nullptr) {
      // f is the distance to the neighbouring cluster and e the far end of the characters between.
      // Left to right, a glyph at cluster 0 followed by one at cluster 3 has f = 3 and e = 2. A
      // following glyph in the same cluster gives f = 0.
      int f, e;
      if (i + 1 < count) {
        int next = static_cast<int>(infos[i + 1].cluster);
        f = next > c ? next - c : c - next;
        e = next > c ? next - 1 : next + 1;
      } else if (Backward(direction)) {
        e = 0;
        f = c + 1;
      } else {
        e = n - 1;
        f = n - c;
      }
      // Colour fonts record a glyph by its character when it stands for just one; otherwise by
      // glyph id, marked with kTextGlyphIdCode to keep the two kinds of number apart.
      if (colour) {
        glyphset_add_glyph(set,
                           f < 2 ? line.codes[start + c] : (infos[i].codepoint | kTextGlyphIdCode));
      } else {
        glyphset_add_glyph(set, infos[i].codepoint);
        // A ligature also brings in the glyphs of its parts. For "ffi" at characters 0 to 2, the
        // glyphs of f and i join the set beside the ligature's own.
        if (f > 1 && ligatures) {
          int lo = c < e ? c : e, hi = c < e ? e : c;
          // A range outside the stretch is reported and skipped; shaping itself goes on.
          if (lo < 0 || hi >= n) {
            PRULI_REPORT(kPruliInvalid);
          } else {
            for (int k = lo; k <= hi; ++k) {
              int g = font->mapChar(line.codes[start + k]);
              if (g > 0) glyphset_add_glyph(set, static_cast<uint32_t>(g));
            }
          }
        }
      }
    }
    int logical = start + c;
    Scratch& r = line.scratch->items[first + static_cast<int>(i)];
    r.unicode = line.codes[logical];
    r.glyph = static_cast<uint16_t>(infos[i].codepoint);
    r.font_id = font_id;
    r.x_advance = positions[i].x_advance / 256.0f;
    r.x_offset = positions[i].x_offset / 256.0f;
    // Uses the paragraph position, not the glyph's place in the buffer, so pieces shaped
    // separately sort together later.
    r.key = SortKey(line, logical, cluster_position);
    r.span = line.spans != nullptr ? line.spans[logical] : 0;
    r.cluster = static_cast<uint8_t>(cluster_position);
  }
  // Also returns the buffer's properties and flags to their defaults for the next stretch.
  hb_buffer_reset(buf);
  return 0;
}

// One glyph per character, with no ligatures, kerning or reordering. On an error the records
// already reserved stay behind, and the caller discards the whole array.
int ShapeAtlas(gfxfont* font, uint16_t font_id, const Line& line, int start, int n) {
  int first = line.scratch->Alloc(n);
  if (first < 0) return kPruliNoMemory;
  for (int i = 0; i < n; ++i) {
    int logical = start + i;
    int glyph = font->mapChar(line.codes[logical]);
    textglyphmetrics m{};
    // Only a negative glyph is an error here; glyph 0 is looked up like the others.
    int rc = glyph < 0 ? kPruliInvalid
                       : get_glyph_metrics_by_gid(font, static_cast<uint32_t>(glyph), &m);
    if (rc != 0) return rc;
    line.scratch->items[first + i] =
        Scratch{line.codes[logical],
                static_cast<uint16_t>(glyph),
                font_id,
                m.advance,
                m.bearing_x,
                SortKey(line, logical, 0),
                line.spans != nullptr ? line.spans[logical] : uint8_t{0},
                0};
  }
  return 0;
}

// Finds the set for the font's path. Null means that nothing is collected, and callers must allow
// for it.
glyphset* SetOf(gluecontext* ctx, gfxfontmanager* table, void* collector, gfxfont* font) {
  if (collector == nullptr) return nullptr;
  const char* path = get_font_extended_path(ctx, table, font);
  return path != nullptr ? glyph_collect_get_glyph_set(collector, path) : nullptr;
}

// Leaves the error on the context as well as returning it, for a run that cannot be started.
int DrawError(gluecontext* ctx) {
  glueSetDrawError(ctx, kPruliInvalid);
  console_printf("PRULI: Draw error\n");
  return kPruliInvalid;
}

// Splits one script run by font id and shapes each part with the path its font needs. Font ids {3,
// 3, 5} give one part of two characters and one of a single character.
int ShapeRun(gluecontext* ctx, TextShaper* s, gfxfontmanager* table, void* collector,
             const Line& line, uint32_t script, int start, int n, const uint16_t* font_ids,
             float size, uint32_t style_low, uint32_t style_high, bool* rtl) {
  // Fetched before the lock is taken, so a missing first font can return without having to leave
  // HarfBuzz.
  gfxfont* first = get_font(ctx, table, font_ids[start], size, style_low, style_high, 1);
  if (first == nullptr) return DrawError(ctx);
  gluecontext* previous = nullptr;
  // On failure the lock is not held, so exit_harfbuzz must not be called.
  if (enter_harfbuzz(s, &previous) != 0) return DrawError(ctx);
  int rc = 0;
  for (int at = start; rc == 0 && at < start + n;) {
    int end = at + 1;
    while (end < start + n && font_ids[end] == font_ids[at]) ++end;
    gfxfont* font = get_font(ctx, table, font_ids[at], size, style_low, style_high, 1);
    if (font == nullptr) {
      rc = kPruliInvalid;
      // Leaves the loop instead of returning, so the cleanup below still releases the lock.
      break;
    }
    glyphset* set = SetOf(ctx, table, collector, font);
    if (font->isAtlas())
      rc = ShapeAtlas(font, font_ids[at], line, at, end - at);
    else
      rc = ShapeOpenType(s, font, font_ids[at], set, line, script, at, end - at, size, rtl);
    at = end;
  }
  // The font is borrowed only for this run; cleared while the lock is still held.
  s->font = nullptr;
  exit_harfbuzz(previous);
  return rc;
}

// Maps each character straight to a glyph and stores the shapes in text order as left to right,
// with span and cluster 0. No HarfBuzz lock or shaper is needed. The record is handed over only on
// success.
int ShapeDigits(gluecontext* ctx, gfxfontmanager* table, void* collector, shapedtext** record,
                textrun* run, float size, uint32_t style_low, uint32_t style_high) {
  gfxfont* font = nullptr;
  // No font id matches -1, so the first character always fetches its font.
  int current = -1;
  glyphset* set = nullptr;
  shapedtext* out = nullptr;
  int rc = shapedtext_create(ctx, &out, size, style_low, style_high);
  if (rc != 0) return rc;
  for (int i = 0; i < run->length; ++i) {
    if (run->ids[i] != current) {
      current = run->ids[i];
      font = get_font(ctx, table, run->ids[i], size, style_low, style_high, 1);
      if (font == nullptr) break;
      set = SetOf(ctx, table, collector, font);
    }
    int glyph = font->mapChar(run->codes[i]);
    textglyphmetrics m{};
    // Glyph 0 is kept with zero advance and is not collected; a negative glyph, or failing
    // metrics, gives up the whole run.
    if (glyph < 0 ||
        (glyph > 0 && get_glyph_metrics_by_gid(font, static_cast<uint32_t>(glyph), &m) != 0)) {
      // A null font doubles as the failure flag tested after the loop, for errors that leave rc at
      // 0.
      font = nullptr;
      break;
    }
    textshape shape{run->codes[i],
                    static_cast<uint16_t>(glyph),
                    run->ids[i],
                    glyph > 0 ? m.advance : 0,
                    glyph > 0 ? m.bearing_x : 0,
                    kTextDirectionLr,
                    0,
                    0};
    if (glyph > 0 && set != nullptr) glyphset_add_glyph(set, static_cast<uint32_t>(glyph));
    rc = shapedtext_add_shapes(ctx, &out, &shape, 1);
    if (rc != 0) break;
  }
  if (font == nullptr || rc != 0) {
    shapedtext_delete(ctx, out);
    return rc != 0 ? rc : kPruliInvalid;
  }
  *record = out;
  return 0;
}

// Spans are half-open byte ranges: start 6 and length 5 cover bytes 6 to 10. Span 0 is the
// fallback and is never tested, and where spans overlap the lowest index wins.
uint8_t SpanOf(int span_count, const textspan* spans, int byte_offset) {
  if (span_count <= 1 || spans == nullptr) return 0;
  for (int k = 1; k < span_count; ++k)
    if (byte_offset >= spans[k].start && byte_offset < spans[k].start + spans[k].length)
      return static_cast<uint8_t>(k);
  return 0;
}

// Needed because spans count UTF-8 bytes while the run holds code points.
int Utf8Length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

extern "C" {

// Returns null when memory runs out. The font itself is built only when the first OpenType run is
// shaped.
void* create_text_shaper(gluecontext* ctx) {
  auto* s = glue_new_record<TextShaper>(ctx);
  if (s == nullptr) return nullptr;
  memset(s, 0, sizeof *s);
  s->ctx = ctx;
  s->font_id = -1;
  s->buffer = hb_buffer_create();
  hb_buffer_set_unicode_funcs(s->buffer, hb_unicode_funcs_get_default());
  hb_buffer_pre_allocate(s->buffer, kBufferGlyphs);
  s->funcs = hb_font_funcs_create();
  hb_font_funcs_set_nominal_glyph_func(s->funcs, NominalGlyph, nullptr, nullptr);
  hb_font_funcs_set_nominal_glyphs_func(s->funcs, NominalGlyphs, nullptr, nullptr);
  hb_font_funcs_set_variation_glyph_func(s->funcs, VariationGlyph, nullptr, nullptr);
  hb_font_funcs_set_glyph_h_advance_func(s->funcs, HAdvance, nullptr, nullptr);
  hb_font_funcs_set_glyph_h_advances_func(s->funcs, HAdvances, nullptr, nullptr);
  hb_font_funcs_set_glyph_extents_func(s->funcs, Extents, nullptr, nullptr);
  // The table is shared by each font built later, so it is frozen once filled.
  hb_font_funcs_make_immutable(s->funcs);
  // HarfBuzz hands out an inert object when it cannot allocate, so the calls above are harmless
  // and one test here is enough.
  if (!hb_buffer_allocation_successful(s->buffer)) {
    delete_text_shaper(s);
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  return s;
}

// Drops the cached font, so the next run builds a new one and reads its tables again. The shaper
// stays usable.
void reset_text_shaper(void* shaper) {
  auto* s = static_cast<TextShaper*>(shaper);
  if (s == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(g_harfbuzz_lock);
  if (s->hb_font != nullptr) hb_font_destroy(s->hb_font);
  s->hb_font = nullptr;
  s->font_id = -1;
  s->font = nullptr;
}

void delete_text_shaper(void* shaper) {
  auto* s = static_cast<TextShaper*>(shaper);
  if (s == nullptr) return;
  {
    // Waits for a thread that is still shaping. The font goes before the struct is freed, since
    // its face and callbacks point into it.
    std::lock_guard<std::recursive_mutex> lock(g_harfbuzz_lock);
    if (s->hb_font != nullptr) hb_font_destroy(s->hb_font);
    hb_buffer_destroy(s->buffer);
    hb_font_funcs_destroy(s->funcs);
  }
  glueFreeMemory(s->ctx, s);
}

// On success the lock stays held, and the caller must pass the stored previous context to
// exit_harfbuzz on the same thread. Entering again for the same context is allowed and must be
// balanced in the same way.
int enter_harfbuzz(void* shaper, gluecontext** previous) {
  auto* s = static_cast<TextShaper*>(shaper);
  if (s == nullptr || previous == nullptr) return PRULI_REPORT(kPruliInvalid);
  g_harfbuzz_lock.lock();
  if (g_harfbuzz_ctx != nullptr && g_harfbuzz_ctx != s->ctx) {
    // Another context of this thread is inside HarfBuzz.
    g_harfbuzz_lock.unlock();
    return PRULI_REPORT(kPruliInvalid);
  }
  *previous = g_harfbuzz_ctx;
  g_harfbuzz_ctx = s->ctx;
  return 0;
}

int exit_harfbuzz(gluecontext* previous) {
  // Restored before unlocking, as the variable may be written only under the lock. The outermost
  // exit puts back null.
  g_harfbuzz_ctx = previous;
  g_harfbuzz_lock.unlock();
  return 0;
}

// Needs room for five bytes: HarfBuzz writes the four tag letters without a terminator.
void script_to_string(char out[5], uint32_t script) {
  if (out == nullptr) return;
  hb_tag_to_string(static_cast<hb_tag_t>(script), out);
  out[4] = 0;
}

// Returns one run per call and moves position past it; start with position 0. The result
// kPruliTooLarge is the normal end of the text and is not reported. "Hello 12:30" yields "Hello",
// the space, "12", ":" and "30".
int harfbuzz_iterate_text(void* shaper, const uint32_t* codes, int count, int* run_start,
                          int* run_length, uint32_t* script, int* position) {
  if (codes == nullptr || run_start == nullptr || run_length == nullptr || script == nullptr ||
      position == nullptr || count < 0 || *position < 0)
    return PRULI_REPORT(kPruliInvalid);
  if (*position >= count) return kPruliTooLarge;
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  // Groups general categories into classes; a run continues only within one class, apart from
  // marks.
  auto kind = [&](uint32_t c) {
    switch (hb_unicode_general_category(funcs, c)) {
      case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
      case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
      case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
      case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
        return 0;
      case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
      case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
        return 1;
      case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        return 2;
      case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER:
        return 3;
      case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
      case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
      case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
      case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
      case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
      case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION:
        return 4;
      case HB_UNICODE_GENERAL_CATEGORY_CURRENCY_SYMBOL:
      case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_SYMBOL:
      case HB_UNICODE_GENERAL_CATEGORY_MATH_SYMBOL:
      case HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL:
        return 5;
      default:
        return 6;
    }
  };
  int start = *position;
  int first_kind = kind(codes[start]);
  hb_script_t run_script = hb_unicode_script(funcs, codes[start]);
  int end = start + 1;
  for (; end < count; ++end) {
    int k = kind(codes[end]);
    hb_script_t sc = hb_unicode_script(funcs, codes[end]);
    // Marks, class 2, stay with whatever precedes them, so an accent is not cut off from its
    // letter.
    if (k != 2 && k != first_kind) break;
    // Inherited is the script of most combining marks; it takes on the run's script.
    if (sc != run_script && sc != HB_SCRIPT_INHERITED) break;
  }
  *run_start = start;
  *run_length = end - start;
  *script = static_cast<uint32_t>(run_script);
  *position = end;
  return 0;
}

// On success the caller owns the record. An empty run returns 0 without touching it, and a run
// made only of separators stores null, so callers must check for both. On failure the record is
// left as it was.
int shapedtext_create_and_shape_text(gluecontext* ctx, shapedtext** record, textrun* run,
                                     int span_count, const textspan* spans, float font_size,
                                     uint32_t style_low, uint32_t style_high) {
  if (record == nullptr || run == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (run->length == 0) return 0;
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  void* collector = glueGetGlyphCollect(ctx);
  auto* shaper = static_cast<TextShaper*>(glueGetShaperContext(ctx));
  if (table == nullptr || collector == nullptr) return PRULI_REPORT(kPruliInvalid);
  // ShapeDigits applies no font features, so text whose low style bits equal kTextStyleTabular
  // goes through HarfBuzz instead. This comes before the shaper check: numerals can be shaped
  // without one.
  if ((style_low & 3) != kTextStyleTabular &&
      is_arabic_numerals_with_separators(run->codes, run->length, 0))
    return ShapeDigits(ctx, table, collector, record, run, font_size, style_low, style_high);
  if (shaper == nullptr) return PRULI_REPORT(kPruliInvalid);
  ScratchArray scratch{ctx, nullptr, 0, 0};
  // Reserves the usual size up front, one glyph per character, then marks it unused; Alloc grows
  // it only when shaping yields more.
  if (scratch.Alloc(run->length) < 0) return kPruliNoMemory;
  scratch.used = 0;
  // Paragraphs: each runs through the separators that end it.
  int longest = 0;
  {
    int at = 0;
    while (at < run->length && is_line_separator(run->codes[at])) ++at;
    while (at < run->length) {
      int end = at;
      while (end < run->length && !is_line_separator(run->codes[end])) ++end;
      while (end < run->length && is_line_separator(run->codes[end])) ++end;
      if (end - at > longest) longest = end - at;
      at = end;
    }
  }
  // One block for three arrays: two of int, then one of bytes. For a longest paragraph of 5 that
  // is 40 + 5 + 1 = 46 bytes; the extra byte keeps the size above zero when there is no paragraph.
  auto* work = static_cast<int*>(
      glueAllocMemory(ctx, kPoolText, longest * 2 * static_cast<int>(sizeof(int)) + longest + 1));
  if (work == nullptr) {
    scratch.Free();
    return kPruliNoMemory;
  }
  int* order = work;
  int* visual = work + longest;
  auto* span_index = reinterpret_cast<uint8_t*>(work + 2 * longest);
  int rc = 0;
  shapedtext* out = nullptr;
  int at = 0, byte_offset = 0;
  while (at < run->length && is_line_separator(run->codes[at]))
    byte_offset += Utf8Length(run->codes[at++]);
  while (rc == 0 && at < run->length) {
    int end = at;
    while (end < run->length && !is_line_separator(run->codes[end])) ++end;
    while (end < run->length && is_line_separator(run->codes[end])) ++end;
    int n = end - at;
    if (span_count == 0) PRULI_REPORT(kPruliInvalid);
    for (int i = 0; i < n; ++i) {
      span_index[i] = SpanOf(span_count, spans, byte_offset);
      byte_offset += Utf8Length(run->codes[at + i]);
    }
    int direction = 2;
    rc = prulibidi(ctx, run->codes + at, order, n, &direction);
    if (rc != 0) break;
    // Inverts the order: order {1, 2, 0} becomes visual {2, 0, 1}, so a character can be asked
    // where it is shown.
    for (int v = 0; v < n; ++v) visual[order[v]] = v;
    uint16_t direction_code = direction == 1 ? kTextDirectionRl : kTextDirectionLr;
    Line line{run->codes + at, n, visual, span_index, &scratch};
    // The records of the previous paragraph are already copied out; the memory is used again.
    scratch.used = 0;
    int position = 0, start = 0, length = 0;
    uint32_t script = 0;
    while (rc == 0 &&
           harfbuzz_iterate_text(shaper, line.codes, n, &start, &length, &script, &position) == 0) {
      bool rtl = false;
      rc = ShapeRun(ctx, shaper, table, collector, line, script, start, length, run->ids + at,
                    font_size, style_low, style_high, &rtl);
    }
    if (rc != 0) break;
    // Display order: ascending keys left to right, descending right to left.
    for (int a = 1; a < scratch.used; ++a) {
      Scratch v = scratch.items[a];
      int b = a;
      for (; b > 0; --b) {
        // Strict comparisons keep records with equal keys in the order they were shaped.
        bool after = direction_code == kTextDirectionLr ? scratch.items[b - 1].key > v.key
                                                        : scratch.items[b - 1].key < v.key;
        if (!after) break;
        scratch.items[b] = scratch.items[b - 1];
      }
      scratch.items[b] = v;
    }
    for (int i = 0; rc == 0 && i < scratch.used; ++i) {
      const Scratch& r = scratch.items[i];
      textshape shape{r.unicode,  r.glyph,        r.font_id, r.x_advance,
                      r.x_offset, direction_code, r.span,    r.cluster};
      // out starts as null and is handed over by address, which lets the call create or replace
      // it.
      rc = shapedtext_add_shapes(ctx, &out, &shape, 1);
    }
    at = end;
  }
  if (rc == 0 && out != nullptr) {
    // Set at the end because this path, unlike ShapeDigits, does not create the record with its
    // style and size.
    out->style_low = style_low;
    out->style_high = style_high;
    out->font_size = font_size;
  }
  glueFreeMemory(ctx, work);
  scratch.Free();
  if (rc != 0) {
    // Drops what earlier paragraphs had added, so a partial result is never handed out.
    shapedtext_delete(ctx, out);
    return rc;
  }
  *record = out;
  return 0;
}

// Shapes a literal ahead of time and puts it into the context's text blob. When the setting is off
// it does nothing and reports success.
int textblobutils_add_text(gluecontext* ctx, const char* family, const char* text, int length) {
  if (glueGetValue(ctx, GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED) == 0) return 0;
  if (text == nullptr || length < 0) return PRULI_REPORT(kPruliInvalid);
  struct Literal {
    uint32_t hash;
  } literal{pruli_hash(text, length)};
  return font_matcher_match_string(
      ctx, family, kDefaultStyleLow, kDefaultStyleHigh, text, length,
      [](gluecontext* c, textrun* run, void* user) {
        shapedtext* record = nullptr;
        int rc = shapedtext_create_and_shape_text(c, &record, run, 1, nullptr, 24, kDefaultStyleLow,
                                                  kDefaultStyleHigh);
        // A null record without an error means there was nothing to draw, and the run is passed
        // over.
        if (rc != 0 || record == nullptr) return rc;
        rc = shapedtext_add_to_textblob(static_cast<textblob*>(glueGetTextBlob(c)), record, 0, 0,
                                        static_cast<Literal*>(user)->hash);
        // The callback owns the record and deletes it whether or not adding succeeded.
        shapedtext_delete(c, record);
        return rc;
      },
      &literal);
}

}  // extern "C"
