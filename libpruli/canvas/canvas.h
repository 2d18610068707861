#pragma once

// The stateful canvas as the engine context creates and deletes it.

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void* create_canvas(gluecontext* ctx, int width, int height, int depth, int x, int y);
void delete_canvas(void* canvas);
// The canvas's size in px; 22 without canvas.
int get_canvas_size(void* canvas, float* out_width, float* out_height);

#ifdef __cplusplus
}
#endif
