#pragma once

// Where a view stands in its lifecycle, and the view queries and state
// changes that the lifecycle, the data bindings and the event loop ask of
// the document model: which views are visible, unloading a view, dropping
// its cached text shapes, an element's box.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Load flags of the lifecycle (the creation argument). The lifecycle marks
// themselves are the view's SVGML_VIEW_* flags (svgml/svgml_types.h).
enum {
  SVGML_LOAD_PERSISTENT = 0x1,
  SVGML_LOAD_TRANSIENT = 0x8,
  SVGML_LOAD_OPENED = 0x40,  // opened by open_svgml_view: close, never unload
  SVGML_LOAD_DEFERRED = 0x400000,
};

// The view's lifecycle marks (SVGML_VIEW_*).
uint32_t get_svgml_lifecycle(const svgml* view);
int is_svgml_lifecycle(const svgml* view, uint32_t marks);
void set_svgml_lifecycle(svgml* view, uint32_t marks, int on);

// The first view to draw: the lowest visible view that no opaque visible
// view hides, or none.
svgml* find_bottommost_visible_svgml(svgml* view);
// The first visible view from the top of the stack, or none.
svgml* find_topmost_visible_svgml(svgml* view);
// The nearest visible view below this one; none when this one covers those
// below or none below is visible.
svgml* find_previous_visible_svgml(svgml* view);
// 1 when the view is visible and no opaque visible view lies above it.
int is_svgml_visible(svgml* view);
// Starts finishing the view (flags 0 or 0x80000): it is no longer found by
// path and its unload time is set; 22 for other flags.
int unload_svgml(svgml* view, uint32_t flags);
// Drops the cached text shapes of the view's text elements.
int unload_svgml_element_cache(svgml* view, uint32_t flags);
#ifdef __cplusplus
}
#endif
