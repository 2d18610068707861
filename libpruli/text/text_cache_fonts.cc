// The asset cache's table of the text engine's fonts. Each entry looks the
// blob, the font table and the glyph map up in the context when it runs:
// they are replaced (a change of graphics engine, an adopted blob) and
// deleted at exit before the cache.
#include "text/text_cache_fonts.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/text_blob.h"

namespace {

gluecontext* Engine(void* user) { return static_cast<gluecontext*>(user); }

// Calls `visit`(spec) for every live font specification of the current
// blob until it answers non-zero; returns that answer, else 0.
template <typename Visit>
int EachFontSpec(gluecontext* ctx, Visit&& visit) {
  auto* blob = static_cast<const textblob*>(glueGetTextBlob(ctx));
  if (blob == nullptr) return 0;
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemFontSpec);
  while (auto* spec = static_cast<const fontspec*>(textblob_get_next_item_data(blob, &it))) {
    int result = visit(spec);
    if (result != 0) return result;
  }
  return 0;
}

// The `index`-th font of the blob: its plain or extended path and its
// watermark; 2 past the last font. A path that does not fit is left empty
// (the caller skips it) rather than cut to another file's name.
int GetFont(void* user, int index, int extended, char* out_path, int size,
            uint16_t* out_watermark) {
  if (out_path == nullptr || size <= 0 || out_watermark == nullptr || index < 0)
    return PRULI_REPORT(kPruliInvalid);
  out_path[0] = '\0';
  *out_watermark = 0;
  int at = 0;
  int found = EachFontSpec(Engine(user), [&](const fontspec* spec) {
    if (at++ != index) return 0;
    const char* path = extended != 0 ? fontspec_get_extended_path(spec) : fontspec_get_path(spec);
    if (path != nullptr && pruli_strlen(path) < size) {
      pruli_strlcpy(out_path, path, size);
    } else if (path != nullptr) {
      PRULI_LOG_ERROR(kPruliInvalid, "Font path too long", path);
    }
    *out_watermark = fontspec_get_watermark(spec);
    return 1;
  });
  return found != 0 ? 0 : kPruliNotFound;
}

// Resets the shaper and the whole font table (each font closes its cache
// file through the font deletion hook).
int DeleteFonts(void* user) { return delete_fonts(Engine(user)); }

// The glyph map holds subsets by extended path while the cache names a
// font file by the path it was opened with: the path itself goes, and so
// does every extended path of the blob whose file is that path.
int GlyphMapDeletePath(void* user, const char* path) {
  gluecontext* ctx = Engine(user);
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* map = glueGetGlyphMap(ctx);
  if (map == nullptr) return 0;
  glyph_map_delete_path(ctx, map, path);
  EachFontSpec(ctx, [&](const fontspec* spec) {
    const char* file = fontspec_get_path(spec);
    if (file != nullptr && pruli_strcmp(file, path) == 0)
      glyph_map_delete_path(ctx, map, fontspec_get_extended_path(spec));
    return 0;
  });
  return 0;
}

}  // namespace

extern "C" cache_text_fonts text_cache_fonts(gluecontext* ctx) {
  cache_text_fonts fonts{};
  fonts.get_font = GetFont;
  fonts.delete_fonts = DeleteFonts;
  fonts.glyph_map_delete_path = GlyphMapDeletePath;
  fonts.user = ctx;
  return fonts;
}
