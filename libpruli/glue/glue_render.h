#pragma once

// Frames: one render pass of the graphics engine per display event, with the
// window's viewport and the 180-degree display rotation; the redraw requests
// through which the engine asks the host for frames; the partial area the
// host may update alone; debug outline types; snapshots of the views into an
// engine asset or a caller's pixel buffer.

#include <stdint.h>

#include "glue/glue.h"

#ifdef __cplusplus
class gfxengine;
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Renders one frame: 0, 16 (frame not completed) or an error.
int glueRender(gluecontext* ctx, int64_t time);

// Redraw requests. Requests accumulate until gluePostRedraw posts one host
// redisplay; no second one is posted before the host calls glueResetRedraw.
int glueRequestRedraw(gluecontext* ctx);
int gluePostRedraw(gluecontext* ctx);
int glueResetRedraw(gluecontext* ctx, int64_t* out_posted_time, int* out_count);

// Debug outline types of views (bit set; bit 0 alone means "start at the
// first type") and of single elements.
int glueGetBoundingBoxTypes(gluecontext* ctx);
int glueSetBoundingBoxTypes(gluecontext* ctx, int types);
int glueGetValidBoundingBoxTypes(gluecontext* ctx);
int glueSetNextBoundingBoxType(gluecontext* ctx);
int glueGetElemBoundingBoxTypes(gluecontext* ctx);
int glueSetElemBoundingBoxTypes(gluecontext* ctx, int types);
// -1 none, the bit index for one type, -2 for several.
int glueGetElemBoundingBoxType(gluecontext* ctx);

// Snapshots. `colour` is a colour word 0xAABBGGRR; `target` the 64-bit
// handle of an engine asset (a kind or type nibble of 0 is invalid).
int glueTakeSnapshot(gluecontext* ctx, int x, int y, int width, int height, uint32_t colour, int checkerboard,
                     int apply_view, uint64_t target);
int take_snapshot_locked(gluecontext* ctx, int x, int y, int width, int height, uint32_t colour, int checkerboard,
                         int apply_view, uint64_t target);
// Draws the views into a width x height texture and copies it into
// `pixels`, `stride` bytes per row, in the given colour and alpha formats
// (GfxColorFormat, GfxAlphaFormat).
int glueTakeScreenshot(gluecontext* ctx, int x, int y, int width, int height, int stride, int colour_format,
                       int alpha_format, uint32_t colour, int checkerboard, void* pixels);

#ifdef __cplusplus
}

// Render pass bodies of glueRender and the snapshots; `user` is the pass's
// render user record.
int renderCallback(gfxengine* gfx, void* user);
int renderSnapshot(gfxengine* gfx, void* user);
#endif
