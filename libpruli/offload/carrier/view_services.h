#pragma once

// What a view transfer needs of an engine: element handles, an event
// context, the trove, the cache, the text pieces (blob, glyph collector and
// glyph map) and the widget registry, where the test dial is registered as
// an application registers its widgets. Shared by the programs that carry
// offload messages between engines.

#include "glue/glue_types.h"

namespace pruli::offload_carrier {

void AddViewServices(gluecontext* ctx);
// Deletes the engine's views, then what AddViewServices() gave it.
void RemoveViewServices(gluecontext* ctx);

}  // namespace pruli::offload_carrier
