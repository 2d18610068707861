#pragma once

// What the Lottie module gives the engine: the asset cache's Lottie hooks
// (the reader for cache format 13, the release of its buffers, and the
// offload step that opens a player's animation), and the player widget's
// way to its animation through the cache.

#include <stddef.h>
#include <stdint.h>

#include "cache/cache.h"
#include "svgml/svgml_types.h"

namespace lottie {

// Installs the reader and offload hooks on the cache.
void InstallCacheHooks(cachecontext* cache);

// Opens the element's animation so that the cache holds it, and closes it
// again: 22 when the element carries no player data, else 0.
int LottiePlayerOffloadActions(svgml* view, uint32_t element);

// The widget's default animation hooks: the source name's "$ASSETS/" path
// opened through the cache as format 13.
bool OpenCachedAnimation(svgml* view, uint16_t source, const uint8_t** buffer, size_t* size,
                         void** file);
void CloseCachedAnimation(svgml* view, void* file);

}  // namespace lottie
