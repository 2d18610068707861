/* FreeType's system layer in the firmware: there are no files (faces are
 * opened from memory) and no default heap (the library is created over the
 * memory record its owner hands in). */
#include <ft2build.h>
#include FT_CONFIG_CONFIG_H
#include <freetype/fterrors.h>
#include <freetype/ftsystem.h>
#include <freetype/fttypes.h>
#include <freetype/internal/ftdebug.h>
#include <freetype/internal/ftstream.h>

FT_BASE_DEF(FT_Error)
FT_Stream_Open(FT_Stream stream, const char* filepathname) {
  (void)filepathname;
  if (!stream) return FT_THROW(Invalid_Stream_Handle);
  stream->base = NULL;
  stream->size = 0;
  stream->pos = 0;
  return FT_THROW(Cannot_Open_Resource);
}

FT_BASE_DEF(FT_Memory)
FT_New_Memory(void) { return NULL; }

FT_BASE_DEF(void)
FT_Done_Memory(FT_Memory memory) { (void)memory; }

/* No zlib in the firmware: compressed font tables (WOFF, gzipped SVG
 * glyphs) are refused. */
#include <freetype/ftgzip.h>

FT_EXPORT_DEF(FT_Error)
FT_Gzip_Uncompress(FT_Memory memory, FT_Byte* output, FT_ULong* output_len, const FT_Byte* input,
                   FT_ULong input_len) {
  (void)memory;
  (void)output;
  (void)output_len;
  (void)input;
  (void)input_len;
  return FT_THROW(Unimplemented_Feature);
}
