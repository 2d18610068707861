#pragma once

// The text blob: one position-independent buffer of items (font
// specifications, shaped texts, shaped layouts) addressed by byte offsets,
// sent unchanged to the peer engine, which adopts it and renders from it.
//
// Buffer header (28 bytes, little-endian):
//   0 version (1)   4 size (capacity)   8 flags   12 reserved
//   16 begin (28)   20 end   24 u16 current id   26 reserved
// Flags: bits 0-1 the header's distance from the start of its memory block
// (meaningful only to the holder), bit 2 items marked for deletion.
//
// Each item: a 16-byte header {item size, type, data size, item flags}
// followed by the data; item sizes are multiples of 4. Item flag bit 1
// marks it for deletion.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"
#include "text/text.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTextBlobVersion = 1,
  kTextBlobHeaderSize = 28,
  kTextBlobDefaultSize = 12288,
  kTextBlobGrowth = 4096,
  kTextBlobItemHeaderSize = 16,
  kTextBlobFlagAlignMask = 0x3,
  kTextBlobFlagPendingDelete = 0x4,
  kTextBlobItemFlagDelete = 0x2,
  kTextBlobItemFontSpec = 1,
  kTextBlobItemShapedText = 2,
  kTextBlobItemShapedLayout = 4,
  kTextGlyphIdCode = 0x8000000,
  kTextDirectionLr = 84,
  kTextDirectionRl = 85,
  kTextDirectionBidi = 86,
};

typedef struct textblob textblob;

typedef struct textblobitem {
  uint32_t size;
  uint32_t type;
  uint32_t data_size;
  uint32_t flags;
} textblobitem;

// Font specification record (24 bytes, then the extended path
// "#<index>#<path>" and its terminator).
typedef struct fontspec {
  uint32_t hash;
  uint32_t index;
  uint32_t record_size;
  uint32_t flags;  // bit 0 variable, bit 1 emoji
  uint32_t weight;
  uint16_t font_id;
  uint16_t watermark;
  char path[];
} fontspec;

enum { kFontSpecVariable = 1, kFontSpecEmoji = 2, kFontSpecHeaderSize = 24 };

// One glyph (20 bytes).
typedef struct textshape {
  uint32_t unicode;
  uint16_t glyph_index;
  uint16_t font_id;
  float x_advance;
  float x_offset;
  uint16_t direction;
  uint8_t span_index;
  uint8_t cluster_position;
} textshape;

// Shaped text record (28 bytes, then the shapes).
typedef struct shapedtext {
  uint32_t id_low;
  uint32_t id_high;
  uint32_t hash;
  uint32_t style_low;
  uint32_t style_high;
  float font_size;
  uint32_t shape_count;
  textshape shapes[];
} shapedtext;

enum { kShapedTextHeaderSize = 28 };

typedef struct shapedline {
  uint32_t end_status;
  uint32_t direction;
  uint32_t start;
  uint32_t shape_count;
  float width;
  float advance;
  uint16_t ellipsis_font_id;
  uint16_t ellipsis_glyph_index;
  int16_t ellipsis_advance;
  int16_t ellipsis_x_offset;
} shapedline;

// Shaped layout record (36 bytes, then the lines).
typedef struct shapedlayout {
  uint32_t id_low;
  uint32_t id_high;
  float width;
  float font_size;
  int16_t baseline;
  int16_t font_ascent;
  int16_t font_height;
  int16_t font_descent;
  int16_t line_increment;
  int16_t letter_spacing;
  uint32_t line_count;
  uint32_t reserved;
  shapedline lines[];
} shapedlayout;

enum { kShapedLayoutHeaderSize = 36 };

typedef struct textblobiterator {
  uint32_t offset;
  uint32_t type;
  textblobitem* item;
} textblobiterator;

// Whole blobs. textblob_create/_delete/_reset are declared in text/text.h.
textblob* textblob_copy(gluecontext* ctx, const textblob* blob);
// Adopts bytes received from the peer: checks that they hold a well-formed
// buffer (header, item chain and record sizes) and makes a blob of them.
// Null (with an internal-error report) when they do not.
textblob* textblob_adopt(gluecontext* ctx, const void* bytes, size_t length);
uint32_t textblob_get_size(const textblob* blob);
uint32_t textblob_get_used_size(const textblob* blob);
uint8_t* textblob_get_data(const textblob* blob);
void textblob_set_data(textblob* blob, uint8_t* buffer);
uint32_t textblob_get_flags(const textblob* blob);
void textblob_set_flags(textblob* blob, uint32_t flags);
gluecontext* textblob_get_glue(const textblob* blob);
int textblob_set_glue(textblob* blob, gluecontext* ctx);
uint16_t textblob_get_new_id(textblob* blob);
void textblob_set_current_id(textblob* blob, uint16_t id);
uint16_t textblob_get_current_id(const textblob* blob);

// Items.
textblobitem* textblob_create_item(textblob* blob, uint32_t data_size);
int textblob_delete_item(textblob* blob, uint32_t offset);
int textblob_compact(textblob* blob);
uint32_t textblob_get_first_offset(const textblob* blob);
uint32_t textblob_get_next_offset(const textblob* blob, uint32_t offset);
textblobitem* textblob_get_item(const textblob* blob, uint32_t offset);
uint32_t textblob_get_item_offset(const textblob* blob, const textblobitem* item);
uint32_t textblob_get_item_type(const textblobitem* item);
void textblob_set_item_type(textblobitem* item, uint32_t type);
uint32_t textblob_get_item_flags(const textblobitem* item);
void textblob_set_item_flags(textblobitem* item, uint32_t flags);
uint32_t textblob_get_item_size(const textblobitem* item);
uint32_t textblob_get_item_data_size(const textblobitem* item);
void* textblob_get_item_data(textblobitem* item);
int textblob_set_item_data(textblobitem* item, const void* data, uint32_t length);
int textblob_init_iterator(textblobiterator* it, uint32_t type);
void* textblob_get_next_item_data(const textblob* blob, textblobiterator* it);

// Printing: without a callback the header line, with one every item of the
// type mask (deleted ones included) and its data handed to the callback.
typedef void (*textblob_print_callback)(const void* data, uint32_t type);
void textblob_print_info(const textblob* blob, uint32_t type, textblob_print_callback print);
void fontspec_print_info(const void* data, uint32_t type);
void shapedtext_print_info(const void* data, uint32_t type);
void shapedlayout_print_info(const void* data, uint32_t type);
// Prints every item of the mask with its record printer.
void textblob_print(const textblob* blob, uint32_t mask);

// Whole-blob utilities.
typedef int (*textblob_shape_callback)(textblob* blob, textshape* shapes, uint32_t count,
                                       void* user);
int shapedlayout_iterate_shapes(textblob* blob, shapedlayout* layout,
                                textblob_shape_callback callback, void* user);
int textblobutils_iterate_shapes(textblob* blob, textblob_shape_callback callback, void* user);
typedef struct textblobusedfont {
  uint32_t index;
  uint16_t font_id;
  uint16_t emoji;
} textblobusedfont;
int textblobutils_find_used_fonts(textblob* blob, textblobusedfont* fonts, size_t capacity,
                                  size_t* count);
// Releases a loaded font when its specification leaves the blob; set by the
// font table (no hook: nothing is released).
typedef int (*textblob_font_release)(gluecontext* ctx, uint16_t font_id);
void textblobutils_set_font_release(textblob_font_release release);
int textblobutils_remove_unreferenced_fontspecs(textblob* blob);
int textblobutils_merge_blobs(textblob* destination, const textblob* source);

// Finders of live items (null when absent).
fontspec* textblob_find_fontspec(const textblob* blob, uint16_t font_id);
shapedtext* textblob_find_shapedtext(const textblob* blob, uint64_t id, uint32_t hash);
shapedlayout* textblob_find_shapedlayout(const textblob* blob, uint64_t id);

#ifdef __cplusplus
}
#endif
