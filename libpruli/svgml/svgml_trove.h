#pragma once

// Trove listeners: the trove ids a view listens to for itself and for up to
// eight widget elements inside it, the union the trove's change
// notification is matched against, the ids its data-bound elements use, and
// the view's trove callback.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int add_svgml_trove_listener(svgml* view, int id);
int remove_svgml_trove_listener(svgml* view, int id);
int register_svgml_trove_callback(svgml* view, svgml_trove_callback callback, void* user_data);
int add_widget_trove_listener(svgml* view, uint32_t widget, int id);
int remove_widget_trove_listener(svgml* view, uint32_t widget, int id);
int adjust_trove_listener_offsets(svgml* view, uint32_t start, uint32_t end, int32_t delta);
int is_trove_value_used_in_svgml_by_index(svgml* view, int index);
int combine_trove_names(svgml* view);
// Rebuilds the bindings set from the data-binding names of the view's `var`
// and viewport elements; 13 when the trove refuses a name.
int update_svgml_trove_names(svgml* view);

#ifdef __cplusplus
}
#endif
