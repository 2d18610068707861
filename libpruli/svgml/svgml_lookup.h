#pragma once

// Element queries of the renderer and the event loop: the inherited
// display, focusable and pointer-events values, ids, classes and owners of
// elements, walking to the next element of a kind, and the sorted keyword
// tables that map names to values.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Owner values that name no element.
enum {
  SVGML_OWNER_SYSTEM = 1,
  SVGML_OWNER_APPLICATION = 2,
  SVGML_OWNER_SYSTEM_CALLBACK = 3,
};

// A keyword table entry; tables are sorted by name (byte order).
typedef struct svgml_keyword {
  int32_t value;
  const char* name;
} svgml_keyword;

// The display keyword that applies to the element (2 inline by default);
// -128 and a report for a bad offset.
int get_display(svgml* view, uint32_t offset);
// 31 true, -32 none or 32 false.
int get_focusable(svgml* view, uint32_t offset);
// The pointer-events keyword that applies to the element record.
int get_pointer_events(svgml* view, const svgelement* element);
// "SYSTEM", "APPLICATION", "SYSTEM_CALLBACK", "UNDEFINED" for the owner
// values, "NULL" for no view or no elements, else the element's id ("" for
// none).
const char* get_svgelem_id(svgml* view, uint32_t offset);
const char* get_svgelem_class(svgml* view, uint32_t offset);
uint32_t get_svgelem_owner(svgml* view, uint32_t offset);
// The next element after `current` inside `container` (0x80000000: the
// view's top level) with the type (0 any). Flags: 1 direct children only,
// 2 with a non-empty id, 4 widget viewports only. 0x80000000 at the end, 0
// after a reported error.
uint32_t get_next_svgml_elem(svgml* view, uint32_t container, uint32_t current, uint32_t type, int flags);

// An easing table entry: the four control values, then the name.
typedef struct svgml_easing_entry {
  float values[4];
  const char* name;
} svgml_easing_entry;

// Makes every text element whose `text-href` is the name reload its text
// at the next drawing pass; 2 when the view has no such name.
int reset_text_href_update_time(svgml* view, const char* name);
// Consistency checks of a view (none are made in this build): 0.
int validate_svgml_state(svgml* view);
int validate_svgml_structure(svgml* view);
int validate_svgml(svgml* view);

int32_t search_svgml_list(const svgml_keyword* table, int count, const char* name, int32_t fallback);
int32_t search_svgml_list_n(const svgml_keyword* table, int count, const char* name, int length, int32_t fallback);
int32_t search_svgml_list_with_index_n(const svgml_keyword* table, int count, const char* name, int length,
                                       int32_t fallback, int* out_index);
const char* search_svgml_list_by_value(const svgml_keyword* table, int count, int32_t value, const char* fallback);
// Binary search over entries of `entry_size` bytes whose last member is the
// name; the entry or none.
const void* search_sorted_array(const void* array, int count, int entry_size, const char* name, int length);
const svgml_easing_entry* search_svgml_easing_list(const svgml_easing_entry* table, int count, const char* name);

#ifdef __cplusplus
}
#endif
