// Font specifications and the text code's font-table access.
#include "text/fontspec.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "cache/cache.h"
#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "text/text.h"

namespace {

// Sets bits 7 to 26, so Weight() reads 1023 from it, the value get_font takes to mean that no
// weight was requested.
constexpr uint32_t kStyleUnsetLow = 0x7ffff80;
constexpr uint32_t kStyleUnsetHigh = 1023;

// What the text code keeps per loaded engine font: its font id and the
// style it was prepared for. Fonts are slots of their table, reused in
// place, so the font's address is the key.
struct FontState {
  // Null marks a free slot, which is how the zero-initialised table starts out empty.
  const gfxfont* font;
  uint16_t id;
  // Both are all ones from the entry's creation until SetState stores a style.
  uint32_t style_low, style_high;
};
constexpr int kFontStates = 96;
FontState g_states[kFontStates];
std::atomic_flag g_states_lock = ATOMIC_FLAG_INIT;

// A spin lock over g_states, held for the length of a scope. It is not recursive: taking it again
// on the same thread would spin forever, which is why StateOf leaves locking to its callers.
struct StatesLock {
  StatesLock() {
    while (g_states_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~StatesLock() { g_states_lock.clear(std::memory_order_release); }
};

// Returns the font's entry, or null when there is none and create is false. The caller must hold
// StatesLock for the call and for as long as it uses the entry.
FontState* StateOf(const gfxfont* font, bool create) {
  FontState* free_entry = nullptr;
  for (FontState& s : g_states) {
    if (s.font == font) return &s;
    // The first free slot is only remembered, because the font's own entry may still come later in
    // the table.
    if (s.font == nullptr && free_entry == nullptr) free_entry = &s;
  }
  if (!create) return nullptr;
  // With all 96 slots taken, the address picks the one to overwrite: 0x1000 is 4096, and 4096 % 96
  // gives slot 64. The font that loses its slot then reads as id 0 with an all-ones style.
  if (free_entry == nullptr)
    free_entry = &g_states[reinterpret_cast<uintptr_t>(font) % kFontStates];
  *free_entry = FontState{font, 0, 0xffffffffu, 0xffffffffu};
  return free_entry;
}

void SetState(const gfxfont* font, uint16_t id, uint32_t low, uint32_t high) {
  StatesLock lock;
  FontState* s = StateOf(font, true);
  s->id = id;
  s->style_low = low;
  s->style_high = high;
}

// Stops at the limit, so a path without a terminator in its first limit bytes is not read further.
size_t BoundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// The weight occupies ten bits from bit 7: a weight of 700 is stored as 700 << 7, or 0x15e00, and
// comes back as 700.
uint32_t Weight(uint32_t style_low) { return (style_low >> 7) & 1023; }

fontspec* DataOf(textblobitem* item) {
  return static_cast<fontspec*>(textblob_get_item_data(item));
}

}  // namespace

extern "C" {

// Writes the face index between two hash signs, the head of every extended path. The range keeps
// the result to five characters and a terminator, as in #999# or #-99#; an index of 1000 would
// lose its closing sign in six bytes.
int encode_extended_prefix(char out[6], int index) {
  if (out == nullptr || index < -99 || index > 999) return PRULI_REPORT(kPruliInvalid);
  snprintf(out, 6, "#%d#", index);
  return 0;
}

// Builds a standalone record that the caller frees with fontspec_delete. Its font id stays 0 until
// fontspec_add_to_textblob assigns one.
fontspec* fontspec_create(gluecontext* ctx, const char* path, int index, int variable, int emoji,
                          uint32_t weight) {
  char prefix[6];
  if (path == nullptr || encode_extended_prefix(prefix, index) != 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  size_t prefix_length = strlen(prefix);
  size_t path_length = BoundedLength(path, kFontSpecPathLimit);
  size_t n = prefix_length + path_length;
  // An overlong path is refused, not shortened: BoundedLength returns the full limit for it, which
  // already makes n too large.
  if (n >= kFontSpecPathLimit) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  auto* spec =
      static_cast<fontspec*>(glueAllocMemory(ctx, kGlueAllocTable, static_cast<int>(25 + n)));
  if (spec == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  // The 25 + n bytes hold the fixed fields, the n path characters and a terminator. For "/a.ttf"
  // with index 0, n is 3 + 6 = 9 and the record takes 34 bytes.
  memset(spec, 0, 25 + n);
  memcpy(spec->path, prefix, prefix_length);
  memcpy(spec->path + prefix_length, path, path_length);
  spec->path[n] = 0;
  // The hash covers the prefix as well, so the index takes part in it and not just the file path.
  spec->hash = pruli_hash(spec->path, static_cast<int>(n));
  spec->index = static_cast<uint32_t>(index);
  // The size includes the path's terminator, so copying record_size bytes into a blob moves the
  // complete record.
  spec->record_size = static_cast<uint32_t>(25 + n);
  spec->flags = (variable ? kFontSpecVariable : 0) | (emoji ? kFontSpecEmoji : 0);
  spec->weight = weight;
  return spec;
}

void fontspec_delete(gluecontext* ctx, fontspec* spec) {
  if (spec != nullptr) glueFreeMemory(ctx, spec);
}

// Returns the record inside the blob, either an equal one already there or a fresh copy. The
// caller keeps ownership of spec, and should take the font id from the returned record, since spec
// gets none when a match is found.
fontspec* fontspec_add_to_textblob(textblob* blob, fontspec* spec) {
  if (blob == nullptr || spec == nullptr || spec->record_size < kFontSpecHeaderSize + 1) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemFontSpec);
  while (auto* s = static_cast<fontspec*>(textblob_get_next_item_data(blob, &it))) {
    // Fonts that differ only in weight are separate entries unless spec is variable; a variable
    // font shares one entry, as get_font sets its weight axis on use.
    if (s->hash == spec->hash && s->index == spec->index && s->record_size == spec->record_size &&
        (s->weight == spec->weight || (spec->flags & kFontSpecVariable)))
      return s;
  }
  // The id has to be in spec before the memcpy below, which carries it into the blob.
  spec->font_id = textblob_get_new_id(blob);
  textblobitem* item = textblob_create_item(blob, spec->record_size);
  if (item == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  textblob_set_item_type(item, kTextBlobItemFontSpec);
  memcpy(textblob_get_item_data(item), spec, spec->record_size);
  return DataOf(item);
}

int fontspec_remove_from_textblob(textblob* blob, uint16_t font_id) {
  fontspec* spec = fontspec_find_by_font_id(blob, font_id);
  if (spec == nullptr) return kPruliNotFound;
  // The record is the item's payload, so stepping back over the item header gives the item that
  // the blob can delete.
  auto* item =
      reinterpret_cast<textblobitem*>(reinterpret_cast<uint8_t*>(spec) - kTextBlobItemHeaderSize);
  return textblob_delete_item(blob, textblob_get_item_offset(blob, item));
}

// Compares the hash alone and returns the first match, without looking at the path.
fontspec* fontspec_find_by_hash(const textblob* blob, uint32_t hash) {
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemFontSpec);
  while (auto* s = static_cast<fontspec*>(textblob_get_next_item_data(blob, &it)))
    if (s->hash == hash) return s;
  return nullptr;
}

fontspec* fontspec_find_by_font_id(const textblob* blob, uint16_t font_id) {
  // Id 0 stands for no font, so it is answered without searching the blob.
  return font_id == 0 ? nullptr : textblob_find_fontspec(blob, font_id);
}

fontspec* fontspec_find_by_font_family(const textblob* blob, const char* family) {
  if (family == nullptr) return nullptr;
  char needle[kFontSpecPathLimit];
  // The slash and the dot anchor the name at both ends: the family Sans matches /fonts/Sans.ttf
  // but neither /fonts/Sans-Bold.ttf nor /fonts/MySans.ttf.
  int n = snprintf(needle, sizeof needle, "/%s.", family);
  if (n <= 0 || n >= static_cast<int>(sizeof needle)) return nullptr;
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemFontSpec);
  while (auto* s = static_cast<fontspec*>(textblob_get_next_item_data(blob, &it)))
    if (strstr(s->path, needle) != nullptr) return s;
  return nullptr;
}

fontspec* fontspec_find_by_extended_path(const textblob* blob, const char* extended_path) {
  if (extended_path == nullptr) return nullptr;
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemFontSpec);
  while (auto* s = static_cast<fontspec*>(textblob_get_next_item_data(blob, &it)))
    if (strcmp(s->path, extended_path) == 0) return s;
  return nullptr;
}

// Rebuilds the extended path that fontspec_create stores and compares it whole, so both the file
// and the face index must agree. A path too long for the buffer counts as not found.
fontspec* fontspec_find_by_path(const textblob* blob, const char* path, int index) {
  char prefix[6];
  char extended[kFontSpecPathLimit];
  if (path == nullptr || encode_extended_prefix(prefix, index) != 0) return nullptr;
  int n = snprintf(extended, sizeof extended, "%s%s", prefix, path);
  if (n < 0 || n >= static_cast<int>(sizeof extended)) return nullptr;
  return fontspec_find_by_extended_path(blob, extended);
}

uint16_t fontspec_get_font_id(const fontspec* spec) { return spec != nullptr ? spec->font_id : 0; }
uint32_t fontspec_get_hash(const fontspec* spec) { return spec != nullptr ? spec->hash : 0; }
uint32_t fontspec_get_index(const fontspec* spec) { return spec != nullptr ? spec->index : 0; }
uint32_t fontspec_get_weight(const fontspec* spec) { return spec != nullptr ? spec->weight : 0; }
int fontspec_is_variable_font(const fontspec* spec) {
  return spec != nullptr && (spec->flags & kFontSpecVariable);
}
int fontspec_is_emoji_font(const fontspec* spec) {
  return spec != nullptr && (spec->flags & kFontSpecEmoji) ? 1 : 0;
}
const char* fontspec_get_extended_path(const fontspec* spec) {
  return spec != nullptr ? spec->path : nullptr;
}
// The result points into the record itself, just past the prefix, and lasts only as long as the
// record does.
const char* fontspec_get_path(const fontspec* spec) {
  if (spec == nullptr) return nullptr;
  int index = 0, length = 0;
  return fontspec_decode_extended_path(spec->path, static_cast<int>(strlen(spec->path)), &index,
                                       &length);
}
uint16_t fontspec_get_watermark(const fontspec* spec) {
  return spec != nullptr ? spec->watermark : 0;
}
void fontspec_set_watermark(fontspec* spec, uint16_t watermark) {
  if (spec != nullptr) spec->watermark = watermark;
}
void fontspec_set_emoji(fontspec* spec) {
  if (spec != nullptr) spec->flags |= kFontSpecEmoji;
}
void fontspec_set_variability(fontspec* spec, int variable, uint32_t weight) {
  if (spec == nullptr) return;
  // The old bit is cleared first so that a font can also be turned back into a fixed one; the
  // emoji flag is left as it was.
  spec->flags = (spec->flags & ~uint32_t{kFontSpecVariable}) | (variable ? kFontSpecVariable : 0);
  spec->weight = weight;
}

// Splits an extended path without copying: for #-1#/a.ttf with length 10, the index is -1, the
// path length is 10 - 3 - 1 = 6 and the result points at /a.ttf. Null means the prefix is
// malformed, and then neither output is written.
const char* fontspec_decode_extended_path(const char* extended_path, int length, int* index,
                                          int* path_length) {
  if (extended_path == nullptr || length < 2 || extended_path[0] != '#') return nullptr;
  const char* second =
      static_cast<const char*>(memchr(extended_path + 1, '#', static_cast<size_t>(length - 1)));
  if (second == nullptr) return nullptr;
  if (index != nullptr) {
    int v = 0, sign = 1;
    const char* p = extended_path + 1;
    if (*p == '-') {
      sign = -1;
      ++p;
    }
    for (; p < second && *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
    *index = sign * v;
  }
  if (path_length != nullptr) *path_length = static_cast<int>(extended_path + length - second - 1);
  return second + 1;
}

// Finds the font in the table or loads it from the blob's font specification, then applies size
// and style. Null means id 0, no table, an unknown id or a failed load.
gfxfont* get_font(gluecontext* ctx, gfxfontmanager* table, uint16_t font_id, float size,
                  uint32_t style_low, uint32_t style_high, int apply_style) {
  if (font_id == 0 || table == nullptr) return nullptr;
  gfxfont* font = nullptr;
  Graphics::Asset handle = table->getHandleFromId(font_id);
  if (handle.kind != 0) font = table->getFont(handle);
  if (font == nullptr) {
    auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
    fontspec* spec = fontspec_find_by_font_id(blob, font_id);
    if (spec == nullptr) {
      PRULI_REPORT(kPruliInvalid);
      return nullptr;
    }
    bool peer = glueIsEnabled(ctx, kGlueFeatureLowPowerRole) != 0;
    // On the peer the full extended path is the cache key, prefix included. Elsewhere the prefix
    // is removed to leave a file name, and the face index is passed separately.
    const char* path = peer ? spec->path : fontspec_get_path(spec);
    if (path == nullptr) {
      PRULI_REPORT(kPruliInvalid);
      return nullptr;
    }
    // A full table is emptied as a whole to make room, so fonts obtained earlier must be fetched
    // again by id. The shaper is reset first, in the same order as in delete_fonts.
    if (table->isFull()) {
      console_printf("(tid: %d) Can't open: %s font table is full. Resetting font table.\n",
                     glueGetId(ctx), path);
      reset_text_shaper(glueGetShaperContext(ctx));
      table->reset();
    }
    auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
    if (peer && (spec->flags & kFontSpecEmoji)) {
      cachefile* file = cache != nullptr ? open_cache_file(cache, path, 0, 2) : nullptr;
      if (file == nullptr) {
        console_printf("Atlas %s not in cache\n", path);
      } else {
        // The atlas is loaded over the cache file's buffer, so on success the open file is handed
        // to the font, and only a failed load closes it here.
        handle = table->loadAtlas(font_id, 0, get_cache_buffer(file),
                                  static_cast<size_t>(get_cache_length(file)));
        font = handle.kind != 0 ? table->getFont(handle) : nullptr;
        if (font == nullptr) {
          close_cache_file(cache, file);
          console_printf("Failed to load atlas %s\n", path);
        } else {
          font->setFontFile(file);
        }
      }
      if (font == nullptr) {
        console_printf("(cID: %d tID: %d z: %d) Invalid cached font: %s (%08x) rc: %d\n",
                       glueGetId(ctx), glueGetId(ctx), glueGetZLevel(ctx), path,
                       static_cast<unsigned>(pruli_hash(path, static_cast<int>(strlen(path)))),
                       kPruliInvalid);
        if (cache != nullptr) print_cache_files(cache, 0);
        return nullptr;
      }
    } else {
      // A subset holds a single face, so the peer loads face 0 whatever index the specification
      // names.
      int face = peer ? 0 : static_cast<int>(spec->index);
      if (!peer) {
        handle = table->loadFont(font_id, 0, path, face);
        font = handle.kind != 0 ? table->getFont(handle) : nullptr;
      } else {
        // The peer engine's fonts are the subsets its peer pushed into the
        // cache under the font specification's path; a file of that name is
        // only tried when the cache has none.
        cachefile* file = cache != nullptr ? open_cache_file(cache, path, 0, 3) : nullptr;
        if (file != nullptr) {
          handle = table->loadFont(font_id, 0, get_cache_buffer(file),
                                   static_cast<size_t>(get_cache_length(file)), face);
          font = handle.kind != 0 ? table->getFont(handle) : nullptr;
          if (font != nullptr)
            font->setFontFile(file);
          else
            close_cache_file(cache, file);
        }
        // Reached both when the cache has no such entry and when its data did not load as a font.
        if (font == nullptr) {
          handle = table->loadFont(font_id, 0, path, face);
          font = handle.kind != 0 ? table->getFont(handle) : nullptr;
        }
      }
      if (font == nullptr) {
        // A load can yield a handle without a usable font; its slot is given back before the error
        // is reported.
        if (handle.kind != 0) table->deleteFont(handle);
        console_printf("Font load error. %s\n", path);
        glueSetDrawError(ctx, kPruliNotFound);
        console_printf("PRULI: Draw error\n");
        console_printf("Failed to create face: %s\n", path);
        return nullptr;
      }
    }
    // Records the id under an unset style, replacing whatever a former font at this address left
    // behind. An atlas keeps this unset style, as the styling below skips it.
    SetState(font, font_id, kStyleUnsetLow, kStyleUnsetHigh);
    // A newly loaded font has no size or weight yet, so it is styled even when the caller asked
    // for none.
    apply_style = 1;
  }
  // Without apply_style, a font that was already loaded comes back with its last size and weight,
  // and the size argument is ignored.
  if (!apply_style) return font;
  if (!font->isAtlas()) {
    if (font->isSupportedAxis(GfxFontAxisWeight)) {
      uint32_t weight = Weight(style_low);
      // 400 is the fallback in case the font does not report its default weight.
      float def = 400, lo = 0, hi = 0;
      font->getAxisValues(GfxFontAxisWeight, &def, &lo, &hi);
      // Converted unconditionally: the M55 assembler refuses a conditional
      // integer-to-float conversion inside an IT block.
      volatile float requested = static_cast<float>(static_cast<int>(weight));
      // 1023 means no weight was requested and selects the font's default. Setting the axis even
      // then matters, since an earlier call may have left another weight on this shared font.
      font->setAxisValue(GfxFontAxisWeight, weight == 1023 ? def : requested);
    }
    SetState(font, font_id, style_low, style_high);
  }
  font->setFontSize(size);
  return font;
}

int delete_font_by_font_id(gfxfontmanager* table, uint16_t font_id) {
  if (table == nullptr) return PRULI_REPORT(kPruliInvalid);
  Graphics::Asset handle = table->getHandleFromId(font_id);
  if (handle.kind == 0) return kPruliNotFound;
  return table->deleteFont(handle);
}

int delete_fonts(gluecontext* ctx) {
  reset_text_shaper(glueGetShaperContext(ctx));
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  return table != nullptr ? table->reset() : 0;
}

gfxfont* find_open_font_with_unicode(gfxfontmanager* table, uint32_t code, int* glyph) {
  if (table == nullptr) return nullptr;
  return table->getFontWithUnicode(code, glyph);
}

// The outputs are cleared first, so they read 0 on failure. Scaled values are truncated toward
// zero and the descent is made positive: a descender of -4.7 at scale 1 gives 4.
int get_font_metrics(gfxfont* font, int* height, int* ascent, int* descent) {
  if (height) *height = 0;
  if (ascent) *ascent = 0;
  if (descent) *descent = 0;
  if (font == nullptr) return PRULI_REPORT(kPruliInvalid);
  GfxFontMetrics m{};
  int rc = font->getFontMetrics(&m);
  if (rc != 0) return rc;
  float scale = font->getFontScale();
  if (height) *height = static_cast<int>(m.height * scale);
  if (ascent) *ascent = static_cast<int>(m.ascender * scale);
  if (descent) *descent = static_cast<int>(fabsf(m.descender) * scale);
  return 0;
}

int get_glyph_metrics_by_gid(gfxfont* font, uint32_t glyph, textglyphmetrics* metrics) {
  if (metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  memset(metrics, 0, sizeof *metrics);
  if (font == nullptr) return PRULI_REPORT(kPruliInvalid);
  GfxGlyphMetrics m{};
  int rc = font->getGlyphMetrics(glyph, &m);
  if (rc != 0) return rc;
  // Only atlas metrics are multiplied by the font scale; those of other fonts are passed on as the
  // engine returns them.
  float scale = font->isAtlas() ? font->getFontScale() : 1.0f;
  *metrics = textglyphmetrics{m.advance * scale, m.bearingX * scale, m.bearingY * scale,
                              m.width * scale, m.height * scale};
  return 0;
}

int get_glyph_metrics(gfxfont* font, uint32_t code, textglyphmetrics* metrics) {
  int glyph = get_glyph_index(font, code);
  // A character without a glyph gives zeroed metrics and an error, so a caller that ignores the
  // result still advances by nothing.
  if (glyph < 0) {
    if (metrics != nullptr) memset(metrics, 0, sizeof *metrics);
    return kPruliInvalid;
  }
  return get_glyph_metrics_by_gid(font, static_cast<uint32_t>(glyph), metrics);
}

int get_glyph_index(gfxfont* font, uint32_t code) {
  if (font == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  return font->mapChar(code);
}

float get_font_size(gfxfont* font) {
  if (font == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  return font->getFontSize();
}

float get_font_scaling(gfxfont* font) {
  if (font == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 1.0f;
  }
  return font->getFontScale();
}

// Returns 0 for a null font and for one with no entry; fontspec_find_by_font_id finds nothing for
// that id.
uint16_t get_font_id(gfxfont* font) {
  if (font == nullptr) return 0;
  StatesLock lock;
  FontState* s = StateOf(font, false);
  return s != nullptr ? s->id : 0;
}

int get_font_style(gfxfont* font, uint32_t* low, uint32_t* high) {
  // All ones is the answer for a null or unknown font; the null case also returns an error.
  uint32_t l = 0xffffffffu, h = 0xffffffffu;
  int rc = 0;
  if (font == nullptr) {
    rc = PRULI_REPORT(kPruliInvalid);
  } else {
    StatesLock lock;
    if (FontState* s = StateOf(font, false)) {
      l = s->style_low;
      h = s->style_high;
    }
  }
  if (low) *low = l;
  if (high) *high = h;
  return rc;
}

// Gives 400 only for a null font. A font with an unset style, or with no entry, gives 1023, which
// callers must not take for a real weight.
int get_font_weight(gfxfont* font) {
  uint32_t low = 0, high = 0;
  if (get_font_style(font, &low, &high) != 0) return 400;
  return static_cast<int>(Weight(low));
}

const char* get_font_extended_path(gluecontext* ctx, gfxfontmanager* table, gfxfont* font) {
  const fontspec* spec =
      fontspec_find_by_font_id(static_cast<textblob*>(glueGetTextBlob(ctx)), get_font_id(font));
  return spec != nullptr ? spec->path : nullptr;
}

void* get_font_ft_face(gfxfont* font) { return font != nullptr ? font->getFontFace() : nullptr; }
int is_atlas(gfxfont* font) { return font != nullptr && font->isAtlas(); }
int font_has_color(gfxfont* font) { return font != nullptr && font->hasColor(); }
int font_is_scalable(gfxfont* font) { return font != nullptr && font->isScalable(); }
int get_font_os2_info(gfxfont* font, int* weight_class) {
  if (font == nullptr || weight_class == nullptr) return PRULI_REPORT(kPruliInvalid);
  return font->getOS2TableInfo(weight_class);
}

// Returns 1 and the axis's default weight, rounded, when the font has a weight axis. Otherwise it
// returns 0 and stores 0x8000, a value outside the range of real weights.
int font_has_variable_weight(gfxfont* font, int* weight) {
  float def = 0;
  if (font != nullptr && font->isSupportedAxis(GfxFontAxisWeight) &&
      font->getAxisValues(GfxFontAxisWeight, &def, nullptr, nullptr) == 0) {
    if (weight) *weight = static_cast<int>(lroundf(def));
    return 1;
  }
  if (weight) *weight = 0x8000;
  return 0;
}

int get_font_info(gfxfontmanager* table, const char* path, int index, int* variable) {
  if (table == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A temporary slot under an id no blob hands out.
  constexpr uint32_t kProbeId = 0x10000;
  // Font ids are 16 bits wide, so 0x10000 is one past the largest and the probe cannot replace a
  // font in use.
  Graphics::Asset handle = table->loadFont(kProbeId, 0, path, index);
  gfxfont* font = handle.kind != 0 ? table->getFont(handle) : nullptr;
  if (font == nullptr) return kPruliNotFound;
  // Written only after a successful load, so on failure the caller's value is left unchanged.
  if (variable) *variable = font->isSupportedAxis(GfxFontAxisWeight) ? 1 : 0;
  table->deleteFont(handle);
  return 0;
}

}  // extern "C"
