/*
 * Declares a C-callable interface in two layers that meet at a 16-bit font id. The fontspec calls
 * create, look up, read and change the specs a textblob holds, keyed by id, hash, family or path.
 * The second group takes the font table or an engine font and covers loading, deletion, metrics
 * and style. get_font leads from one layer to the other: given an id, a size and a style, it hands
 * back the gfxfont that the query calls take.
 */
#pragma once

// Font specifications (text blob items of type 1) and the text code's
// access to the engine's font table: a font id of the current blob becomes
// a loaded engine font, loaded on demand, sized and weighted.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"
#include "text/text_blob.h"

#ifdef __cplusplus
// C++ sees class types and C sees opaque structs; the declarations here pass them by pointer only,
// so neither side needs a definition.
class gfxfont;
class gfxfontmanager;
#else
typedef struct gfxfont gfxfont;
typedef struct gfxfontmanager gfxfontmanager;
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { kFontSpecPathLimit = 512 };

// "#<index>#": at most five characters (face indexes -99..999); 22 outside.
int encode_extended_prefix(char out[6], int index);
fontspec* fontspec_create(gluecontext* ctx, const char* path, int index, int variable, int emoji,
                          uint32_t weight);
void fontspec_delete(gluecontext* ctx, fontspec* spec);
fontspec* fontspec_add_to_textblob(textblob* blob, fontspec* spec);
int fontspec_remove_from_textblob(textblob* blob, uint16_t font_id);
fontspec* fontspec_find_by_hash(const textblob* blob, uint32_t hash);
fontspec* fontspec_find_by_font_id(const textblob* blob, uint16_t font_id);
fontspec* fontspec_find_by_font_family(const textblob* blob, const char* family);
fontspec* fontspec_find_by_extended_path(const textblob* blob, const char* extended_path);
// Takes the face index apart from the path, because one font file can hold several faces.
fontspec* fontspec_find_by_path(const textblob* blob, const char* path, int index);
uint16_t fontspec_get_font_id(const fontspec* spec);
uint32_t fontspec_get_hash(const fontspec* spec);
uint32_t fontspec_get_index(const fontspec* spec);
uint32_t fontspec_get_weight(const fontspec* spec);
int fontspec_is_variable_font(const fontspec* spec);
int fontspec_is_emoji_font(const fontspec* spec);
const char* fontspec_get_extended_path(const fontspec* spec);
const char* fontspec_get_path(const fontspec* spec);
uint16_t fontspec_get_watermark(const fontspec* spec);
void fontspec_set_watermark(fontspec* spec, uint16_t watermark);
void fontspec_set_emoji(fontspec* spec);
void fontspec_set_variability(fontspec* spec, int variable, uint32_t weight);
const char* fontspec_decode_extended_path(const char* extended_path, int length, int* index,
                                          int* path_length);

// Glyph measures as the text code uses them (pixels).
typedef struct textglyphmetrics {
  float advance;
  float bearing_x;
  float bearing_y;
  float width;
  float height;
} textglyphmetrics;

// The style travels as two 32-bit words, the same shape in which get_font_style hands it back.
gfxfont* get_font(gluecontext* ctx, gfxfontmanager* table, uint16_t font_id, float size,
                  uint32_t style_low, uint32_t style_high, int apply_style);
int delete_font_by_font_id(gfxfontmanager* table, uint16_t font_id);
int delete_fonts(gluecontext* ctx);
gfxfont* find_open_font_with_unicode(gfxfontmanager* table, uint32_t code, int* glyph);
int get_font_metrics(gfxfont* font, int* height, int* ascent, int* descent);
// Takes a glyph index, while get_glyph_metrics takes a character code. Both are uint32_t, so the
// compiler does not notice when they are swapped.
int get_glyph_metrics_by_gid(gfxfont* font, uint32_t glyph, textglyphmetrics* metrics);
int get_glyph_metrics(gfxfont* font, uint32_t code, textglyphmetrics* metrics);
int get_glyph_index(gfxfont* font, uint32_t code);
float get_font_size(gfxfont* font);
float get_font_scaling(gfxfont* font);
uint16_t get_font_id(gfxfont* font);
int get_font_style(gfxfont* font, uint32_t* low, uint32_t* high);
int get_font_weight(gfxfont* font);
const char* get_font_extended_path(gluecontext* ctx, gfxfontmanager* table, gfxfont* font);
// Returned as void* so that this header needs no font library types; the caller has to cast it.
void* get_font_ft_face(gfxfont* font);
int is_atlas(gfxfont* font);
int font_has_color(gfxfont* font);
int font_is_scalable(gfxfont* font);
int get_font_os2_info(gfxfont* font, int* weight_class);
int font_has_variable_weight(gfxfont* font, int* weight);
int get_font_info(gfxfontmanager* table, const char* path, int index, int* variable);

#ifdef __cplusplus
}
#endif
