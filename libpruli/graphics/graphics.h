#pragma once

// The graphics drawing layer as the engine context creates and deletes it.

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void* create_graphics(gluecontext* ctx, int width, int height, int depth, int x, int y);
void delete_graphics(void* graphics);

#ifdef __cplusplus
}
#endif
