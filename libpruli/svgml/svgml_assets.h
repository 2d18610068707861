#pragma once

// The assets a view needs at once, through the asset cache.

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Loads every `image` whose `load` is "sync" and whose `href` is not empty
// into the asset cache (opened and closed again), so that it is there before
// the view is shown. A read-only view is left alone. 0, or 22 for an
// element or path that cannot be read.
int preload_svgml_sync_images(svgml* view);

#ifdef __cplusplus
}
#endif
