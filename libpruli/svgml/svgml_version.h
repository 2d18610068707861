#pragma once

// The schema version of the element record layouts, and the custom colour
// references of colour attributes (0xF0000000 + index into the host's
// custom colour table).

#include <stdint.h>

#include "glue/glue.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Seed and step of the running hash.
#define SVGML_VERSION_SEED 20260218u
#define SVGML_CUSTOM_COLOR 0xF0000000u
#define SVGML_CUSTOM_COLOR_MAX 255

// Adds one value to a running hash: state * 131 + value, modulo 2^32.
uint32_t svgml_running_hash(uint32_t state, uint32_t value);

// The schema version: a hash of every record offset and record size of the
// element types followed by the widget set's checksum; -1 when the checksum
// cannot be obtained.
int64_t get_svgml_version(gluecontext* ctx);

// Re-resolves every custom-colour reference of every view by name after the
// host replaced its table: 0, 22 (a reference that cannot be re-resolved;
// the update stops there) or kPruliTooLarge (a new table of 256 entries or more).
int update_custom_colors(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                         const glue_custom_color* new_table, int new_count);
// Re-resolves one colour word in place; plain colours are left alone.
int update_color(uint32_t* color, const glue_custom_color* old_table, int old_count, const glue_custom_color* new_table,
                 int new_count);
// Re-resolves the colour attributes in the widget data of an element.
int update_widget_specific_color(svgml* view, uint32_t element, const glue_custom_color* old_table, int old_count,
                                 const glue_custom_color* new_table, int new_count);
// The 24-bit colour of a colour value: plain values unchanged, custom
// references through the host's table (0x80000000 when the index has no
// entry).
uint32_t get_svgml_color(svgml* view, uint32_t color);

#ifdef __cplusplus
}
#endif
