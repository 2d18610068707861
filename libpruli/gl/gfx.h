#pragma once

// The graphics engine's C API as the engine context uses it: engine choice
// by id or name, and creation and deletion of the engine, its math object
// and its font manager. Until the Skia engines are built the objects made
// here hold only their client record (memory and log hooks), id and size.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*gfx_alloc_func)(int kind, uint32_t size, void* user);
typedef void* (*gfx_realloc_func)(int kind, void* block, uint32_t size, void* user);
typedef void (*gfx_free_func)(void* block, void* user);
typedef void* (*gfx_surface_func)(void* user);
typedef void (*gfx_log_func)(const char* tag, const char* text);
typedef int (*gfx_font_release_func)(void* font, void* user);

// The client record every graphics object keeps.
typedef struct GfxClientApi {
  gfx_alloc_func allocate;
  gfx_realloc_func reallocate;
  gfx_free_func free;
  gfx_surface_func system_surface;
  gfx_log_func info;
  gfx_log_func error;
  void* user;
} GfxClientApi;

int gfxNameToId(const char* name);
int gfxSelectRenderEngine(int configured, int command_line);
int gfxSelectEngine(int configured, int command_line);
void* gfxCreate(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn, gfx_surface_func surface,
                gfx_log_func info, gfx_log_func error, void* user, int id, int width, int height);
void* gfxCreateFonts(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                     gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id,
                     gfx_font_release_func release, void* release_user);
void* gfxCreateMath(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                    gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id);
void gfxDelete(void* engine);
void gfxDeleteFonts(void* fonts);
void gfxDeleteMath(void* math);

#ifdef __cplusplus
}
#endif
