#pragma once

// Data bindings: trove values written into the view elements bound to them
// by name ("var" elements through their name, containers through their data
// name), changes of a trove batch handed to view callbacks, widget
// listeners and bindings, and the engine's data context (a sorted name to
// value table).

#include <stdint.h>

#include "svgml/svgml_types.h"
#include "trove/trove.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes the value into the view's elements bound to the name; a name the
// view does not know is not an error. `reserved` must be 0 (22 otherwise).
int set_data_binding_value(svgml* view, const char* name, int32_t value, int reserved);
// Trove iteration callback (user: the view): pushes an s32 value whose id
// the view binds into the view.
int set_data_binding_callback(trove* store, const char* name, int id, const trove_value* value,
                              int reserved, int64_t time, void* view);
// One changed value of a trove batch (user: any view of the stack): view
// callbacks and widget listeners that listen to the id are told, and the
// visible views that bind it receive the value.
int process_trove_changes_callback(trove* store, const char* name, int id, const trove_value* value,
                                   int reserved, int64_t time, void* first_view);
// Stores the value under the name in the data context; returns the name's
// key (its offset in the name area), 0x80000000 on an empty name or when
// memory runs out. The block: three 32-bit words (block size, bytes of
// names, entry count), the names (NUL-terminated, in insertion order), and
// from the block's end downward the entries {name offset, value} sorted by
// name.
uint32_t create_data_binding(svgml* view, const char* name, int32_t value);

#ifdef __cplusplus
}
#endif
